// The save engine module against the simulator: recordings cut at their
// transitions into numbered stream directories, refused formats and the
// engine going on after failures.

#include "../../HDF5Interface/HDF5NodeBuilders.hpp"
#include "SaveTestSupport.hpp"

#include "ChildExceptionSlot.hpp"
#include "LogCapture.hpp"
#include "CoreModule/SaveEngine/SaveEngine.hpp"
#include "SimulatorProcess.hpp"
#include "WaitFor.hpp"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <algorithm>


namespace vextro {
namespace testing {
namespace {

namespace fs = boost::filesystem;

// Feeds a SaveEngine, connected to a simulator process, with hand-made samples and start and stop
// transitions, then reads back the files it writes. The fixture's record() builds one recording
// and passes it to addData; the files appear later, so the tests poll for structure.xml before
// they count CSV rows. Stream directories are numbered within one engine, which makes the order of
// the record() calls in a test matter.
StreamingTransition transition(tickType tick, bool starts, int32_t format = 1) {
  StreamingTransition result;
  result.devices = {{"dev8", tick}};
  result.startsRecording = starts;
  result.properties.fileFormat = format;
  return result;
}

class SaveEngineTest : public SaveDirTest {
protected:
  void SetUp() override {
    SaveDirTest::SetUp();
    engine = std::make_unique<SaveEngine>(&slot, "127.0.0.1", sim.port(), 6, dir(), "session");
    engine->setPaths({"/dev8/value"});
  }
  /// Ten samples at ticks 100 to 109 recorded from `start` to `stop`.
  void record(tickType start, tickType stop, int32_t format = 1) {
    CoreNodeTree tree{{"/dev8/value", doubleNode(false, {1}, 10)}};
    // A reference into the node's own chunk, so the timestamps set below reach the engine with the
    // tree.
    auto& samples = qvData<CoreDouble>::sameType(tree.begin()->second)->chunks().front()->samples;
    for (size_t i = 0; i < samples.size(); ++i) {
      samples[i].timestamp = 100 + i;
    }
    // The start tick belongs to the recording and the stop tick does not: 102 to 106 keeps the
    // samples at 102, 103, 104 and 105.
    StreamingTransitions_t transitions{transition(start, true, format), transition(stop, false, format)};
    for (auto& t : transitions) {
      t.properties.directory = dir();
    }
    CoreNodeTree recycled;
    engine->addData(tree, transitions, recycled);
  }
  std::string stream(const std::string& file) const { return path("session/" + file); }
  size_t rows(const std::string& file) const {
    const std::string text = readFile(stream(file));
    // The header line is taken off: five line ends mean four rows. Empty text is answered first,
    // as 0 - 1 would wrap round to a huge size_t.
    return text.empty() ? 0 : static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) - 1;
  }

  SimulatorProcess sim;
  ChildExceptionSlot slot;
  // Declared last and so destroyed first, while the simulator and the exception slot it was given
  // still exist.
  std::unique_ptr<SaveEngine> engine;
};

TEST_F(SaveEngineTest, EachRecordingGoesIntoTheNextStreamDirectory) {
  record(102, 106);
  ASSERT_TRUE(waitFor([&] { return fs::exists(stream("stream_000/structure.xml")); }));
  EXPECT_EQ(rows("stream_000/dev8_value_00000.csv"), 4u) << "ticks 102 to 105";
  record(108, 200);
  ASSERT_TRUE(waitFor([&] { return fs::exists(stream("stream_001/structure.xml")); }));
  // The stop at 200 lies past the data, which ends at 109, so ticks 108 and 109 remain.
  EXPECT_EQ(rows("stream_001/dev8_value_00000.csv"), 2u);
  EXPECT_TRUE(waitFor([&] { return engine->getInt("savedbytes") > 0 && engine->getInt("queuedchunks") == 0; }));
  EXPECT_EQ(engine->getInt("fileformat"), 0);
}

TEST_F(SaveEngineTest, ARefusedFormatIsLoggedOnceAndTheEngineGoesOn) {
  LogCapture log(logging::error);
  // Three refused recordings, two of format 3 and one of format 7, come before a good one. The
  // good one still lands in stream_000, so a refused recording uses up no stream number.
  record(102, 106, 3);
  record(102, 106, 3);
  record(102, 106, 7);
  record(102, 106);
  ASSERT_TRUE(waitFor([&] { return fs::exists(stream("stream_000/structure.xml")); }));
  EXPECT_EQ(rows("stream_000/dev8_value_00000.csv"), 4u);
  size_t failures = 0;
  for (const std::string& message : log.messages()) {
    // Counts messages that begin with the engine's prefix; a match further inside the text does
    // not count.
    failures += message.find("SaveEngine: ") == 0 ? 1 : 0;
  }
  EXPECT_GE(failures, 1u);
  EXPECT_TRUE(log.contains("SaveEngine: Exception: SXM files cannot be written while streaming."));
  EXPECT_EQ(failures, 1u) << "failures within 5 s are counted, not logged";
}

} // namespace
} // namespace testing
} // namespace vextro
