// The masking engine: one detection, one left-to-right rewrite.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "detect/detect.h"
#include "error/error.h"
#include "mask/policy.h"
#include "mask/restore.h"
#include "mask/token_numbering.h"

namespace veltrane {

struct MaskOutput {
  std::string text;
  std::vector<Finding> applied;   // in application (text) order
  std::vector<Finding> skipped;   // overlapping or out-of-text findings
  // Present exactly when the set uses tokenize; its prefix occurs nowhere
  // in `text` but in its tokens, and it records the digest of `text`.
  std::optional<RestoreMap> restore;
};

Result<MaskOutput> mask(std::string_view text, const Config& config, const PolicySet& policies);

// Rewrites `text` given the findings of a report.
MaskOutput mask_findings(std::string_view text, std::vector<Finding> findings,
                         const PolicySet& policies);

// As mask(), continuing the numbering of `restore`: the output's map is
// `restore` extended by the new values (unchanged when nothing is
// tokenized).  It carries no digest: it belongs to every text of the run,
// not to one.  Nothing (an empty optional) when the opening of the map's
// tokens occurs in the output apart from its tokens -- in the text, or in
// what another policy wrote -- since its tokens would then be ambiguous.
Result<std::optional<MaskOutput>> mask_continuing(std::string_view text, const Config& config,
                                                  const PolicySet& policies, RestoreMap restore);

// Rewrites `text` with tokens drawn from `tokens`, which a caller may carry
// across texts; nothing when the opening of the tokens' prefix occurs in
// the output apart from the tokens.  The output's map is left empty: the
// numbering holds it.
std::optional<MaskOutput> mask_findings(std::string_view text, std::vector<Finding> findings,
                                        const PolicySet& policies, TokenNumbering& tokens);

}  // namespace veltrane
