// Character classes shared by the normalization passes.
//
// Digit-like characters are the digits and the mask characters that stand
// for a hidden digit; the separator set is what may stand between digit
// groups of one identifier (the look-alike pass skips it when judging
// neighbours, the separator pass deletes it).
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "normalize/byte_search.h"
#include "normalize/rules.h"
#include "span/span.h"
#include "span/span_map_builder.h"
#include "span/utf8.h"

namespace veltrane::chars {

// "0" to "9", and "*", "X", "x" (a masked digit).
inline bool is_digit_like(char32_t c) {
  return (c >= U'0' && c <= U'9') || c == U'*' || c == U'X' || c == U'x';
}

// The ASCII digits, and the bytes of the digit-like characters (all ASCII),
// for byte searches.
using AsciiDigitBytes = bytes::ByteSet<bytes::ByteRange{'0', '9'}>;
using DigitLikeBytes = bytes::ByteSet<bytes::ByteRange{'0', '9'}, bytes::ByteRange{'*', '*'},
                                      bytes::ByteRange{'X', 'X'}, bytes::ByteRange{'x', 'x'}>;

// How a separator character is absorbed: its rule and its cost class.
struct SeparatorKind {
  RuleName rule;
  AbsorbClass cls;
};

// The separator kind of `c`, or nothing when `c` is not a separator.
inline std::optional<SeparatorKind> separator_kind(char32_t c) {
  switch (c) {
    case U' ':
    case U'\t':
      return SeparatorKind{rules::kSeparatorWhitespace, AbsorbClass::Whitespace};
    case U'-':
      return SeparatorKind{rules::kSeparatorHyphen, AbsorbClass::Separator};
    case U'.':
      return SeparatorKind{rules::kSeparatorDot, AbsorbClass::Separator};
    case U'(':
    case U')':
      return SeparatorKind{rules::kSeparatorParen, AbsorbClass::Separator};
    case U',':
      return SeparatorKind{rules::kSeparatorComma, AbsorbClass::Separator};
    case U'\u00B7':  // middle dot
    case U'\u30FB':  // katakana middle dot
      return SeparatorKind{rules::kSeparatorMiddot, AbsorbClass::Separator};
    case U'\u3161':  // the Hangul letter EU, typed as a dash in chat (010ㅡ1234)
      return SeparatorKind{rules::kSeparatorHyphen, AbsorbClass::Separator};
    // Invisible format characters, which hide a number from a plain search.
    case U'\u00AD':  // soft hyphen (folded to "-" first when folding is on)
    case U'\u200B':  // zero width space
    case U'\u200C':  // zero width non-joiner
    case U'\u200D':  // zero width joiner
    case U'\u2060':  // word joiner
    case U'\uFEFF':  // zero width no-break space
      return SeparatorKind{rules::kSeparatorInvisible, AbsorbClass::Separator};
    default:
      return std::nullopt;
  }
}

inline bool is_separator(char32_t c) { return separator_kind(c).has_value(); }

// Characters with the Unicode White_Space property.
inline bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Byte offset of the character that ends just before byte `pos` (> 0).
inline std::size_t previous_char_start(std::string_view text, std::size_t pos) {
  do {
    --pos;
  } while (pos > 0 && !utf8::is_lead_byte(static_cast<unsigned char>(text[pos])));
  return pos;
}

}  // namespace veltrane::chars
