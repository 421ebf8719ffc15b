// Huge-page advice lands on the 2 MiB-aligned inside of the buffer given,
// and nowhere else: the memory around a buffer belongs to other owners.
#include "span/huge_pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace veltrane {
namespace {

#if defined(__linux__) && defined(MADV_HUGEPAGE)

constexpr std::uintptr_t kMiB = std::uintptr_t{1} << 20;

// The address ranges within [begin, end) that the kernel has marked for
// huge pages ("hg" among a mapping's VmFlags in /proc/self/smaps).
std::vector<std::pair<std::uintptr_t, std::uintptr_t>> advised_ranges(std::uintptr_t begin,
                                                                      std::uintptr_t end) {
  std::vector<std::pair<std::uintptr_t, std::uintptr_t>> found;
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  std::uintptr_t start = 0;
  std::uintptr_t stop = 0;
  while (std::getline(smaps, line)) {
    if (line.rfind("VmFlags:", 0) == 0) {
      std::istringstream flags(line.substr(8));
      std::string flag;
      bool huge = false;
      while (flags >> flag) huge = huge || flag == "hg";
      if (huge && start < end && stop > begin) found.emplace_back(start, stop);
      continue;
    }
    const auto dash = line.find('-');
    const auto space = line.find(' ');
    if (dash == std::string::npos || space == std::string::npos || dash > space) continue;
    start = std::stoull(line.substr(0, dash), nullptr, 16);
    stop = std::stoull(line.substr(dash + 1, space - dash - 1), nullptr, 16);
  }
  return found;
}

TEST(HugePages, AdviceCoversTheAlignedInsideOfTheBufferOnly) {
  const std::size_t region_bytes = 16 * kMiB;
  void* region = mmap(nullptr, region_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                      -1, 0);
  ASSERT_NE(region, MAP_FAILED);
  const auto base = reinterpret_cast<std::uintptr_t>(region);
  const std::uintptr_t aligned = (base + 2 * kMiB - 1) & ~(2 * kMiB - 1);
  // A buffer that starts and ends off the 2 MiB grid, with room on both
  // sides inside the region.
  const std::uintptr_t buffer = aligned + kMiB + 5;
  const std::size_t bytes = 7 * kMiB;

  advise_huge_pages(reinterpret_cast<void*>(buffer), kHugePageAdviceBytes - 1);
  EXPECT_TRUE(advised_ranges(base, base + region_bytes).empty()) << "a short buffer is left alone";

  advise_huge_pages(reinterpret_cast<void*>(buffer), bytes);
  const auto advised = advised_ranges(base, base + region_bytes);
  if (advised.empty()) {
    munmap(region, region_bytes);
    GTEST_SKIP() << "the kernel keeps no huge-page advice";
  }
  ASSERT_EQ(advised.size(), 1u);
  EXPECT_EQ(advised[0].first, aligned + 2 * kMiB);
  EXPECT_EQ(advised[0].second, aligned + 8 * kMiB);

  // The buffer works as any other.
  auto* bytes_of = reinterpret_cast<unsigned char*>(buffer);
  for (std::size_t i = 0; i < bytes; i += 4096) bytes_of[i] = static_cast<unsigned char>(i >> 12);
  for (std::size_t i = 0; i < bytes; i += 4096) {
    ASSERT_EQ(bytes_of[i], static_cast<unsigned char>(i >> 12));
  }
  munmap(region, region_bytes);
}

#endif

}  // namespace
}  // namespace veltrane
