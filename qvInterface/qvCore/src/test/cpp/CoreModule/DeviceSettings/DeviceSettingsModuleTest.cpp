// The device settings module through the core server against the
// simulator: a save and a load that restores a changed node, the file name
// that cannot leave its folder, and how the device list is read.

#include "../../CoreServer/SimulatedCoreServer.hpp"

#include "CoreModule/DeviceSettings/DeviceSettingsSaveImpl.hpp"
#include "TempDir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace vextro {
namespace testing {
namespace {

using namespace std::chrono_literals;

struct DeviceSettingsModule : ::testing::Test, SimulatedCoreServer {
  DeviceSettingsModule() { handle = server.deviceSettings(); }

  /// Runs `command` on dev8 with the file `fileName` in the temporary folder.
  void run(const std::string& command, const std::string& fileName = "settings file") {
    server.set(handle, "device", std::string("dev8"));
    server.set(handle, "path", dir.path().string());
    server.set(handle, "filename", fileName);
    server.set(handle, "command", command);
    server.modExecute(handle);
    const auto end = std::chrono::steady_clock::now() + 20s;
    bool done = false;
    while (server.modFinished(handle, done), !done && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(done);
  }
  std::string errorText() {
    std::string text;
    server.modGetString(handle, "errortext", text);
    return text;
  }
  double rate() {
    double value = 0.0;
    server.getDouble("/dev8/demods/1/rate", value);
    return value;
  }

  TempDir dir;
  CoreServer::handle_t handle = 0;
};

TEST_F(DeviceSettingsModule, LoadRestoresWhatSaveWrote) {
  server.setDouble("/dev8/demods/1/rate", 1717);
  run("save");
  EXPECT_EQ(errorText(), "");
  EXPECT_TRUE(boost::filesystem::exists(dir.path() / "settings file.xml"));

  server.setDouble("/dev8/demods/1/rate", 5);
  run("load");
  EXPECT_EQ(errorText(), "");
  EXPECT_EQ(rate(), 1717);
  int64_t finished = 0;
  server.modGetInt(handle, "finished", finished);
  EXPECT_EQ(finished, 1);
}

// The module says finished only once its "finished" parameter reads 1: a
// loaded machine once read 0 there right after the module said finished.
TEST_F(DeviceSettingsModule, TheFinishedParameterIsSetWhenTheModuleSaysFinished) {
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    run(i % 2 == 0 ? "save" : "read");
    int64_t finished = 0;
    server.modGetInt(handle, "finished", finished);
    EXPECT_EQ(finished, 1);
  }
}

TEST_F(DeviceSettingsModule, EncodedParentFolderInTheFileNameIsRemoved) {
  run("save", "&#46;&#46;/x");
  EXPECT_EQ(errorText(), "");
  EXPECT_TRUE(boost::filesystem::exists(dir.path() / "x.xml"));
}

TEST(DeviceSettingsDeviceList, EntriesAreLowerCasedAndTrimmed) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
      {"DEV12 ", {"dev12"}},
      {"dev1, dev2", {"dev1", "dev2"}},
      {"dev1,,dev2", {"dev1", "dev2"}},
      {"dev1,", {"dev1"}},
      {"", {}},
  };
  for (const auto& [list, devices] : cases) {
    EXPECT_EQ(impl::DeviceSettingsSaveImpl::parseDeviceList(list), devices) << list;
  }
}

} // namespace
} // namespace testing
} // namespace vextro
