// Helpers for the normalization tests: a compact text form of segments, so
// that tables can state the expected map, and a check that a map fits the
// two texts it claims to connect.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "normalize/pass.h"
#include "span/span.h"
#include "span/span_map.h"
#include "span/utf8.h"

namespace veltrane::testing {

// "replace 0-2 -> 0-1 nfc.hangul_jamo r2": kind, source and output
// character ranges, rules, then the non-zero cost fields (w = absorbed
// whitespace, s = absorbed separators, e = expanded syllables, r = replaced
// characters).
inline std::string describe(const Segment& segment) {
  std::string out(segment_kind_name(segment.kind));
  out += ' ' + std::to_string(segment.src.char_start) + '-' + std::to_string(segment.src.char_end);
  out += " -> " + std::to_string(segment.dst.char_start) + '-' +
         std::to_string(segment.dst.char_end);
  for (std::size_t i = 0; i < segment.rules.size(); ++i) {
    out += i == 0 ? ' ' : ',';
    out += segment.rules[i];
  }
  const NormalizationCost& cost = segment.cost;
  if (cost.absorbed_whitespace) out += " w" + std::to_string(cost.absorbed_whitespace);
  if (cost.absorbed_separators) out += " s" + std::to_string(cost.absorbed_separators);
  if (cost.expanded_syllables) out += " e" + std::to_string(cost.expanded_syllables);
  if (cost.replaced_chars) out += " r" + std::to_string(cost.replaced_chars);
  return out;
}

inline std::vector<std::string> describe(const SpanMap& map) {
  std::vector<std::string> out;
  for (const Segment& segment : map.segments()) out.push_back(describe(segment));
  return out;
}

inline TextPoint end_of(std::string_view text) {
  return TextPoint{static_cast<std::uint32_t>(text.size()), count_chars(text)};
}

inline bool on_boundary(std::string_view text, std::uint32_t byte) {
  return byte == text.size() ||
         (byte < text.size() && utf8::is_lead_byte(static_cast<unsigned char>(text[byte])));
}

// Checks that `map` is well formed, spans exactly `source` and `output`, and
// that every segment's byte and character offsets agree on both texts.
inline void ExpectMapFits(std::string_view source, std::string_view output, const SpanMap& map) {
  const Status status = map.validate();
  ASSERT_TRUE(status.ok()) << status.error().display();
  EXPECT_EQ(map.src_end(), end_of(source));
  EXPECT_EQ(map.dst_end(), end_of(output));
  for (const Segment& segment : map.segments()) {
    ASSERT_TRUE(on_boundary(source, segment.src.byte_start) &&
                on_boundary(source, segment.src.byte_end))
        << describe(segment);
    ASSERT_TRUE(on_boundary(output, segment.dst.byte_start) &&
                on_boundary(output, segment.dst.byte_end))
        << describe(segment);
    EXPECT_EQ(count_chars(segment.src.slice(source)), segment.src.char_len()) << describe(segment);
    EXPECT_EQ(count_chars(segment.dst.slice(output)), segment.dst.char_len()) << describe(segment);
  }
}

// One row of a pass table.  An empty `segments` list means "nothing was
// rewritten": the output must equal the input and the map must be the
// identity map of the input.
struct PassCase {
  std::string_view input;
  std::string_view output;
  std::vector<std::string> segments;
};

template <class Pass>
void ExpectPassCases(const std::vector<PassCase>& cases, Pass pass) {
  for (const PassCase& c : cases) {
    SCOPED_TRACE(std::string("input: ") + std::string(c.input));
    const PassOutput result = pass(c.input);
    EXPECT_EQ(result.text, c.output);
    if (c.segments.empty()) {
      EXPECT_EQ(c.output, c.input) << "table row without segments must be unchanged";
      EXPECT_EQ(result.map, SpanMap::identity(c.input));
    } else {
      EXPECT_EQ(describe(result.map), c.segments);
    }
    ExpectMapFits(c.input, result.text, result.map);
  }
}

}  // namespace veltrane::testing
