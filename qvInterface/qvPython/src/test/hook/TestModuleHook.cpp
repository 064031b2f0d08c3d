#include <boost/python.hpp>

#include "TestModuleHook.hpp"

#include "CoreServer/ModuleTypes.hpp"
#include "TestModule.hpp"

#include <boost/weak_ptr.hpp>

#include <mutex>

namespace bp = boost::python;

namespace vextro {

namespace {

using testing::TestModule;
using testing::TestModuleImpl;

class HookedTestModule : public TestModule {
public:
  explicit HookedTestModule(const ModuleArguments& arguments)
      : TestModule(boost::make_shared<TestModuleImpl>(arguments.failures, arguments.port)) {}
};

std::mutex createdMutex;
boost::weak_ptr<HookedTestModule> newest;

void useTestModule(const std::string& typeName) {
  registerModuleType({typeName, 11, [](const ModuleArguments& arguments) {
                        const auto module = boost::make_shared<HookedTestModule>(arguments);
                        const std::lock_guard<std::mutex> lock(createdMutex);
                        newest = module;
                        return boost::shared_ptr<CoreBase>(module);
                      }});
}

/// The switches of one test module; nothing once the module is gone.
class TestModuleSwitches {
public:
  TestModuleSwitches() {
    const std::lock_guard<std::mutex> lock(createdMutex);
    m_module = newest;
  }
  void setFailStep(bool fail) {
    if (const auto module = m_module.lock()) {
      module->impl().failStep = fail;
    }
  }
  /// The run step waits while set, so that requests to the thread wait too.
  void setBlockStep(bool block) {
    if (const auto module = m_module.lock()) {
      module->impl().blockStep = block;
    }
  }
  /// True while the run step waits for the switch above to clear.
  bool stepHeld() const {
    const auto module = m_module.lock();
    return module && module->impl().held;
  }
  /// True once the module thread has ended.
  bool threadEnded() const {
    const auto module = m_module.lock();
    return !module || module->impl().isFinished();
  }
  bool alive() const { return !m_module.expired(); }

private:
  boost::weak_ptr<HookedTestModule> m_module;
};

} // namespace

void registerTestModuleHook() {
  bp::def("_useTestModule", &useTestModule, (bp::arg("type_name")));
  bp::class_<TestModuleSwitches>("_TestModuleSwitches", bp::no_init)
      .def("fail_step", &TestModuleSwitches::setFailStep)
      .def("block_step", &TestModuleSwitches::setBlockStep)
      .def("step_held", &TestModuleSwitches::stepHeld)
      .def("thread_ended", &TestModuleSwitches::threadEnded)
      .def("alive", &TestModuleSwitches::alive);
  bp::def(
      "_newestTestModule", +[]() { return TestModuleSwitches(); });
}

} // namespace vextro
