// Scanners: the raw shapes (digit runs, e-mail addresses, passport numbers)
// found in normalized text.
//
// Every scanner reads only ASCII characters; a non-ASCII character belongs
// to none of their classes.  Results are spans over the scanned text, in
// increasing order of start, each on character boundaries.
#pragma once

#include <string_view>
#include <vector>

#include "span/span.h"

namespace veltrane::scanner {

// Maximal runs of digits and mask characters ("*", "X", "x") holding at
// least two digits.
std::vector<Span> digit_runs(std::string_view text);

// E-mail addresses by a structural grammar.  Two matches may overlap.
std::vector<Span> emails(std::string_view text);

// One or two upper-case letters followed by 7 or 8 digits (at most nine
// characters), standing on their own.
std::vector<Span> passports(std::string_view text);

}  // namespace veltrane::scanner
