// JSON of the detection records, written straight into one string.
//
// The text is the compact form the shared Json type would write (members in
// their documented order, scores as the shortest text of their 32-bit
// float, a whole number with ".0", a non-finite one as null, non-ASCII text
// as UTF-8), but no document tree is built first.  A tree of a large report
// costs a heap node and a key string per member -- several times the
// output's size in memory and most of the time spent allocating -- which
// made a report of a 50 MB text take half a minute and gigabytes; writing
// directly is linear in the output with one growing buffer.
#include <charconv>
#include <cmath>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "detect/detect.h"
#include "span/span_json.h"
#include "span/utf8.h"

namespace veltrane {
namespace {

// Appends compact JSON to one string.  A string that is not valid UTF-8
// stops the writer; its failure is then the Json writer's own message for
// that string, so both paths report it alike.
class ReportWriter {
 public:
  explicit ReportWriter(std::size_t expected) { out_.reserve(expected); }

  Result<std::string, JsonError> finish() && {
    if (error_) return std::move(*error_);
    return std::move(out_);
  }

  void raw(std::string_view text) { out_.append(text); }

  void string(std::string_view text) {
    if (error_) return;
    if (!utf8::is_valid(text)) {
      Result<std::string, JsonError> failure = dump_compact(Json(std::string(text)));
      error_ = failure ? JsonError{"invalid UTF-8"} : failure.error();
      return;
    }
    out_ += '"';
    std::size_t plain_from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto byte = static_cast<unsigned char>(text[i]);
      if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
      out_.append(text.substr(plain_from, i - plain_from));
      plain_from = i + 1;
      escape(byte);
    }
    out_.append(text.substr(plain_from));
    out_ += '"';
  }

  void number(std::uint64_t value) {
    char buffer[24];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out_.append(buffer, end);
  }

  void number(float value) {
    if (!std::isfinite(value)) {
      out_ += "null";
      return;
    }
    char buffer[64];
    char* end = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, value);
    out_.append(buffer, end);
  }

  void boolean(bool value) { out_ += value ? "true" : "false"; }

  // `"key":` -- keys are program constants.
  void key(std::string_view name) {
    out_ += '"';
    out_ += name;
    out_ += "\":";
  }

 private:
  void escape(unsigned char byte) {
    switch (byte) {
      case '"': out_ += "\\\""; return;
      case '\\': out_ += "\\\\"; return;
      case '\b': out_ += "\\b"; return;
      case '\t': out_ += "\\t"; return;
      case '\n': out_ += "\\n"; return;
      case '\f': out_ += "\\f"; return;
      case '\r': out_ += "\\r"; return;
      default: {
        constexpr char kHex[] = "0123456789abcdef";
        out_ += "\\u00";
        out_ += kHex[byte >> 4];
        out_ += kHex[byte & 0xF];
      }
    }
  }

  std::string out_;
  std::optional<JsonError> error_;
};

void write_range(ReportWriter& w, std::uint32_t start, std::uint32_t end) {
  w.raw("{");
  w.key("start");
  w.number(std::uint64_t{start});
  w.raw(",");
  w.key("end");
  w.number(std::uint64_t{end});
  w.raw("}");
}

void write_span(ReportWriter& w, const Span& span) {
  w.raw("{");
  w.key("byte");
  write_range(w, span.byte_start, span.byte_end);
  w.raw(",");
  w.key("char");
  write_range(w, span.char_start, span.char_end);
  w.raw("}");
}

void write_cost(ReportWriter& w, const NormalizationCost& cost) {
  w.raw("{");
  w.key("absorbed_whitespace");
  w.number(std::uint64_t{cost.absorbed_whitespace});
  w.raw(",");
  w.key("absorbed_separators");
  w.number(std::uint64_t{cost.absorbed_separators});
  w.raw(",");
  w.key("expanded_syllables");
  w.number(std::uint64_t{cost.expanded_syllables});
  w.raw(",");
  w.key("replaced_chars");
  w.number(std::uint64_t{cost.replaced_chars});
  w.raw("}");
}

// "passed", "failed" or {"not_applicable": reason}.
void write_checksum(ReportWriter& w, const ChecksumResult& checksum) {
  const std::string_view status = checksum_status_name(checksum.status);
  if (checksum.status != ChecksumResult::Status::NotApplicable) {
    w.string(status);
    return;
  }
  w.raw("{");
  w.string(status);
  w.raw(":");
  w.string(checksum.reason);
  w.raw("}");
}

void write_evidence(ReportWriter& w, const Evidence& evidence) {
  w.raw("{");
  w.key("rule");
  w.string(evidence.rule);
  w.raw(",");
  w.key("checksum");
  write_checksum(w, evidence.checksum);
  w.raw(",");
  w.key("context_hits");
  w.raw("[");
  for (std::size_t i = 0; i < evidence.context_hits.size(); ++i) {
    const ContextHit& hit = evidence.context_hits[i];
    if (i > 0) w.raw(",");
    w.raw("{");
    w.key("cue");
    w.string(hit.cue);
    w.raw(",");
    w.key("distance");
    w.number(std::uint64_t{hit.distance});
    w.raw(",");
    w.key("weight");
    w.number(hit.weight);
    w.raw("}");
  }
  w.raw("],");
  w.key("normalizations");
  w.raw("[");
  for (std::size_t i = 0; i < evidence.normalizations.size(); ++i) {
    if (i > 0) w.raw(",");
    w.string(evidence.normalizations[i]);
  }
  w.raw("],");
  w.key("cost");
  write_cost(w, evidence.cost);
  w.raw(",");
  w.key("snapped");
  w.boolean(evidence.snapped);
  w.raw("}");
}

void write_finding(ReportWriter& w, const Finding& finding) {
  w.raw("{");
  w.key("entity");
  w.string(entity_name(finding.entity));
  w.raw(",");
  w.key("source");
  write_span(w, finding.source);
  w.raw(",");
  w.key("normalized");
  write_span(w, finding.normalized);
  w.raw(",");
  w.key("certainty");
  w.string(certainty_name(finding.certainty));
  w.raw(",");
  w.key("score");
  w.number(finding.score);
  w.raw(",");
  w.key("evidence");
  write_evidence(w, finding.evidence);
  w.raw("}");
}

void write_rejection(ReportWriter& w, const Rejection& rejection) {
  w.raw("{");
  w.key("entity");
  w.string(entity_name(rejection.entity));
  w.raw(",");
  w.key("source");
  write_span(w, rejection.source);
  w.raw(",");
  w.key("reason");
  w.string(reject_reason_name(rejection.reason));
  w.raw(",");
  w.key("score");
  w.number(rejection.score);
  w.raw("}");
}

// A guess of the output size, so the buffer rarely grows: a finding is
// written in about 600 bytes, a rejection in about 150.
std::size_t expected_size(const Report& report) {
  return 64 + report.normalized_text.size() + report.findings.size() * 640 +
         report.rejections.size() * 160;
}

}  // namespace

Result<std::string, JsonError> to_json(const Report& report) {
  ReportWriter w(expected_size(report));
  w.raw("{");
  w.key("findings");
  w.raw("[");
  for (std::size_t i = 0; i < report.findings.size(); ++i) {
    if (i > 0) w.raw(",");
    write_finding(w, report.findings[i]);
  }
  w.raw("],");
  w.key("rejections");
  w.raw("[");
  for (std::size_t i = 0; i < report.rejections.size(); ++i) {
    if (i > 0) w.raw(",");
    write_rejection(w, report.rejections[i]);
  }
  w.raw("],");
  w.key("normalized_text");
  w.string(report.normalized_text);
  w.raw("}");
  return std::move(w).finish();
}

Result<std::string, JsonError> to_json(const Finding& finding) {
  ReportWriter w(640);
  write_finding(w, finding);
  return std::move(w).finish();
}

Result<std::string, JsonError> to_json(const Evidence& evidence) {
  ReportWriter w(400);
  write_evidence(w, evidence);
  return std::move(w).finish();
}

Result<std::string, JsonError> to_json(const Rejection& rejection) {
  ReportWriter w(160);
  write_rejection(w, rejection);
  return std::move(w).finish();
}

}  // namespace veltrane
