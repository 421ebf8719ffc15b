// The detection driver: normalize, scan, score every reading, decide, map
// back to the caller's text.
//
// Scores are 32-bit floats computed in one fixed order, every intermediate
// stored in a float so that each product, sum and difference is rounded on
// its own (the build forbids fused multiply-add).
#include "detect/detect.h"

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <optional>
#include <utility>

#include "detect/candidates.h"
#include "detect/scanner.h"
#include "normalize/normalize.h"

namespace veltrane {
namespace {

constexpr float kEmailScore = 0.9f;
constexpr float kPassportBase = 0.1f;
constexpr float kMaxScore = 2.0f;

// base + context * ctx - cost deductions, clamped to [0, 2].  NaN passes the
// clamp unchanged: both comparisons are false for it.
float score_of(float base, float ctx, const NormalizationCost& cost, const Weights& weights) {
  const float context_term = weights.context * ctx;
  float score = context_term + base;
  const float whitespace =
      weights.absorbed_whitespace * static_cast<float>(cost.absorbed_whitespace);
  score = score - whitespace;
  const float separators =
      weights.absorbed_separator * static_cast<float>(cost.absorbed_separators);
  score = score - separators;
  const float syllables = weights.expanded_syllable * static_cast<float>(cost.expanded_syllables);
  score = score - syllables;
  const float replaced = weights.replaced_char * static_cast<float>(cost.replaced_chars);
  score = score - replaced;
  if (score < 0.0f) score = 0.0f;
  if (score > kMaxScore) score = kMaxScore;
  return score;
}

// The candidate's base adjusted by its check-digit verdict.
float checked_base(const Candidate& candidate, const Weights& weights) {
  switch (candidate.checksum.status) {
    case ChecksumResult::Status::Passed: {
      const float base = candidate.base + weights.checksum_passed;
      return base;
    }
    case ChecksumResult::Status::Failed: {
      const float base = candidate.base - weights.checksum_failed;
      return base;
    }
    case ChecksumResult::Status::NotApplicable: break;
  }
  return candidate.base;
}

Certainty certainty_of(const Candidate& candidate, float ctx) {
  if (candidate.checksum.status == ChecksumResult::Status::Passed) return candidate.max_certainty;
  const Certainty by_context = ctx > 0.0f ? Certainty::Probable : Certainty::Possible;
  return std::min(candidate.max_certainty, by_context);
}

// Why a scored digit-run candidate is turned down, or nothing when it is
// accepted.  Verified check digits overrule business words.
std::optional<RejectReason> judge(const Candidate& candidate, float score, float ctx, float veto,
                                  const Config& config) {
  const bool lacks_context = candidate.needs_context && ctx < config.min_context;
  if (candidate.checksum.status == ChecksumResult::Status::Passed) {
    if (lacks_context) return RejectReason::NoContext;
    if (score < config.min_score) return RejectReason::BelowThreshold;
    return std::nullopt;
  }
  if (veto >= config.min_veto && veto > ctx) return RejectReason::BusinessContext;
  if (lacks_context) return RejectReason::NoContext;
  if (score < config.min_score) {
    return candidate.checksum.status == ChecksumResult::Status::Failed
               ? RejectReason::ChecksumFailed
               : RejectReason::BelowThreshold;
  }
  return std::nullopt;
}

// A passport shape always needs context.
std::optional<RejectReason> judge_passport(float score, float ctx, float veto,
                                           const Config& config) {
  if (veto > ctx && veto >= config.min_veto) return RejectReason::BusinessContext;
  if (ctx < config.min_context) return RejectReason::NoContext;
  if (score < config.min_score) return RejectReason::BelowThreshold;
  return std::nullopt;
}

Evidence evidence_of(std::string_view rule, ChecksumResult checksum,
                     std::vector<ContextHit> context_hits, const SourceSpan& source) {
  return Evidence{rule, checksum, std::move(context_hits), source.rules, source.cost,
                  source.snapped};
}

Rejection rejection_of(const Finding& finding, RejectReason reason) {
  return Rejection{finding.entity, finding.source, reason, finding.score};
}

// Everything the driver needs while walking one normalized text.
class Detector {
 public:
  Detector(std::string_view text, const SpanMap& map, const Config& config)
      : text_(text), map_(map), config_(config) {}

  void scan_emails(Report& report) const {
    for (const Span& span : scanner::emails(text_)) {
      const SourceSpan source = map_.to_source(span);
      report.findings.push_back(Finding{
          EntityKind::Email, source.span, span, Certainty::Probable, kEmailScore,
          evidence_of("email.structural", ChecksumResult::not_applicable(reasons::kEmail), {},
                      source)});
    }
  }

  void scan_passports(Report& report) const {
    for (const Span& span : scanner::passports(text_)) {
      const SourceSpan source = map_.to_source(span);
      std::vector<ContextHit> hits = find_hits(span, cue_table(EntityKind::Passport));
      const float ctx = context::weight_sum(hits);
      const float veto = context::weight_sum(find_hits(span, business_cues()));
      const float score = score_of(kPassportBase, ctx, source.cost, config_.weights);
      if (const auto reason = judge_passport(score, ctx, veto, config_)) {
        report.rejections.push_back(Rejection{EntityKind::Passport, source.span, *reason, score});
        continue;
      }
      const Certainty certainty = ctx > 0.0f ? Certainty::Probable : Certainty::Possible;
      report.findings.push_back(Finding{
          EntityKind::Passport, source.span, span, certainty, score,
          evidence_of("passport.shape", ChecksumResult::not_applicable(reasons::kPassport),
                      std::move(hits), source)});
    }
  }

  void scan_digit_runs(Report& report) const {
    for (const Span& span : scanner::digit_runs(text_)) {
      // Years, times and other short numbers stop here, before any copy.
      if (!has_readings(span.byte_len())) continue;
      const std::optional<DigitSequence> digits = to_digits(span.slice(text_));
      if (!digits) continue;
      const std::vector<Candidate> readings = candidates(*digits);
      if (readings.empty()) continue;  // nothing to score, map or search for
      decide_run(span, readings, report);
    }
  }

 private:
  std::vector<ContextHit> find_hits(const Span& span, CueTable cues) const {
    return context::find(text_, span, config_.context_window, cues);
  }

  // Scores every reading of one run and keeps at most one finding: the
  // highest score, the earlier reading on a tie.  All readings share the
  // run's back-mapping and business-context weight.
  void decide_run(const Span& span, const std::vector<Candidate>& readings, Report& report) const {
    const SourceSpan source = map_.to_source(span);
    const float veto = context::weight_sum(find_hits(span, business_cues()));
    std::optional<Finding> best;
    for (const Candidate& candidate : readings) {
      std::vector<ContextHit> hits = find_hits(span, candidate.cues);
      const float ctx = context::weight_sum(hits);
      const float score =
          score_of(checked_base(candidate, config_.weights), ctx, source.cost, config_.weights);
      if (const auto reason = judge(candidate, score, ctx, veto, config_)) {
        report.rejections.push_back(Rejection{candidate.entity, source.span, *reason, score});
        continue;
      }
      Finding finding{candidate.entity, source.span, span, certainty_of(candidate, ctx), score,
                      evidence_of(candidate.rule, candidate.checksum, std::move(hits), source)};
      if (!best) {
        best = std::move(finding);
      } else if (finding.score > best->score) {
        report.rejections.push_back(rejection_of(*best, RejectReason::Outranked));
        best = std::move(finding);
      } else {
        report.rejections.push_back(rejection_of(finding, RejectReason::Outranked));
      }
    }
    if (best) report.findings.push_back(std::move(*best));
  }

  std::string_view text_;
  const SpanMap& map_;
  const Config& config_;
};

// Marks every finding whose source range lies inside a strictly longer
// finding's range.  Sweeping the findings by start (ascending), then end
// (descending), finding i is contained exactly when an earlier group (smaller
// start) reaches its end, or the first of its own start group ends later.
std::vector<bool> contained_findings(const std::vector<Finding>& findings) {
  std::vector<std::size_t> order(findings.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const Span& x = findings[a].source;
    const Span& y = findings[b].source;
    if (x.byte_start != y.byte_start) return x.byte_start < y.byte_start;
    return x.byte_end > y.byte_end;
  });
  std::vector<bool> contained(findings.size(), false);
  std::optional<std::uint32_t> reach_before_group;  // max end of smaller starts
  std::optional<std::uint32_t> reach_in_group;      // max end, current start
  std::uint32_t group_start = 0;
  for (std::size_t index : order) {
    const Span& span = findings[index].source;
    if (!reach_in_group || span.byte_start != group_start) {
      if (reach_in_group) {
        reach_before_group = std::max(reach_before_group.value_or(0), *reach_in_group);
      }
      group_start = span.byte_start;
      reach_in_group = span.byte_end;  // the group's longest range comes first
    }
    contained[index] = (reach_before_group && *reach_before_group >= span.byte_end) ||
                       *reach_in_group > span.byte_end;
  }
  return contained;
}

// Moves findings that lie inside longer ones to the rejections.
void drop_contained(Report& report) {
  if (report.findings.size() < 2) return;
  const std::vector<bool> contained = contained_findings(report.findings);
  std::vector<Finding> kept;
  kept.reserve(report.findings.size());
  for (std::size_t i = 0; i < report.findings.size(); ++i) {
    if (contained[i]) {
      report.rejections.push_back(rejection_of(report.findings[i], RejectReason::Outranked));
    } else {
      kept.push_back(std::move(report.findings[i]));
    }
  }
  report.findings = std::move(kept);
}

template <class Record>
void sort_by_source(std::vector<Record>& records) {
  std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
    if (a.source.byte_start != b.source.byte_start) {
      return a.source.byte_start < b.source.byte_start;
    }
    return a.source.byte_end < b.source.byte_end;
  });
}

}  // namespace

std::string_view reject_reason_name(RejectReason reason) {
  switch (reason) {
    case RejectReason::ChecksumFailed: return "checksum_failed";
    case RejectReason::NoContext: return "no_context";
    case RejectReason::BelowThreshold: return "below_threshold";
    case RejectReason::Outranked: return "outranked";
    case RejectReason::BusinessContext: return "business_context";
  }
  return "unknown";  // only reachable through a cast of an out-of-range byte
}

Result<Report> detect(std::string_view text, const Config& config) {
  Result<Normalized> normalized = normalize(text, config);
  if (!normalized) return normalized.error();
  Normalized& result = normalized.value();

  Report report;
  {
    const Detector detector(result.text, result.map, config);
    // This order (e-mails, passports, digit runs) is the tie order of the
    // final stable sort.
    detector.scan_emails(report);
    detector.scan_passports(report);
    detector.scan_digit_runs(report);
  }
  drop_contained(report);
  sort_by_source(report.findings);
  sort_by_source(report.rejections);
  report.normalized_text = std::move(result.text);
  return report;
}

}  // namespace veltrane
