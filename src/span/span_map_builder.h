// SpanMapBuilder: makes an output text and its span map together.
//
// A normalization pass hands every piece of its input to the builder once,
// in order, saying what became of it.  The builder never sees the input as a
// whole, so passing every piece exactly once is the caller's duty; the map
// it makes is contiguous either way.  There is deliberately no way to record
// an insertion: a rewrite of an empty source piece records nothing.
//
// Offsets are 32-bit, so neither text may pass `byte_limit` bytes (2^32 - 1
// unless a test asks for less).  A piece that would carry the source or the
// output past it is not recorded: the builder keeps the first such failure,
// records nothing more, and finish() returns the failure instead of a map
// whose offsets wrapped around.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/error.h"
#include "span/span.h"
#include "span/span_map.h"

namespace veltrane {

// What an absorbed (deleted) piece was; decides which cost it charges.
enum class AbsorbClass : std::uint8_t { Whitespace, Separator, Other };

class SpanMapBuilder {
 public:
  // The most bytes a text can have with 32-bit offsets.
  static constexpr std::uint64_t kMaxBytes = 0xFFFFFFFF;

  // `capacity` is a size hint for the output buffer, in bytes.
  explicit SpanMapBuilder(std::size_t capacity = 0, std::uint64_t byte_limit = kMaxBytes);
  // The same, writing the output into `storage` (its contents are dropped):
  // a buffer whose memory is already in use is cheaper to fill than a new
  // one, whose every page the system must first map in.
  SpanMapBuilder(std::string storage, std::size_t capacity, std::uint64_t byte_limit);

  // Why recording `src_piece` as `dst_piece` next would fail (either text
  // would pass the byte limit), or nothing when it fits.
  std::optional<Error> check(std::string_view src_piece, std::string_view dst_piece) const;
  // The first piece that did not fit, if any.
  const std::optional<Error>& failure() const { return failure_; }

  // Passes a piece through unchanged; consecutive keeps fold into one
  // identity segment.
  void keep(std::string_view text);
  // Deletes a piece.
  void absorb(std::string_view src_text, RuleName rule, AbsorbClass cls);
  // Replaces a piece by its Hangul numeral reading (charges expanded_syllables).
  void numeral(std::string_view src_text, std::string_view dst_text, RuleName rule);
  // Replaces a piece by folded or corrected text (charges replaced_chars).
  void replace(std::string_view src_text, std::string_view dst_text, RuleName rule);
  // Appends one rewrite segment with explicit spans; moves no cursor and
  // appends no output.  The kind follows from the spans.
  void push_transform(const Span& src, const Span& dst, RuleName rule,
                      const NormalizationCost& cost);

  // Output and source cursors (ends of what was produced and consumed).
  TextPoint source_cursor() const { return src_; }
  TextPoint output_cursor() const { return dst_; }
  const std::string& output() const { return out_; }

  // Records into `storage` (its segments are dropped, its room kept)
  // instead of a list of its own; before anything is recorded.
  void reuse_segments(std::vector<Segment> storage);

  // Number of segments recorded so far.
  std::size_t segment_count() const { return segments_.size(); }
  // Makes room for `count` segments in all, so that a caller that can
  // foresee how many it will record saves the regrowing of the list (a
  // hint only; nothing is recorded).
  void reserve_segments(std::size_t count) { segments_.reserve(count); }

  // Hands out the output text and the map, or the failure; the builder is
  // left empty.
  Result<std::pair<std::string, SpanMap>> finish() &&;

 private:
  // Advance a cursor over `piece`, of `chars` characters (counted when
  // not given), and return the span it moved over.
  Span consume_source(std::string_view piece);
  Span consume_source(std::string_view piece, std::uint32_t chars);
  Span produce_output(std::string_view piece);
  Span produce_output(std::string_view piece, std::uint32_t chars);
  // Whether the piece may be recorded; keeps the failure when not.
  bool admit(std::string_view src_piece, std::string_view dst_piece);

  std::vector<Segment> segments_;
  std::string out_;
  TextPoint src_;
  TextPoint dst_;
  std::uint64_t byte_limit_;
  std::optional<Error> failure_;
};

}  // namespace veltrane
