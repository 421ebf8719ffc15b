// The sixteen rule identifiers that normalization writes into span maps.
#pragma once

#include <string_view>

namespace veltrane::rules {

// Grouped by pass in pipeline order: nfc, fold, hangul, lookalike, separator; each string is the
// text a span map records for one rewrite.
inline constexpr std::string_view kNfcHangulJamo = "nfc.hangul_jamo";
inline constexpr std::string_view kFoldDash = "fold.dash";
inline constexpr std::string_view kFoldSpace = "fold.space";
inline constexpr std::string_view kFoldFullwidth = "fold.fullwidth";
inline constexpr std::string_view kFoldDigit = "fold.digit";
// The hangul pass is the only pass that can lengthen text, so rewrites under these rules are what
// can push an output past the byte limit.
inline constexpr std::string_view kHangulDigitReading = "hangul.digit_reading";
inline constexpr std::string_view kHangulUnitReading = "hangul.unit_reading";
inline constexpr std::string_view kHangulGroupSpace = "hangul.group_space";
inline constexpr std::string_view kLookalikeDigit = "lookalike.digit";
// The separator pass records a run as one deletion per maximal group of characters sharing one of
// these seven rules, so a mixed run yields several deletions.
inline constexpr std::string_view kSeparatorWhitespace = "separator.whitespace";
inline constexpr std::string_view kSeparatorHyphen = "separator.hyphen";
inline constexpr std::string_view kSeparatorDot = "separator.dot";
inline constexpr std::string_view kSeparatorParen = "separator.paren";
inline constexpr std::string_view kSeparatorComma = "separator.comma";
inline constexpr std::string_view kSeparatorMiddot = "separator.middot";
inline constexpr std::string_view kSeparatorInvisible = "separator.invisible";

}  // namespace veltrane::rules
