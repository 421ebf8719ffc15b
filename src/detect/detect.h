// The detection driver and its records.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "detect/candidates.h"
#include "detect/checksum.h"
#include "detect/context.h"
#include "detect/entity.h"
#include "detect/scan_sites.h"
#include "detect/written_groups.h"
#include "error/error.h"
#include "span/span.h"

namespace veltrane {

// A dense text holds a finding per hundred characters or so, and each is
// kept until the call returns: the small fields sit together, and `cost`
// and `snapped` in the padding at the end of the rule list.
struct Evidence {
  std::string_view rule;  // static rule identifier, e.g. "phone.mobile_11"
  ChecksumResult checksum;
  std::vector<ContextHit> context_hits;            // the candidate's own cue hits only
  [[no_unique_address]] RuleList normalizations;  // ascending, no duplicates
  NormalizationCost cost;
  bool snapped = false;
};

struct Finding {
  EntityKind entity;
  Certainty certainty;
  float score;      // within [0, 2], NaN only for NaN weights
  Span source;      // over the caller's text; masking applies here
  Span normalized;  // over the normalized text
  Evidence evidence;
};
#if defined(__GNUC__) && defined(__x86_64__)
static_assert(sizeof(Finding) == 136, "a finding's small fields no longer share its padding");
#endif

enum class RejectReason : std::uint8_t {
  ChecksumFailed = 0,
  NoContext = 1,
  BelowThreshold = 2,
  Outranked = 3,
  BusinessContext = 4,
};

// "checksum_failed", "no_context", ...
std::string_view reject_reason_name(RejectReason reason);

struct Rejection {
  EntityKind entity;
  Span source;
  RejectReason reason;
  float score;
};

struct Report {
  std::vector<Finding> findings;      // by (source byte start, byte end)
  std::vector<Rejection> rejections;  // likewise
  std::string normalized_text;
};

// What detection keeps from one text to the next: lists it fills and
// empties again.  A caller that detects many texts on one thread (a batch
// worker) passes one scratch to each call, so the lists are allocated once
// rather than once per text.  Results never depend on it.
struct DetectScratch {
  // Set by a caller whose texts are all well-formed UTF-8 (the Python
  // layer's: encoded from a str, or checked on the way in).  Normalization
  // keeps a text so, and the context sweeps then spare its normalized text
  // their check that it walks on its lead bytes.
  bool well_formed_texts = false;
  scanner::ScanSites sites;          // of the text being scanned
  context::SweepLists sweep;
  DigitSequence digits;              // of the run being read
  Readings readings;                 // likewise
  std::vector<WrittenGroup> groups;  // likewise
};

// Normalizes, scans, scores and decides.  The only failure is a
// normalization error, returned unchanged.
Result<Report> detect(std::string_view text, const Config& config);
Result<Report> detect(std::string_view text, const Config& config, DetectScratch& scratch);
// The same for a text the caller hands over: it is normalized over itself
// (normalize_in_place) and becomes the report's normalized text, so that a
// long text is never held twice.
Result<Report> detect(std::string&& text, const Config& config, DetectScratch& scratch);

// The findings of detect(), without the rest of its report: neither the
// rejections nor the normalized text are made.
Result<std::vector<Finding>> detect_findings(std::string_view text, const Config& config);
Result<std::vector<Finding>> detect_findings(std::string_view text, const Config& config,
                                             DetectScratch& scratch);

// detect_findings() for a text the caller owns: it is normalized over
// itself and given back as it was (span/source_rebuild.h) before the call
// returns, so that a long text is held once even though the caller needs
// it again (masking writes around the findings).  On failure `text` is
// left in an unspecified state.
Result<std::vector<Finding>> detect_findings_in_place(std::string& text, const Config& config,
                                                      DetectScratch& scratch);

// Compact JSON of the records; a writer failure comes back as its message.
Result<std::string, JsonError> to_json(const Report& report);
Result<std::string, JsonError> to_json(const Finding& finding);
Result<std::string, JsonError> to_json(const Evidence& evidence);
Result<std::string, JsonError> to_json(const Rejection& rejection);

}  // namespace veltrane
