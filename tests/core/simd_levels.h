// The SIMD levels a kernel test runs on: every level this CPU has.
#pragma once

#include <vector>

#include "span/simd_level.h"

namespace veltrane::testing {

// The vector levels this CPU runs, narrowest first; with `scalar`, the
// scalar level before them.
inline std::vector<simd::Level> levels_of_this_cpu(bool scalar) {
  std::vector<simd::Level> levels;
  if (scalar) levels.push_back(simd::Level::Scalar);
  for (simd::Level level : {simd::Level::Sse2, simd::Level::Avx2, simd::Level::Avx512}) {
    if (level <= simd::supported_level()) levels.push_back(level);
  }
  return levels;
}

}  // namespace veltrane::testing
