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
#include <span>
#include <string_view>
#include <vector>

#include "detect/scan_sites.h"
#include "span/span.h"

namespace veltrane::scanner {

// Maximal runs of digits and mask characters ("*", "X", "x") holding at
// least two digits.
std::vector<Span> digit_runs(std::string_view text);

// The runs of digit_runs() one at a time, in order, without a list.
// `digit_pairs` is ScanSites::digit_pairs of `text`, and outlives the
// object.
class DigitRuns {
 public:
  DigitRuns(std::string_view text, std::span<const std::uint32_t> digit_pairs)
      : text_(text), pairs_(digit_pairs, text.size()) {}

  // The next run, or nothing past the last.
  std::optional<Span> next();

 private:
  std::string_view text_;
  SiteCursor pairs_;
  std::size_t pos_ = 0;      // where the search for the next run starts
  std::size_t counted_ = 0;  // characters are counted up to here
  std::uint32_t chars_ = 0;  // character index of text_[counted_]
};

// E-mail addresses by a structural grammar.  Two matches may overlap.
// emails_at() takes ScanSites::at_signs of `text`, found already.
std::vector<Span> emails(std::string_view text);
std::vector<Span> emails_at(std::string_view text, std::span<const std::uint32_t> at_signs);

// One or two upper-case letters followed by 7 or 8 digits (at most nine
// characters), standing on their own.  passports_at() takes
// ScanSites::capital_digits of `text`, found already.
std::vector<Span> passports(std::string_view text);
std::vector<Span> passports_at(std::string_view text,
                                std::span<const std::uint32_t> capital_digits);

}  // namespace veltrane::scanner
