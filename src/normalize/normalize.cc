#include "normalize/normalize.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "error/precondition.h"
#include "normalize/byte_search.h"
#include "normalize/char_classes.h"
#include "normalize/pass.h"
#include "normalize/passes.h"
#include "normalize/quiet_boundary.h"
#include "span/huge_pages.h"
#include "span/source_rebuild.h"
#include "span/span_map_builder.h"

namespace veltrane {
namespace {

class PieceJoiner;

// The working state of the pipeline: the latest text and the map from the
// caller's text to it, held as two maps: `map_` up to the text before the
// latest rewriting pass, and `last_`, that pass's own map.  Composing the
// two waits until a later pass rewrites something too, or until the end:
// a long text's piece then composes its last two maps straight into the
// map of the whole (PieceJoiner::append_composed), with no map of the
// piece's own to copy there.
//
// Until a pass rewrites something the latest text is the caller's text
// itself and the map is its identity map; neither is materialised, so a
// text that needs no normalization is copied once, at the end.  Chaining a
// pass that rewrote nothing changes neither: composing a map with the
// identity map of its output gives the same map.
//
// The buffers of texts and of a map no longer read are kept for the next
// pass to write into, and for the next piece when a long text is
// normalized piece by piece: after the first piece no pass regrows its
// text or its map.
class Pipeline {
 public:
  // Starts over on `source`; the buffers of earlier runs are kept for reuse.
  void reset(std::string_view source) {
    source_ = source;
    if (map_) {
      keep_for_reuse(std::move(map_->mutable_segments()));
      map_.reset();
    }
    if (last_) {
      keep_for_reuse(std::move(last_->mutable_segments()));
      last_.reset();
    }
  }

  std::string_view text() const { return map_ ? std::string_view(text_) : source_; }
  // Whether a pass rewrote something: text() is then not the source.
  bool rewritten() const { return map_.has_value(); }

  // Buffers the next pass may write its text and map into: the storage of
  // the text before the latest and of a map no longer read.  Pass outputs
  // alternate between two text buffers, so a long text costs the page
  // faults of two buffers, not of one per pass.
  PassStorage* spare() { return &spare_; }

  // Chains one pass's result onto the state; the composition error, if any.
  std::optional<Error> chain(std::optional<PassOutput> step) {
    if (!step) return std::nullopt;
    if (!map_) {
      // The identity map of the source composed with the step's map is the
      // step's map itself.
      map_ = std::move(step->map);
    } else {
      if (auto error = compose_last()) return error;
      last_ = std::move(step->map);
    }
    std::swap(spare_.text, text_);  // the text before this step's is no longer read
    text_ = std::move(step->text);
    return std::nullopt;
  }
  // The same for a pass that can fail.
  std::optional<Error> chain(Result<std::optional<PassOutput>> step) {
    if (!step) return step.error();
    return chain(std::move(step).value());
  }

  Result<Normalized> finish() && {
    if (!map_) return Normalized{std::string(source_), SpanMap::identity(source_)};
    if (auto error = compose_last()) return *error;
    return Normalized{std::move(text_), std::move(*map_)};
  }

  // The source's text and map, added to those of the whole text.
  std::optional<Error> append_to(PieceJoiner& joined);

 private:
  // Folds `last_` into `map_`.
  std::optional<Error> compose_last() {
    if (!last_) return std::nullopt;
    auto composed = SpanMap::compose(*map_, *last_);
    if (!composed) return composed.error();
    keep_for_reuse(std::move(map_->mutable_segments()));
    keep_for_reuse(std::move(last_->mutable_segments()));
    last_.reset();
    *map_ = std::move(composed).value();
    return std::nullopt;
  }

  // Keeps the largest list of segments no longer read for the next pass's
  // map.  One list only: a composition is made at its exact size, and each
  // list kept alive adds to the peak memory of a long text; nor the list
  // of a whole long text, which would stay alive beside the maps that
  // follow it.
  void keep_for_reuse(std::vector<Segment> segments) {
    if (segments.capacity() > kMostKeptSegments) return;
    if (segments.capacity() > spare_.segments.capacity()) std::swap(segments, spare_.segments);
  }

  // A piece's maps hold far fewer (a segment needs a byte of text).
  static constexpr std::size_t kMostKeptSegments = 4 * kPieceBytes;

  std::string_view source_;
  std::string text_;             // the latest text, once a pass rewrote something
  PassStorage spare_;            // see spare()
  // source -> the text before the latest rewrite; nothing while text_ is unused
  std::optional<SpanMap> map_;
  std::optional<SpanMap> last_;  // that text -> text_, while not yet composed into map_
};

// Runs the passes that `config` switches on over the pipeline's source.
std::optional<Error> run_passes(Pipeline& pipeline, const Config& config) {
  // The order is fixed: numerals are read after folding (full-width digits
  // and dashes are plain by then) but before look-alike letters become
  // digits and before separators are absorbed.
  if (config.nfc) {
    if (auto error = pipeline.chain(nfc::rewrite(pipeline.text(), pipeline.spare()))) return error;
  }
  if (config.fold) {
    if (auto error = pipeline.chain(fold::rewrite(pipeline.text(), pipeline.spare()))) return error;
  }
  if (config.hangul) {
    auto step = hangul::rewrite(pipeline.text(), config, SpanMapBuilder::kMaxBytes, pipeline.spare());
    if (auto error = pipeline.chain(std::move(step))) return error;
  }
  // Look-alike letters and separators are rewritten only next to a
  // digit-like character, and neither pass makes one where there was none:
  // a text without any (most chat messages) is spared both passes for the
  // price of one search.
  if (bytes::find_byte<chars::DigitLikeBytes>(pipeline.text(), 0) == pipeline.text().size()) {
    return std::nullopt;
  }
  if (config.lookalike) {
    if (auto error = pipeline.chain(lookalike::rewrite(pipeline.text(), pipeline.spare()))) return error;
  }
  if (config.separator) {
    if (auto error = pipeline.chain(separator::rewrite(pipeline.text(), pipeline.spare()))) return error;
  }
  return std::nullopt;
}

// The normalized text and map of a whole text, put together from the
// normalized pieces it is cut into.  Pieces are cut at quiet boundaries,
// so each holds everything its rewrites depend on; an identity segment on
// either side of a cut joins the one across it, as in a map made whole.
//
// The text is joined in a buffer of its own, or over the source itself
// (normalize_in_place): a piece's output then goes where the source's
// pieces already read lay.  Invariant in that mode: dst_.byte <= src_.byte
// (the output joined so far ends before the source read so far does), so
// the source not yet read is intact.  Only the number-word reading
// lengthens text, and a piece whose output would pass the source read so
// far moves the joined text to a buffer of its own, for good.
class PieceJoiner {
 public:
  explicit PieceJoiner(std::size_t source_bytes) : source_bytes_(source_bytes) {
    text_.reserve(source_bytes);
    advise_huge_pages(text_.data(), text_.capacity());
  }
  // `rewritten_source`, when given, receives the source bytes of every
  // segment that is not an identity (span/source_rebuild.h), taken before
  // the output is written over them.
  PieceJoiner(std::string& source, std::string* rewritten_source)
      : source_bytes_(source.size()),
        over_(&source),
        source_(source),
        rewritten_source_(rewritten_source) {}

  // Appends the piece `source`, left as it is.
  void append_unchanged(std::string_view source) {
    const TextPoint length{static_cast<std::uint32_t>(source.size()), count_chars(source)};
    append_identity(segments_, Span::between(src_, shifted(src_, length)),
                    Span::between(dst_, shifted(dst_, length)));
    src_ = shifted(src_, length);
    dst_ = shifted(dst_, length);
    append_text(source);
  }

  // Appends a piece normalized to `text` through `map`, whose rule lists
  // are moved out (the map is left to be written over).
  void append(std::string_view text, SpanMap& map) {
    make_room(map.size(), map.src_end());
    const std::size_t first = segments_.size();
    const TextPoint src_length = map.src_end();
    const TextPoint dst_length = map.dst_end();
    for (Segment& segment : map.mutable_segments()) {
      if (segment.kind == SegmentKind::Identity) {
        append_identity(segments_, shifted(segment.src, src_), shifted(segment.dst, dst_));
      } else {
        segment.src = shifted(segment.src, src_);
        segment.dst = shifted(segment.dst, dst_);
        segments_.push_back(std::move(segment));
      }
    }
    keep_rewritten_source(first);
    src_ = shifted(src_, src_length);
    dst_ = shifted(dst_, dst_length);
    rewritten_ = true;
    append_text(text);
  }

  // Appends a piece normalized to `text` through the composition of
  // `inner` and `outer`, composed in place.
  std::optional<Error> append_composed(std::string_view text, const SpanMap& inner,
                                       const SpanMap& outer) {
    make_room(inner.size() + outer.size(), inner.src_end());
    const std::size_t first = segments_.size();
    const Status composed = SpanMap::compose_onto(inner, outer, segments_, src_, dst_);
    if (!composed) return composed.error();
    keep_rewritten_source(first);
    src_ = shifted(src_, inner.src_end());
    dst_ = shifted(dst_, outer.dst_end());
    rewritten_ = true;
    append_text(text);
    return std::nullopt;
  }

  std::size_t output_bytes() const { return dst_.byte; }
  // Whether any piece was rewritten (the map is not the identity).
  bool rewritten() const { return rewritten_; }

  Normalized finish() && {
    if (over_ != nullptr) {
      over_->resize(dst_.byte);
      return Normalized{std::move(*over_), SpanMap(std::move(segments_))};
    }
    return Normalized{std::move(text_), SpanMap(std::move(segments_))};
  }

 private:
  // Adds `text`, the output of the source up to src_ that follows the
  // output joined so far.
  void append_text(std::string_view text) {
    if (over_ != nullptr) {
      const std::size_t written = dst_.byte - text.size();
      if (dst_.byte <= src_.byte) {
        // An unchanged piece is its own source, further on (memmove), or,
        // before any rewrite, already in its place.
        char* target = over_->data() + written;
        if (target != text.data()) std::memmove(target, text.data(), text.size());
        return;
      }
      text_.reserve(std::max<std::size_t>(source_bytes_, dst_.byte));
      advise_huge_pages(text_.data(), text_.capacity());
      text_.assign(over_->data(), written);
      over_ = nullptr;
    }
    text_.append(text);
  }

  // The source bytes of the piece's rewritten segments, from segments_[first]
  // on (the piece's first segment may have joined the identity before it).
  void keep_rewritten_source(std::size_t first) {
    if (rewritten_source_ == nullptr) return;
    append_rewritten_source(*rewritten_source_, source_,
                            std::span<const Segment>(segments_).subspan(first));
  }

  // Room for `more` segments of a piece whose source is `piece_length`
  // long, as far as segment_room() predicts.
  void make_room(std::size_t more, TextPoint piece_length) {
    const std::size_t count = segments_.size() + more;
    if (count <= room_) return;
    room_ = std::max(segment_room(count, src_.byte + piece_length.byte, source_bytes_), count);
    if (count >= kFirstEstimate) {
      segments_.reserve(room_);
      advise_huge_pages(segments_.data(), segments_.capacity() * sizeof(Segment));
    }
  }

  std::size_t source_bytes_;
  std::string text_;               // the joined text, unless it is joined over the source
  std::string* over_ = nullptr;    // the source the text is joined over, in that mode
  // That source as it was: intact from src_ on (see the class comment)
  std::string_view source_;
  std::string* rewritten_source_ = nullptr;
  std::vector<Segment> segments_;
  bool rewritten_ = false;
  std::size_t room_ = 0;  // segments the list has room for, as far as known (see segment_room)
  TextPoint src_;
  TextPoint dst_;
};

std::optional<Error> Pipeline::append_to(PieceJoiner& joined) {
  if (!map_) {
    joined.append_unchanged(source_);
  } else if (!last_) {
    joined.append(text_, *map_);
  } else {
    return joined.append_composed(text_, *map_, *last_);
  }
  return std::nullopt;
}

// A text this long is normalized whole, so that the offset limit fails as
// it would for the whole text (a piece never comes near it).
constexpr std::size_t kLongestInPieces = SpanMapBuilder::kMaxBytes / 2;

}  // namespace

Result<Normalized> normalize_whole(std::string_view text, const Config& config) {
  Pipeline pipeline;
  pipeline.reset(text);
  if (auto error = run_passes(pipeline, config)) return *error;
  return std::move(pipeline).finish();
}

namespace {

// How joining a text's pieces ended, when no piece failed.
enum class Joined { Whole, PastLimit };

// Normalizes `text` a piece at a time into `joined`.  PastLimit: the
// output passed the offset limit, which only the number-word reading can
// cause; the caller then normalizes the whole text again, to fail as it
// fails.
Result<Joined> join_pieces(std::string_view text, const Config& config, std::size_t piece_bytes,
                           PieceJoiner& joined) {
  Pipeline pipeline;  // its buffers serve every piece
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end =
        text.size() - start <= piece_bytes ? text.size()
                                           : quiet_boundary_from(text, start + piece_bytes);
    const std::string_view piece = text.substr(start, end - start);
    pipeline.reset(piece);
    if (auto error = run_passes(pipeline, config)) return *error;
    if (auto error = pipeline.append_to(joined)) return *error;
    if (joined.output_bytes() > SpanMapBuilder::kMaxBytes) return Joined::PastLimit;
    start = end;
  }
  return Joined::Whole;
}

// The longest text normalized over itself.  A number-word reading writes at
// most 20 digits (a 64-bit value) for each syllable of three bytes or more
// it reads, and no other pass lengthens text, so the output of a text this
// long stays within the offset limit, and joining never has to start over
// on a source it has already written over.
constexpr std::size_t kLongestInPlace = SpanMapBuilder::kMaxBytes / 8;

// normalize_in_place() by way of a second buffer: for a text too short to
// be worth cutting into pieces, or too long to be normalized over itself.
Result<std::optional<SpanMap>> normalize_into_new_text(std::string& text, const Config& config,
                                                       std::string* rewritten_source) {
  Result<std::optional<Normalized>> changed = normalize_changes(text, config);
  if (!changed) return changed.error();
  if (!changed.value()) return std::optional<SpanMap>();
  if (rewritten_source != nullptr) {
    append_rewritten_source(*rewritten_source, text, changed.value()->map.segments());
  }
  text = std::move(changed.value()->text);
  return std::optional<SpanMap>(std::move(changed.value()->map));
}

}  // namespace

Result<Normalized> normalize_in_pieces(std::string_view text, const Config& config,
                                       std::size_t piece_bytes) {
  if (text.size() > kLongestInPieces) return normalize_whole(text, config);
  PieceJoiner joined(text.size());
  Result<Joined> outcome = join_pieces(text, config, piece_bytes, joined);
  if (!outcome) return outcome.error();
  if (outcome.value() == Joined::PastLimit) return normalize_whole(text, config);
  return std::move(joined).finish();
}

Result<std::optional<SpanMap>> normalize_in_place(std::string& text, const Config& config,
                                                  std::size_t piece_bytes,
                                                  std::string* rewritten_source) {
  if (text.size() > kLongestInPlace) return normalize_into_new_text(text, config, rewritten_source);
  PieceJoiner joined(text, rewritten_source);
  Result<Joined> outcome = join_pieces(text, config, piece_bytes, joined);
  if (!outcome) return outcome.error();
  require(outcome.value() == Joined::Whole,
          "a text normalized in place grew past the offset limit");
  const bool rewritten = joined.rewritten();
  Normalized normalized = std::move(joined).finish();
  text = std::move(normalized.text);
  if (!rewritten) return std::optional<SpanMap>();
  return std::optional<SpanMap>(std::move(normalized.map));
}

Result<std::optional<SpanMap>> normalize_in_place(std::string& text, const Config& config,
                                                  std::string* rewritten_source) {
  if (text.size() >= 2 * kPieceBytes) {
    return normalize_in_place(text, config, kPieceBytes, rewritten_source);
  }
  return normalize_into_new_text(text, config, rewritten_source);
}

Result<std::optional<Normalized>> normalize_changes(std::string_view text, const Config& config) {
  // A long text is normalized a piece at a time: each piece's passes work
  // on copies that stay in the processor's cache, and the text and map are
  // made once, in one buffer each, instead of once per pass.
  if (text.size() >= 2 * kPieceBytes) {
    Result<Normalized> normalized = normalize_in_pieces(text, config, kPieceBytes);
    if (!normalized) return normalized.error();
    return std::optional<Normalized>(std::move(normalized).value());
  }
  Pipeline pipeline;
  pipeline.reset(text);
  if (auto error = run_passes(pipeline, config)) return *error;
  if (!pipeline.rewritten()) return std::optional<Normalized>();
  Result<Normalized> normalized = std::move(pipeline).finish();
  if (!normalized) return normalized.error();
  return std::optional<Normalized>(std::move(normalized).value());
}

Result<Normalized> normalize(std::string_view text, const Config& config) {
  Result<std::optional<Normalized>> changed = normalize_changes(text, config);
  if (!changed) return changed.error();
  if (!changed.value()) return Normalized{std::string(text), SpanMap::identity(text)};
  return std::move(*changed.value());
}

Result<Normalized> normalize(std::string&& text, const Config& config) {
  std::string owned = std::move(text);
  Result<std::optional<SpanMap>> changed = normalize_in_place(owned, config);
  if (!changed) return changed.error();
  SpanMap map = changed.value() ? std::move(*changed.value()) : SpanMap::identity(owned);
  return Normalized{std::move(owned), std::move(map)};
}

}  // namespace veltrane
