// The letters O, o, I, l standing inside a number -> the digits 0 and 1.
//
// A letter qualifies when the nearest character on each side that is not a
// separator is digit-like.  Neighbours are judged on this pass's input, so
// a letter next to another letter never qualifies (1OO1 stays as it is):
// two letters in a row are more likely a word than a mistyped digit.

#include <cstddef>
#include <string_view>
#include <utility>

#include "normalize/char_classes.h"
#include "normalize/passes.h"
#include "normalize/rules.h"
#include "span/span_map_builder.h"
#include "span/utf8.h"

namespace veltrane::lookalike {
namespace {

constexpr std::string_view kLetters = "OoIl";

// The digit a look-alike letter stands for.
char digit_for(char letter) { return (letter == 'O' || letter == 'o') ? '0' : '1'; }

// Whether the nearest non-separator character before byte `pos` is
// digit-like (false when only separators precede it).
bool digit_like_before(std::string_view text, std::size_t pos) {
  while (pos > 0) {
    pos = chars::previous_char_start(text, pos);
    std::size_t length = 0;
    const char32_t c = utf8::decode(text, pos, length);
    if (!chars::is_separator(c)) return chars::is_digit_like(c);
  }
  return false;
}

// Whether the nearest non-separator character at or after byte `pos` is
// digit-like (false when only separators follow).
bool digit_like_from(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    std::size_t length = 0;
    const char32_t c = utf8::decode(text, pos, length);
    if (!chars::is_separator(c)) return chars::is_digit_like(c);
    pos += length;
  }
  return false;
}

bool qualifies(std::string_view text, std::size_t pos) {
  return pos > 0 && digit_like_before(text, pos) && digit_like_from(text, pos + 1);
}

}  // namespace

PassOutput apply(std::string_view text) {
  std::size_t pos = text.find_first_of(kLetters);
  while (pos != std::string_view::npos && !qualifies(text, pos)) {
    pos = text.find_first_of(kLetters, pos + 1);
  }
  if (pos == std::string_view::npos) return unchanged(text);

  SpanMapBuilder builder(text.size());
  std::size_t unchanged_from = 0;
  while (pos != std::string_view::npos) {
    if (qualifies(text, pos)) {
      const char digit = digit_for(text[pos]);
      builder.keep(text.substr(unchanged_from, pos - unchanged_from));
      builder.replace(text.substr(pos, 1), std::string_view(&digit, 1), rules::kLookalikeDigit);
      unchanged_from = pos + 1;
    }
    pos = text.find_first_of(kLetters, pos + 1);
  }
  builder.keep(text.substr(unchanged_from));

  auto [out, map] = std::move(builder).finish();
  return PassOutput{std::move(out), std::move(map)};
}

}  // namespace veltrane::lookalike
