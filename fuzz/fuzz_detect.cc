// Detection: every finding and rejection lies on character boundaries of
// the caller's text, findings come in text order, scores stay in [0, 2],
// and the report JSON parses.
#include <cstddef>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "detect/detect.h"
#include "fuzz_input.h"

using namespace veltrane;

namespace {

// Checks that the span is ordered, ends inside `text`, and starts and ends on character starts; an
// end equal to the text size counts as a boundary.
void expect_in_text(std::string_view text, const Span& span, const char* what) {
  fuzz::expect(span.byte_start <= span.byte_end && span.byte_end <= text.size(), what);
  fuzz::expect(fuzz::on_char_boundary(text, span.byte_start) &&
                   fuzz::on_char_boundary(text, span.byte_end),
               what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput input(data, size);
  Config config;
  const std::uint8_t choice = input.byte();
  // An odd byte gives a window of 100000; an even one gives 0 to 39 from its upper seven bits,
  // e.g. 0x0A gives (0x0A >> 1) % 40 = 5.
  config.context_window = (choice & 1) ? 100000 : (choice >> 1) % 40;
  config.hangul = input.flag();
  const std::string text = input.rest();

  auto report = detect(text, config);
  fuzz::expect(report.ok(), "detect failed on a short text");
  // Starting at 0 lets the first finding pass; findings that share a start still count as ordered.
  std::uint32_t previous_start = 0;
  for (const Finding& finding : report.value().findings) {
    expect_in_text(text, finding.source, "finding off a character boundary");
    fuzz::expect(finding.source.byte_start >= previous_start, "findings out of order");
    previous_start = finding.source.byte_start;
    fuzz::expect(finding.score >= 0.0f && finding.score <= 2.0f, "score out of range");
  }
  for (const Rejection& rejection : report.value().rejections) {
    expect_in_text(text, rejection.source, "rejection off a character boundary");
  }
  auto json = to_json(report.value());
  fuzz::expect(json.ok(), "report JSON not written");
  // nlohmann::json::accept only reports whether the text parses, without throwing on bad input.
  fuzz::expect(nlohmann::json::accept(json.value()), "report JSON does not parse");
  return 0;
}
