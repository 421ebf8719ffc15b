// Runs of Hangul number words -> digits (팔팔공일공일 -> 880101, 이천이십사
// -> 2024).
//
// The same syllables occur in ordinary words (오월, 이사, 일요일), so a short
// reading is only accepted next to a context character (a digit, "-", or a
// counter syllable such as 년 or 번), and a copula ending such as 이에요 is
// trimmed off before a run is read.  Context is judged on this pass's input:
// a neighbouring run converted by this pass still counts as Hangul.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "normalize/char_classes.h"
#include "normalize/numeral_reading.h"
#include "normalize/passes.h"
#include "span/span.h"
#include "span/span_map_builder.h"
#include "span/utf8.h"

namespace veltrane::hangul {
namespace {

bool contains_number_word(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t length = utf8::sequence_length(lead);
    if (lead >= 0xEA && lead <= 0xED && numeral::may_start_token(utf8::decode(text, pos, length))) {
      return true;
    }
    pos += length;
  }
  return false;
}

// Bytes of the run of consecutive number words starting at `start`.
std::size_t run_length(std::string_view text, std::size_t start) {
  std::size_t end = start;
  while (auto match = numeral::next_token(text.substr(end))) end += match->length;
  return end - start;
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

}  // namespace

PassOutput apply(std::string_view text, const Config& config) {
  if (!contains_number_word(text)) return unchanged(text);

  SpanMapBuilder builder(text.size());
  std::string digits;  // reused for every run
  std::size_t unchanged_from = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t run_size = run_length(text, pos);
    if (run_size == 0) {
      pos += utf8::sequence_length(static_cast<unsigned char>(text[pos]));
      continue;
    }
    const std::string_view run = text.substr(pos, run_size);
    const std::string_view trimmed = run.substr(0, trimmed_length(run, text.substr(pos + run_size)));
    const auto reading = numeral::read_run(trimmed, digits);
    if (reading && accepted(text, pos, pos + reading->length, digits.size(), config)) {
      builder.keep(text.substr(unchanged_from, pos - unchanged_from));
      builder.numeral(trimmed.substr(0, reading->length), digits, reading->rule);
      unchanged_from = pos + reading->length;
    }
    // Scanning resumes after the whole run: syllables trimmed off as a
    // sentence ending stay ordinary text.  Read again as a run of their own,
    // the 이구 of 팔팔공일공일이구요 would find the 일 before it as context
    // and turn the date into 88010129.
    pos += run_size;
  }
  builder.keep(text.substr(unchanged_from));

  auto [out, map] = std::move(builder).finish();
  return PassOutput{std::move(out), std::move(map)};
}

}  // namespace veltrane::hangul
