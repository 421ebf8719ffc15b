// Scanners: the raw shapes (digit runs, e-mail addresses, passport numbers)
// found in normalized text.
//
// Every scanner reads only ASCII characters; a non-ASCII character belongs
// to none of their classes.  Results are spans over the scanned text, in
// increasing order of start, each on character boundaries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "span/span.h"

namespace veltrane::scanner {

// Maximal runs of digits and mask characters ("*", "X", "x") holding at
// least two digits.
std::vector<Span> digit_runs(std::string_view text);

// The runs of digit_runs() one at a time, in order, without a list.
class DigitRuns {
 public:
  explicit DigitRuns(std::string_view text) : text_(text) {}

  // The next run, or nothing past the last.
  std::optional<Span> next();

 private:
  std::string_view text_;
  std::size_t pos_ = 0;      // where the search for the next run starts
  std::size_t counted_ = 0;  // characters are counted up to here
  std::uint32_t chars_ = 0;  // character index of text_[counted_]
};

// E-mail addresses by a structural grammar.  Two matches may overlap.
std::vector<Span> emails(std::string_view text);

// One or two upper-case letters followed by 7 or 8 digits (at most nine
// characters), standing on their own.
std::vector<Span> passports(std::string_view text);

}  // namespace veltrane::scanner
