#include "normalize/quiet_boundary.h"

#include <cstdint>

#include "normalize/char_classes.h"
#include "normalize/numeral_reading.h"
#include "span/utf8.h"

namespace veltrane {
namespace {

// ASCII punctuation that no pass rewrites or reads through: everything
// but the separators ( ) , - . and the mask character *.
bool is_plain_ascii(unsigned char byte) {
  switch (byte) {
    case '!': case '"': case '#': case '$': case '%': case '&': case '\'': case '+': case '/':
    case ':': case ';': case '<': case '=': case '>': case '?': case '@': case '[': case '\\':
    case ']': case '^': case '_': case '`': case '{': case '|': case '}': case '~':
      return true;
    default:
      return false;
  }
}

// The length of the plain character at `pos` (a character start), or 0
// when the character there is not plain.
std::size_t plain_length_at(std::string_view text, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) return is_plain_ascii(lead) ? 1 : 0;
  // Hangul syllables are three bytes led by 0xEA..0xED.
  if (lead < 0xEA || lead > 0xED || text.size() - pos < 3) return 0;
  std::size_t length = 0;
  const char32_t c = utf8::decode(text, pos, length);
  const bool syllable = c >= numeral::SyllableSet::kFirst &&
                        c < numeral::SyllableSet::kFirst + numeral::SyllableSet::kCount;
  return syllable && length == 3 && !numeral::kTokenSyllables.contains(c) ? 3 : 0;
}

// Whether the character at `pos` (a character start) may stand beside a
// quiet line break: an ASCII character that is not white space, or a
// plain Hangul syllable.
bool beside_quiet_break(std::string_view text, std::size_t pos) {
  const auto byte = static_cast<unsigned char>(text[pos]);
  if (byte < 0x80) return byte > 0x20 && byte < 0x7F;
  return plain_length_at(text, pos) == 3;
}

// The end of the line break ("\n" or "\r\n") at `pos`, when the characters
// on either side of it may stand beside a quiet one; else 0.
std::size_t quiet_line_end(std::string_view text, std::size_t pos) {
  if (pos == 0 || !beside_quiet_break(text, chars::previous_char_start(text, pos))) return 0;
  std::size_t end = pos;
  if (text[end] == '\r') ++end;
  if (end == text.size() || text[end] != '\n') return 0;
  ++end;
  return end < text.size() && beside_quiet_break(text, end) ? end : 0;
}

}  // namespace

std::size_t quiet_boundary_from(std::string_view text, std::size_t from) {
  std::size_t pos = from;
  while (pos < text.size() && !utf8::is_lead_byte(static_cast<unsigned char>(text[pos]))) ++pos;
  // Starts of the plain characters in a row that end at `pos`.
  std::size_t run = 0;
  std::size_t third = 0;  // start of the third of them
  while (pos < text.size()) {
    if (text[pos] == '\n' || text[pos] == '\r') {
      if (const std::size_t end = quiet_line_end(text, pos)) return end;
    }
    const std::size_t length = plain_length_at(text, pos);
    if (length == 0) {
      run = 0;
      pos += utf8::sequence_length(static_cast<unsigned char>(text[pos]));
      continue;
    }
    if (++run == 3) third = pos;
    pos += length;
    if (run == 4) return third;
  }
  return text.size();
}

}  // namespace veltrane
