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
  std::optional<RestoreMap> restore;  // present exactly when the set uses tokenize
};

Result<MaskOutput> mask(std::string_view text, const Config& config, const PolicySet& policies);

// Rewrites `text` given the findings of a report.
MaskOutput mask_findings(std::string_view text, std::vector<Finding> findings,
                         const PolicySet& policies);

}  // namespace veltrane
