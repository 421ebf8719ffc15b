#include "span/simd_level.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace veltrane::simd {
namespace {

constexpr std::array<std::string_view, 4> kNames = {"scalar", "sse2", "avx2", "avx512"};

Level detect_supported() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")) {
    return Level::Avx512;
  }
  if (__builtin_cpu_supports("avx2")) return Level::Avx2;
  return Level::Sse2;  // part of every x86-64 processor
#else
  return Level::Scalar;
#endif
}

}  // namespace

std::string_view level_name(Level level) { return kNames[static_cast<std::size_t>(level)]; }

std::optional<Level> level_from_name(std::string_view name) {
  for (std::size_t k = 0; k < kNames.size(); ++k) {
    if (kNames[k] == name) return static_cast<Level>(k);
  }
  return std::nullopt;
}

Level supported_level() {
  static const Level supported = detect_supported();
  return supported;
}

Level active_level() {
  static const Level active = [] {
    Level level = supported_level();
    if (const char* cap = std::getenv("VELTRANE_SIMD")) {
      // An unknown name leaves the level alone: the variable is a testing
      // switch, and a typo must not make a production process slower.
      if (const auto named = level_from_name(cap)) level = std::min(level, *named);
    }
    return level;
  }();
  return active;
}

}  // namespace veltrane::simd
