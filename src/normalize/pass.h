// The shape shared by every normalization pass: an output text and the span
// map from the pass's input to it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/error.h"
#include "error/precondition.h"
#include "span/span_map.h"
#include "span/span_map_builder.h"

namespace veltrane {

struct PassOutput {
  std::string text;
  SpanMap map;  // input of the pass -> `text`
};

// Buffers a pass writes into instead of fresh ones: the storage of an
// earlier text and of an earlier map.  Their memory is in use already and,
// when a long text is normalized piece by piece, already large enough, so
// neither is regrown nor mapped in again.
struct PassStorage {
  std::string text;
  std::vector<Segment> segments;
};

// What a pass returns when it has nothing to rewrite: a copy of its input
// and the identity map.
inline PassOutput unchanged(std::string_view text) {
  return PassOutput{std::string(text), SpanMap::identity(text)};
}

// The result of a pass's rewrite(), completed to the full pass output: a
// pass that rewrote nothing (std::nullopt) gives its input unchanged.
inline PassOutput or_unchanged(std::optional<PassOutput> rewritten, std::string_view text) {
  if (rewritten) return std::move(*rewritten);
  return unchanged(text);
}

// How many segments a list that holds `count` after `position` bytes of a
// text of `size` bytes should have room for.  A text with many rewrites
// makes a segment list of many megabytes.  Grown by doubling, it would be
// copied again and again and end up to twice its size (fresh memory the
// system has to map in page by page, again on every call).  Instead, from
// kFirstEstimate segments on, room is made for as many as the density so
// far predicts for the whole text, with a margin; at least half as many
// again as it holds (so a density that rises later still costs amortised
// constant time per segment), and at most eight times as many (so a dense
// start to a sparse text cannot reserve far more than doubling would).
// Below kFirstEstimate the list grows as usual, and the answer is the count
// at which to ask again.
inline constexpr std::size_t kFirstEstimate = 1024;
inline std::size_t segment_room(std::size_t count, std::size_t position, std::size_t size) {
  if (count < kFirstEstimate) return kFirstEstimate;
  const double predicted = static_cast<double>(count) * 1.125 * static_cast<double>(size) /
                           static_cast<double>(std::max<std::size_t>(position, 1));
  return std::clamp(static_cast<std::size_t>(std::min(predicted, 1e15)), count + count / 2,
                    count * 8);
}

// Records the rewrites of one pass over its input, in input order, and
// hands the unchanged stretches between them to the builder.  The builder
// and its output buffer are made at the first rewrite, so a pass that finds
// nothing to do allocates nothing.
//
// Invariant: input[0, unchanged_from_) has been handed to the builder (when
// there is one) and nothing after it.
class PassBuilder {
 public:
  // `byte_limit`: see SpanMapBuilder (tests lower it).  `spare`, when
  // given, holds the buffers the output text and map are written into if
  // the pass rewrites anything (they are then taken; otherwise left as
  // they are).
  explicit PassBuilder(std::string_view input,
                       std::uint64_t byte_limit = SpanMapBuilder::kMaxBytes,
                       PassStorage* spare = nullptr)
      : input_(input), byte_limit_(byte_limit), spare_(spare) {}

  // Keeps the input from the end of the previous rewrite up to `start` and
  // returns the builder; the caller then records input[start, end) through
  // it, piece by piece, and nothing else.
  SpanMapBuilder& rewrite(std::size_t start, std::size_t end) {
    if (!builder_) {
      if (spare_ != nullptr) {
        builder_.emplace(std::move(spare_->text), input_.size(), byte_limit_);
        builder_->reuse_segments(std::move(spare_->segments));
      } else {
        builder_.emplace(input_.size(), byte_limit_);
      }
      // A rewrite makes a segment and usually the kept text around it two
      // more: room for a few rewrites spares a short message the regrowing
      // of its list from a single segment.
      builder_->reserve_segments(kFirstSegments);
    }
    if (builder_->segment_count() >= reserved_segments_) reserve_segments(start);
    builder_->keep(input_.substr(unchanged_from_, start - unchanged_from_));
    unchanged_from_ = end;
    return *builder_;
  }

  // The pass output, or nothing when rewrite() was never called; or the
  // failure of a pass that lengthens text past the byte limit.
  Result<std::optional<PassOutput>> finish_or_failure() && {
    if (!builder_) return std::optional<PassOutput>();
    builder_->keep(input_.substr(unchanged_from_));
    auto built = std::move(*builder_).finish();
    if (!built) return built.error();
    auto [text, map] = std::move(built).value();
    return std::optional<PassOutput>(PassOutput{std::move(text), std::move(map)});
  }

  // finish_or_failure() for a pass that never lengthens its input, which
  // therefore cannot pass the limit its input is already within.
  std::optional<PassOutput> finish() && {
    auto finished = std::move(*this).finish_or_failure();
    require(finished.ok(), "a pass that does not lengthen text went past the offset limit");
    return std::move(finished).value();
  }

 private:
  static constexpr std::size_t kFirstSegments = 8;

  // Once the list is full, room for as many as segment_room() predicts.
  void reserve_segments(std::size_t position) {
    const std::size_t count = builder_->segment_count();
    reserved_segments_ = segment_room(count, position, input_.size());
    if (count >= kFirstEstimate) builder_->reserve_segments(reserved_segments_);
  }

  std::string_view input_;
  std::uint64_t byte_limit_;
  PassStorage* spare_;
  std::size_t unchanged_from_ = 0;
  std::size_t reserved_segments_ = 0;  // segments the list has room for, as far as known
  std::optional<SpanMapBuilder> builder_;
};

}  // namespace veltrane
