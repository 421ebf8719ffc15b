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

#include "detect/scan_sites.h"
#include "span/span.h"

namespace veltrane::scanner {

// Maximal runs of digits and mask characters ("*", "X", "x") holding at
// least two digits.
std::vector<Span> digit_runs(std::string_view text);

// The runs of digit_runs() one at a time, in order, without a list.
// `sites` were found in `text` and outlive the object.
class DigitRuns {
 public:
  DigitRuns(std::string_view text, const ScanSites& sites)
      : text_(text), sites_(sites), pairs_(sites.digit_pairs, text.size()) {}

  // The next run, or nothing past the last.
  std::optional<Span> next();

 private:
  std::string_view text_;
  const ScanSites& sites_;
  SiteCursor pairs_;
  std::size_t pos_ = 0;  // where the search for the next run starts
};

// E-mail addresses by a structural grammar.  Two matches may overlap.
// emails_at() takes the sites of `text`, found already.
std::vector<Span> emails(std::string_view text);
std::vector<Span> emails_at(std::string_view text, const ScanSites& sites);

// One or two upper-case letters followed by 7 or 8 digits (at most nine
// characters), standing on their own.  passports_at() takes the sites of
// `text`, found already.
std::vector<Span> passports(std::string_view text);
std::vector<Span> passports_at(std::string_view text, const ScanSites& sites);

}  // namespace veltrane::scanner
