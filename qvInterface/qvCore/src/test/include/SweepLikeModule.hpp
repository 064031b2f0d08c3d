#pragma once
// A test module named like the sweeper, with a few of its documented
// parameters ("mode" is the zoom FFT's, not the sweeper's), whose
// subscription hooks are recorded and can refuse nodes. Work for the module
// thread (internal subscriptions) goes through runOnModuleThread.

#include "CoreModule/CoreBase.hpp"
#include "CoreModule/CoreBaseImpl.hpp"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <thread>

namespace vextro {
namespace testing {

/// Contributes its items to a node's summary.
class ItemsInfo : public impl::ModuleSigInfo {
public:
  explicit ItemsInfo(std::vector<uint64_t> items) : m_items(std::move(items)) {}
  void addSignalIndices(std::vector<uint64_t>& items) const override {
    for (const uint64_t item : m_items) {
      if (std::find(items.begin(), items.end(), item) == items.end()) {
        items.push_back(item);
      }
    }
  }

private:
  std::vector<uint64_t> m_items;
};

/// One call of onSubscribe or onUnsubscribe, as seen by the module.
struct HookCall {
  std::string node;
  bool internal;
  bool withInfo;
  bool operator==(const HookCall& other) const {
    return node == other.node && internal == other.internal && withInfo == other.withInfo;
  }
};

class SweepLikeModuleImpl : public impl::CoreBaseImpl {
public:
  SweepLikeModuleImpl(ChildExceptionSlot* slot, uint16_t port, const std::string& name = "sweep")
      : CoreBaseImpl(name, slot, "127.0.0.1", port, 6, "/tmp/sweepLikeModule", "session") {
    addStringParamNoCallback(directory, "save/directory", "/tmp");
    addStringParamNoCallback(fileName, "save/filename", "sweep");
    addIntParamNoCallback(fileFormat, "save/fileformat", 0);
    addIntParamNoCallback(saveNow, "save/save", 0);
    addIntParamNoCallback(xmapping, "xmapping", 0);
    addDoubleParamNoCallback(start, "start", 1000.0);
    addDoubleParamNoCallback(stop, "stop", 1e6);
    addVectorParam(waveform, "waveform", {}, &SweepLikeModuleImpl::onChange);
    addDoubleParamNoCallback(remaining, "remainingtime", 0.0, {}, impl::ModuleParamBase::flagReadOnly);
    addIntParamNoCallback(mode, "mode", 0);
  }

  void onStart() override {}
  void run() override {
    handleRequests();
    m_jobs.serve([](const std::function<void()>& job) { job(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  double progress() override { return 0.0; }
  void resetState() override { ++resets; }
  void onChange() {}

  void prepareSubscribe() override { ++prepared; }
  bool onSubscribe(const PathSignalPair& node, bool internal, std::shared_ptr<impl::ModuleSigInfo>& info) override {
    subscribed.push_back({node.toString(), internal, false});
    if (refused.count(node.path)) {
      return false;
    }
    info = std::make_shared<ItemsInfo>(std::vector<uint64_t>{nextItem++});
    subscribed.back().withInfo = true;
    return true;
  }
  void onUnsubscribe(const PathSignalPair& node, const std::shared_ptr<impl::ModuleSigInfo>& info,
                     bool internal) override {
    unsubscribed.push_back({node.toString(), internal, info != nullptr});
  }

  /// Runs `job` on the module thread between two run steps and waits for it;
  /// its failure is raised here.
  void runOnModuleThread(const std::function<void()>& job) {
    if (m_jobs.post(job)) {
      throw std::runtime_error("module thread did not take the job");
    }
  }
  void subscribeInternally(const std::string& path) {
    runOnModuleThread([&] { handleSubscribe(path, true); });
  }
  void unsubscribeInternally(const std::string& path) {
    runOnModuleThread([&] { handleUnsubscribe(path, true); });
  }

  using impl::CoreBaseImpl::subscriptions;

  std::shared_ptr<impl::ModuleParamString> directory;
  std::shared_ptr<impl::ModuleParamString> fileName;
  std::shared_ptr<impl::ModuleParamInt> fileFormat;
  std::shared_ptr<impl::ModuleParamInt> saveNow;
  std::shared_ptr<impl::ModuleParamInt> xmapping;
  std::shared_ptr<impl::ModuleParamDouble> start;
  std::shared_ptr<impl::ModuleParamDouble> stop;
  std::shared_ptr<impl::ModuleParamVector<double>> waveform;
  std::shared_ptr<impl::ModuleParamDouble> remaining;
  std::shared_ptr<impl::ModuleParamInt> mode;

  // Written by the module thread; read by the test after a request returned.
  std::set<std::string> refused;
  std::vector<HookCall> subscribed;
  std::vector<HookCall> unsubscribed;
  uint64_t nextItem = 1;
  std::atomic<int> resets{0};
  std::atomic<int> prepared{0};

private:
  impl::AsymmetricLock<std::function<void()>> m_jobs{"job", std::chrono::seconds(5)};
};

class SweepLikeModule : public CoreBase {
public:
  explicit SweepLikeModule(const boost::shared_ptr<SweepLikeModuleImpl>& module)
      : CoreBase(module), m_impl(module.get()) {}
  SweepLikeModuleImpl& impl() { return *m_impl; }

private:
  SweepLikeModuleImpl* m_impl;
};

} // namespace testing
} // namespace vextro
