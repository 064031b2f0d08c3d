#pragma once
// A core server on a data-server simulator of its own, and the test module
// registered as the module type "testModule" (usage id 11), whose
// implementations the tests can reach.

#include "TestModule.hpp"

#include "CoreServer/CoreServer.hpp"
#include "CoreServer/ModuleTypes.hpp"
#include "MessageCatalogue.hpp"
#include "SimulatorProcess.hpp"

#include <boost/weak_ptr.hpp>

#include <nlohmann/json.hpp>

#include <mutex>
#include <string>
#include <vector>

namespace vextro {
namespace testing {

/// The test module with the constructor every module facade has.
class RegisteredTestModule : public TestModule {
public:
  RegisteredTestModule(ChildExceptionSlot* failures, const std::string& host, uint16_t port, uint32_t apiLevel,
                       const std::string& baseDirectory, const std::string& sessionName)
      : TestModule(boost::make_shared<TestModuleImpl>(failures, port)), arguments{failures, host, port, apiLevel,
                                                                                   baseDirectory, sessionName} {}
  ModuleArguments arguments;
};

/// Registers "testModule" once and keeps track of the modules made by it.
class TestModules {
public:
  static TestModules& instance() {
    static TestModules modules;
    return modules;
  }
  /// The module created n-th (from 0) in this process; null once it is gone.
  boost::shared_ptr<RegisteredTestModule> created(size_t n) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return n < m_created.size() ? m_created[n].lock() : nullptr;
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_created.size();
  }

private:
  TestModules() {
    registerModuleType({"testModule", 11, [this](const ModuleArguments& arguments) {
                          const auto module = createModuleFacade<RegisteredTestModule>(arguments);
                          std::lock_guard<std::mutex> lock(m_mutex);
                          m_created.push_back(boost::dynamic_pointer_cast<RegisteredTestModule>(module));
                          return module;
                        }});
  }
  std::mutex m_mutex;
  std::vector<boost::weak_ptr<RegisteredTestModule>> m_created;
};

struct SimulatedCoreServer {
  explicit SimulatedCoreServer(std::vector<std::string> arguments = {}, uint32_t apiLevel = 6)
      : simulator(std::move(arguments)) {
    TestModules::instance();
    server.createImpl("127.0.0.1", simulator.port(), apiLevel);
    serverSession = simulator.waitSession();
  }

  /// A new test module.
  CoreServer::handle_t createTestModule() {
    QVModuleHandle handle = 0;
    server.moduleCreate(handle, "testModule");
    return handle;
  }
  /// The implementation of the newest test module; valid while it lives.
  TestModuleImpl& newestModule() {
    return TestModules::instance().created(TestModules::instance().count() - 1)->impl();
  }

  /// The texts the server's session wrote to the usage-event node, oldest
  /// first.
  std::vector<std::string> usageEvents() {
    std::vector<std::string> texts;
    const nlohmann::json args = {{"type", MSG_SET_BYTES}, {"session", serverSession}, {"raw", false}};
    for (const auto& set : simulator.call("received", args)) {
      if (set.at("path") == "/QV/RAW/SYSTEM/USAGEEVENT") {
        const auto bytes = SimulatorProcess::fromHex(set.at("fields").at("value").get<std::string>());
        texts.emplace_back(bytes.begin(), bytes.end());
      }
    }
    return texts;
  }

  SimulatorProcess simulator;
  CoreServer server;
  int serverSession = 0;
};

} // namespace testing
} // namespace vextro
