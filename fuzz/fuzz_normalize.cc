// The normalization pipeline with random settings: its map is valid and
// covers both texts, it equals its passes applied one by one and their maps
// composed, and the text cut into small pieces (as long texts are) gives
// the same text and map, joined apart or over the text itself; over
// itself, what it keeps of the text gives the text back.
#include <cstddef>
#include <cstdint>

#include "fuzz_input.h"
#include "normalize/normalize.h"
#include "normalize/passes.h"
#include "span/source_rebuild.h"
#include "span/utf8.h"

using namespace veltrane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput input(data, size);
  Config config;
  const std::uint8_t switches = input.byte();
  config.nfc = switches & 1;
  config.fold = switches & 2;
  config.hangul = switches & 4;
  config.lookalike = switches & 8;
  config.separator = switches & 16;
  config.numeral_min_digits_without_context = input.byte() % 12;
  config.numeral_min_digits_with_context = input.byte() % 8;
  config.numeral_context_gap = input.byte() % 5;
  const std::string text = input.rest();

  auto normalized = normalize(text, config);
  fuzz::expect(normalized.ok(), "normalize failed on a short text");
  const SpanMap& map = normalized.value().map;
  fuzz::expect(map.validate().ok(), "pipeline map invalid");
  fuzz::expect(map.src_end().byte == text.size(), "map does not cover the source");
  fuzz::expect(map.dst_end().byte == normalized.value().text.size(), "map does not cover the output");
  fuzz::expect(utf8::is_valid(normalized.value().text), "the normalized text is not UTF-8");

  // The piece size comes from the text, so that existing inputs keep their
  // meaning; pieces of a few bytes put many cuts in a short text.
  const std::size_t piece_bytes = text.size() % 53;
  auto in_pieces = normalize_in_pieces(text, config, piece_bytes);
  fuzz::expect(in_pieces.ok(), "normalize_in_pieces failed on a short text");
  fuzz::expect(in_pieces.value().text == normalized.value().text &&
                   in_pieces.value().map == map,
               "pieces differ from the whole text");
  std::string over = text;
  std::string rewritten_source;
  auto in_place = normalize_in_place(over, config, piece_bytes, &rewritten_source);
  fuzz::expect(in_place.ok(), "normalize_in_place failed on a short text");
  fuzz::expect(over == normalized.value().text &&
                   in_place.value().value_or(SpanMap::identity(text)) == map,
               "a text normalized over itself differs from the whole text");
  if (in_place.value()) rebuild_source(over, *in_place.value(), rewritten_source);
  fuzz::expect(over == text, "the source rebuilt over its normalized text differs from it");

  std::string current = text;
  SpanMap composed = SpanMap::identity(text);
  auto chain = [&](PassOutput step) {
    fuzz::expect(step.map.validate().ok(), "pass map invalid");
    auto next = SpanMap::compose(composed, step.map);
    fuzz::expect(next.ok(), "pass maps do not compose");
    composed = std::move(next).value();
    current = std::move(step.text);
  };
  if (config.nfc) chain(nfc::apply(current));
  if (config.fold) chain(fold::apply(current));
  if (config.hangul) chain(hangul::apply(current, config));
  if (config.lookalike) chain(lookalike::apply(current));
  if (config.separator) chain(separator::apply(current));
  fuzz::expect(current == normalized.value().text, "pipeline text differs from its passes");
  fuzz::expect(composed.src_end() == map.src_end() && composed.dst_end() == map.dst_end(),
               "pipeline map ends differ from the composed passes");
  for (std::size_t k = 0; k <= current.size(); k += 1 + current.size() / 16) {
    if (!fuzz::on_char_boundary(current, k)) continue;
    const Span point{static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(k), 0, 0};
    (void)map.to_source(point);
  }
  return 0;
}
