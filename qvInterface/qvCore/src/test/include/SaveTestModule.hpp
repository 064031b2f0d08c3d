#pragma once
// A module with the common save settings for the save tests: its results
// are a tree the test gives, a read hands over a copy of them from the run
// step (saving on read first), and every run step ends with the save check.
// A late reader collects its read only after the save has ended and the
// module thread has gone on for a whole run step.

#include "CoreModule/CoreBase.hpp"
#include "CoreModule/CoreBaseImpl.hpp"
#include "CoreModule/ModuleSave.hpp"
#include "CoreNode/NodeTreeMerge.hpp"
#include "Save/SaveBackground.hpp"
#include "WaitFor.hpp"

#include <boost/make_shared.hpp>
#include <boost/thread/lock_guard.hpp>
#include <boost/thread/locks.hpp>

#include <atomic>
#include <chrono>
#include <thread>

namespace vextro {
namespace testing {

class SaveTestModuleImpl : public impl::CoreBaseImpl {
public:
  static constexpr char sessionDirectory[] = "session_20261217_180000_00";

  SaveTestModuleImpl(ChildExceptionSlot* slot, uint16_t port, const std::string& baseDirectory, CoreNodeTree results)
      : CoreBaseImpl("saveTestModule", slot, "127.0.0.1", port, 6, baseDirectory, sessionDirectory),
        saving(boost::make_shared<SaveBackground>("SaveBackgroundTest", slot, sessionDirectory), *this, "run"),
        m_results(std::move(results)) {}

  void onStart() override { addChild(saving.saver()); }
  void run() override {
    handleRequests();
    {
      boost::lock_guard<boost::mutex> lock(transferMutex);
      if (transferRequested && !transferDone) {
        saving.saveOnRead(m_results);
        m_handedOver.clear();
        copyNodesInto(m_results, m_handedOver);
        transferDone = true;
        transferCondition.notify_one();
      }
    }
    saving.saveIfRequested(m_results);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ++m_steps;
  }
  void readSpecifics(CoreNodeTree& tree) override {
    {
      boost::unique_lock<boost::mutex> lock(transferMutex);
      transferRequested = true;
      transferDone = false;
      transferCondition.wait(lock, [this] { return transferDone || threadExited; });
      transferRequested = false;
      for (const auto& entry : m_handedOver) {
        tree[entry.first] = entry.second;
      }
      m_handedOver.clear();
    }
    if (lateReader) {
      waitFor([this] { return saving.saver()->queuedCount() == 0; });
      const int idleAt = m_steps;
      waitFor([this, idleAt] { return m_steps >= idleAt + 2; });
    }
  }
  double progress() override { return 0.0; }
  void resetState() override { ++resets; }

  using impl::CoreBaseImpl::parameters;

  impl::CoreBaseImpl::ModuleSave saving;
  std::atomic<int> resets{0};
  std::atomic<bool> lateReader{false};

private:
  std::atomic<int> m_steps{0};
  CoreNodeTree m_results;
  CoreNodeTree m_handedOver;
};

class SaveTestModule : public CoreBase {
public:
  explicit SaveTestModule(const boost::shared_ptr<SaveTestModuleImpl>& module) : CoreBase(module), m_impl(module.get()) {}
  SaveTestModuleImpl& impl() { return *m_impl; }

private:
  SaveTestModuleImpl* m_impl;
};

} // namespace testing
} // namespace vextro
