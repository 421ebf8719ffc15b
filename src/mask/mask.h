// The masking engine: one detection, one left-to-right rewrite.
#pragma once

#include <cstdint>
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
  // Where the replacement of each applied finding lies in `text` (one per
  // applied finding, same order).  Everything of `text` outside these
  // ranges is the source text as it was.
  std::vector<Span> replaced;
  // Present exactly when the set uses tokenize; its prefix occurs nowhere
  // in `text` but in its tokens, and (unless the digest was deferred) it
  // records the digest of `text` when it has entries.
  std::optional<RestoreMap> restore;
};

// Whether a tokenized output's map is tied to the masked text by its digest
// at once, or later by a caller that may never read the map
// (RestoreMap::record_masked_text: one hash of the whole output).
enum class MaskDigest : std::uint8_t { Record, Defer };

Result<MaskOutput> mask(std::string_view text, const Config& config, const PolicySet& policies,
                        MaskDigest digest = MaskDigest::Record);
// The same, detecting with `scratch` (see DetectScratch).
Result<MaskOutput> mask(std::string_view text, const Config& config, const PolicySet& policies,
                        MaskDigest digest, DetectScratch& scratch);

// Rewrites `text` given the findings of a report.
MaskOutput mask_findings(std::string_view text, std::vector<Finding> findings,
                         const PolicySet& policies, MaskDigest digest = MaskDigest::Record);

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

// The masking of one text, planned but not yet written: the findings that
// apply and what each of them becomes.  A run over many texts that shares
// one numbering plans its texts in parallel, numbers their tokens in one
// pass in text order (number_tokens: a lookup per tokenized value), and
// writes them in parallel again, so that the only step that must follow
// the order of the texts is also the cheapest.
//
// Invariant: `replacements` has one entry per finding of output.applied,
// in the same order; an empty entry is a token not yet numbered.
struct MaskPlan {
  MaskOutput output;  // applied and skipped filled, text empty
  std::vector<std::optional<std::string>> replacements;
  bool replaced_by_policy = false;  // some entry is written by a policy other than tokenize
};

// Everything mask_findings() does but the writing: the plan, with every
// replacement made (tokens numbered) and, for a set that tokenizes, the
// map in output.restore (without a digest).
MaskPlan plan_findings(std::string_view text, std::vector<Finding> findings,
                       const PolicySet& policies);

// Detection and plan_findings(), for a caller that writes the masked text
// itself, or later, or never.
Result<MaskPlan> plan_mask(std::string_view text, const Config& config,
                           const PolicySet& policies, DetectScratch& scratch);

// The same for a caller that owns `text`: detection normalizes over it and
// gives it back as it was (detect_findings_in_place), so that a long text
// is held once.  On failure `text` is left in an unspecified state.
Result<MaskPlan> plan_mask_in_place(std::string& text, const Config& config,
                                    const PolicySet& policies, DetectScratch& scratch);

// Plans the masking of `text` for a run whose tokens open with "[[" +
// `prefix` + ":"; nothing when that opening occurs in the output apart
// from the tokens (as mask_findings with a numbering).
std::optional<MaskPlan> plan_continuing(std::string_view text, std::vector<Finding> findings,
                                        const PolicySet& policies, std::string_view prefix);

// Gives every value of the plan still to be tokenized its token.
void number_tokens(std::string_view text, MaskPlan& plan, TokenNumbering& tokens);

// The masked text of a plan whose tokens are all numbered; output.restore
// is left as the plan has it.
MaskOutput write_plan(std::string_view text, MaskPlan plan);

// Appends to `out` the masked text of `text` with `applied` findings
// replaced by `replacements` (a plan's, all made), and, when `replaced` is
// given, where each replacement lies in `out` (which must start empty).
void write_masked(std::string_view text, const std::vector<Finding>& applied,
                  const std::vector<std::optional<std::string>>& replacements, std::string& out,
                  std::vector<Span>* replaced = nullptr);

}  // namespace veltrane
