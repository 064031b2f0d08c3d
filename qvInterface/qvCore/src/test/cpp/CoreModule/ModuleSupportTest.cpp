// Chunk headers of new result chunks and the copy of string parameters.

#include "CoreModule/ModuleSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace vextro {
namespace testing {
namespace {

// Checks the header given to a new result chunk and the helper that copies a string parameter into
// a plain string. This clock reading uses the header's unit, microseconds since the epoch, so that
// a call can be bracketed by two readings.
uint64_t microsecondsNow() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

TEST(CreateChunkHeader, StampsTheTimesFlagsAndName) {
  const uint64_t before = microsecondsNow();
  const ChunkHeader::Ptr_t header = createChunkHeader(1234, "trigger");
  const uint64_t after = microsecondsNow();
  // The exact time cannot be known, so it only has to lie between the two readings. The chunk's
  // own timestamps come from the argument instead.
  EXPECT_GE(header->systemtime, before);
  EXPECT_LE(header->systemtime, after);
  EXPECT_EQ(header->createdtimestamp, 1234u);
  EXPECT_EQ(header->changedtimestamp, 1234u);
  EXPECT_EQ(header->flags, 0x38u);
  EXPECT_EQ(header->name, "trigger");
  EXPECT_EQ(header->triggernumber, 0u);
  EXPECT_EQ(header->gridrows, 0u);
  EXPECT_EQ(header->nenbw, 0.0);
  // Compares pointers: each call returns a header of its own, so changing one leaves the others
  // alone.
  EXPECT_NE(createChunkHeader(1, ""), header);
}

TEST(UpdateStringFromParam, ReportsEveryChangeIncludingCase) {
  boost::mutex mutex;
  impl::ModuleParamString param(mutex, "trigger/0/triggernode", "/dev8/demods/0/sample",
                                std::make_unique<impl::ModuleValueStrRefVoid>(), {}, 0);
  std::string target = "/dev8/demods/0/sample";
  // Equal text reports no change. The comparison respects case, so "/DEV8" against "/dev8" counts
  // as new and is copied, after which the same call reports no change again.
  EXPECT_FALSE(updateStringFromParam(target, param));
  param.set(std::string("/DEV8/demods/0/sample"));
  EXPECT_TRUE(updateStringFromParam(target, param));
  EXPECT_EQ(target, "/DEV8/demods/0/sample");
  EXPECT_FALSE(updateStringFromParam(target, param));
}

} // namespace
} // namespace testing
} // namespace vextro
