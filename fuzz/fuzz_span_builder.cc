// The span-map builder and composition: maps built from random pieces are
// valid and cover their texts, and composing two of them gives a valid map
// from the first source to the last output that maps every span back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "span/span_map_builder.h"

using namespace veltrane;

namespace {

// Cuts `text` into pieces on character boundaries and records each as the
// input says; returns the output text and the map.
std::pair<std::string, SpanMap> build(fuzz::FuzzInput& input, std::string_view text) {
  SpanMapBuilder builder;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = std::min(text.size(), pos + 1 + input.byte() % 8);
    while (!fuzz::on_char_boundary(text, end)) ++end;
    const std::string_view piece = text.substr(pos, end - pos);
    switch (input.byte() % 5) {
      case 0: builder.keep(piece); break;
      case 1: builder.absorb(piece, "separator.space", AbsorbClass::Separator); break;
      case 2: builder.replace(piece, input.text(input.byte() % 4), "fold.fullwidth"); break;
      case 3: builder.numeral(piece, std::string_view("1234567890").substr(input.byte() % 10), "hangul.digit_reading"); break;
      default: builder.replace(piece, piece, "lookalike.digit"); break;
    }
    pos = end;
  }
  auto built = std::move(builder).finish();
  fuzz::expect(built.ok(), "builder failed on a short text");
  return std::move(built).value();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput input(data, size);
  const std::string source = input.text(input.byte());
  auto [middle, inner] = build(input, source);
  fuzz::expect(inner.validate().ok(), "built map invalid");
  fuzz::expect(inner.src_end().byte == source.size() && inner.dst_end().byte == middle.size(),
               "built map does not cover its texts");
  auto [last, outer] = build(input, middle);
  auto composed = SpanMap::compose(inner, outer);
  fuzz::expect(composed.ok(), "maps built in sequence do not compose");
  fuzz::expect(composed.value().validate().ok(), "composed map invalid");
  fuzz::expect(composed.value().src_end() == inner.src_end() &&
                   composed.value().dst_end() == outer.dst_end(),
               "composed map ends");
  for (std::size_t k = 0; k + 1 < last.size(); k += 1 + last.size() / 8) {
    if (!fuzz::on_char_boundary(last, k)) continue;
    std::size_t end = k + 1;
    while (!fuzz::on_char_boundary(last, end)) ++end;
    const Span span{static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(end), 0, 0};
    const SourceSpan back = composed.value().to_source(span);
    fuzz::expect(back.span.byte_end <= source.size(), "span maps back outside the source");
  }
  return 0;
}
