#include "span/span.h"

#include <algorithm>
#include <cstddef>

#include "error/precondition.h"
#include "span/utf8.h"

namespace veltrane {
namespace {

// An offset is on a character boundary when it is the end of the text or
// the first byte of a character.
bool on_char_boundary(std::string_view text, std::uint32_t offset) {
  return offset == text.size() || utf8::is_lead_byte(static_cast<unsigned char>(text[offset]));
}

}  // namespace

std::string_view Span::slice(std::string_view text) const {
  require(byte_start <= byte_end && byte_end <= text.size(),
          "Span::slice: byte range lies outside the text");
  require(on_char_boundary(text, byte_start) && on_char_boundary(text, byte_end),
          "Span::slice: byte range does not fall on UTF-8 character boundaries");
  return text.substr(byte_start, byte_end - byte_start);
}

std::string_view segment_kind_name(SegmentKind kind) {
  switch (kind) {
    case SegmentKind::Identity: return "identity";
    case SegmentKind::Replace: return "replace";
    case SegmentKind::Delete: return "delete";
    case SegmentKind::Expand: return "expand";
  }
  return "unknown";  // only reachable through a cast of an out-of-range byte
}

void sort_unique_rules(RuleList& rules) {
  if (rules.size() < 2) return;
  // std::string_view compares by char_traits<char>, which orders bytes as
  // unsigned char: a byte-wise order.
  std::sort(rules.begin(), rules.end());
  rules.resize(static_cast<std::size_t>(std::unique(rules.begin(), rules.end()) - rules.begin()));
}

}  // namespace veltrane
