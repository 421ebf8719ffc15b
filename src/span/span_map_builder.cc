/*
 * Records a rewrite one piece at a time. keep, absorb, numeral and replace each first ask admit()
 * whether both texts stay within the byte limit. They then advance the source cursor, append any
 * output while moving the output cursor, and record one segment. Empty source pieces record
 * nothing. A refusal is sticky: every later piece is dropped, so the cursors stop at the failing
 * piece, and finish() returns that failure. finish() also moves out the text and segments and
 * resets every member, leaving the builder empty.
 */
#include "span/span_map_builder.h"

#include <algorithm>

namespace veltrane {
namespace {

// Offsets are 32-bit; admit() refuses every piece that would carry a text
// past the byte limit (at most 2^32 - 1), so the narrowing below never
// loses bits.
TextPoint advance(TextPoint point, std::string_view piece, std::uint32_t chars) {
  // For example, point (10, 4) over a 6-byte piece of 2 characters gives (16, 6).
  return {point.byte + static_cast<std::uint32_t>(piece.size()), point.character + chars};
}

}  // namespace

// The limit is clamped so that a larger request still cannot pass what 32-bit offsets hold.
SpanMapBuilder::SpanMapBuilder(std::size_t capacity, std::uint64_t byte_limit)
    : byte_limit_(std::min(byte_limit, kMaxBytes)) {
  out_.reserve(capacity);
}

SpanMapBuilder::SpanMapBuilder(std::string storage, std::size_t capacity, std::uint64_t byte_limit)
    : out_(std::move(storage)), byte_limit_(std::min(byte_limit, kMaxBytes)) {
  // clear() drops the old text but keeps its allocation, so reserve() only grows it when capacity
  // asks for more.
  out_.clear();
  out_.reserve(capacity);
}

void SpanMapBuilder::reuse_segments(std::vector<Segment> storage) {
  storage.clear();
  // Whichever vector has more room is kept, and storage is cleared first so none of its old
  // segments reach the map.
  if (storage.capacity() > segments_.capacity()) segments_ = std::move(storage);
}

std::optional<Error> SpanMapBuilder::check(std::string_view src_piece,
                                           std::string_view dst_piece) const {
  // Each side is compared with what is left, so no sum can overflow.
  const std::uint64_t src_room = byte_limit_ - std::min<std::uint64_t>(src_.byte, byte_limit_);
  const std::uint64_t dst_room = byte_limit_ - std::min<std::uint64_t>(dst_.byte, byte_limit_);
  const bool source_side = src_piece.size() > src_room;
  if (!source_side && dst_piece.size() <= dst_room) return std::nullopt;
  // When both sides overflow, the source side is the one reported. The sum is taken in 64 bits,
  // e.g. 90 + 11 = 101 in the message.
  const std::uint64_t total = source_side ? std::uint64_t{src_.byte} + src_piece.size()
                                          : std::uint64_t{dst_.byte} + dst_piece.size();
  return Error::text_too_long(std::string(source_side ? "source" : "output") +
                              " text would grow to " + std::to_string(total) +
                              " bytes; at most " + std::to_string(byte_limit_) +
                              " bytes are supported");
}

bool SpanMapBuilder::admit(std::string_view src_piece, std::string_view dst_piece) {
  if (failure_) return false;
  // Both texts far below the limit (every piece of every text but a huge
  // one): nothing to check in full.
  if (std::uint64_t{src_.byte} + src_piece.size() <= byte_limit_ &&
      std::uint64_t{dst_.byte} + dst_piece.size() <= byte_limit_) {
    return true;
  }
  failure_ = check(src_piece, dst_piece);
  return !failure_;
}

Span SpanMapBuilder::consume_source(std::string_view piece) {
  return consume_source(piece, count_chars(piece));
}

Span SpanMapBuilder::consume_source(std::string_view piece, std::uint32_t chars) {
  const TextPoint start = src_;
  src_ = advance(src_, piece, chars);
  return Span::between(start, src_);
}

Span SpanMapBuilder::produce_output(std::string_view piece) {
  return produce_output(piece, count_chars(piece));
}

Span SpanMapBuilder::produce_output(std::string_view piece, std::uint32_t chars) {
  const TextPoint start = dst_;
  out_.append(piece);
  dst_ = advance(dst_, piece, chars);
  return Span::between(start, dst_);
}

void SpanMapBuilder::keep(std::string_view text) {
  // An empty keep records nothing, so no zero-length identity segment is ever made.
  if (text.empty() || !admit(text, text)) return;
  // The piece is counted once, for both sides.
  const std::uint32_t chars = count_chars(text);
  const Span src = consume_source(text, chars);
  const Span dst = produce_output(text, chars);
  // Both spans cover the same bytes and characters, the equal lengths an identity segment needs.
  append_identity(segments_, src, dst);
}

void SpanMapBuilder::absorb(std::string_view src_text, RuleName rule, AbsorbClass cls) {
  if (src_text.empty() || !admit(src_text, {})) return;
  const Span src = consume_source(src_text);
  NormalizationCost cost;
  switch (cls) {
    // One unit per source character, e.g. three absorbed spaces charge 3; Other charges no cost.
    case AbsorbClass::Whitespace: cost.absorbed_whitespace = saturate_count(src.char_len()); break;
    case AbsorbClass::Separator: cost.absorbed_separators = saturate_count(src.char_len()); break;
    case AbsorbClass::Other: break;
  }
  // The output side is an empty span at the output cursor, so push_transform classifies it as
  // Delete.
  push_transform(src, Span::at(dst_), rule, cost);
}

void SpanMapBuilder::numeral(std::string_view src_text, std::string_view dst_text, RuleName rule) {
  if (src_text.empty() || !admit(src_text, dst_text)) return;
  const Span src = consume_source(src_text);
  const Span dst = produce_output(dst_text);
  NormalizationCost cost;
  // Charged by source characters, not by the length of the reading produced.
  cost.expanded_syllables = saturate_count(src.char_len());
  push_transform(src, dst, rule, cost);
}

void SpanMapBuilder::replace(std::string_view src_text, std::string_view dst_text, RuleName rule) {
  if (src_text.empty() || !admit(src_text, dst_text)) return;
  const Span src = consume_source(src_text);
  const Span dst = produce_output(dst_text);
  NormalizationCost cost;
  cost.replaced_chars = saturate_count(src.char_len());
  push_transform(src, dst, rule, cost);
}

void SpanMapBuilder::push_transform(const Span& src, const Span& dst, RuleName rule,
                                    const NormalizationCost& cost) {
  // An empty output gives Delete; more output than source characters gives Expand; anything else,
  // equal or shorter, stays Replace. For example, a 1-character numeral read as 2 characters is
  // Expand, but read as 1 it is Replace.
  SegmentKind kind = SegmentKind::Replace;
  if (dst.is_empty()) {
    kind = SegmentKind::Delete;
  } else if (dst.char_len() > src.char_len()) {
    kind = SegmentKind::Expand;
  }
  segments_.push_back(Segment{src, dst, RuleList{rule}, kind, cost});
}

Result<std::pair<std::string, SpanMap>> SpanMapBuilder::finish() && {
  // The failure is moved out before the reset, and reset() is still needed because a moved-from
  // optional stays engaged.
  std::optional<Error> failure = std::move(failure_);
  std::pair<std::string, SpanMap> result(std::move(out_), SpanMap(std::move(segments_)));
  // Moved-from members are in a valid but unspecified state, so they are cleared to leave the
  // builder truly empty.
  out_.clear();
  segments_.clear();
  src_ = {};
  dst_ = {};
  failure_.reset();
  // On failure, the text and segments built so far are discarded with result.
  if (failure) return *std::move(failure);
  return result;
}

}  // namespace veltrane
