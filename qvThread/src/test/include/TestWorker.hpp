#pragma once
// A worker for the worker-base tests. What it did is recorded in a Trace
// that the test shares and that outlives the worker; its run steps can be
// held at a gate so that a test acts while a step is in progress.

#include "QVBase.hpp"
#include "QVBaseImpl.hpp"

#include <boost/make_shared.hpp>
#include <boost/thread/thread.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace vextro {
namespace testing {

struct Trace {
  std::atomic<int> starts{0};
  std::atomic<int> stepsEntered{0};
  std::atomic<int> stepsDone{0};
  std::atomic<int> exits{0};
  std::atomic<bool> destroyed{false};
  // Run steps from this number on wait until the gate opens.
  std::atomic<int> gateAtStep{0};
  std::atomic<bool> gateOpen{false};
  // Set before start; called on the worker thread.
  std::function<void(impl::QVBaseImpl&)> startHook;
  std::function<void(impl::QVBaseImpl&, int step)> stepHook;
  std::function<void()> exitHook;

  std::mutex mutex;
  boost::thread::id workerThread;
  boost::thread::id destroyedOn;

  boost::thread::id worker() {
    std::lock_guard<std::mutex> lock(mutex);
    return workerThread;
  }
  boost::thread::id destroyer() {
    std::lock_guard<std::mutex> lock(mutex);
    return destroyedOn;
  }
};

class TestWorkerImpl : public impl::QVBaseImpl {
public:
  TestWorkerImpl(std::string name, ChildExceptionSlot* slot, std::shared_ptr<Trace> trace)
      : QVBaseImpl(std::move(name), slot), m_trace(std::move(trace)) {}
  ~TestWorkerImpl() override {
    {
      std::lock_guard<std::mutex> lock(m_trace->mutex);
      m_trace->destroyedOn = boost::this_thread::get_id();
    }
    m_trace->destroyed = true;
  }
  void onStart() override {
    {
      std::lock_guard<std::mutex> lock(m_trace->mutex);
      m_trace->workerThread = boost::this_thread::get_id();
    }
    ++m_trace->starts;
    if (m_trace->startHook) {
      m_trace->startHook(*this);
    }
  }
  void run() override {
    const int step = ++m_trace->stepsEntered;
    const int gate = m_trace->gateAtStep;
    while (gate != 0 && step >= gate && !m_trace->gateOpen) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (m_trace->stepHook) {
      m_trace->stepHook(*this, step);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ++m_trace->stepsDone;
  }
  void onExit() override {
    ++m_trace->exits;
    if (m_trace->exitHook) {
      m_trace->exitHook();
    }
  }

private:
  std::shared_ptr<Trace> m_trace;
};

class TestWorker : public QVBase {
public:
  using QVBase::QVBase;
  void onStart() override { implementation()->onStart(); }
  void run() override { implementation()->run(); }
};

inline boost::shared_ptr<TestWorker> makeWorker(const std::string& name, ChildExceptionSlot& slot,
                                                const std::shared_ptr<Trace>& trace) {
  return boost::make_shared<TestWorker>(boost::make_shared<TestWorkerImpl>(name, &slot, trace));
}

} // namespace testing
} // namespace vextro
