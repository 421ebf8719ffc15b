// Which vector instructions the byte kernels may use, chosen once per
// process from the CPU's features.
//
// Every kernel that has vector paths also has a scalar one that defines
// its result; the vector paths must return exactly the same.  The
// environment variable VELTRANE_SIMD (scalar, sse2, avx2, avx512) caps the
// level, so that the differential tests can run the whole library on each
// path of one machine; a level the CPU lacks is never used, whatever the
// variable says.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace veltrane::simd {

// Ordered: each level includes the ones below it.  Avx512 means AVX-512 F
// and BW (byte shuffles and masks on 64-byte blocks).
enum class Level : std::uint8_t { Scalar = 0, Sse2 = 1, Avx2 = 2, Avx512 = 3 };

// "scalar", "sse2", "avx2" or "avx512".
std::string_view level_name(Level level);
// The level a name stands for, or nothing for an unknown name.
std::optional<Level> level_from_name(std::string_view name);

// The best level this CPU runs.
Level supported_level();

// The level the kernels use: supported_level(), capped by VELTRANE_SIMD.
// Read once, on first use; constant for the rest of the process.
Level active_level();

}  // namespace veltrane::simd
