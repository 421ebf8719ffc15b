// Decimal digits of every script (Unicode general category Nd), which the
// fold pass turns into ASCII digits: Arabic-Indic ٣, Devanagari ३,
// mathematical bold 𝟑 and the rest.
//
// Every script's digits are ten consecutive code points from its zero, so
// the table holds the zeros only (ASCII and the full-width digits, folded
// on their own, left out).  It lists the Unicode 14.0.0 digits; the Python
// tests compare it with the unicodedata module.
#pragma once

#include <algorithm>
#include <array>

namespace veltrane::chars {

inline constexpr std::array<char32_t, 64> kDecimalZeros = {
    0x660, 0x6F0, 0x7C0, 0x966, 0x9E6, 0xA66, 0xAE6, 0xB66,
    0xBE6, 0xC66, 0xCE6, 0xD66, 0xDE6, 0xE50, 0xED0, 0xF20,
    0x1040, 0x1090, 0x17E0, 0x1810, 0x1946, 0x19D0, 0x1A80, 0x1A90,
    0x1B50, 0x1BB0, 0x1C40, 0x1C50, 0xA620, 0xA8D0, 0xA900, 0xA9D0,
    0xA9F0, 0xAA50, 0xABF0, 0x104A0, 0x10D30, 0x11066, 0x110F0, 0x11136,
    0x111D0, 0x112F0, 0x11450, 0x114D0, 0x11650, 0x116C0, 0x11730, 0x118E0,
    0x11950, 0x11C50, 0x11D50, 0x11DA0, 0x16A60, 0x16AC0, 0x16B50, 0x1D7CE,
    0x1D7D8, 0x1D7E2, 0x1D7EC, 0x1D7F6, 0x1E140, 0x1E2F0, 0x1E950, 0x1FBF0,
};

// The value 0-9 of a decimal digit from the table, or -1.
inline int decimal_digit_value(char32_t c) {
  // The last zero at or below c.
  const auto above = std::upper_bound(kDecimalZeros.begin(), kDecimalZeros.end(), c);
  if (above == kDecimalZeros.begin()) return -1;
  const char32_t offset = c - *(above - 1);
  return offset < 10 ? static_cast<int>(offset) : -1;
}

}  // namespace veltrane::chars
