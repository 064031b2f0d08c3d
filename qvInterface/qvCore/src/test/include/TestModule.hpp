#pragma once
// A small module on the module base for the framework's tests: a run step
// that serves the requests and sleeps, a few parameters of every kind, and
// switches that make its hooks block or fail.

#include "CoreModule/CoreBase.hpp"
#include "CoreModule/CoreBaseImpl.hpp"

#include "QVException.hpp"

#include <boost/make_shared.hpp>
#include <boost/thread/exceptions.hpp>
#include <boost/weak_ptr.hpp>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <string>
#include <thread>
#include <utility>

namespace vextro {
namespace testing {

class TestModuleImpl : public impl::CoreBaseImpl {
public:
  TestModuleImpl(ChildExceptionSlot* slot, uint16_t port, const std::string& baseDirectory = "/tmp/testModule")
      : CoreBaseImpl("testModule", slot, "127.0.0.1", port, 6, baseDirectory, "session") {
    impl::ModuleParamLimits<double> rateLimits;
    rateLimits.minimum = 0.1;
    rateLimits.maximum = 200.0;
    addDoubleParam(rate, "rate", 10.0, &TestModuleImpl::onChange, rateLimits);
    impl::ModuleParamLimits<int64_t> formatLimits;
    formatLimits.minimum = 0;
    formatLimits.maximum = 4;
    addDoubleParamNoCallback(offset, "offset", 0.0);
    addIntParamNoCallback(fileFormat, "save/fileformat", 0, formatLimits);
    bindStringParam(fileName, "save/filename", fileNameMember, &TestModuleImpl::onFileName);
    bindUInt64Param(historyLengthParam, "historylength", historyLength, &TestModuleImpl::onChange);
    addIntParamNoCallback(readOnly, "status", 3, {}, impl::ModuleParamBase::flagReadOnly);
    addVectorParam(vector, "waveform", {1.0, 2.0}, &TestModuleImpl::onChange);
    bytes = std::make_shared<impl::ModuleParamVector<uint8_t>>(parameterMutex(), "bytes", std::vector<uint8_t>{},
                                                               std::make_unique<impl::ModuleValueVectorRefVoid<uint8_t>>(),
                                                               impl::ModuleParamBase::Callback_t(), 0);
    registerParam(bytes);
  }

  void onStart() override {}
  void run() override {
    handleRequests();
    ++steps;
    while (blockStep) {
      held = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    held = false;
    if (failStep || (failWhileMeasuring && !finished())) {
      QV_THROW(QVAPIException(stepFailure));
    }
    if (storeStepFailure) {
      std::exception_ptr failure;
      try {
        QV_THROW(QVAPIException(stepFailure));
      } catch (const QVAPIException&) {
        failure = std::current_exception();
      }
      storeFailure(std::move(failure));
      storeStepFailure = false;
    }
    std::this_thread::sleep_for(stepDuration.load());
  }
  double progress() override { return 0.25; }
  void readSpecifics(CoreNodeTree&) override {
    if (duringRead) {
      duringRead();
    }
  }
  void resetState() override {
    ++resets;
    if (interruptReset) {
      // Outside the standard family: leaves the serving and ends the thread.
      throw boost::thread_interrupted();
    }
    if (failReset) {
      QV_THROW(QVAPIException("reset failed"));
    }
  }
  void onFinish() override { ++finishes; }

  void onChange() {
    ++changes;
    if (duringChange) {
      duringChange();
    }
  }
  void onFileName() {
    fileNames.push_back(fileNameMember);
    if (fileNameMember == "bad") {
      QV_THROW(QVAPIException("Illegal file name bad."));
    }
  }

  using impl::CoreBaseImpl::connection;
  using impl::CoreBaseImpl::historyLength;
  using impl::CoreBaseImpl::interruptFlag;
  using impl::CoreBaseImpl::interrupted;
  using impl::CoreBaseImpl::parameterMutex;
  using impl::CoreBaseImpl::parameters;
  using impl::CoreBaseImpl::resultTransfer;
  using impl::CoreBaseImpl::storeFailure;

  std::shared_ptr<impl::ModuleParamDouble> rate;
  std::shared_ptr<impl::ModuleParamDouble> offset;
  std::shared_ptr<impl::ModuleParamInt> fileFormat;
  std::shared_ptr<impl::ModuleParamString> fileName;
  std::shared_ptr<impl::ModuleParamInt> historyLengthParam;
  std::shared_ptr<impl::ModuleParamInt> readOnly;
  std::shared_ptr<impl::ModuleParamVector<double>> vector;
  std::shared_ptr<impl::ModuleParamVector<uint8_t>> bytes;
  std::string fileNameMember = "stream";
  // Written by the module thread, read by the test after a request returned.
  std::vector<std::string> fileNames;
  std::atomic<int> changes{0};
  std::atomic<int> resets{0};
  std::atomic<int> finishes{0};
  std::atomic<int> steps{0};
  std::atomic<bool> failReset{false};
  std::atomic<bool> interruptReset{false};
  // The text of the step's failures; written before a switch below is set.
  std::string stepFailure = "run step failed";
  /// The step throws, ending the thread: at once, or once an execute has
  /// started a measurement.
  std::atomic<bool> failStep{false};
  std::atomic<bool> failWhileMeasuring{false};
  /// The step stores a failure for the next API call and clears the switch.
  std::atomic<bool> storeStepFailure{false};
  std::atomic<bool> blockStep{false};
  /// True while the step waits for blockStep to clear.
  std::atomic<bool> held{false};
  std::atomic<std::chrono::milliseconds> stepDuration{std::chrono::milliseconds(1)};
  /// Runs in a read while it gathers the module's results (caller thread).
  std::function<void()> duringRead;
  /// Runs in the change callback of "rate", "historylength" and "waveform"
  /// (module thread); given before the set that calls it.
  std::function<void()> duringChange;
};

class TestModule : public CoreBase {
public:
  explicit TestModule(const boost::shared_ptr<TestModuleImpl>& module)
      : CoreBase(module), m_impl(module.get()), m_lifetime(module) {}
  /// The implementation; valid while this facade lives.
  TestModuleImpl& impl() { return *m_impl; }
  /// Expires once the implementation is gone: after the facade, when the
  /// module thread has ended.
  boost::weak_ptr<TestModuleImpl> lifetime() const { return m_lifetime; }

private:
  TestModuleImpl* m_impl;
  boost::weak_ptr<TestModuleImpl> m_lifetime;
};

} // namespace testing
} // namespace vextro
