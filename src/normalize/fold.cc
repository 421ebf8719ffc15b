// Typographic variants -> plain ASCII: dash-like characters to "-",
// space-like characters to " ", the full-width ASCII block to ASCII, the
// decimal digits of other scripts to ASCII digits.
//
// Every foldable character is one replace segment of its own, so each
// folded character keeps its own rule and cost in the map.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include "normalize/byte_search.h"
#include "normalize/decimal_digits.h"
#include "normalize/pass.h"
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
  if (const int value = chars::decimal_digit_value(c); value >= 0) {
    return {static_cast<char>('0' + value), rules::kFoldDigit};
  }
  return {};
}

// Every foldable character is encoded with lead byte 0xC2, 0xD9, 0xDB,
// 0xDF, 0xE0 to 0xE3, 0xEF or 0xF0, or with lead byte 0xEA and a second
// byte 0x98 to 0xAF (the digits of U+A620..U+ABF9).  0xEA also leads the
// first thousand Hangul syllables (second byte 0xB0 and up), which fold
// never touches: those bytes are searched as a pair, so that prose is
// passed over a block at a time.  The six ranges of lead bytes are tested
// on every block, through nibble tables.
using FoldableLeads =
    bytes::NibbleSet<bytes::ByteRange{0xC2, 0xC2}, bytes::ByteRange{0xD9, 0xD9},
                     bytes::ByteRange{0xDB, 0xDB}, bytes::ByteRange{0xDF, 0xDF},
                     bytes::ByteRange{0xE0, 0xE3}, bytes::ByteRange{0xEF, 0xF0}>;
using LeadEA = bytes::ByteSet<bytes::ByteRange{0xEA, 0xEA}>;
using SecondBelowSyllables = bytes::ByteSet<bytes::ByteRange{0x98, 0xAF}>;

}  // namespace

std::optional<PassOutput> rewrite(std::string_view text, PassStorage* spare) {
  PassBuilder rewrites(text, SpanMapBuilder::kMaxBytes, spare);
  Folding folding;
  std::size_t length = 0;
  const auto foldable = [&](std::size_t pos) {
    folding = folding_of(utf8::decode(text, pos, length));
    return folding.to != 0;
  };
  for (std::size_t pos = 0;; pos += length) {
    pos = bytes::find_byte_or_pair<FoldableLeads, LeadEA, SecondBelowSyllables>(text, pos,
                                                                                foldable);
    if (pos == text.size()) break;
    rewrites.rewrite(pos, pos + length)
        .replace(text.substr(pos, length), std::string_view(&folding.to, 1), folding.rule);
  }
  return std::move(rewrites).finish();
}

}  // namespace veltrane::fold
