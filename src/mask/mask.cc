#include "mask/mask.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "span/utf8.h"

namespace veltrane {
namespace {

bool on_char_boundary(std::string_view text, std::size_t pos) {
  return pos == text.size() || utf8::is_lead_byte(static_cast<unsigned char>(text[pos]));
}

// A finding can be applied at the cursor when its byte range starts at or
// after the cursor, is not reversed, lies inside the text and falls on
// character boundaries.  Detection only produces such ranges; the boundary
// check keeps a hand-made finding from splitting a character and leaving
// invalid UTF-8 in the output.
bool applicable(std::string_view text, std::size_t cursor, const Span& span) {
  const std::size_t start = span.byte_start;
  const std::size_t end = span.byte_end;
  return start >= cursor && start <= end && end <= text.size() &&
         on_char_boundary(text, start) && on_char_boundary(text, end);
}

// The findings to apply and the replacement of each by every policy but
// tokenize (an empty optional marks a token to come).
MaskPlan plan_rewrite(std::string_view text, std::vector<Finding> findings,
                     const PolicySet& policies) {
  const auto by_source = [](const Finding& a, const Finding& b) {
    if (a.source.byte_start != b.source.byte_start) {
      return a.source.byte_start < b.source.byte_start;
    }
    return a.source.byte_end < b.source.byte_end;
  };
  // detect() hands its findings over in this order already; a stable sort
  // would still make its buffer on every call.
  if (!std::is_sorted(findings.begin(), findings.end(), by_source)) {
    std::stable_sort(findings.begin(), findings.end(), by_source);
  }

  MaskPlan plan;
  // Most findings are applied: room for all spares the moves of regrowth.
  plan.replacements.reserve(findings.size());
  plan.output.applied.reserve(findings.size());

  std::size_t cursor = 0;
  for (Finding& finding : findings) {
    if (!applicable(text, cursor, finding.source)) {
      plan.output.skipped.push_back(std::move(finding));
      continue;
    }
    const Policy& policy = policies.policy_for(finding.entity);
    if (policy.is_tokenize()) {
      plan.replacements.emplace_back();
    } else {
      plan.replacements.emplace_back(
          policy.replacement(finding.entity, finding.source.slice(text)));
      plan.replaced_by_policy = true;
    }
    cursor = finding.source.byte_end;
    plan.output.applied.push_back(std::move(finding));
  }
  return plan;
}

// unmask() takes every opening sequence of the prefix for a token, so the
// prefix must occur nowhere in the output but in the tokens: not in the
// source, and not in what the other policies write (a fixed text, a fill,
// the kept part of a partial value next to a fill, a hash) either alone or
// joined to the source around it.  A token cannot take part in a false
// opening sequence (its "[[" opens only itself), so the output with a line
// break in place of each token shows them all.  Without replacements by
// other policies that output is the source itself (nothing is built).
template <class Use>
auto with_output_probe(std::string_view text, const MaskPlan& plan, Use&& use) {
  if (!plan.replaced_by_policy) return use(text);
  std::string probe(text);
  probe += '\n';
  std::size_t at = 0;
  for (std::size_t k = 0; k < plan.output.applied.size(); ++k) {
    const Span& source = plan.output.applied[k].source;
    probe.append(text.substr(at, source.byte_start - at));
    if (plan.replacements[k]) {
      probe += *plan.replacements[k];
    } else {
      probe += '\n';
    }
    at = source.byte_end;
  }
  probe.append(text.substr(at));
  return use(std::string_view(probe));
}

}  // namespace

Result<MaskOutput> mask(std::string_view text, const Config& config, const PolicySet& policies,
                        MaskDigest digest) {
  DetectScratch scratch;
  return mask(text, config, policies, digest, scratch);
}

// Masking detects with detect_findings(): the rest of a report (the
// normalized text, the rejections) is never made, so a masked copy of a
// long text is not made while the normalized one is held.
Result<MaskOutput> mask(std::string_view text, const Config& config, const PolicySet& policies,
                        MaskDigest digest, DetectScratch& scratch) {
  Result<std::vector<Finding>> findings = detect_findings(text, config, scratch);
  if (!findings) return findings.error();
  return mask_findings(text, std::move(findings).value(), policies, digest);
}

Result<std::optional<MaskOutput>> mask_continuing(std::string_view text, const Config& config,
                                                  const PolicySet& policies,
                                                  RestoreMap restore) {
  Result<std::vector<Finding>> findings = detect_findings(text, config);
  if (!findings) return findings.error();
  TokenNumbering tokens = TokenNumbering::continuing(std::move(restore));
  std::optional<MaskOutput> output =
      mask_findings(text, std::move(findings).value(), policies, tokens);
  if (output) output->restore = std::move(tokens).take();
  return output;
}

Result<MaskPlan> plan_mask(std::string_view text, const Config& config,
                           const PolicySet& policies, DetectScratch& scratch) {
  Result<std::vector<Finding>> findings = detect_findings(text, config, scratch);
  if (!findings) return findings.error();
  return plan_findings(text, std::move(findings).value(), policies);
}

Result<MaskPlan> plan_mask_in_place(std::string& text, const Config& config,
                                    const PolicySet& policies, DetectScratch& scratch) {
  Result<std::vector<Finding>> findings = detect_findings_in_place(text, config, scratch);
  if (!findings) return findings.error();
  return plan_findings(text, std::move(findings).value(), policies);
}

MaskPlan plan_findings(std::string_view text, std::vector<Finding> findings,
                       const PolicySet& policies) {
  if (findings.empty()) {
    // Most messages hold nothing to mask: for a set that tokenizes, the
    // empty map a rewrite would give (no entries, so no digest).
    MaskPlan plan;
    if (policies.uses_tokenize()) plan.output.restore = RestoreMap::for_text(text);
    return plan;
  }
  MaskPlan plan = plan_rewrite(text, std::move(findings), policies);
  if (!policies.uses_tokenize()) return plan;
  TokenNumbering tokens = TokenNumbering::fresh(
      with_output_probe(text, plan, [](std::string_view probe) { return RestoreMap::for_text(probe); }));
  number_tokens(text, plan, tokens);
  plan.output.restore = std::move(tokens).take();
  return plan;
}

MaskOutput mask_findings(std::string_view text, std::vector<Finding> findings,
                         const PolicySet& policies, MaskDigest digest) {
  if (findings.empty()) {
    // Most messages hold nothing to mask: the text as it is, without the
    // plan plan_findings() would build and move for it (about 7 % of a
    // 100-character call).
    MaskOutput output;
    output.text.assign(text);
    if (policies.uses_tokenize()) output.restore = RestoreMap::for_text(text);
    return output;
  }
  MaskOutput output = write_plan(text, plan_findings(text, std::move(findings), policies));
  // A map with no entries restores nothing, so there is nothing to tie to
  // a text; leaving the digest out keeps such maps as they always were and
  // spares the hash on the common message without identifiers.
  if (digest == MaskDigest::Record && output.restore && !output.restore->empty()) {
    output.restore->record_masked_text(output.text);
  }
  return output;
}

std::optional<MaskOutput> mask_findings(std::string_view text, std::vector<Finding> findings,
                                        const PolicySet& policies, TokenNumbering& tokens) {
  std::optional<MaskPlan> plan =
      plan_continuing(text, std::move(findings), policies, tokens.map().prefix());
  if (!plan) return std::nullopt;
  number_tokens(text, *plan, tokens);
  return write_plan(text, std::move(*plan));
}

std::optional<MaskPlan> plan_continuing(std::string_view text, std::vector<Finding> findings,
                                        const PolicySet& policies, std::string_view prefix) {
  MaskPlan plan = plan_rewrite(text, std::move(findings), policies);
  const bool clash = with_output_probe(text, plan, [&](std::string_view probe) {
    return holds_token_opening(probe, prefix);
  });
  if (clash) return std::nullopt;
  return plan;
}

void number_tokens(std::string_view text, MaskPlan& plan, TokenNumbering& tokens) {
  for (std::size_t k = 0; k < plan.replacements.size(); ++k) {
    if (plan.replacements[k]) continue;
    const Finding& finding = plan.output.applied[k];
    plan.replacements[k] = tokens.token_for(finding.entity, finding.source.slice(text));
  }
}

void write_masked(std::string_view text, const std::vector<Finding>& applied,
                  const std::vector<std::optional<std::string>>& replacements, std::string& out,
                  std::vector<Span>* replaced) {
  out.reserve(text.size());
  if (replaced != nullptr) replaced->reserve(applied.size());
  std::size_t at = 0;
  std::uint32_t out_chars = 0;  // characters of `out` so far
  for (std::size_t k = 0; k < applied.size(); ++k) {
    const Finding& finding = applied[k];
    out.append(text.substr(at, finding.source.byte_start - at));
    const std::string_view replacement = *replacements[k];
    if (replaced != nullptr) {
      out_chars += finding.source.char_start - (k == 0 ? 0 : applied[k - 1].source.char_end);
      const TextPoint start{static_cast<std::uint32_t>(out.size()), out_chars};
      out_chars += count_chars(replacement);
      replaced->push_back(Span::between(
          start, {static_cast<std::uint32_t>(out.size() + replacement.size()), out_chars}));
    }
    out.append(replacement);
    at = finding.source.byte_end;
  }
  out.append(text.substr(at));
}

MaskOutput write_plan(std::string_view text, MaskPlan plan) {
  MaskOutput output = std::move(plan.output);
  write_masked(text, output.applied, plan.replacements, output.text, &output.replaced);
  return output;
}

}  // namespace veltrane
