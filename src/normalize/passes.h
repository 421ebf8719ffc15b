// The five normalization passes, in pipeline order.
//
// Each pass has two entry points.  rewrite() returns the output text and
// the map from the input to it, or nothing when the pass finds nothing to
// rewrite; "nothing" costs one scan of the input and no allocation, and the
// pipeline then keeps its text and map as they are.  A rewrite writes its
// text and map into `spare` when one is given (see PassBuilder).  apply() is the
// full pass contract: the input with its identity map when nothing is
// rewritten.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/config.h"
#include "normalize/pass.h"

namespace veltrane {

// Conjoining Hangul jamo -> precomposed syllables ("nfc.hangul_jamo").
namespace nfc {
std::optional<PassOutput> rewrite(std::string_view text, PassStorage* spare = nullptr);
inline PassOutput apply(std::string_view text) { return or_unchanged(rewrite(text), text); }
}  // namespace nfc

// Dashes, odd spaces and full-width ASCII -> ASCII ("fold.dash",
// "fold.space", "fold.fullwidth").
namespace fold {
std::optional<PassOutput> rewrite(std::string_view text, PassStorage* spare = nullptr);
inline PassOutput apply(std::string_view text) { return or_unchanged(rewrite(text), text); }
}  // namespace fold

// Hangul number words -> digits ("hangul.digit_reading",
// "hangul.unit_reading").  The only pass that can lengthen a text (일억 ->
// 100000000): it fails when the output would pass `byte_limit` bytes.
namespace hangul {
Result<std::optional<PassOutput>> rewrite(std::string_view text, const Config& config,
                                          std::uint64_t byte_limit = SpanMapBuilder::kMaxBytes,
                                          PassStorage* spare = nullptr);
// For texts known to stay within the limit (a breach is a PreconditionBreach).
inline PassOutput apply(std::string_view text, const Config& config) {
  auto rewritten = rewrite(text, config);
  require(rewritten.ok(), "hangul::apply on a text that grows past the offset limit");
  return or_unchanged(std::move(rewritten).value(), text);
}
}  // namespace hangul

// O, o, I, l between digit-like characters -> 0 or 1 ("lookalike.digit").
namespace lookalike {
std::optional<PassOutput> rewrite(std::string_view text, PassStorage* spare = nullptr);
inline PassOutput apply(std::string_view text) { return or_unchanged(rewrite(text), text); }
}  // namespace lookalike

// Separator runs between digit-like characters are deleted
// ("separator.whitespace", "separator.hyphen", ...).
namespace separator {
std::optional<PassOutput> rewrite(std::string_view text, PassStorage* spare = nullptr);
inline PassOutput apply(std::string_view text) { return or_unchanged(rewrite(text), text); }
}  // namespace separator

}  // namespace veltrane
