#include "HwTimeConstant.hpp"

#include "QVException.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

using namespace vextro;

namespace {

const std::vector<DeviceFamily_enum> kFamilies = {DEVICE_FAMILY_TARVO, DEVICE_FAMILY_PELLAS,
                                                  DEVICE_FAMILY_ONDRA, DEVICE_FAMILY_SIREL,
                                                  DEVICE_FAMILY_GRENDA};

constexpr uint32_t kCoarse = 0x20000;
constexpr uint32_t kLargestCount = 0x1FFFF;

} // namespace

TEST(HwTimeConstant, FamilyRanges) {
  struct Case {
    DeviceFamily_enum family;
    double min;
    double switchOver;
    double max;
  };
  const std::vector<Case> cases = {
      {DEVICE_FAMILY_TARVO, 7.831859283193598e-07, 0.14227173705132848, 582.8884184714285},
      {DEVICE_FAMILY_PELLAS, 1.025927765751676e-07, 0.018636765555261742, 76.35497411555555},
      {DEVICE_FAMILY_SIREL, 1.025927765751676e-07, 0.018636765555261742, 76.35497411555555},
      {DEVICE_FAMILY_ONDRA, 3.366325481372687e-07, 0.0611518869782026, 250.53975881666668},
      {DEVICE_FAMILY_GRENDA, 3.077783297255028e-08, 0.005591029666578523, 22.90649223466667},
  };
  for (const auto& c : cases) {
    const HwTimeConstant model(c.family);
    EXPECT_DOUBLE_EQ(model.switchOverTimeConstant(), c.switchOver) << c.family;
    EXPECT_DOUBLE_EQ(model.maxTimeConstant(), c.max) << c.family;
    // The range ends are the time constants of the extreme codes, to the bit.
    EXPECT_EQ(model.minTimeConstant(), c.min) << c.family;
    EXPECT_EQ(model.codeToTc(kCoarse | kLargestCount), c.min) << c.family;
    EXPECT_EQ(model.codeToTc(1), c.max) << c.family;
    EXPECT_EQ(model.codeToTc(4096), model.codeToTc(kCoarse | 1)) << c.family;
  }
}

TEST(HwTimeConstant, CodesOfWorkedTimeConstants) {
  struct Case {
    DeviceFamily_enum family;
    double tc;
    uint32_t code;
    double codeTc;
  };
  const std::vector<Case> cases = {
      {DEVICE_FAMILY_PELLAS, 1e-9, 0x3FFFF, 1.025927765751676e-07},
      {DEVICE_FAMILY_PELLAS, 1e4, 1, 76.35497411555555},
      {DEVICE_FAMILY_PELLAS, 1e-3, 0x20013, 0.0009810881867049809},
      {DEVICE_FAMILY_PELLAS, 1.0, 0x4C, 1.0046706769590639},
      // Coarse count 1 stands in for fine 4097, which is farther away here.
      {DEVICE_FAMILY_PELLAS, 0.01, 0x20002, 0.009320639999954788},
      {DEVICE_FAMILY_SIREL, 0.01, 0x20002, 0.009320639999954788},
      {DEVICE_FAMILY_GRENDA, 0.01, 0x8F3, 0.009998458231336233},
      {DEVICE_FAMILY_TARVO, 1e-6, 0x3ACF8, 9.999986413249515e-07},
      {DEVICE_FAMILY_PELLAS, 0.018636765555261742, 4097, 0.018636765555261742},
      // Just above the shortest time constant the shortest code is nearest;
      // stopping the search one count early would give 0x3FFFE.
      {DEVICE_FAMILY_PELLAS, 1.025927765751676e-07 * (1 + 1e-7), 0x3FFFF, 1.025927765751676e-07},
  };
  for (const auto& c : cases) {
    const HwTimeConstant model(c.family);
    const uint32_t code = model.tcToCode(c.tc);
    EXPECT_EQ(code, c.code) << std::hex << "family " << c.family << " tc " << c.tc << " code 0x" << code;
    EXPECT_DOUBLE_EQ(model.codeToTc(code), c.codeTc) << c.family << " " << c.tc;
  }
}

TEST(HwTimeConstant, UnknownFamiliesAreRefused) {
  for (const uint32_t family : {0u, 3u, 32u, 64u}) {
    try {
      HwTimeConstant model(static_cast<DeviceFamily_enum>(family));
      ADD_FAILURE() << "family " << family << " accepted";
    } catch (const QVAPIException& e) {
      EXPECT_STREQ(e.what(), "Unknown device family.") << family;
      EXPECT_EQ(e.getStatusCode(), 0x8000);
    }
  }
}

// Every code of the range that serves a time constant, searched one by one:
// the model must pick one at the smallest distance.
TEST(HwTimeConstant, ChosenCodeIsTheNearestOfItsRange) {
  for (const DeviceFamily_enum family : kFamilies) {
    const HwTimeConstant model(family);
    std::vector<std::pair<double, uint32_t>> fine;
    std::vector<std::pair<double, uint32_t>> coarse = {{model.codeToTc(4097), 4097}};
    for (uint32_t count = 1; count <= kLargestCount; ++count) {
      fine.emplace_back(model.codeToTc(count), count);
      if (count >= 2) {
        coarse.emplace_back(model.codeToTc(kCoarse | count), kCoarse | count);
      }
    }
    // Sorted by time constant, the nearest entry is beside where a would go;
    // sorted codes answer which range a code is of. A scan of every entry per
    // time constant would make the sanitizer builds' unoptimised test code
    // take minutes.
    std::sort(fine.begin(), fine.end());
    std::sort(coarse.begin(), coarse.end());
    const auto codesOf = [](const std::vector<std::pair<double, uint32_t>>& range) {
      std::vector<uint32_t> codes;
      for (const auto& entry : range) {
        codes.push_back(entry.second);
      }
      std::sort(codes.begin(), codes.end());
      return codes;
    };
    const std::vector<uint32_t> fineCodes = codesOf(fine);
    const std::vector<uint32_t> coarseCodes = codesOf(coarse);
    // Log-spaced over the range and a decade beyond each end.
    const double low = std::log(model.minTimeConstant() / 10);
    const double high = std::log(model.maxTimeConstant() * 10);
    constexpr int kSteps = 600;
    for (int i = 0; i <= kSteps; ++i) {
      const double tc = std::exp(low + (high - low) * i / kSteps);
      const double a = std::min(std::max(tc, model.minTimeConstant()), model.maxTimeConstant());
      const bool isFine = a >= model.switchOverTimeConstant();
      const auto& range = isFine ? fine : coarse;
      const auto next = std::lower_bound(range.begin(), range.end(), std::make_pair(a, uint32_t{0}));
      double best = INFINITY;
      if (next != range.end()) {
        best = std::fabs(next->first - a);
      }
      if (next != range.begin()) {
        best = std::min(best, std::fabs(std::prev(next)->first - a));
      }
      const uint32_t code = model.tcToCode(tc);
      const auto& codes = isFine ? fineCodes : coarseCodes;
      const bool inRange = std::binary_search(codes.begin(), codes.end(), code);
      EXPECT_TRUE(inRange) << "family " << family << " tc " << tc << " code " << code;
      EXPECT_EQ(std::fabs(model.codeToTc(code) - a), best) << "family " << family << " tc " << tc;
    }
  }
}
