#include "normalize/normalize.h"

#include <optional>
#include <string>
#include <utility>

#include "normalize/byte_search.h"
#include "normalize/char_classes.h"
#include "normalize/pass.h"
#include "normalize/passes.h"

namespace veltrane {
namespace {

// The working state of the pipeline: the latest text and the map from the
// caller's text to it.
//
// Until a pass rewrites something the latest text is the caller's text
// itself and the map is its identity map; neither is materialised, so a
// text that needs no normalization is copied once, at the end.  Chaining a
// pass that rewrote nothing changes neither: composing a map with the
// identity map of its output gives the same map.
class Pipeline {
 public:
  explicit Pipeline(std::string_view source) : source_(source) {}

  std::string_view text() const { return map_ ? std::string_view(text_) : source_; }

  // A buffer the next pass may write its text into: the storage of the
  // text before the latest.  Pass outputs alternate between two buffers,
  // so a long text costs the page faults of two buffers, not of one per
  // pass.
  std::string* spare() { return &spare_; }

  // Chains one pass's result onto the state; the composition error, if any.
  std::optional<Error> chain(std::optional<PassOutput> step) {
    if (!step) return std::nullopt;
    if (!map_) {
      // The identity map of the source composed with the step's map is the
      // step's map itself.
      map_ = std::move(step->map);
    } else {
      auto composed = SpanMap::compose(*map_, step->map);
      if (!composed) return composed.error();
      *map_ = std::move(composed).value();
    }
    std::swap(spare_, text_);  // the text before this step's is no longer read
    text_ = std::move(step->text);
    return std::nullopt;
  }
  // The same for a pass that can fail.
  std::optional<Error> chain(Result<std::optional<PassOutput>> step) {
    if (!step) return step.error();
    return chain(std::move(step).value());
  }

  Normalized finish() && {
    if (!map_) return Normalized{std::string(source_), SpanMap::identity(source_)};
    return Normalized{std::move(text_), std::move(*map_)};
  }

 private:
  std::string_view source_;
  std::string text_;             // the latest text, once a pass rewrote something
  std::string spare_;            // see spare()
  std::optional<SpanMap> map_;   // source -> text_; nothing while text_ is unused
};

}  // namespace

Result<Normalized> normalize(std::string_view text, const Config& config) {
  Pipeline pipeline(text);
  // The order is fixed: numerals are read after folding (full-width digits
  // and dashes are plain by then) but before look-alike letters become
  // digits and before separators are absorbed.
  if (config.nfc) {
    if (auto error = pipeline.chain(nfc::rewrite(pipeline.text(), pipeline.spare()))) return *error;
  }
  if (config.fold) {
    if (auto error = pipeline.chain(fold::rewrite(pipeline.text(), pipeline.spare()))) return *error;
  }
  if (config.hangul) {
    auto step = hangul::rewrite(pipeline.text(), config, SpanMapBuilder::kMaxBytes, pipeline.spare());
    if (auto error = pipeline.chain(std::move(step))) return *error;
  }
  // Look-alike letters and separators are rewritten only next to a
  // digit-like character, and neither pass makes one where there was none:
  // a text without any (most chat messages) is spared both passes for the
  // price of one search.
  if (bytes::find_byte<chars::DigitLikeBytes>(pipeline.text(), 0) == pipeline.text().size()) {
    return std::move(pipeline).finish();
  }
  if (config.lookalike) {
    if (auto error = pipeline.chain(lookalike::rewrite(pipeline.text(), pipeline.spare()))) return *error;
  }
  if (config.separator) {
    if (auto error = pipeline.chain(separator::rewrite(pipeline.text(), pipeline.spare()))) return *error;
  }
  return std::move(pipeline).finish();
}

}  // namespace veltrane
