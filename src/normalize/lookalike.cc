// The letters O, o, I, l standing inside a number -> the digits 0 and 1.
//
// A letter qualifies when the nearest character on each side that is not a
// separator is digit-like, or when it stands at an edge of a group of
// digits (O1O-l234-5678): the group, the letters and digits around it, is
// digits but for such letters, none two in a row.  Neighbours are judged on this pass's input, so
// a letter next to another letter never qualifies (1OO1 stays as it is):
// two letters in a row are more likely a word than a mistyped digit.

#include <algorithm>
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

// The possible last bytes of the character before a letter inside a
// number, which is digit-like or a separator: the digit-like bytes, the
// ASCII separators, and the last bytes of the other separators (U+00AD
// 0xAD, U+00B7 0xB7, U+200B..U+200D 0x8B..0x8D, U+2060 0xA0, U+30FB 0xBB,
// U+3161 0xA1, U+FEFF 0xBF).  Any other byte there rules such a letter out.
using LetterNeighbours =
    bytes::ByteSet<bytes::ByteRange{'\t', '\t'}, bytes::ByteRange{' ', ' '},
                   bytes::ByteRange{'(', '*'}, bytes::ByteRange{',', '.'},
                   bytes::ByteRange{'0', '9'}, bytes::ByteRange{'X', 'X'},
                   bytes::ByteRange{'x', 'x'}, bytes::ByteRange{0x8B, 0x8D},
                   bytes::ByteRange{0xA0, 0xA1}, bytes::ByteRange{0xAD, 0xAD},
                   bytes::ByteRange{0xB7, 0xB7}, bytes::ByteRange{0xBB, 0xBB},
                   bytes::ByteRange{0xBF, 0xBF}>;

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

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return c == 'O' || c == 'o' || c == 'I' || c == 'l'; }
bool is_ascii_alnum(char c) {
  return is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
}

// Whether the letter at `pos` stands at an edge of a digit group, next to
// one of its digits.  The group is searched at most kMaxGroup characters
// each way, so a long word costs a bounded look.
bool at_group_edge(std::string_view text, std::size_t pos) {
  // Either way the letter has a digit on one side and nothing of the group
  // on the other, which most letters (inside words) fail at once.
  const bool starts_group = pos == 0 || !is_ascii_alnum(text[pos - 1]);
  const bool ends_group = pos + 1 == text.size() || !is_ascii_alnum(text[pos + 1]);
  const bool may_lead = starts_group && pos + 1 < text.size() && is_digit(text[pos + 1]);
  const bool may_trail = ends_group && pos > 0 && is_digit(text[pos - 1]);
  if (!may_lead && !may_trail) return false;
  constexpr std::size_t kMaxGroup = 19;
  std::size_t start = pos;
  while (start > 0 && pos - start < kMaxGroup && is_ascii_alnum(text[start - 1])) --start;
  std::size_t end = pos + 1;
  while (end < text.size() && end - pos < kMaxGroup && is_ascii_alnum(text[end])) ++end;
  if (end - start < 2 || (start > 0 && is_ascii_alnum(text[start - 1])) ||
      (end < text.size() && is_ascii_alnum(text[end]))) {
    return false;
  }
  const bool leading = pos == start && is_digit(text[pos + 1]);
  const bool trailing = pos + 1 == end && is_digit(text[pos - 1]);
  if (!leading && !trailing) return false;
  for (std::size_t k = start; k < end; ++k) {
    if (is_digit(text[k])) continue;
    if (!is_letter(text[k]) || (k > start && is_letter(text[k - 1]))) return false;
  }
  return true;
}

bool qualifies(std::string_view text, std::size_t pos) {
  // The side after first: a letter inside a word fails there at its next
  // letter, where the side before may first walk back over spaces.
  return (pos > 0 && digit_like_from(text, pos + 1) && digit_like_before(text, pos)) ||
         at_group_edge(text, pos);
}

using Digits = bytes::ByteSet<bytes::ByteRange{'0', '9'}>;

}  // namespace

std::optional<PassOutput> rewrite(std::string_view text, PassStorage* spare) {
  PassBuilder rewrites(text, SpanMapBuilder::kMaxBytes, spare);
  // A letter is searched with a possible neighbour of a number before it
  // or a digit after it, so that letters inside words are passed over in
  // bulk.  Every letter qualifies() accepts stands so: one at a group's
  // edge next to a digit, one between digit-like characters after a
  // digit-like character or a separator, whose last byte is in
  // LetterNeighbours.
  const auto qualifying = [&](std::size_t pos) { return qualifies(text, pos); };
  for (std::size_t from = 0;;) {
    const std::size_t pos =
        bytes::find_byte_beside<LetterNeighbours, Letters, Digits>(text, from, qualifying);
    if (pos >= text.size()) break;
    from = pos + 1;
    const char digit = digit_for(text[pos]);
    rewrites.rewrite(pos, pos + 1)
        .replace(text.substr(pos, 1), std::string_view(&digit, 1), rules::kLookalikeDigit);
  }
  return std::move(rewrites).finish();
}

}  // namespace veltrane::lookalike
