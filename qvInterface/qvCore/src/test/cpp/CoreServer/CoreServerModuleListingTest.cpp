// Module listings, help and subscriptions reached by module handle.

#include "SimulatedCoreServer.hpp"

#include "ThrownMessage.hpp"

#include <gtest/gtest.h>

namespace vextro {
namespace testing {
namespace {

// Reaches one test module by its handle to list its nodes, read its help, and subscribe and
// unsubscribe a path, then repeats the five calls with a handle that was not issued. The listings
// must give exact paths, while JSON and help are searched for the type of one node.
TEST(CoreServerModuleListing, ListingsHelpAndSubscriptionsReachTheModule) {
  SimulatedCoreServer s;
  const CoreServer::handle_t handle = s.createTestModule();
  // Nodes below /save are missing from this list although the next call finds two of them, so "*"
  // with flags 0 stays on the top level.
  const std::vector<std::string> top = {"/bytes", "/historylength", "/offset", "/rate", "/status", "/waveform"};
  EXPECT_EQ(s.server.modListNodes(handle, "*", 0), top);
  EXPECT_EQ(s.server.modListNodes(handle, "/save", 1),
            (std::vector<std::string>{"/save/fileformat", "/save/filename"}));
  EXPECT_NE(s.server.modListNodesJSON(handle, "rate", 0).find("\"Type\": \"Double\""), std::string::npos);
  std::string text;
  s.server.modHelp(handle, "rate", text);
  EXPECT_NE(text.find("Double"), std::string::npos) << text;
  s.server.modSubscribe(handle, "offset");
  s.server.modUnsubscribe(handle, "offset");
  // The same arguments worked above with the real handle, so the handle alone causes the error.
  // Each call has to report it with the same text.
  for (const auto& call : std::vector<std::function<void()>>{
           [&] { s.server.modListNodes(handle + 1000, "*", 0); },
           [&] { s.server.modListNodesJSON(handle + 1000, "*", 0); },
           [&] { s.server.modHelp(handle + 1000, "*", text); },
           [&] { s.server.modSubscribe(handle + 1000, "offset"); },
           [&] { s.server.modUnsubscribe(handle + 1000, "offset"); },
       }) {
    EXPECT_EQ(thrownMessage(call), "Illegal handle.");
  }
}

} // namespace
} // namespace testing
} // namespace vextro
