// The letters O, o, I, l standing inside a number -> the digits 0 and 1.
//
// A letter qualifies when the nearest character on each side that is not a
// separator is digit-like.  Neighbours are judged on this pass's input, so
// a letter next to another letter never qualifies (1OO1 stays as it is):
// two letters in a row are more likely a word than a mistyped digit.

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include "normalize/byte_search.h"
#include "normalize/char_classes.h"
#include "normalize/pass.h"
#include "normalize/passes.h"
#include "normalize/rules.h"
#include "span/span_map_builder.h"
#include "span/utf8.h"

namespace veltrane::lookalike {
namespace {

using Letters = bytes::ByteSet<bytes::ByteRange{'I', 'I'}, bytes::ByteRange{'O', 'O'},
                               bytes::ByteRange{'l', 'l'}, bytes::ByteRange{'o', 'o'}>;

// The possible last bytes of the character before a qualifying letter,
// which is digit-like or a separator: the digit-like bytes, the ASCII
// separators, and the last bytes of U+00B7 (0xC2 0xB7) and U+30FB (0xE3
// 0x83 0xBB).  Any other byte there rules the letter out.
using LetterNeighbours =
    bytes::ByteSet<bytes::ByteRange{'\t', '\t'}, bytes::ByteRange{' ', ' '},
                   bytes::ByteRange{'(', '*'}, bytes::ByteRange{',', '.'},
                   bytes::ByteRange{'0', '9'}, bytes::ByteRange{'X', 'X'},
                   bytes::ByteRange{'x', 'x'}, bytes::ByteRange{0xB7, 0xB7},
                   bytes::ByteRange{0xBB, 0xBB}>;

// The digit a look-alike letter stands for.
char digit_for(char letter) { return (letter == 'O' || letter == 'o') ? '0' : '1'; }

// The character ending just before byte `pos` (> 0); moves `pos` to its
// start.  ASCII, by far the most common neighbour of a letter, is read
// without decoding.
char32_t previous_char(std::string_view text, std::size_t& pos) {
  const auto last = static_cast<unsigned char>(text[pos - 1]);
  if (last < 0x80) {
    --pos;
    return last;
  }
  pos = chars::previous_char_start(text, pos);
  std::size_t length = 0;
  return utf8::decode(text, pos, length);
}

// Whether the nearest non-separator character before byte `pos` is
// digit-like (false when only separators precede it).
bool digit_like_before(std::string_view text, std::size_t pos) {
  while (pos > 0) {
    const char32_t c = previous_char(text, pos);
    if (!chars::is_separator(c)) return chars::is_digit_like(c);
  }
  return false;
}

// Whether the nearest non-separator character at or after byte `pos` is
// digit-like (false when only separators follow).
bool digit_like_from(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    std::size_t length = 1;
    const auto lead = static_cast<unsigned char>(text[pos]);
    const char32_t c = lead < 0x80 ? lead : utf8::decode(text, pos, length);
    if (!chars::is_separator(c)) return chars::is_digit_like(c);
    pos += length;
  }
  return false;
}

bool qualifies(std::string_view text, std::size_t pos) {
  return pos > 0 && digit_like_before(text, pos) && digit_like_from(text, pos + 1);
}

}  // namespace

std::optional<PassOutput> rewrite(std::string_view text) {
  PassBuilder rewrites(text);
  // Searched as the byte before a letter and the letter, so that letters
  // inside words are passed over in bulk.
  const auto qualifying = [&](std::size_t before) { return qualifies(text, before + 1); };
  for (std::size_t before = 0;; ++before) {
    before = bytes::find_pair<LetterNeighbours, Letters>(text, before, qualifying);
    if (before == text.size()) break;
    const std::size_t pos = before + 1;
    const char digit = digit_for(text[pos]);
    rewrites.rewrite(pos, pos + 1)
        .replace(text.substr(pos, 1), std::string_view(&digit, 1), rules::kLookalikeDigit);
  }
  return std::move(rewrites).finish();
}

}  // namespace veltrane::lookalike
