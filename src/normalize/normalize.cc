#include "normalize/normalize.h"

#include <optional>
#include <utility>

#include "normalize/pass.h"
#include "normalize/passes.h"

namespace veltrane {
namespace {

// The working state of the pipeline: the latest text and the map from the
// caller's text to it.
class Pipeline {
 public:
  explicit Pipeline(std::string_view source)
      : text_(source), map_(SpanMap::identity(source)) {}

  const std::string& text() const { return text_; }

  // Chains one pass's result onto the state; the composition error, if any.
  std::optional<Error> chain(PassOutput step) {
    auto composed = SpanMap::compose(map_, step.map);
    if (!composed) return composed.error();
    map_ = std::move(composed).value();
    text_ = std::move(step.text);
    return std::nullopt;
  }

  Normalized finish() && { return Normalized{std::move(text_), std::move(map_)}; }

 private:
  std::string text_;
  SpanMap map_;
};

}  // namespace

Result<Normalized> normalize(std::string_view text, const Config& config) {
  Pipeline pipeline(text);
  // The order is fixed: numerals are read after folding (full-width digits
  // and dashes are plain by then) but before look-alike letters become
  // digits and before separators are absorbed.
  if (config.nfc) {
    if (auto error = pipeline.chain(nfc::apply(pipeline.text()))) return *error;
  }
  if (config.fold) {
    if (auto error = pipeline.chain(fold::apply(pipeline.text()))) return *error;
  }
  if (config.hangul) {
    if (auto error = pipeline.chain(hangul::apply(pipeline.text(), config))) return *error;
  }
  if (config.lookalike) {
    if (auto error = pipeline.chain(lookalike::apply(pipeline.text()))) return *error;
  }
  if (config.separator) {
    if (auto error = pipeline.chain(separator::apply(pipeline.text()))) return *error;
  }
  return std::move(pipeline).finish();
}

}  // namespace veltrane
