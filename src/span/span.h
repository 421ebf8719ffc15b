// Span, NormalizationCost, SegmentKind, Segment and SourceSpan: the value
// types of the span layer.
//
// Every range handed between the layers is a Span carrying both UTF-8 byte
// offsets and character (code point) offsets of one text.  Nothing in the
// type ties the two pairs together or orders start before end: a Span made
// from Python may hold any four values, and every operation here is
// defined (saturating) for such values.
#pragma once

#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "span/rule_list.h"

namespace veltrane {

// A position in a text, in bytes and in characters.
struct TextPoint {
  std::uint32_t byte = 0;
  std::uint32_t character = 0;
  bool operator==(const TextPoint&) const = default;
};

struct Span {
  std::uint32_t byte_start = 0;
  std::uint32_t byte_end = 0;
  std::uint32_t char_start = 0;
  std::uint32_t char_end = 0;

  static Span between(TextPoint start, TextPoint end) {
    return Span{start.byte, end.byte, start.character, end.character};
  }
  // The empty span at `point`.
  static Span at(TextPoint point) { return between(point, point); }

  TextPoint start() const { return {byte_start, char_start}; }
  TextPoint end() const { return {byte_end, char_end}; }

  // Lengths saturate at 0 for reversed ranges.
  std::uint32_t byte_len() const { return byte_end > byte_start ? byte_end - byte_start : 0; }
  std::uint32_t char_len() const { return char_end > char_start ? char_end - char_start : 0; }
  // Judged on bytes only.
  bool is_empty() const { return byte_start >= byte_end; }

  // text[byte_start .. byte_end].  Precondition: byte_start <= byte_end <=
  // text.size(), both on UTF-8 character boundaries; a breach throws
  // PreconditionBreach (callers that cannot guarantee it check first).
  std::string_view slice(std::string_view text) const;

  bool operator==(const Span&) const = default;
};

// How much rewriting a range went through, counted in source characters.
// Every field saturates at 65535 and never wraps.
struct NormalizationCost {
  std::uint16_t absorbed_whitespace = 0;
  std::uint16_t absorbed_separators = 0;
  std::uint16_t expanded_syllables = 0;
  std::uint16_t replaced_chars = 0;

  bool is_zero() const {
    return absorbed_whitespace == 0 && absorbed_separators == 0 && expanded_syllables == 0 &&
           replaced_chars == 0;
  }
  // Each field saturates at its maximum.  Inline: map composition and
  // back-mapping add costs for every segment they touch.
  NormalizationCost& operator+=(const NormalizationCost& other);
  bool operator==(const NormalizationCost&) const = default;
};

// A character count capped to a cost field.
inline std::uint16_t saturate_count(std::uint32_t count) {
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint16_t>::max();
  return static_cast<std::uint16_t>(count > kMax ? kMax : count);
}

inline NormalizationCost& NormalizationCost::operator+=(const NormalizationCost& other) {
  const auto add = [](std::uint16_t a, std::uint16_t b) {
    return saturate_count(std::uint32_t{a} + b);
  };
  absorbed_whitespace = add(absorbed_whitespace, other.absorbed_whitespace);
  absorbed_separators = add(absorbed_separators, other.absorbed_separators);
  expanded_syllables = add(expanded_syllables, other.expanded_syllables);
  replaced_chars = add(replaced_chars, other.replaced_chars);
  return *this;
}

enum class SegmentKind : std::uint8_t { Identity = 0, Replace = 1, Delete = 2, Expand = 3 };

// "identity", "replace", "delete" or "expand".
std::string_view segment_kind_name(SegmentKind kind);

// One step of a span map: the source range `src` became the output range
// `dst`.  Identity segments carry no rules and a zero cost; segments made
// by the builder carry exactly one rule; composed segments carry their
// rules sorted ascending (byte-wise) without duplicates.
//
// A map holds about a segment per rewrite and one per stretch between, so
// a segment's size is most of a map's memory: `kind` and `cost` sit in the
// padding at the end of the rule list, and a segment takes 64 bytes.
struct Segment {
  Span src;
  Span dst;
  [[no_unique_address]] RuleList rules;
  SegmentKind kind = SegmentKind::Identity;
  NormalizationCost cost;

  bool operator==(const Segment&) const = default;
};
#if defined(__GNUC__) && defined(__x86_64__)
static_assert(sizeof(Segment) == 64, "kind and cost no longer fit the rule list's padding");
#endif

// Where an output range came from.  `snapped` is set when an end of the
// output range fell strictly inside a non-identity segment and the source
// range was widened outward to that segment's boundary.
struct SourceSpan {
  Span span;
  bool snapped = false;
  RuleList rules;  // ascending, no duplicates
  NormalizationCost cost;

  bool operator==(const SourceSpan&) const = default;
};

// `point` and `span` moved on by `by`: from a piece of a text to the whole,
// when the piece starts at `by`.
inline TextPoint shifted(TextPoint point, TextPoint by) {
  return {point.byte + by.byte, point.character + by.character};
}
inline Span shifted(const Span& span, TextPoint by) {
  return Span::between(shifted(span.start(), by), shifted(span.end(), by));
}

// Appends the identity segment src -> dst to `segments`, or, when they end
// with an identity segment (which then ends where src and dst start),
// extends that one: a map never holds two identities in a row.
inline void append_identity(std::vector<Segment>& segments, const Span& src, const Span& dst) {
  if (!segments.empty() && segments.back().kind == SegmentKind::Identity) {
    Segment& last = segments.back();
    last.src.byte_end = src.byte_end;
    last.src.char_end = src.char_end;
    last.dst.byte_end = dst.byte_end;
    last.dst.char_end = dst.char_end;
    return;
  }
  segments.push_back(Segment{src, dst, {}, SegmentKind::Identity, {}});
}

// Sorts `rules` ascending by bytes and removes duplicates.
void sort_unique_rules(RuleList& rules);

// Number of code points in a UTF-8 text (counts bytes that are not
// continuation bytes); see span/char_count.h for its vector paths.  Most
// calls count a stretch of a few bytes (a separator, the digits between
// two), which is done here, in the caller's loop, rather than through the
// choice of a path.
std::uint32_t count_chars_of_longer(std::string_view text);
inline std::uint32_t count_chars(std::string_view text) {
  if (text.size() > 8) return count_chars_of_longer(text);
  std::uint32_t continuations = 0;
  for (const char c : text) continuations += (static_cast<unsigned char>(c) & 0xC0) == 0x80;
  return static_cast<std::uint32_t>(text.size()) - continuations;
}

}  // namespace veltrane
