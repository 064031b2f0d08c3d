// Listing and documenting a module's parameters, on modules named like the
// sweeper and the zoom FFT (module names choose the documentation branch).

#include "SweepLikeModule.hpp"

#include "ChildExceptionSlot.hpp"
#include "LogCapture.hpp"
#include "SimulatorProcess.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vextro {
namespace testing {
namespace {

using Paths = std::vector<std::string>;

// Checks which parameters a module lists for a path expression and what the JSON listing says
// about each of them. The tests build a module under a chosen name, list it, and compare paths,
// parsed JSON and captured log messages. The name matters twice: it is the optional first part of
// a path and the first part of the documentation key, with "common" tried when the module's own
// key has no entry. The log shows which keys were missed and whether a lookup was repeated.
const char invalidPattern[] = "Invalid path expression in listNodes(). Returning empty node list.";

class ModuleListingTest : public ::testing::Test {
protected:
  // The implementation receives a pointer to the fixture's slot, so a module must not outlive the
  // fixture. The tests keep it in a local variable, which is destroyed first.
  std::unique_ptr<SweepLikeModule> makeModule(const std::string& name = "sweep") {
    return std::make_unique<SweepLikeModule>(boost::make_shared<SweepLikeModuleImpl>(&slot, sim.port(), name));
  }

  SimulatorProcess sim;
  ChildExceptionSlot slot;
};

TEST_F(ModuleListingTest, PathsPatternsAndRecursion) {
  auto module = makeModule();
  const Paths save = {"/save/directory", "/save/fileformat", "/save/filename", "/save/save"};
  // The order matters, since the lists are compared as vectors: the expected paths are in
  // alphabetical order.
  const Paths all = {"/mode",          "/remainingtime", "/save/directory", "/save/fileformat", "/save/filename",
                     "/save/save",     "/start",         "/stop",           "/waveform",        "/xmapping"};
  auto prefixed = [](const Paths& paths) {
    Paths result;
    for (const auto& p : paths) {
      result.push_back("sweep" + p);
    }
    return result;
  };
  const struct {
    const char* path;
    uint32_t flags;
    Paths expected;
    bool warns;
  } cases[] = {
      {"sweep/save/directory", 0, {"sweep/save/directory"}, false},
      {"/save/directory", 0, {"/save/directory"}, false},
      {"save/directory", 1, {"save/directory"}, false},
      {"sweep/save/*", 0, prefixed(save), false},
      {"*", 0, {"/mode", "/remainingtime", "/start", "/stop", "/waveform", "/xmapping"}, false},
      {"*", 1, all, false},
      {"sweep", 1, prefixed(all), false},
      {"sweep", 0, {}, false},
      {"/save", 1, save, false},
      {"/save", 0, {}, false},
      {"/SAVE/*", 0, save, false},
      {"sweep/sav*/file*", 0, {"sweep/save/fileformat", "sweep/save/filename"}, false},
      {"/nosuch", 1, {}, false},
      {"/save/*.x", 0, {}, true},
      {"/save/di?", 1, {}, true},
      // A plain path names no parameter without being matched as a pattern.
      {"/save/di?", 0, {}, false},
  };
  for (const auto& c : cases) {
    // A fresh capture for each case keeps a warning from one expression out of the count for the
    // next.
    LogCapture log;
    EXPECT_EQ(module->listNodes(c.path, c.flags), c.expected) << c.path << " " << c.flags;
    EXPECT_EQ(log.count(invalidPattern), c.warns ? 1u : 0u) << c.path << " " << c.flags;
  }
}

TEST_F(ModuleListingTest, AnEnumeratedParameterAsJson) {
  auto module = makeModule();
  // The raw text is searched before parsing, because the parser would turn "\/" back into "/" and
  // hide the escaping.
  const std::string text = module->listNodesJSON("sweep/xmapping", 0);
  // The writer escapes "/" in names and values alike.
  EXPECT_NE(text.find("\"sweep\\/xmapping\": {"), std::string::npos) << text;
  EXPECT_NE(text.find("\"Node\": \"sweep\\/xmapping\""), std::string::npos) << text;
  // The ordered variant keeps the keys in sequence, so the comparison also covers the order in
  // which the fields are written.
  const nlohmann::ordered_json json = nlohmann::ordered_json::parse(text);
  const nlohmann::ordered_json expected = {
      {"sweep/xmapping",
       {{"Node", "sweep/xmapping"},
        {"Description", "Distribution of the sweep points between start and stop."},
        {"Properties", "Read, Write"},
        {"Type", "Integer (enumerated)"},
        {"Unit", "None"},
        {"Options", {{"0", "Linear"}, {"1", "Logarithmic distribution of sweep parameter values"}}}}}};
  EXPECT_EQ(json, expected);
}

TEST_F(ModuleListingTest, NothingListedGivesAnEmptyObject) {
  auto module = makeModule();
  LogCapture log;
  EXPECT_EQ(module->listNodesJSON("/nosuch/*", 0), "{\n}\n");
  // A valid pattern without matches is silent, whereas the malformed one below gives the same
  // empty object plus one warning.
  EXPECT_EQ(log.count(invalidPattern), 0u);
  EXPECT_EQ(module->listNodesJSON("/save/*.x", 0), "{\n}\n");
  EXPECT_EQ(log.count(invalidPattern), 1u);
}

TEST_F(ModuleListingTest, AccessTypeUnitAndTheCommonBranch) {
  auto module = makeModule();
  LogCapture log;
  const nlohmann::json json = nlohmann::json::parse(module->listNodesJSON("sweep", 0));
  ASSERT_EQ(json.size(), 10u);

  const auto& remaining = json.at("sweep/remainingtime");
  EXPECT_EQ(remaining.at("Properties"), "Read");
  EXPECT_EQ(remaining.at("Type"), "Double");
  EXPECT_EQ(remaining.at("Unit"), "Seconds");
  EXPECT_FALSE(remaining.contains("Options"));
  EXPECT_EQ(json.at("sweep/start").at("Unit"), "Hz");
  EXPECT_EQ(json.at("sweep/waveform").at("Type"), "QVVectorData");
  EXPECT_EQ(json.at("sweep/save/directory").at("Type"), "String");

  // Not documented for the sweeper: the common entry answers.
  const auto& fileFormat = json.at("sweep/save/fileformat");
  EXPECT_EQ(fileFormat.at("Description"), "The format of the file for saving data.");
  EXPECT_EQ(fileFormat.at("Type"), "Integer (enumerated)");
  EXPECT_EQ(fileFormat.at("Options"), nlohmann::json({{"0", "Matlab"},
                                                      {"1", "CSV"},
                                                      {"2", "ZView (Impedance data only)"},
                                                      {"3", "SXM (Image format)"},
                                                      {"4", "HDF5"}}));
  // The miss under the module's own name is logged even though the common entry then supplies the
  // texts.
  EXPECT_EQ(log.count("No entry for 'sweep/save/fileformat' in ModuleNodeProps.xml"), 1u);

  // Documented nowhere: the default rule.
  const auto& mode = json.at("sweep/mode");
  EXPECT_EQ(mode.at("Description"), "[empty]");
  EXPECT_EQ(mode.at("Type"), "Integer (64 bit)");
  EXPECT_EQ(mode.at("Unit"), "None");
  // Both lookups fail for this parameter, so there is one warning for the module key and one for
  // the common key.
  EXPECT_EQ(log.count("No entry for 'sweep/mode' in ModuleNodeProps.xml"), 1u);
  EXPECT_EQ(log.count("No entry for 'common/mode' in ModuleNodeProps.xml"), 1u);

  // Later lookups come from the cache.
  log.clear();
  // The result is not needed; the call only has to leave the cleared log empty.
  module->listNodesJSON("sweep", 0);
  EXPECT_TRUE(log.messages().empty());
}

TEST_F(ModuleListingTest, AModuleWithoutABranchReportsEmptyDescriptionsOnce) {
  auto module = makeModule("undocumentedModule");
  LogCapture log;
  const nlohmann::json json = nlohmann::json::parse(module->listNodesJSON("/start", 0));
  EXPECT_EQ(json.at("/start").at("Description"), "[empty]");
  EXPECT_EQ(log.count("No entry for 'undocumentedModule/start' in ModuleNodeProps.xml"), 1u);
  EXPECT_EQ(log.count("No entry for 'common/start' in ModuleNodeProps.xml"), 1u);
  log.clear();
  module->listNodesJSON("/start", 0);
  EXPECT_TRUE(log.messages().empty());
}

TEST_F(ModuleListingTest, NonAsciiTextsPassThroughUnescaped) {
  auto module = makeModule("zoomFFT");
  const std::string text = module->listNodesJSON("zoomFFT/mode", 0);
  EXPECT_NE(text.find("\xCE\xB8"), std::string::npos) << text;
  EXPECT_EQ(text.find("\\u"), std::string::npos) << text;
  const nlohmann::json json = nlohmann::json::parse(text);
  EXPECT_EQ(json.at("zoomFFT/mode").at("Options").size(), 5u);
}

} // namespace
} // namespace testing
} // namespace vextro
