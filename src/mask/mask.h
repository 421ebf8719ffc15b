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
  std::optional<RestoreMap> restore;  // present exactly when the set uses tokenize
};

Result<MaskOutput> mask(std::string_view text, const Config& config, const PolicySet& policies);

// Rewrites `text` given the findings of a report.
MaskOutput mask_findings(std::string_view text, std::vector<Finding> findings,
                         const PolicySet& policies);

// As mask(), continuing the numbering of `restore`; the output's map is
// `restore` extended by the new values (unchanged when nothing is
// tokenized).  Precondition: !holds_token_opening(text, restore.prefix()).
Result<MaskOutput> mask_continuing(std::string_view text, const Config& config,
                                   const PolicySet& policies, RestoreMap restore);

// Rewrites `text` with tokens drawn from `tokens`, which a caller may carry
// across texts.  The output's map is left empty: the numbering holds it.
MaskOutput mask_findings(std::string_view text, std::vector<Finding> findings,
                         const PolicySet& policies, TokenNumbering& tokens);

}  // namespace veltrane
