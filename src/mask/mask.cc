#include "mask/mask.h"

#include <algorithm>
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

}  // namespace

Result<MaskOutput> mask(std::string_view text, const Config& config, const PolicySet& policies) {
  Result<Report> report = detect(text, config);
  if (!report) return report.error();
  return mask_findings(text, std::move(report.value().findings), policies);
}

Result<MaskOutput> mask_continuing(std::string_view text, const Config& config,
                                   const PolicySet& policies, RestoreMap restore) {
  Result<Report> report = detect(text, config);
  if (!report) return report.error();
  TokenNumbering tokens = TokenNumbering::continuing(std::move(restore));
  MaskOutput output = mask_findings(text, std::move(report.value().findings), policies, tokens);
  output.restore = std::move(tokens).take();
  return output;
}

MaskOutput mask_findings(std::string_view text, std::vector<Finding> findings,
                         const PolicySet& policies) {
  if (!policies.uses_tokenize()) {
    // No token is ever drawn; the numbering only satisfies the signature.
    TokenNumbering unused = TokenNumbering::continuing(RestoreMap());
    return mask_findings(text, std::move(findings), policies, unused);
  }
  TokenNumbering tokens = TokenNumbering::fresh(text);
  MaskOutput output = mask_findings(text, std::move(findings), policies, tokens);
  output.restore = std::move(tokens).take();
  return output;
}

MaskOutput mask_findings(std::string_view text, std::vector<Finding> findings,
                         const PolicySet& policies, TokenNumbering& tokens) {
  std::stable_sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
    if (a.source.byte_start != b.source.byte_start) {
      return a.source.byte_start < b.source.byte_start;
    }
    return a.source.byte_end < b.source.byte_end;
  });

  MaskOutput output;
  output.text.reserve(text.size());

  // Each hash policy's key is prepared once per call, not once per value.
  std::vector<std::pair<const Policy*, HmacSha256>> prepared_keys;
  auto prepared_key = [&](const Policy& policy) -> const HmacSha256* {
    const Policy::Hash* hash = policy.hash_parameters();
    if (hash == nullptr) return nullptr;
    for (const auto& [owner, key] : prepared_keys) {
      if (owner == &policy) return &key;
    }
    return &prepared_keys.emplace_back(&policy, HmacSha256(hash->key)).second;
  };

  std::size_t cursor = 0;
  for (Finding& finding : findings) {
    if (!applicable(text, cursor, finding.source)) {
      output.skipped.push_back(std::move(finding));
      continue;
    }
    const std::size_t start = finding.source.byte_start;
    const std::size_t end = finding.source.byte_end;
    output.text.append(text.substr(cursor, start - cursor));

    const std::string_view value = text.substr(start, end - start);
    const Policy& policy = policies.policy_for(finding.entity);
    if (policy.is_tokenize()) {
      output.text.append(tokens.token_for(finding.entity, value));
    } else {
      output.text.append(policy.replacement(finding.entity, value, prepared_key(policy)));
    }
    output.applied.push_back(std::move(finding));
    cursor = end;
  }
  output.text.append(text.substr(cursor));
  return output;
}

}  // namespace veltrane
