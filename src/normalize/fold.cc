// Typographic variants -> plain ASCII: dash-like characters to "-",
// space-like characters to " ", the full-width ASCII block to ASCII.
//
// Every foldable character is one replace segment of its own, so each
// folded character keeps its own rule and cost in the map.

#include <cstddef>
#include <string_view>
#include <utility>

#include "normalize/passes.h"
#include "normalize/rules.h"
#include "span/span_map_builder.h"
#include "span/utf8.h"

namespace veltrane::fold {
namespace {

// The ASCII character a code point folds to, with the rule; `to` is 0 for a
// character that is not folded.
struct Folding {
  char to = 0;
  RuleName rule;
};

Folding folding_of(char32_t c) {
  switch (c) {
    case 0x00AD:  // soft hyphen
    case 0x2010: case 0x2011: case 0x2012: case 0x2013: case 0x2014: case 0x2015:
    case 0x2043:  // hyphen bullet
    case 0x2212:  // minus sign
    case 0xFE58:  // small em dash
    case 0xFE63:  // small hyphen-minus
      return {'-', rules::kFoldDash};
    case 0x00A0:  // no-break space
    case 0x202F:  // narrow no-break space
    case 0x205F:  // medium mathematical space
    case 0x3000:  // ideographic space
      return {' ', rules::kFoldSpace};
    default:
      break;
  }
  if (c >= 0x2000 && c <= 0x200A) return {' ', rules::kFoldSpace};
  if (c >= 0xFF01 && c <= 0xFF5E) return {static_cast<char>(c - 0xFEE0), rules::kFoldFullwidth};
  return {};
}

// Every foldable character is encoded with lead byte 0xC2, 0xE2, 0xE3 or
// 0xEF; characters with any other lead byte are skipped without decoding.
bool may_fold(unsigned char lead) {
  return lead == 0xC2 || lead == 0xE2 || lead == 0xE3 || lead == 0xEF;
}

// Byte offset of the next foldable character at or after `pos`, with its
// folding; text.size() when there is none.
std::size_t next_foldable(std::string_view text, std::size_t pos, Folding& folding,
                          std::size_t& length) {
  while (pos < text.size()) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (!may_fold(lead)) {
      pos += utf8::sequence_length(lead);
      continue;
    }
    folding = folding_of(utf8::decode(text, pos, length));
    if (folding.to != 0) return pos;
    pos += length;
  }
  return text.size();
}

}  // namespace

PassOutput apply(std::string_view text) {
  Folding folding;
  std::size_t length = 0;
  std::size_t pos = next_foldable(text, 0, folding, length);
  if (pos == text.size()) return unchanged(text);

  SpanMapBuilder builder(text.size());
  std::size_t unchanged_from = 0;
  while (pos < text.size()) {
    builder.keep(text.substr(unchanged_from, pos - unchanged_from));
    builder.replace(text.substr(pos, length), std::string_view(&folding.to, 1), folding.rule);
    unchanged_from = pos + length;
    pos = next_foldable(text, unchanged_from, folding, length);
  }
  builder.keep(text.substr(unchanged_from));

  auto [out, map] = std::move(builder).finish();
  return PassOutput{std::move(out), std::move(map)};
}

}  // namespace veltrane::fold
