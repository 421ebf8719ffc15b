// JSON of the detection records.  Members are inserted in their documented
// order (Json keeps insertion order); scores stay 32-bit floats so that they
// are written in their shortest form.
#include <string>

#include "detect/detect.h"
#include "detect/entity_json.h"
#include "span/span_json.h"

namespace veltrane {
namespace {

Json text_value(std::string_view text) { return Json(std::string(text)); }

// "passed", "failed" or {"not_applicable": reason}.
Json checksum_value(const ChecksumResult& checksum) {
  if (checksum.status != ChecksumResult::Status::NotApplicable) {
    return text_value(checksum_status_name(checksum.status));
  }
  Json value = Json::object();
  value[std::string(checksum_status_name(checksum.status))] = text_value(checksum.reason);
  return value;
}

Json context_hit_value(const ContextHit& hit) {
  Json value = Json::object();
  value["cue"] = text_value(hit.cue);
  value["distance"] = hit.distance;
  value["weight"] = hit.weight;
  return value;
}

Json evidence_value(const Evidence& evidence) {
  Json hits = Json::array();
  for (const ContextHit& hit : evidence.context_hits) hits.push_back(context_hit_value(hit));
  Json value = Json::object();
  value["rule"] = text_value(evidence.rule);
  value["checksum"] = checksum_value(evidence.checksum);
  value["context_hits"] = std::move(hits);
  value["normalizations"] = to_json_value(evidence.normalizations);
  value["cost"] = to_json_value(evidence.cost);
  value["snapped"] = evidence.snapped;
  return value;
}

Json finding_value(const Finding& finding) {
  Json value = Json::object();
  value["entity"] = to_json_value(finding.entity);
  value["source"] = to_json_value(finding.source);
  value["normalized"] = to_json_value(finding.normalized);
  value["certainty"] = text_value(certainty_name(finding.certainty));
  value["score"] = finding.score;
  value["evidence"] = evidence_value(finding.evidence);
  return value;
}

Json rejection_value(const Rejection& rejection) {
  Json value = Json::object();
  value["entity"] = to_json_value(rejection.entity);
  value["source"] = to_json_value(rejection.source);
  value["reason"] = text_value(reject_reason_name(rejection.reason));
  value["score"] = rejection.score;
  return value;
}

Json report_value(const Report& report) {
  Json findings = Json::array();
  for (const Finding& finding : report.findings) findings.push_back(finding_value(finding));
  Json rejections = Json::array();
  for (const Rejection& rejection : report.rejections) {
    rejections.push_back(rejection_value(rejection));
  }
  Json value = Json::object();
  value["findings"] = std::move(findings);
  value["rejections"] = std::move(rejections);
  value["normalized_text"] = report.normalized_text;
  return value;
}

}  // namespace

Result<std::string, JsonError> to_json(const Report& report) {
  return dump_compact(report_value(report));
}

Result<std::string, JsonError> to_json(const Finding& finding) {
  return dump_compact(finding_value(finding));
}

Result<std::string, JsonError> to_json(const Evidence& evidence) {
  return dump_compact(evidence_value(evidence));
}

Result<std::string, JsonError> to_json(const Rejection& rejection) {
  return dump_compact(rejection_value(rejection));
}

}  // namespace veltrane
