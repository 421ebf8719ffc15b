// Runs of Hangul number words -> digits (팔팔공일공일 -> 880101, 이천이십사
// -> 2024).
//
// The same syllables occur in ordinary words (오월, 이사, 일요일), so a short
// reading is only accepted next to a context character (a digit, "-", or a
// counter syllable such as 년 or 번), and a copula ending such as 이에요 is
// trimmed off before a run is read.  Context is judged on this pass's input:
// a neighbouring run converted by this pass still counts as Hangul.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "normalize/byte_search.h"
#include "normalize/char_classes.h"
#include "normalize/numeral_reading.h"
#include "normalize/pass.h"
#include "normalize/passes.h"
#include "normalize/rules.h"
#include "normalize/word_pair_search.h"
#include "span/span.h"
#include "span/span_map_builder.h"
#include "span/utf8.h"

namespace veltrane::hangul {
namespace {

// The character whose lead byte, at `at`, starts a three-byte sequence;
// U+0000 when the text ends before its last byte.
char32_t three_byte_char_at(std::string_view text, std::size_t at) {
  if (text.size() - at < 3) return 0;
  const auto byte = [&](std::size_t k) {
    return static_cast<char32_t>(static_cast<unsigned char>(text[at + k]));
  };
  return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
}

// The first number word at or after byte `pos`, or nothing.  Number words
// are Hangul syllables, whose lead bytes are 0xEA..0xED; other characters
// are skipped unread, and a syllable that cannot start a word costs one
// bit test.
struct WordAt {
  std::size_t pos;
  numeral::TokenMatch match;
};

std::optional<WordAt> next_word(std::string_view text, std::size_t pos) {
  using SyllableLeads = bytes::ByteSet<bytes::ByteRange{0xEA, 0xED}>;
  std::optional<numeral::TokenMatch> match;
  pos = bytes::find_byte<SyllableLeads>(text, pos, [&](std::size_t at) {
    if (!numeral::may_start_token(three_byte_char_at(text, at))) return false;
    match = numeral::next_token(text.substr(at));
    return match.has_value();
  });
  if (pos == text.size()) return std::nullopt;
  return WordAt{pos, *match};
}

// The same, for settings under which a lone number word is never read:
// only the first word of a run of two or more, or a two-syllable word, is
// worth a look, and both start where find_word_pair() stops.  Every offset
// it passes over holds either no number word or a one-syllable word with no
// number word after it, which next_word() would have found only for it to
// be skipped as a lone word.
std::optional<WordAt> next_word_of_several(std::string_view text, std::size_t pos) {
  for (;; ++pos) {
    pos = numeral::find_word_pair(text, pos);
    if (pos == text.size()) return std::nullopt;
    if (const auto match = numeral::next_token(text.substr(pos))) return WordAt{pos, *match};
  }
}

// Whether a lone digit word can ever be accepted: it reads as one digit.
bool reads_lone_words(const Config& config) {
  return std::min(config.numeral_min_digits_without_context,
                  config.numeral_min_digits_with_context) <= 1;
}

// The maximal run of consecutive number words that starts with `first`.
struct Run {
  std::size_t size = 0;    // bytes
  std::size_t words = 0;   // number of words
  numeral::Token first_word{};
};

Run read_words(std::string_view text, const WordAt& first) {
  Run run{first.match.length, 1, first.match.token};
  while (auto match = numeral::next_token(text.substr(first.pos + run.size))) {
    ++run.words;
    run.size += match->length;
  }
  return run;
}

// Length of `run` once a sentence ending is trimmed off it: the 이구 of
// 이구요, or the copula 이 of 이래요, 이에요, 이예요, 이요, 이고.
std::size_t trimmed_length(std::string_view run, std::string_view after) {
  const std::uint32_t syllables = count_chars(run);
  if (syllables > 2 && run.ends_with("이구") && after.starts_with("요")) {
    return run.size() - std::string_view("이구").size();
  }
  if (syllables >= 2 && run.ends_with("이")) {
    for (std::string_view ending : {"래요", "에요", "예요", "요", "고"}) {
      if (after.starts_with(ending)) return run.size() - std::string_view("이").size();
    }
  }
  return run.size();
}

// "-", digits, and the counter syllables that follow a written number.
bool is_context_char(char32_t c) {
  if (c == U'-' || (c >= U'0' && c <= U'9')) return true;
  switch (c) {
    case U'기': case U'년': case U'번': case U'분': case U'생': case U'세': case U'시':
    case U'원': case U'월': case U'일': case U'차': case U'초': case U'호':
      return true;
    default:
      return false;
  }
}

// Whether a context character stands before byte `pos`, with at most `gap`
// whitespace characters between.
bool context_before(std::string_view text, std::size_t pos, std::uint64_t gap) {
  std::uint64_t skipped = 0;
  while (pos > 0) {
    pos = chars::previous_char_start(text, pos);
    std::size_t length = 0;
    const char32_t c = utf8::decode(text, pos, length);
    if (!chars::is_white_space(c)) return is_context_char(c);
    if (skipped == gap) return false;
    ++skipped;
  }
  return false;
}

// Whether a context character stands at or after byte `pos`, with at most
// `gap` whitespace characters between.
bool context_from(std::string_view text, std::size_t pos, std::uint64_t gap) {
  std::uint64_t skipped = 0;
  while (pos < text.size()) {
    std::size_t length = 0;
    const char32_t c = utf8::decode(text, pos, length);
    if (!chars::is_white_space(c)) return is_context_char(c);
    if (skipped == gap) return false;
    ++skipped;
    pos += length;
  }
  return false;
}

bool accepted(std::string_view text, std::size_t start, std::size_t end, std::size_t digit_count,
              const Config& config) {
  if (digit_count >= config.numeral_min_digits_without_context) return true;
  if (digit_count < config.numeral_min_digits_with_context) return false;
  return context_before(text, start, config.numeral_context_gap) ||
         context_from(text, end, config.numeral_context_gap);
}

// Number words written in groups, as a number is written in digit groups
// (공일공 일이삼사 오육칠팔, 영일영-일이삼사-오육칠팔): a run of two or more digit
// words followed by one space, hyphen or dot and another such run, and so
// on, up to the longest identifier's five groups.  The groups are read
// together when they hold at least numeral_min_digits_without_context
// digits, each group mapped to its own words; the last may end in a
// sentence ending, which stays text.  Returns the end of the last group
// read, or 0 when `first` does not start such a sequence.
std::size_t read_grouped(std::string_view text, std::size_t start, const Run& first,
                         const Config& config, PassBuilder& rewrites, std::string& digits) {
  constexpr std::size_t kMaxGroups = 5;
  struct Group {
    std::size_t start;
    std::size_t size;
  };
  // A second group needs a space, hyphen or dot right after the first run
  // (the loop below checks it again once the run is read): most runs in
  // prose have none, and are not read twice.
  const std::size_t first_end = start + first.size;
  if (first_end + 1 >= text.size() ||
      (text[first_end] != ' ' && text[first_end] != '-' && text[first_end] != '.')) {
    return 0;
  }
  std::array<Group, kMaxGroups> groups{};
  std::size_t count = 0;
  std::size_t total_digits = 0;
  std::size_t size = first.size;
  for (;;) {
    const std::string_view words = text.substr(start, size);
    const std::size_t trimmed = trimmed_length(words, text.substr(start + size));
    const auto reading = numeral::read_run(words.substr(0, trimmed), digits);
    if (!reading || reading->rule != rules::kHangulDigitReading || reading->length != trimmed ||
        digits.size() < 2) {
      break;
    }
    groups[count++] = Group{start, trimmed};
    total_digits += digits.size();
    const std::size_t after = start + trimmed;
    if (trimmed != size || count == kMaxGroups || after + 1 >= text.size()) break;
    const char gap = text[after];
    if (gap != ' ' && gap != '-' && gap != '.') break;
    const auto match = numeral::next_token(text.substr(after + 1));
    if (!match) break;
    const Run next = read_words(text, WordAt{after + 1, *match});
    if (next.words < 2) break;
    start = after + 1;
    size = next.size;
  }
  if (count < 2 || total_digits < config.numeral_min_digits_without_context) return 0;
  for (std::size_t k = 0; k < count; ++k) {
    // A space between two groups read together is part of how the number
    // was said (공일공 일이삼사 오육칠팔), not a gap between two values: the
    // reading that joins the groups removes it, and the syllables already
    // carry the reading's cost.  A hyphen or dot stays for the separator
    // pass, as it does between digit groups.
    const std::size_t gap = groups[k].start - 1;
    if (k > 0 && text[gap] == ' ') {
      rewrites.rewrite(gap, gap + 1)
          .absorb(text.substr(gap, 1), rules::kHangulGroupSpace, AbsorbClass::Other);
    }
    const std::string_view words = text.substr(groups[k].start, groups[k].size);
    numeral::read_run(words, digits);
    rewrites.rewrite(groups[k].start, groups[k].start + groups[k].size)
        .numeral(words, digits, rules::kHangulDigitReading);
  }
  return groups[count - 1].start + groups[count - 1].size;
}

}  // namespace

Result<std::optional<PassOutput>> rewrite(std::string_view text, const Config& config,
                                          std::uint64_t byte_limit, PassStorage* spare) {
  PassBuilder rewrites(text, byte_limit, spare);
  std::string digits;  // reused for every run
  std::size_t pos = 0;
  const bool lone_words = reads_lone_words(config);
  while (const std::optional<WordAt> word =
             lone_words ? next_word(text, pos) : next_word_of_several(text, pos)) {
    pos = word->pos;
    const Run run = read_words(text, *word);
    if (run.words > 1) {
      if (const std::size_t end = read_grouped(text, pos, run, config, rewrites, digits)) {
        pos = end;
        continue;
      }
    }
    if (run.words == 1) {
      // Prose is full of lone number words (the particle 이, 일 in 일요일).
      // One word is never trimmed as a sentence ending and reads as one
      // digit, or as nothing when it is a unit; read it without building
      // a run.
      if (run.first_word.kind == numeral::Token::Kind::Digit &&
          accepted(text, pos, pos + run.size, 1, config)) {
        const char digit = static_cast<char>('0' + run.first_word.value);
        rewrites.rewrite(pos, pos + run.size)
            .numeral(text.substr(pos, run.size), std::string_view(&digit, 1),
                     rules::kHangulDigitReading);
      }
    } else {
      const std::string_view words = text.substr(pos, run.size);
      const std::string_view trimmed =
          words.substr(0, trimmed_length(words, text.substr(pos + run.size)));
      const auto reading = numeral::read_run(trimmed, digits);
      if (reading && accepted(text, pos, pos + reading->length, digits.size(), config)) {
        rewrites.rewrite(pos, pos + reading->length)
            .numeral(trimmed.substr(0, reading->length), digits, reading->rule);
      }
    }
    // Scanning resumes after the whole run: syllables trimmed off as a
    // sentence ending stay ordinary text.  Read again as a run of their own,
    // the 이구 of 팔팔공일공일이구요 would find the 일 before it as context
    // and turn the date into 88010129.
    pos += run.size;
  }
  return std::move(rewrites).finish_or_failure();
}

}  // namespace veltrane::hangul
