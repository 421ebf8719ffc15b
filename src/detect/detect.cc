// The detection driver: normalize, scan, score every reading, decide, map
// back to the caller's text.
//
// Scores are 32-bit floats computed in one fixed order, every intermediate
// stored in a float so that each product, sum and difference is rounded on
// its own (the build forbids fused multiply-add).
#include "detect/detect.h"

#include <algorithm>
#include <array>
#include <cstddef>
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

// Takes over the back-mapping's list of rules.
Evidence evidence_of(std::string_view rule, ChecksumResult checksum,
                     std::vector<ContextHit> context_hits, SourceSpan& source) {
  return Evidence{rule, checksum, std::move(context_hits), std::move(source.rules), source.cost,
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
      SourceSpan source = map_.to_source(span);
      report.findings.push_back(Finding{
          EntityKind::Email, source.span, span, Certainty::Probable, kEmailScore,
          evidence_of("email.structural", ChecksumResult::not_applicable(reasons::kEmail), {},
                      source)});
    }
  }

  void scan_passports(Report& report) const {
    const CueTable cues = cue_table(EntityKind::Passport);
    context::Sweep sweep(text_, config_.context_window);
    for (const Span& span : scanner::passports(text_)) {
      SourceSpan source = map_.to_source(span);
      const context::Surroundings around = sweep.around(span);
      const float ctx = around.weight(cues);
      const float veto = around.weight(business_cues());
      const float score = score_of(kPassportBase, ctx, source.cost, config_.weights);
      if (const auto reason = judge_passport(score, ctx, veto, config_)) {
        report.rejections.push_back(Rejection{EntityKind::Passport, source.span, *reason, score});
        continue;
      }
      const Certainty certainty = ctx > 0.0f ? Certainty::Probable : Certainty::Possible;
      report.findings.push_back(Finding{
          EntityKind::Passport, source.span, span, certainty, score,
          evidence_of("passport.shape", ChecksumResult::not_applicable(reasons::kPassport),
                      around.hits(cues), source)});
    }
  }

  void scan_digit_runs(Report& report) const {
    context::Sweep sweep(text_, config_.context_window);
    // Storage shared by all runs.
    DigitSequence digits;
    Readings run_readings;
    for (const Span& span : scanner::digit_runs(text_)) {
      // Years, times and other short numbers stop here, before any copy.
      if (!has_readings(span.byte_len())) continue;
      if (!read_digits(span.slice(text_), digits)) continue;
      readings(digits, run_readings);
      if (run_readings.empty()) continue;  // nothing to score, map or search for
      decide_run(span, run_readings, sweep.around(span), report);
    }
  }

 private:
  // Scores every reading of one run and keeps at most one finding: the
  // highest score, the earlier reading on a tie.  All readings share the
  // run's back-mapping, its one search for cue words and its
  // business-context weight; only the winner's hits become a list.
  void decide_run(const Span& span, const Readings& readings,
                  const context::Surroundings& around, Report& report) const {
    SourceSpan source = map_.to_source(span);
    const float veto = around.weight(business_cues());
    const Candidate* best = nullptr;
    float best_score = 0.0f;
    Certainty best_certainty = Certainty::Possible;
    for (const Candidate& candidate : readings) {
      const float ctx = around.weight(candidate.cues);
      const float score =
          score_of(checked_base(candidate, config_.weights), ctx, source.cost, config_.weights);
      if (const auto reason = judge(candidate, score, ctx, veto, config_)) {
        report.rejections.push_back(Rejection{candidate.entity, source.span, *reason, score});
        continue;
      }
      if (best != nullptr && !(score > best_score)) {
        report.rejections.push_back(
            Rejection{candidate.entity, source.span, RejectReason::Outranked, score});
        continue;
      }
      if (best != nullptr) {
        report.rejections.push_back(
            Rejection{best->entity, source.span, RejectReason::Outranked, best_score});
      }
      best = &candidate;
      best_score = score;
      best_certainty = certainty_of(candidate, ctx);
    }
    if (best == nullptr) return;
    report.findings.push_back(
        Finding{best->entity, source.span, span, best_certainty, best_score,
                evidence_of(best->rule, best->checksum, around.hits(best->cues), source)});
  }

  std::string_view text_;
  const SpanMap& map_;
  const Config& config_;
};

bool source_before(const Span& a, const Span& b) {
  if (a.byte_start != b.byte_start) return a.byte_start < b.byte_start;
  return a.byte_end < b.byte_end;
}

// Stable sort by source range.  The records arrive as a few stretches that
// are each in order already (one per scanner, then the containment
// rejections), so the stretches are merged one after another; anything more
// mixed goes to a general stable sort.  Both keep equal records in their
// first order.
template <class Record>
void sort_by_source(std::vector<Record>& records) {
  const auto before = [](const Record& a, const Record& b) {
    return source_before(a.source, b.source);
  };
  constexpr std::size_t kMaxStretches = 8;
  std::array<std::size_t, kMaxStretches> ends{};  // end of each ordered stretch
  std::size_t stretches = 0;
  for (std::size_t i = 1; i <= records.size(); ++i) {
    if (i < records.size() && !before(records[i], records[i - 1])) continue;
    if (stretches == kMaxStretches) {
      std::stable_sort(records.begin(), records.end(), before);
      return;
    }
    ends[stretches++] = i;
  }
  for (std::size_t k = 1; k < stretches; ++k) {
    std::inplace_merge(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(ends[k - 1]),
                       records.begin() + static_cast<std::ptrdiff_t>(ends[k]), before);
  }
}

// Moves findings that lie inside strictly longer ones to the rejections.
// The findings are sorted by source range, so they form groups of equal
// start with ascending ends: a finding is contained exactly when an earlier
// group reaches its end, or its own group ends later.
void drop_contained(Report& report) {
  std::vector<Finding>& findings = report.findings;
  std::size_t kept = 0;
  std::optional<std::uint32_t> reach_before_group;  // max end of smaller starts
  std::size_t group = 0;
  while (group < findings.size()) {
    std::size_t group_end = group + 1;
    while (group_end < findings.size() &&
           findings[group_end].source.byte_start == findings[group].source.byte_start) {
      ++group_end;
    }
    const std::uint32_t reach_in_group = findings[group_end - 1].source.byte_end;
    for (std::size_t i = group; i < group_end; ++i) {
      const std::uint32_t end = findings[i].source.byte_end;
      if ((reach_before_group && *reach_before_group >= end) || reach_in_group > end) {
        report.rejections.push_back(rejection_of(findings[i], RejectReason::Outranked));
      } else {
        if (kept != i) findings[kept] = std::move(findings[i]);
        ++kept;
      }
    }
    reach_before_group = std::max(reach_before_group.value_or(0), reach_in_group);
    group = group_end;
  }
  findings.erase(findings.begin() + static_cast<std::ptrdiff_t>(kept), findings.end());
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
  // Sorting before dropping contained findings changes nothing: the sort is
  // stable, and containment rejections with equal ranges stay in finding
  // order, which the final stable sort of the rejections keeps.
  sort_by_source(report.findings);
  drop_contained(report);
  sort_by_source(report.rejections);
  report.normalized_text = std::move(result.text);
  return report;
}

}  // namespace veltrane
