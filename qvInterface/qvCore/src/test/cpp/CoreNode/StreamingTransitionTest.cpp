/*
 * Checks how a device name is turned into its transition tick: the list is searched by whole name
 * in any letter case, and a name that is not found gives 0.
 */
#include "CoreNode/StreamingTransition.hpp"

#include "LogCapture.hpp"

#include <gtest/gtest.h>

namespace vextro {
namespace {

using testing::LogCapture;

TEST(StreamingTransitionTest, TickOfNamedDevice) {
  StreamingTransition transition;
  // The second "dev20" entry is there to show that the first match wins: 900, not 1200.
  transition.devices = {{"dev10", 500}, {"dev20", 900}, {"dev20", 1200}};
  struct Case {
    const char* device;
    tickType tick;
  };
  for (const Case& c : {Case{"dev10", 500}, Case{"dev20", 900}, Case{"DEV20", 900}, Case{"Dev10", 500}}) {
    LogCapture cap(logging::trace);
    EXPECT_EQ(transition.getTransitionTick(c.device), c.tick) << c.device;
    EXPECT_TRUE(cap.records().empty()) << c.device;
  }
}

// A device without entry must not be cut at another device's clock.
TEST(StreamingTransitionTest, DeviceWithoutEntryWarnsAndCutsNowhere) {
  StreamingTransition transition;
  transition.devices = {{"dev10", 500}, {"dev20", 900}};
  LogCapture cap(logging::trace);
  EXPECT_EQ(transition.getTransitionTick("dev30"), 0u);
  // A mere prefix of "dev20" must not match it.
  EXPECT_EQ(transition.getTransitionTick("dev2"), 0u);
  ASSERT_EQ(cap.records().size(), 2u);
  EXPECT_EQ(cap.records()[0].severity, logging::warning);
  EXPECT_EQ(cap.count("No transition tick for device 'dev30'."), 1u);
}

// With an empty list there is nothing to miss, so 0 comes back without the warning.
TEST(StreamingTransitionTest, NoEntriesGiveZeroQuietly) {
  LogCapture cap(logging::trace);
  EXPECT_EQ(StreamingTransition().getTransitionTick("dev10"), 0u);
  EXPECT_TRUE(cap.records().empty());
}

} // namespace
} // namespace vextro
