// Separator runs between digit-like characters are deleted, so that a
// number written in groups (880101-1234567, 010 1234 5678, (02)123.4567)
// reaches the scanners as one digit string.
//
// A run is absorbed only when it directly follows a digit-like character
// and is directly followed by one; it is recorded as one deletion per
// maximal group of characters sharing a rule, so each deletion names its
// separator and charges its own cost class.

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include "normalize/char_classes.h"
#include "normalize/passes.h"
#include "span/span_map_builder.h"
#include "span/utf8.h"

namespace veltrane::separator {
namespace {

// Separators are ASCII, or U+00B7 (lead 0xC2) or U+30FB (lead 0xE3).
bool contains_separator(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t length = utf8::sequence_length(lead);
    if (lead < 0x80 || lead == 0xC2 || lead == 0xE3) {
      if (chars::is_separator(utf8::decode(text, pos, length))) return true;
    }
    pos += length;
  }
  return false;
}

// Deletes the run text[start, end) as one absorb per maximal group of
// characters with the same rule.
void absorb_run(SpanMapBuilder& builder, std::string_view text, std::size_t start,
                std::size_t end) {
  std::size_t group_start = start;
  std::optional<chars::SeparatorKind> group_kind;
  for (std::size_t pos = start; pos < end;) {
    std::size_t length = 0;
    const auto kind = chars::separator_kind(utf8::decode(text, pos, length));
    if (group_kind && kind->rule != group_kind->rule) {
      builder.absorb(text.substr(group_start, pos - group_start), group_kind->rule,
                     group_kind->cls);
      group_start = pos;
    }
    group_kind = kind;
    pos += length;
  }
  builder.absorb(text.substr(group_start, end - group_start), group_kind->rule, group_kind->cls);
}

}  // namespace

PassOutput apply(std::string_view text) {
  if (!contains_separator(text)) return unchanged(text);

  SpanMapBuilder builder(text.size());
  std::size_t unchanged_from = 0;
  bool after_digit_like = false;  // the character before `pos` is digit-like
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t length = 0;
    const char32_t c = utf8::decode(text, pos, length);
    if (!after_digit_like || !chars::is_separator(c)) {
      after_digit_like = chars::is_digit_like(c);
      pos += length;
      continue;
    }

    // A run that directly follows a digit-like character.
    const std::size_t run_start = pos;
    std::size_t run_end = pos + length;
    char32_t next = 0;
    std::size_t next_length = 0;
    while (run_end < text.size()) {
      next = utf8::decode(text, run_end, next_length);
      if (!chars::is_separator(next)) break;
      run_end += next_length;
    }
    if (run_end == text.size()) break;  // a trailing run is kept

    if (chars::is_digit_like(next)) {
      builder.keep(text.substr(unchanged_from, run_start - unchanged_from));
      absorb_run(builder, text, run_start, run_end);
      unchanged_from = run_end;
    }
    // Scanning resumes at the character after the run: an absorbed run's
    // digit may start the next run, so every gap of 010-1234-5678 goes.
    after_digit_like = false;
    pos = run_end;
  }
  builder.keep(text.substr(unchanged_from));

  auto [out, map] = std::move(builder).finish();
  return PassOutput{std::move(out), std::move(map)};
}

}  // namespace veltrane::separator
