// Saving from the sweeper through its facade: single nodes handed to the
// module reach its background saver as the sweeper's, in its directory.

#include "../../HDF5Interface/H5pyOracle.hpp"
#include "../../HDF5Interface/HDF5NodeBuilders.hpp"

#include "ChildExceptionSlot.hpp"
#include "CoreModule/Sweeper/SweeperModule.hpp"
#include "SimulatorProcess.hpp"
#include "TempDir.hpp"
#include "WaitFor.hpp"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

namespace vextro {
namespace testing {
namespace {

namespace fs = boost::filesystem;

TEST(SweeperSaveTest, NodesHandedToTheModuleAreSavedAsTheSweepersInItsDirectory) {
  SimulatorProcess sim;
  ChildExceptionSlot slot;
  TempDir dir;
  SweeperModule module(&slot, "127.0.0.1", sim.port(), 6, dir.path().string(), "session");
  FileFormatProperties properties;
  properties.fileFormat = 4;
  properties.saveMode = 3;
  properties.directory = (dir.path() / "elsewhere").string();
  module.saveNodeData(doubleNode(false, {1}), "/dev8/value", properties, "PellasLI");

  // A requested save queues behind the node; once "save/save" is back to 0
  // both are written.
  module.set("save/save", int64_t{1});
  ASSERT_TRUE(waitFor([&] { return module.getInt("save/save") == 0; }));
  const fs::path file = dir.path() / "session/sweep_autosave_000/sweep_autosave_00000.h5";
  ASSERT_TRUE(fs::exists(file)) << file;
  const auto attributes = h5pyDump(file.string())["attrs"];
  EXPECT_EQ(attributes["module"], "sweeper");
  EXPECT_EQ(attributes["devicetype"], "PellasLI");
  EXPECT_FALSE(fs::exists(properties.directory));
}

} // namespace
} // namespace testing
} // namespace vextro
