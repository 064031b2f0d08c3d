// The stream kinds a path tells: whole paths only, any letter case.

#include "CoreNode/StreamPathPatterns.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vextro {
namespace testing {
namespace {

// One path checked against one kind; a false row shows what the pattern must refuse.
struct PathCase {
  StreamPath kind;
  std::string path;
  bool matches;
};

// The refused rows are near misses: something after or before a complete path, an empty number
// between two slashes, a missing "streams" part, "values" in place of "value", and a path that
// does not start with a device.
TEST(StreamPathPatterns, WholePathsInAnyCase) {
  const std::vector<PathCase> cases = {
      {StreamPath::demodSamplePattern, "/dev2012/DEMODS/3/SAMPLE", true},
      {StreamPath::demodSamplePattern, "/dev2012/demods/3/sample/x", false},
      {StreamPath::demodSamplePattern, "/x/dev8/demods/3/sample", false},
      {StreamPath::demodSamplePattern, "/dev8/demods//sample", false},
      {StreamPath::auxInSamplePattern, "/dev8/auxins/0/sample", true},
      {StreamPath::impedanceSamplePattern, "/Dev8/Imps/1/Sample", true},
      {StreamPath::counterSamplePattern, "/dev8/cnts/2/sample", true},
      {StreamPath::triggerStreamPattern, "/dev8/triggers/streams/0/sample", true},
      {StreamPath::triggerStreamPattern, "/dev8/triggers/0/sample", false},
      {StreamPath::pidStreamPattern, "/dev8/pids/0/stream/error", true},
      {StreamPath::pidStreamPattern, "/dev8/pids/0/stream/shift", true},
      {StreamPath::pidStreamPattern, "/dev8/pids/0/stream/value", true},
      {StreamPath::pidStreamPattern, "/dev8/pids/0/stream/values", false},
      {StreamPath::boxcarSamplePattern, "/dev8/boxcars/1/sample", true},
      {StreamPath::boxcarSamplePattern, "/qv/boxcars/1/sample", false},
  };
  for (const PathCase& c : cases) {
    EXPECT_EQ(isStreamPath(c.kind, c.path), c.matches) << c.path;
  }
}

// A path below "/qv" has no device part, so it must not be taken for a stream of one of the seven
// kinds listed.
TEST(StreamPathPatterns, ServerPathsMatchNone) {
  for (const StreamPath kind :
       {StreamPath::demodSamplePattern, StreamPath::auxInSamplePattern, StreamPath::impedanceSamplePattern,
        StreamPath::counterSamplePattern, StreamPath::triggerStreamPattern, StreamPath::pidStreamPattern,
        StreamPath::boxcarSamplePattern}) {
    EXPECT_FALSE(isStreamPath(kind, "/qv/devices/connected"));
  }
}

TEST(StreamPathPatterns, DemodulatorCaptureGivesPrefixAndNumber) {
  // Marker texts show that a failed match writes to neither output. Callers may therefore keep
  // earlier values in them.
  std::string prefix = "unchanged";
  std::string index = "unchanged";
  EXPECT_FALSE(matchDemodSamplePath("/dev8/demods/12/sample/x", prefix, index));
  EXPECT_FALSE(matchDemodSamplePath("/dev8/auxins/12/sample", prefix, index));
  EXPECT_EQ(prefix + index, "unchangedunchanged");
  ASSERT_TRUE(matchDemodSamplePath("/dev8/demods/12/sample", prefix, index));
  // The prefix includes the number and the slash behind it, so a sibling's name can be appended
  // directly. The number is returned as text.
  EXPECT_EQ(prefix, "/dev8/demods/12/");
  EXPECT_EQ(index, "12");
}

// Combines two of the patterns above. "input" is refused because the PID pattern accepts just
// error, shift and value, and letter case is again ignored.
TEST(StreamPathPatterns, OnlyPidStreamsAndBoxcarsAreEquisampled) {
  EXPECT_TRUE(isEquisampledStream("/DEV8/PIDS/0/STREAM/VALUE"));
  EXPECT_FALSE(isEquisampledStream("/dev8/pids/0/stream/input"));
  EXPECT_TRUE(isEquisampledStream("/dev8/boxcars/0/sample"));
  EXPECT_FALSE(isEquisampledStream("/dev8/demods/0/sample"));
}

} // namespace
} // namespace testing
} // namespace vextro
