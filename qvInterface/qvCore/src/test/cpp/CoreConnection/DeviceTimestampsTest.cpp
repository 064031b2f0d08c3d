// Timestamps of untimed values and the containers that events become.

#include "CoreConnection/DeviceTimestamps.hpp"
#include "CoreConnection/EventNode.hpp"
#include "CoreNode/qvData.hpp"
#include "ThrownMessage.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace vextro {
namespace testing {
namespace {

TEST(DeviceTimestamps, DevicePathsStartAt1AndFollowTheDevice) {
  DeviceTimestamps timestamps;
  // Paths that belong to neither a device nor the server get the constant 1.
  EXPECT_EQ(timestampForPath("/session/x", timestamps), 1u);
  EXPECT_EQ(timestampForPath("/other/x", timestamps), 1u);
  EXPECT_TRUE(timestamps.empty()) << "paths without device add nothing";
  // The first use of a device adds it with timestamp 1; the entry is stored under its lower-case
  // name.
  EXPECT_EQ(timestampForPath("/dev8/demods/0/rate", timestamps), 1u);
  ASSERT_EQ(timestamps.size(), 1u);
  EXPECT_EQ(timestamps[0].first, "dev8");
  // DEV8 finds the entry of dev8, so a timestamp from one node serves the untimed values of the
  // whole device, however the path is written.
  setDeviceTimestamp(5000, "/DEV8/demods/0/sample", timestamps);
  EXPECT_EQ(timestampForPath("/dev8/sigouts/0/on", timestamps), 5000u);
  setDeviceTimestamp(20, "/dev8/demods/0/sample", timestamps);
  EXPECT_EQ(findOrAddDevice("dev8", timestamps), 20u) << "a smaller timestamp is stored as well";
  // A path without a device is ignored here; the count of three at the end would reveal an added
  // entry.
  setDeviceTimestamp(99, "/session/x", timestamps);
  // dev12 is added before dev1, its prefix. Both return 1 even if they were confused, so it is the
  // final size that proves separate entries for dev8, dev12 and dev1.
  EXPECT_EQ(findOrAddDevice("dev12", timestamps), 1u);
  EXPECT_EQ(findOrAddDevice("dev1", timestamps), 1u) << "names are compared whole";
  EXPECT_EQ(timestamps.size(), 3u);
}

TEST(DeviceTimestamps, ServerPathsTakeTheMicrosecondClock) {
  DeviceTimestamps timestamps;
  const uint64_t first = timestampForPath("/qv/anything", timestamps);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const uint64_t second = timestampForPath("/QV/anything", timestamps);
  // At least 5 ms have passed, which is 5000 ticks of a microsecond clock. Server paths keep no
  // entry in the list.
  EXPECT_GE(second, first + 5000);
  EXPECT_TRUE(timestamps.empty());
  // The name must be exactly "qv" in either case and must be followed by a slash.
  EXPECT_FALSE(isServerPath("/qvx/a"));
  EXPECT_FALSE(isServerPath("/qv"));
  EXPECT_TRUE(isServerPath("/Qv/a"));
}

TEST(EventNode, ContainersByValueType) {
  // Value types without a container are refused, whether they are named constants or arbitrary
  // numbers.
  EXPECT_EQ(thrownMessage([] { createEventNode(VT_SWEEPER_WAVE, QV_API_LEVEL6); }), "Unknown event type.");
  EXPECT_EQ(thrownMessage([] { createEventNode(VT_NONE, QV_API_LEVEL6); }), "Unknown event type.");
  EXPECT_EQ(thrownMessage([] { createEventNode(12345, QV_API_LEVEL6); }), "Unknown event type.");
  // The API level selects the container of a timed byte array: std::string at level 5, CoreString
  // at level 6.
  const auto text5 = createEventNode(VT_BYTE_ARRAY_TS, QV_API_LEVEL5);
  EXPECT_NE(std::dynamic_pointer_cast<qvData<std::string>>(text5), nullptr);
  EXPECT_TRUE(text5->timestamped());
  EXPECT_NE(std::dynamic_pointer_cast<qvData<CoreString>>(createEventNode(VT_BYTE_ARRAY_TS, QV_API_LEVEL6)),
            nullptr);
  for (const uint32_t untimed : {1u, 2u, 4u, 7u, 16u}) {
    const auto node = createEventNode(untimed, QV_API_LEVEL6);
    EXPECT_FALSE(node->timestamped()) << untimed;
    // createEventNode gives an empty container; chunks are not part of it yet.
    EXPECT_EQ(node->chunkCount(), 0u);
  }
  EXPECT_TRUE(createEventNode(VT_ASYNC_REPLY, QV_API_LEVEL6)->timestamped());
}

TEST(EventNode, PolledNodesTakeEachLossSwitchFromItsOwnFlag) {
  struct Case {
    uint32_t flags;
    bool fill, detect, throwOnLoss;
  };
  // POLL_ALIGN changes none of the three switches. The last value has its four lowest bits clear
  // and the others set, and shows that unknown flags are ignored.
  const Case cases[] = {
      {POLL_DEFAULT, false, false, false}, {POLL_FILL, true, false, false},
      {POLL_ALIGN, false, false, false},   {POLL_THROW, false, false, true},
      {POLL_DETECT, false, true, false},   {0xfffffff0u, false, false, false},
  };
  for (const Case& c : cases) {
    // The last argument is the number of chunks the node starts with.
    const auto node = createPolledEventNode(VT_DEMOD_SAMPLE, "/dev8/demods/0/sample", QV_API_LEVEL6, 2);
    preparePolledNode(*node, 2.5e-8, c.flags);
    const auto demod = std::dynamic_pointer_cast<qvData<qvDemodSample>>(node);
    ASSERT_NE(demod, nullptr);
    ASSERT_EQ(demod->chunkCount(), 2u);
    EXPECT_DOUBLE_EQ(demod->timeBase(), 2.5e-8);
    // The switches are kept per chunk, so they must reach both chunks and not just the newest.
    for (const auto& chunk : demod->chunks()) {
      EXPECT_EQ(chunk->fill_holes, c.fill) << c.flags;
      EXPECT_EQ(chunk->detect_loss, c.detect) << c.flags;
      EXPECT_EQ(chunk->throw_on_loss, c.throwOnLoss) << c.flags;
    }
  }
  const auto equisampled = [](uint32_t valueType, const std::string& path) {
    return createPolledEventNode(valueType, path, QV_API_LEVEL6, 1)->equisampled();
  };
  // The path is matched without regard to case, and the last part decides: "shift" is equisampled,
  // "other" under the same stream is not.
  EXPECT_TRUE(equisampled(VT_DOUBLE_TS, "/DEV8/PIDS/0/STREAM/SHIFT"));
  EXPECT_FALSE(equisampled(VT_DOUBLE_TS, "/dev8/pids/0/stream/other"));
  EXPECT_FALSE(equisampled(VT_DOUBLE, "/dev8/pids/0/stream/value"));
  EXPECT_EQ(thrownMessage([] { createPolledEventNode(VT_NONE, "/dev8/a", QV_API_LEVEL6, 1); }),
            "Unknown event type.");
}

} // namespace
} // namespace testing
} // namespace vextro
