// Long sample buffers are mappings of their own with huge-page advice that
// go with the buffer; short ones stay on the heap without advice.

#include "HugePageAllocator.hpp"
#include "MappedRegions.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <numeric>
#include <string>

namespace vextro {
namespace testing {
namespace {

constexpr uintptr_t twoMiB = uintptr_t{2} << 20;

// Walks the regions while moving `covered` to the end of each one; a region that begins beyond it
// reveals a gap. This relies on the regions coming in ascending address order. The first may begin
// before `data`.
bool everyRegionAdvised(const void* data, size_t bytes) {
  const auto regions = regionsOverlapping(data, bytes);
  uintptr_t covered = reinterpret_cast<uintptr_t>(data);
  for (const MappedRegion& region : regions) {
    if (!region.hugePageAdvised() || region.begin > covered) {
      return false;
    }
    covered = region.end;
  }
  return !regions.empty() && covered >= reinterpret_cast<uintptr_t>(data) + bytes;
}

bool anyRegionAdvised(const void* data, size_t bytes) {
  for (const MappedRegion& region : regionsOverlapping(data, bytes)) {
    if (region.hugePageAdvised()) {
      return true;
    }
  }
  return false;
}

// Kept at namespace scope because the accounting hook is a plain function pointer and can carry no
// state of its own.
std::ptrdiff_t accountedBytes = 0;
std::ptrdiff_t accountingLimit = 0;

// Throws before adding, so a refused mapping leaves the total unchanged. Negative amounts skip the
// limit check, as they arrive from the noexcept unmapping, where an exception would end the
// program.
void accountWithinLimit(std::ptrdiff_t bytes) {
  if (bytes > 0 && accountedBytes + bytes > accountingLimit) {
    throw std::bad_alloc();
  }
  accountedBytes += bytes;
}

TEST(HugePageAllocator, MappingsAreAccountedAndCanBeRefused) {
  setHugePageAccounting(accountWithinLimit);
  // With a limit of 16 MiB, the column of 2^20 doubles takes 8 MiB; the later request for 2^21
  // doubles needs 16 more, and 24 exceeds the limit.
  accountingLimit = std::ptrdiff_t{16} << 20;
  {
    HugePageVector<double> column(size_t{1} << 20);
    EXPECT_EQ(accountedBytes, std::ptrdiff_t{8} << 20);
    // Short buffers come from the heap, past the accounting.
    HugePageVector<double> little(100);
    EXPECT_EQ(accountedBytes, std::ptrdiff_t{8} << 20);
    EXPECT_THROW(HugePageVector<double>(size_t{2} << 20), std::bad_alloc);
    EXPECT_EQ(accountedBytes, std::ptrdiff_t{8} << 20);
  }
  EXPECT_EQ(accountedBytes, 0);
  // The hook is process-wide, so it is cleared for the tests that follow, but only after the block
  // has freed the column and its negative amount was counted.
  setHugePageAccounting(nullptr);
  HugePageVector<double> unbounded(size_t{4} << 20);
  EXPECT_EQ(accountedBytes, 0);
}

TEST(HugePageAllocator, LongBuffersAreAdvisedMappingsThatGoWithTheBuffer) {
  const struct {
    const char* what;
    size_t bytes;
    bool mapped;
  } cases[] = {
      {"just short", hugePageBytes - 8, false},
      {"at the threshold", hugePageBytes, true},
      {"not whole huge pages", hugePageBytes + (size_t{1} << 20) + 8, true},
      {"long", size_t{64} << 20, true},
  };
  for (const auto& c : cases) {
    // Outlives the buffer on purpose: after the inner block only the address is looked up, never
    // read through.
    const void* data = nullptr;
    {
      HugePageVector<double> buffer(c.bytes / sizeof(double), 1.5);
      data = buffer.data();
      EXPECT_EQ(buffer.back(), 1.5) << c.what;
      if (c.mapped) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % twoMiB, 0u) << c.what;
        EXPECT_TRUE(everyRegionAdvised(data, c.bytes)) << c.what;
      } else {
        EXPECT_FALSE(anyRegionAdvised(data, c.bytes)) << c.what;
      }
    }
    EXPECT_FALSE(anyRegionAdvised(data, c.bytes)) << c.what << ": advice left after the buffer";
  }
}

TEST(HugePageAllocator, GrowingAcrossTheThresholdKeepsTheSamples) {
  // 3 * 4 MiB / 4 bytes gives 3145728 samples, so push_back moves them from heap to mapping and
  // then between mappings.
  const size_t count = 3 * hugePageBytes / sizeof(uint32_t);
  HugePageVector<uint32_t> samples;
  for (uint32_t i = 0; i < count; ++i) {
    samples.push_back(i);
  }
  HugePageVector<uint32_t> expected(count);
  std::iota(expected.begin(), expected.end(), 0u);
  EXPECT_EQ(samples, expected);
  // resize alone keeps the long mapping; shrink_to_fit then requests 40 bytes, which come from the
  // heap.
  samples.resize(10);
  samples.shrink_to_fit();
  EXPECT_EQ(samples, HugePageVector<uint32_t>(expected.begin(), expected.begin() + 10));
  EXPECT_FALSE(anyRegionAdvised(samples.data(), samples.size() * sizeof(uint32_t)));
}

} // namespace
} // namespace testing
} // namespace vextro
