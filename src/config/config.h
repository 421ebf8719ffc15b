// Config: the settings of normalization and detection.
//
// A plain value, copied into every call.  No range is enforced: negative
// weights, NaN and thresholds above 1 are stored as given and have whatever
// effect the scoring formulas give them.  Every float is 32-bit.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace veltrane {

// The seven scoring weights, in their fixed order.
struct Weights {
  float checksum_passed = 0.6f;
  float checksum_failed = 0.25f;
  float context = 0.5f;
  float absorbed_whitespace = 0.08f;
  float absorbed_separator = 0.01f;
  float expanded_syllable = 0.01f;
  float replaced_char = 0.002f;
};

inline constexpr std::size_t kWeightCount = 7;

// Weight keys in their fixed order; weight_slot(w, i) is the i-th weight.
inline constexpr std::array<std::string_view, kWeightCount> kWeightKeys = {
    "checksum_passed",     "checksum_failed",   "context",      "absorbed_whitespace",
    "absorbed_separator",  "expanded_syllable", "replaced_char"};

float& weight_slot(Weights& weights, std::size_t index);
float weight_slot(const Weights& weights, std::size_t index);

struct Config {
  // Pass switches.
  bool nfc = true;
  bool fold = true;
  bool hangul = true;
  bool lookalike = true;
  bool separator = true;

  // Hangul numeral pass: least digits accepted without / with a context
  // character, and how many whitespace characters may separate the context
  // character from the number.
  std::uint64_t numeral_min_digits_without_context = 6;
  std::uint64_t numeral_min_digits_with_context = 2;
  std::uint64_t numeral_context_gap = 2;

  // Characters searched for cue words on each side of a candidate.
  std::uint32_t context_window = 24;

  float min_score = 0.5f;
  float min_context = 0.3f;
  float min_veto = 0.5f;

  Weights weights;
};

}  // namespace veltrane
