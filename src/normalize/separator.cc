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

#include "normalize/byte_search.h"
#include "normalize/char_classes.h"
#include "normalize/pass.h"
#include "normalize/passes.h"
#include "span/span_map_builder.h"
#include "span/utf8.h"

namespace veltrane::separator {
namespace {

// Whether a separator character starts at byte `pos` (< text.size()).
// Separators are ASCII, or have lead byte 0xC2 (U+00B7, U+00AD), 0xE2
// (U+200B..U+200D, U+2060), 0xE3 (U+30FB, U+3161) or 0xEF (U+FEFF); other
// characters are not decoded.
bool separator_at(std::string_view text, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) return chars::is_separator(lead);
  if (lead != 0xC2 && lead != 0xE2 && lead != 0xE3 && lead != 0xEF) return false;
  std::size_t length = 0;
  return chars::is_separator(utf8::decode(text, pos, length));
}

// The first bytes of separator characters: the ASCII separators, and the
// lead bytes of the others.
using SeparatorLeads =
    bytes::ByteSet<bytes::ByteRange{'\t', '\t'}, bytes::ByteRange{' ', ' '},
                   bytes::ByteRange{'(', ')'}, bytes::ByteRange{',', '.'},
                   bytes::ByteRange{0xC2, 0xC2}, bytes::ByteRange{0xE2, 0xE3},
                   bytes::ByteRange{0xEF, 0xEF}>;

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

std::optional<PassOutput> rewrite(std::string_view text, PassStorage* spare) {
  PassBuilder rewrites(text, SpanMapBuilder::kMaxBytes, spare);
  // A run of separators is examined where it directly follows a digit-like
  // character.  Digit-like characters are single ASCII bytes, and the first
  // byte of a separator is one of SeparatorLeads, so the scan offers each
  // such pair of bytes in turn.  Each is dealt with where the scan offers
  // it, and the scan goes on: in logs and tables nearly every number is
  // followed by a separator, and a scan started again for each would cost
  // more than the block search itself.
  std::size_t resume = 0;  // pairs before it lie in a run already examined
  const auto examine = [&](std::size_t pos) {
    if (pos < resume || !separator_at(text, pos + 1)) return false;
    const std::size_t run_start = pos + 1;
    std::size_t run_end = run_start;
    while (run_end < text.size() && separator_at(text, run_end)) {
      run_end += utf8::sequence_length(static_cast<unsigned char>(text[run_end]));
    }
    if (run_end == text.size()) return true;  // a trailing run is kept; nothing follows
    std::size_t next_length = 0;
    if (chars::is_digit_like(utf8::decode(text, run_end, next_length))) {
      absorb_run(rewrites.rewrite(run_start, run_end), text, run_start, run_end);
    }
    // The scan goes on at the character after the run: an absorbed run's
    // digit may start the next run, so every gap of 010-1234-5678 goes.
    resume = run_end;
    return false;
  };
  bytes::find_pair<chars::DigitLikeBytes, SeparatorLeads>(text, 0, examine);
  return std::move(rewrites).finish();
}

}  // namespace veltrane::separator
