// Hangul number words and how a run of them reads as a decimal number.
//
// The vocabulary: Sino-Korean digits (공 영 빵 일 이 삼 사 오 육 륙 칠 팔
// 구), native digits (하나 둘 셋 넷 다섯 여섯 일곱 여덟 아홉) and the unit
// words 십 백 천 만 억.  A run without unit words reads one digit per word
// (팔팔공일공일 -> 880101); a run with unit words reads as the value they
// build (이천이십사 -> 2024).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "span/span.h"

namespace veltrane::numeral {

// One number word: a digit 0..9 or a unit 10, 100, 1000, 10^4 or 10^8.
struct Token {
  enum class Kind : std::uint8_t { Digit, Unit };
  Kind kind;
  std::uint64_t value;
};

struct TokenMatch {
  Token token;
  std::size_t length;  // bytes of the word
};

// The number word that starts exactly at the start of `text`.  Two-syllable
// native words are tried first, so 일곱 is 7 rather than 1 and a stray 곱.
std::optional<TokenMatch> next_token(std::string_view text);

// A set of precomposed Hangul syllables (U+AC00..U+D7A3), one bit each.
class SyllableSet {
 public:
  static constexpr char32_t kFirst = 0xAC00;
  static constexpr std::size_t kCount = 11172;

  template <class Predicate>
  constexpr explicit SyllableSet(Predicate member) {
    for (std::size_t index = 0; index < kCount; ++index) {
      if (member(static_cast<char32_t>(kFirst + index))) {
        words_[index / 64] |= std::uint64_t{1} << (index % 64);
      }
    }
  }

  // False for every character that is not a precomposed syllable.
  constexpr bool contains(char32_t c) const {
    const std::size_t index = static_cast<std::size_t>(c - kFirst);  // wraps below kFirst
    return index < kCount && ((words_[index / 64] >> (index % 64)) & 1) != 0;
  }

 private:
  std::array<std::uint64_t, (kCount + 63) / 64> words_{};
};

// The one-syllable number words and the first syllables of the two-syllable
// ones.  Prose is full of them (이, 일, 사, 다, 하), so the Hangul pass asks
// this for nearly every syllable: one bit test instead of a search.
extern const SyllableSet kTokenStarts;

// True when `c` is a one-syllable number word or the first syllable of a
// two-syllable one: a text without any such syllable holds no number word.
inline bool may_start_token(char32_t c) { return kTokenStarts.contains(c); }

// Every syllable of every number word (kTokenStarts and the second
// syllables of the two-syllable words): the syllable after the first one of
// a run of two or more words is always one of these.
extern const SyllableSet kTokenSyllables;

// The value of a unit reading, built token by token in 64 bits: a pending
// digit (0 meaning none, so 영백 is 100), the section below 만 and the total
// of finished sections.  이천이십사 adds up to 2024, 삼천오백만 to 35000000.
class UnitValue {
 public:
  // Takes the next token; false when the reading must be rejected (a digit
  // right after a digit, or a 64-bit overflow).  After false the value is
  // meaningless.
  bool add(const Token& token);
  // The value read so far, or nothing on overflow.
  std::optional<std::uint64_t> value() const;

 private:
  std::uint64_t pending_ = 0;
  std::uint64_t section_ = 0;
  std::uint64_t total_ = 0;
};

struct Reading {
  RuleName rule;       // hangul.digit_reading or hangul.unit_reading
  std::size_t length;  // bytes of `run` that were read
};

// Reads the number words at the start of `run` (a word that would cross the
// end of `run` is not taken) and writes the digit string into `digits`.
// Nothing when no word is read, when every word is a unit, when a unit
// reading has two digits in a row (이삼십) or when its value overflows 64
// bits.
std::optional<Reading> read_run(std::string_view run, std::string& digits);

}  // namespace veltrane::numeral
