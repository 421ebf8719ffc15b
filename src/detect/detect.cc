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
#include <span>
#include <string>
#include <vector>
#include <utility>

#include "detect/candidates.h"
#include "detect/layout.h"
#include "detect/written_groups.h"
#include "detect/scanner.h"
#include "normalize/normalize.h"
#include "span/source_rebuild.h"
#include "span/span_map_cursor.h"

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
// `status` is the verdict the decision rests on: the candidate's own, or
// not applicable where the written layout vouches for the reading.
std::optional<RejectReason> judge(const Candidate& candidate, ChecksumResult::Status status,
                                  float score, float ctx, float veto, const Config& config) {
  const bool lacks_context = candidate.needs_context && ctx < config.min_context;
  if (status == ChecksumResult::Status::Passed) {
    if (lacks_context) return RejectReason::NoContext;
    if (score < config.min_score) return RejectReason::BelowThreshold;
    return std::nullopt;
  }
  if (veto >= config.min_veto && veto > ctx) return RejectReason::BusinessContext;
  if (lacks_context) return RejectReason::NoContext;
  if (score < config.min_score) {
    return status == ChecksumResult::Status::Failed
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
//
// The map is that of normalization, or none when normalization left the
// text as it was: the spans then map back to themselves.  Rejections are
// recorded only when asked for (masking needs the findings alone).
class Detector {
 public:
  Detector(std::string_view text, const SpanMap* map, bool keep_rejections, const Config& config,
           DetectScratch& scratch)
      : scratch_(scratch),
        text_(text),
        map_(map != nullptr ? *map : unchanged_),
        back_(map_),
        identity_(map == nullptr),
        keep_rejections_(keep_rejections),
        config_(config) {}

  void scan_emails(Report& report) const {
    for (const Span& span : scanner::emails_at(text_, scratch_.sites)) {
      SourceSpan source = to_source(span);
      report.findings.push_back(Finding{
          EntityKind::Email, Certainty::Probable, kEmailScore, source.span, span,
          evidence_of("email.structural", ChecksumResult::not_applicable(reasons::kEmail), {},
                      source)});
    }
  }

  void scan_passports(Report& report) const {
    const CueTable cues = cue_table(EntityKind::Passport);
    context::Sweep sweep(text_, config_.context_window, scratch_.sweep, &walks_on_leads_);
    for (const Span& span : scanner::passports_at(text_, scratch_.sites)) {
      SourceSpan source = to_source(span);
      const context::Surroundings around = sweep.around(span);
      const float ctx = around.weight(cues);
      const float veto = around.weight(business_cues());
      const float score = score_of(kPassportBase, ctx, source.cost, config_.weights);
      if (const auto reason = judge_passport(score, ctx, veto, config_)) {
        if (auto* rejections = rejections_of(report)) {
          rejections->push_back(Rejection{EntityKind::Passport, source.span, *reason, score});
        }
        continue;
      }
      const Certainty certainty = ctx > 0.0f ? Certainty::Probable : Certainty::Possible;
      report.findings.push_back(Finding{
          EntityKind::Passport, certainty, score, source.span, span,
          evidence_of("passport.shape", ChecksumResult::not_applicable(reasons::kPassport),
                      around.hits(cues), source)});
    }
  }

  void scan_digit_runs(Report& report) const {
    context::Sweep sweep(text_, config_.context_window, scratch_.sweep, &walks_on_leads_);
    WrittenGroupReader group_reader(map_);
    scanner::DigitRuns runs(text_, scratch_.sites);
    while (const std::optional<Span> run = runs.next()) {
      const Span& span = *run;
      // Years, times and other short numbers stop here, before any copy.
      if (span.byte_len() < kMinIdentifierLength) continue;
      group_reader.groups(span, scratch_.groups);
      if (scratch_.groups.size() == 1) {
        decide_unseparated(span, sweep, report);
      } else {
        decide_grouped(span, sweep, report);
      }
    }
  }

 private:
  // No identifier is shorter than this many positions.
  static constexpr std::size_t kMinIdentifierLength = 6;
  // Nor longer than this, nor written in more groups.
  static constexpr std::size_t kMaxIdentifierLength = 19;
  static constexpr std::size_t kMaxIdentifierGroups = 5;

  // The winning reading of a run or of a piece of one.
  struct Decision {
    const Candidate* candidate = nullptr;
    float score = 0.0f;
    Certainty certainty = Certainty::Possible;
  };

  // Whether a "+" stands right before the run (a country code follows).
  bool plus_before(const Span& span) const {
    return span.byte_start > 0 && text_[span.byte_start - 1] == '+';
  }

  // The readings of text_[span] into scratch_.readings; the international
  // phone reading only when the writing shows a country code.
  void read_span(const Span& span, bool country_code_shown) const {
    scratch_.readings.clear();
    if (!read_digits(span.slice(text_), scratch_.digits)) return;
    readings(scratch_.digits, scratch_.readings);
    if (country_code_shown) {
      if (auto international = international_phone(scratch_.digits, plus_before(span))) {
        scratch_.readings.push_back(*international);
      }
    }
  }

  // A run written without separators: its readings as they always were,
  // and an international phone after a "+".
  void decide_unseparated(const Span& span, context::Sweep& sweep, Report& report) const {
    const bool plus = plus_before(span);
    if (!has_readings(span.byte_len()) && !plus) return;
    read_span(span, plus);
    if (scratch_.readings.empty()) return;  // nothing to score, map or search for
    const context::Surroundings around = sweep.around(span);
    SourceSpan source = to_source(span);
    const auto decision =
        decide(scratch_.readings, around, source, std::nullopt, rejections_of(report));
    if (decision) add_finding(span, *decision, around, source, report);
  }

  // A run written in groups: read whole, with its layout as evidence; when
  // that yields nothing, read again as its groups.
  void decide_grouped(const Span& span, context::Sweep& sweep, Report& report) const {
    const std::span<const WrittenGroup> groups(scratch_.groups);
    const bool code_group = groups[0].size() == 2 && span.slice(text_).starts_with("82");
    const bool country_code_shown = plus_before(span) || code_group;
    const std::optional<Layout> layout = layout_of(text_, groups);
    if (has_readings(span.byte_len()) || country_code_shown) {
      read_span(span, country_code_shown);
      if (!scratch_.readings.empty()) {
        const context::Surroundings around = sweep.around(span);
        SourceSpan source = to_source(span);
        const auto decision = decide(scratch_.readings, around, source, layout, rejections_of(report));
        if (decision) {
          add_finding(span, *decision, around, source, report);
          return;
        }
      }
    }
    // A run written in the layout of one kind is one identifier, even one
    // turned down (a card whose check digit fails): its groups are not read
    // apart into numbers of other kinds.
    if (!layout) decide_pieces(span, sweep, report);
  }

  // The best set of non-overlapping accepted readings of whole groups: the
  // most positions covered, then the highest total score.  Each piece has at
  // most kMaxIdentifierGroups groups and kMaxIdentifierLength positions, so
  // a run of n groups costs at most 5n readings.
  void decide_pieces(const Span& run, context::Sweep& sweep, Report& report) const {
    const std::vector<WrittenGroup>& groups = scratch_.groups;
    const std::size_t count = groups.size();
    // Every piece's window lies inside the run's: without a cue word there,
    // a piece can only stand on its layout or its check digits, and the
    // others need no search for cues.  Looked up once, when first needed.
    std::optional<bool> cues_near;
    const auto cue_near_run = [&] {
      if (!cues_near) cues_near = any_cue(sweep.around(run));
      return *cues_near;
    };
    struct Accepted {
      Finding finding;
      std::size_t first;  // group index
      std::size_t past;   // group index past the last
      bool in_layout;     // written in the layout of the finding's kind
    };
    std::vector<Accepted> accepted;
    for (std::size_t first = 0; first < count; ++first) {
      for (std::size_t past = first + 1;
           past <= count && past - first <= kMaxIdentifierGroups; ++past) {
        const std::uint32_t length = groups[past - 1].end - groups[first].start;
        if (length > kMaxIdentifierLength) break;
        if (past - first == count) break;  // the whole run was read already
        const bool plus = first == 0 && plus_before(run);
        const bool code_group =
            groups[first].size() == 2 && past - first > 1 &&
            text_.substr(groups[first].start, 2) == "82";
        if (!has_readings(length) && !plus) continue;
        const std::span<const WrittenGroup> piece_groups(groups.data() + first, past - first);
        const std::optional<Layout> layout = layout_of(text_, piece_groups);
        if (!layout && !has_check_digits(length) && !cue_near_run()) continue;
        const Span piece = piece_span(run, groups[first].start, groups[past - 1].end);
        read_span(piece, plus || code_group);
        if (scratch_.readings.empty()) continue;
        const context::Surroundings around = sweep.around(piece);
        SourceSpan source = to_source(piece);
        const auto decision = decide(scratch_.readings, around, source, layout, nullptr);
        if (!decision) continue;
        // A piece stands apart from its neighbours on its own evidence only:
        // its kind's layout, passing check digits, or a cue word.  Without
        // any, the split is a guess (164557 10 2290 holds 16455710, a
        // representative number's shape).
        const Candidate& winner = *decision->candidate;
        const bool in_layout = layout && layout_matches(*layout, winner.entity);
        if (!in_layout && winner.checksum.status != ChecksumResult::Status::Passed &&
            !(around.weight(winner.cues) > 0.0f)) {
          continue;
        }
        Report one;
        add_finding(piece, *decision, around, source, one);
        accepted.push_back(Accepted{std::move(one.findings.front()), first, past, in_layout});
      }
    }
    if (accepted.empty()) return;

    // best[k]: the best cover of groups [0, k); from[k]: the accepted piece
    // ending at k that it uses, or none when group k - 1 stays uncovered.
    // Positions read in the layout of their kind count first, so that a
    // phone written 3-4-4 is not given up for a card read across it and
    // the date that follows.
    struct Cover {
      std::uint64_t in_layout = 0;
      std::uint64_t positions = 0;
      double score = 0.0;
      bool operator<(const Cover& other) const {
        if (in_layout != other.in_layout) return in_layout < other.in_layout;
        return positions != other.positions ? positions < other.positions : score < other.score;
      }
    };
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::vector<Cover> best(count + 1);
    std::vector<std::size_t> from(count + 1, kNone);
    // Accepted pieces come ordered by their first group; bucket them by end.
    std::vector<std::size_t> ending_order(accepted.size());
    for (std::size_t k = 0; k < accepted.size(); ++k) ending_order[k] = k;
    std::stable_sort(ending_order.begin(), ending_order.end(), [&](std::size_t a, std::size_t b) {
      return accepted[a].past < accepted[b].past;
    });
    std::size_t next = 0;
    for (std::size_t k = 1; k <= count; ++k) {
      best[k] = best[k - 1];
      for (; next < ending_order.size() && accepted[ending_order[next]].past == k; ++next) {
        const Accepted& piece = accepted[ending_order[next]];
        Cover with = best[piece.first];
        const std::uint64_t positions = groups[piece.past - 1].end - groups[piece.first].start;
        with.positions += positions;
        if (piece.in_layout) with.in_layout += positions;
        with.score += piece.finding.score;
        if (best[k] < with) {
          best[k] = with;
          from[k] = ending_order[next];
        }
      }
    }
    std::vector<std::size_t> chosen;
    for (std::size_t k = count; k > 0;) {
      if (from[k] == kNone) {
        --k;
      } else {
        chosen.push_back(from[k]);
        k = accepted[from[k]].first;
      }
    }
    for (auto it = chosen.rbegin(); it != chosen.rend(); ++it) {
      report.findings.push_back(std::move(accepted[*it].finding));
    }
  }

  // Whether any built-in cue word stands within the window of `around`.
  static bool any_cue(const context::Surroundings& around) {
    for (const EntityKind kind : kAllEntities) {
      if (around.weight(cue_table(kind)) > 0.0f) return true;
    }
    return false;
  }

  // Whether a reading of `length` positions can carry check digits
  // (business 10, resident 13, card 13 to 19).
  static bool has_check_digits(std::size_t length) { return length == 10 || length >= 13; }

  // The part of `run` between two of its byte offsets (run characters are
  // ASCII: one byte, one character).
  static Span piece_span(const Span& run, std::uint32_t start, std::uint32_t end) {
    return Span{start, end, run.char_start + (start - run.byte_start),
                run.char_start + (end - run.byte_start)};
  }

  // Scores every reading of one run (or piece) and picks at most one: the
  // highest score, the earlier reading on a tie.  All readings share the
  // back-mapping, the one search for cue words and the business-context
  // weight.  Where the run is written in the layout of one kind and a
  // reading of that kind exists, the other readings are outranked; a
  // resident reading in its own layout keeps its date and seventh digit as
  // evidence when the check digit fails (numbers issued since October 2020
  // end in random digits).  Rejections go to `rejections` when given.
  std::optional<Decision> decide(const Readings& readings, const context::Surroundings& around,
                                 const SourceSpan& source, std::optional<Layout> layout,
                                 std::vector<Rejection>* rejections) const {
    const float veto = around.weight(business_cues());
    const bool layout_read =
        layout && std::any_of(readings.begin(), readings.end(), [&](const Candidate& c) {
          return layout_matches(*layout, c.entity);
        });
    const auto reject = [&](EntityKind entity, RejectReason reason, float score) {
      if (rejections != nullptr) rejections->push_back(Rejection{entity, source.span, reason, score});
    };
    std::optional<Decision> best;
    for (const Candidate& candidate : readings) {
      const float ctx = around.weight(candidate.cues);
      const bool in_layout = layout_read && layout_matches(*layout, candidate.entity);
      float score =
          score_of(checked_base(candidate, config_.weights), ctx, source.cost, config_.weights);
      auto reason = judge(candidate, candidate.checksum.status, score, ctx, veto, config_);
      if (!reason && layout_read && !in_layout) reason = RejectReason::Outranked;
      const bool date_vouches = reason == RejectReason::ChecksumFailed && in_layout &&
                                *layout == Layout::Resident && !candidate.needs_context;
      if (date_vouches) {
        score = score_of(candidate.base, ctx, source.cost, config_.weights);
        reason = judge(candidate, ChecksumResult::Status::NotApplicable, score, ctx, veto, config_);
      }
      if (reason) {
        reject(candidate.entity, *reason, score);
        continue;
      }
      if (best && !(score > best->score)) {
        reject(candidate.entity, RejectReason::Outranked, score);
        continue;
      }
      if (best) reject(best->candidate->entity, RejectReason::Outranked, best->score);
      best = Decision{&candidate, score,
                      date_vouches ? Certainty::Probable : certainty_of(candidate, ctx)};
    }
    return best;
  }

  // The finding of a decided run or piece; an international phone written
  // with "+" covers the "+".
  void add_finding(const Span& span, const Decision& decision,
                   const context::Surroundings& around, SourceSpan& source,
                   Report& report) const {
    const Candidate& best = *decision.candidate;
    Span normalized = span;
    if (best.rule == "phone.international" && plus_before(span)) {
      normalized.byte_start -= 1;
      normalized.char_start -= 1;
      source = to_source(normalized);
    }
    report.findings.push_back(
        Finding{best.entity, decision.certainty, decision.score, source.span, normalized,
                evidence_of(best.rule, best.checksum, around.hits(best.cues), source)});
  }

  // Where a span of the normalized text lies in the caller's.
  SourceSpan to_source(const Span& span) const {
    if (identity_) return SourceSpan{span, false, {}, {}};
    return back_.to_source(span);
  }

  std::vector<Rejection>* rejections_of(Report& report) const {
    return keep_rejections_ ? &report.rejections : nullptr;
  }

  DetectScratch& scratch_;
  // Whether text_ walks on its lead bytes, found by the first sweep that
  // needs to know and shared with the next (-1: not yet known).  Known at
  // once for a well-formed text, whose normalized text is well-formed too.
  mutable int walks_on_leads_ = scratch_.well_formed_texts ? 1 : -1;
  std::string_view text_;
  const SpanMap unchanged_;  // no segments: no separator was absorbed anywhere
  const SpanMap& map_;
  // Back-maps the spans of each scanner, which come in text order, from
  // where the previous one was found; a search hint, whatever the calls'
  // order the answers are those of map_.to_source().
  mutable SpanMapCursor back_;
  bool identity_;
  bool keep_rejections_;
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
void drop_contained(Report& report, bool keep_rejections) {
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
        if (keep_rejections) {
          report.rejections.push_back(rejection_of(findings[i], RejectReason::Outranked));
        }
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

namespace {

// Scans, scores and decides on `normalized_text`, with `map` from the
// caller's text to it (null when normalization left the text as it was).
// With `whole_report` false the findings alone: no rejections.  The
// normalized text is left for the caller to add.
Report detect_normalized(std::string_view normalized_text, const SpanMap* map, bool whole_report,
                         const Config& config, DetectScratch& scratch) {
  Report report;
  {
    const Detector detector(normalized_text, map, whole_report, config, scratch);
    // One walk over the text finds where each scanner may start.
    scanner::find_scan_sites(normalized_text, scratch.sites);
    // This order (e-mails, passports, digit runs) is the tie order of the
    // final stable sort.
    detector.scan_emails(report);
    // A text with nowhere for a passport number or a digit run to start
    // (most chat messages) is spared both scanners and their sweeps.
    if (!scratch.sites.capital_digits.empty()) detector.scan_passports(report);
    if (!scratch.sites.digit_pairs.empty()) detector.scan_digit_runs(report);
  }
  // Sorting before dropping contained findings changes nothing: the sort is
  // stable, and containment rejections with equal ranges stay in finding
  // order, which the final stable sort of the rejections keeps.
  sort_by_source(report.findings);
  drop_contained(report, whole_report);
  sort_by_source(report.rejections);
  return report;
}

// detect(), or with `whole_report` false the findings alone: no rejections
// and no normalized text.
Result<Report> run_detection(std::string_view text, const Config& config, bool whole_report,
                             DetectScratch& scratch) {
  Result<std::optional<Normalized>> normalized = normalize_changes(text, config);
  if (!normalized) return normalized.error();
  std::optional<Normalized>& changed = normalized.value();
  Report report = detect_normalized(changed ? std::string_view(changed->text) : text,
                                    changed ? &changed->map : nullptr, whole_report, config,
                                    scratch);
  if (whole_report) {
    report.normalized_text = changed ? std::move(changed->text) : std::string(text);
  }
  return report;
}

}  // namespace

Result<Report> detect(std::string_view text, const Config& config) {
  DetectScratch scratch;
  return detect(text, config, scratch);
}

Result<Report> detect(std::string_view text, const Config& config, DetectScratch& scratch) {
  return run_detection(text, config, true, scratch);
}

Result<Report> detect(std::string&& text, const Config& config, DetectScratch& scratch) {
  Result<std::optional<SpanMap>> map = normalize_in_place(text, config);
  if (!map) return map.error();
  const std::optional<SpanMap>& changed = map.value();
  Report report = detect_normalized(text, changed ? &*changed : nullptr, true, config, scratch);
  report.normalized_text = std::move(text);
  return report;
}

Result<std::vector<Finding>> detect_findings_in_place(std::string& text, const Config& config,
                                                      DetectScratch& scratch) {
  std::string rewritten_source;
  Result<std::optional<SpanMap>> map = normalize_in_place(text, config, &rewritten_source);
  if (!map) return map.error();
  const std::optional<SpanMap>& changed = map.value();
  Report report = detect_normalized(text, changed ? &*changed : nullptr, false, config, scratch);
  if (changed) rebuild_source(text, *changed, rewritten_source);
  return std::move(report.findings);
}

Result<std::vector<Finding>> detect_findings(std::string_view text, const Config& config) {
  DetectScratch scratch;
  return detect_findings(text, config, scratch);
}

Result<std::vector<Finding>> detect_findings(std::string_view text, const Config& config,
                                             DetectScratch& scratch) {
  Result<Report> report = run_detection(text, config, false, scratch);
  if (!report) return report.error();
  return std::move(report.value().findings);
}

}  // namespace veltrane
