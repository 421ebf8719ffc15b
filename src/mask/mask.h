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

}  // namespace veltrane
