// Conjoining Hangul jamo -> precomposed syllables.
//
// Only the Hangul part of canonical composition: L+V(+T) and LV+T are
// composed by the Unicode syllable arithmetic, greedily from the left, each
// composition recorded as its own replace segment.  Old jamo outside the
// modern ranges and compatibility jamo are ordinary characters here.

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include "normalize/pass.h"
#include "normalize/passes.h"
#include "normalize/rules.h"
#include "span/span_map_builder.h"
#include "span/utf8.h"

namespace veltrane::nfc {
namespace {

constexpr char32_t kLBase = 0x1100;
constexpr char32_t kVBase = 0x1161;
constexpr char32_t kTBase = 0x11A7;  // index 0 means "no trailing consonant"
constexpr char32_t kSBase = 0xAC00;
constexpr char32_t kLCount = 19;
constexpr char32_t kVCount = 21;
constexpr char32_t kTCount = 28;
constexpr char32_t kSCount = 11172;

bool is_leading(char32_t c) { return c >= kLBase && c < kLBase + kLCount; }
bool is_vowel(char32_t c) { return c >= kVBase && c < kVBase + kVCount; }
bool is_trailing(char32_t c) { return c > kTBase && c < kTBase + kTCount; }
bool is_lv_syllable(char32_t c) {
  return c >= kSBase && c < kSBase + kSCount && (c - kSBase) % kTCount == 0;
}
bool is_jamo(char32_t c) { return is_leading(c) || is_vowel(c) || is_trailing(c); }

// The modern jamo are all 3-byte sequences led by 0xE1; decode only those.
bool contains_jamo(std::string_view text) {
  for (std::size_t pos = text.find('\xE1'); pos != std::string_view::npos;
       pos = text.find('\xE1', pos + 1)) {
    std::size_t length = 0;
    if (is_jamo(utf8::decode(text, pos, length))) return true;
  }
  return false;
}

// The character at `pos`, or U+0000 at the end (never a jamo).
char32_t char_at(std::string_view text, std::size_t pos, std::size_t& length) {
  if (pos >= text.size()) {
    length = 0;
    return 0;
  }
  return utf8::decode(text, pos, length);
}

}  // namespace

std::optional<PassOutput> rewrite(std::string_view text, PassStorage* spare) {
  if (!contains_jamo(text)) return std::nullopt;

  PassBuilder rewrites(text, SpanMapBuilder::kMaxBytes, spare);
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t len0 = 0, len1 = 0, len2 = 0;
    const char32_t c0 = utf8::decode(text, pos, len0);
    const char32_t c1 = char_at(text, pos + len0, len1);

    char32_t syllable = 0;
    std::size_t composed_bytes = 0;
    if (is_leading(c0) && is_vowel(c1)) {
      syllable = kSBase + ((c0 - kLBase) * kVCount + (c1 - kVBase)) * kTCount;
      composed_bytes = len0 + len1;
      const char32_t c2 = char_at(text, pos + composed_bytes, len2);
      if (is_trailing(c2)) {
        syllable += c2 - kTBase;
        composed_bytes += len2;
      }
    } else if (is_lv_syllable(c0) && is_trailing(c1)) {
      syllable = c0 + (c1 - kTBase);
      composed_bytes = len0 + len1;
    }

    if (composed_bytes == 0) {
      pos += len0;
      continue;
    }
    // A precomposed syllable (U+AC00..U+D7A3) is always three bytes.
    const char encoded[3] = {static_cast<char>(0xE0 | (syllable >> 12)),
                             static_cast<char>(0x80 | ((syllable >> 6) & 0x3F)),
                             static_cast<char>(0x80 | (syllable & 0x3F))};
    rewrites.rewrite(pos, pos + composed_bytes)
        .replace(text.substr(pos, composed_bytes), std::string_view(encoded, 3),
                 rules::kNfcHangulJamo);
    pos += composed_bytes;
  }
  return std::move(rewrites).finish();
}

}  // namespace veltrane::nfc
