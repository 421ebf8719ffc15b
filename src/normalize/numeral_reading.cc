#include "normalize/numeral_reading.h"

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "normalize/rules.h"
#include "span/utf8.h"

namespace veltrane::numeral {
namespace {

// A two-syllable native number word: its first syllable, the UTF-8 of its
// second syllable, and its value.
struct NativeWord {
  char32_t first;
  std::string_view second;
  std::uint64_t value;
};

constexpr std::array<NativeWord, 6> kTwoSyllableWords = {{
    {U'하', "나", 1},
    {U'다', "섯", 5},
    {U'여', "섯", 6},
    {U'일', "곱", 7},
    {U'여', "덟", 8},
    {U'아', "홉", 9},
}};

constexpr Token digit(std::uint64_t value) { return {Token::Kind::Digit, value}; }
constexpr Token unit(std::uint64_t value) { return {Token::Kind::Unit, value}; }

constexpr std::optional<Token> one_syllable_word(char32_t c) {
  switch (c) {
    case U'공': case U'영': case U'빵': return digit(0);
    case U'일': return digit(1);
    case U'이': case U'둘': return digit(2);
    case U'삼': case U'셋': return digit(3);
    case U'사': case U'넷': return digit(4);
    case U'오': return digit(5);
    case U'육': case U'륙': return digit(6);
    case U'칠': return digit(7);
    case U'팔': return digit(8);
    case U'구': return digit(9);
    case U'십': return unit(10);
    case U'백': return unit(100);
    case U'천': return unit(1000);
    case U'만': return unit(10000);
    case U'억': return unit(100000000);
    default: return std::nullopt;
  }
}

// The first syllables of kTwoSyllableWords.
constexpr bool starts_two_syllable_word(char32_t c) {
  for (const NativeWord& word : kTwoSyllableWords) {
    if (word.first == c) return true;
  }
  return false;
}

// Hangul syllables (U+AC00..U+D7A3) are led by the bytes 0xEA..0xED.
bool may_be_syllable(unsigned char lead) { return lead >= 0xEA && lead <= 0xED; }

std::uint64_t or_one(std::uint64_t v) { return v == 0 ? 1 : v; }

}  // namespace

bool UnitValue::add(const Token& token) {
  if (token.kind == Token::Kind::Digit) {
    if (pending_ != 0) return false;  // two digits in a row, as in 이삼십
    pending_ = token.value;
    return true;
  }
  if (token.value < 10000) {  // 십, 백, 천 scale the pending digit
    std::uint64_t product = 0;
    const bool overflow = __builtin_mul_overflow(token.value, or_one(pending_), &product) ||
                          __builtin_add_overflow(section_, product, &section_);
    pending_ = 0;
    return !overflow;
  }
  // 만 and 억 close a section and scale all of it.
  std::uint64_t section = 0, product = 0;
  const bool overflow = __builtin_add_overflow(section_, pending_, &section) ||
                        __builtin_mul_overflow(or_one(section), token.value, &product) ||
                        __builtin_add_overflow(total_, product, &total_);
  section_ = 0;
  pending_ = 0;
  return !overflow;
}

std::optional<std::uint64_t> UnitValue::value() const {
  std::uint64_t value = 0;
  if (__builtin_add_overflow(total_, section_, &value) ||
      __builtin_add_overflow(value, pending_, &value)) {
    return std::nullopt;
  }
  return value;
}

constexpr SyllableSet kTokenStarts([](char32_t c) {
  return one_syllable_word(c).has_value() || starts_two_syllable_word(c);
});

// The second syllables of kTwoSyllableWords, decoded once.
constexpr std::array<char32_t, kTwoSyllableWords.size()> kSecondSyllables = [] {
  std::array<char32_t, kTwoSyllableWords.size()> syllables{};
  for (std::size_t k = 0; k < syllables.size(); ++k) {
    const std::string_view second = kTwoSyllableWords[k].second;
    syllables[k] = ((static_cast<char32_t>(second[0]) & 0x0F) << 12) |
                   ((static_cast<char32_t>(second[1]) & 0x3F) << 6) |
                   (static_cast<char32_t>(second[2]) & 0x3F);
  }
  return syllables;
}();

constexpr SyllableSet kTokenSyllables([](char32_t c) {
  if (kTokenStarts.contains(c)) return true;
  for (const char32_t second : kSecondSyllables) {
    if (second == c) return true;
  }
  return false;
});

namespace {

// What a number word that starts with a syllable can be, one byte per
// syllable: the syllable's own word (kOneSyllableTokens[code & kWordBits],
// none for 0) and whether a two-syllable word starts with it (kStartsTwo).
// The Hangul pass asks at every syllable that may start a word; a lookup
// spares it the search through the vocabulary.
constexpr std::uint8_t kStartsTwo = 0x80;
constexpr std::uint8_t kWordBits = 0x1F;
constexpr std::array<Token, 16> kOneSyllableTokens = {{
    {}, digit(0), digit(1), digit(2), digit(3), digit(4), digit(5), digit(6), digit(7),
    digit(8), digit(9), unit(10), unit(100), unit(1000), unit(10000), unit(100000000)}};

constexpr std::uint8_t code_of(const Token& token) {
  for (std::size_t code = 1; code < kOneSyllableTokens.size(); ++code) {
    if (kOneSyllableTokens[code].kind == token.kind &&
        kOneSyllableTokens[code].value == token.value) {
      return static_cast<std::uint8_t>(code);
    }
  }
  return 0;
}

constexpr std::array<std::uint8_t, SyllableSet::kCount> kWordCodes = [] {
  std::array<std::uint8_t, SyllableSet::kCount> codes{};
  for (std::size_t index = 0; index < codes.size(); ++index) {
    const char32_t c = static_cast<char32_t>(SyllableSet::kFirst + index);
    if (const auto token = one_syllable_word(c)) {
      codes[index] = code_of(*token);
      // Stops the build: a word of the vocabulary without a code.
      if (codes[index] == 0) throw "kOneSyllableTokens lacks a one-syllable word";
    }
    if (starts_two_syllable_word(c)) codes[index] |= kStartsTwo;
  }
  return codes;
}();

}  // namespace

std::optional<TokenMatch> next_token(std::string_view text) {
  if (text.empty() || !may_be_syllable(static_cast<unsigned char>(text[0]))) return std::nullopt;
  std::size_t length = 0;
  const char32_t c = utf8::decode(text, 0, length);
  const std::size_t index = static_cast<std::size_t>(c - SyllableSet::kFirst);  // wraps below
  if (index >= SyllableSet::kCount) return std::nullopt;
  const std::uint8_t code = kWordCodes[index];
  if ((code & kStartsTwo) != 0) {
    // The two-syllable words first, so that 일곱 is 7 rather than 1.
    for (const NativeWord& word : kTwoSyllableWords) {
      if (word.first == c && text.substr(length).starts_with(word.second)) {
        return TokenMatch{digit(word.value), length + word.second.size()};
      }
    }
  }
  if ((code & kWordBits) == 0) return std::nullopt;
  return TokenMatch{kOneSyllableTokens[code & kWordBits], length};
}

std::optional<Reading> read_run(std::string_view run, std::string& digits) {
  digits.clear();
  UnitValue unit_value;
  bool has_unit = false;
  bool has_digit = false;
  bool unit_reading_ok = true;
  std::size_t pos = 0;
  while (auto match = next_token(run.substr(pos))) {
    const Token& token = match->token;
    if (token.kind == Token::Kind::Digit) {
      has_digit = true;
      digits.push_back(static_cast<char>('0' + token.value));
    } else {
      has_unit = true;
    }
    if (unit_reading_ok) unit_reading_ok = unit_value.add(token);
    pos += match->length;
  }
  if (!has_digit) return std::nullopt;  // no word at all, or units only (십, 백만)
  if (!has_unit) return Reading{rules::kHangulDigitReading, pos};

  const auto value = unit_reading_ok ? unit_value.value() : std::nullopt;
  if (!value) return std::nullopt;
  char buffer[20];  // 2^64 - 1 has 20 decimal digits
  const std::to_chars_result written = std::to_chars(buffer, buffer + sizeof buffer, *value);
  digits.assign(buffer, written.ptr);
  return Reading{rules::kHangulUnitReading, pos};
}

}  // namespace veltrane::numeral
