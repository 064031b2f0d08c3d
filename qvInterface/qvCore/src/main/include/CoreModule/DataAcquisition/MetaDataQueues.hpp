#pragma once
// The two job queues between the data acquisition module thread and its FFT
// worker. Each mutex is held only to push or pop one job, and never
// together with the other.

#include "CoreModule/DataAcquisition/TriggerMetaData.hpp"

#include <deque>
#include <memory>
#include <mutex>

namespace vextro {

struct MetaDataQueues {
  using Job = std::shared_ptr<TriggerMetaData>;

  std::mutex inputMutex;
  /// Jobs waiting for the worker, oldest first.
  std::deque<Job> input;
  std::mutex outputMutex;
  /// Jobs the worker finished, in input order.
  std::deque<Job> output;

  void pushInput(Job job) {
    std::lock_guard<std::mutex> lock(inputMutex);
    input.push_back(std::move(job));
  }
  /// The oldest waiting job, or null.
  Job popInput() { return popFront(inputMutex, input); }
  void pushOutput(Job job) {
    std::lock_guard<std::mutex> lock(outputMutex);
    output.push_back(std::move(job));
  }
  /// The oldest finished job, or null.
  Job popOutput() { return popFront(outputMutex, output); }

private:
  static Job popFront(std::mutex& mutex, std::deque<Job>& queue) {
    std::lock_guard<std::mutex> lock(mutex);
    if (queue.empty()) {
      return Job();
    }
    Job job = std::move(queue.front());
    queue.pop_front();
    return job;
  }
};

} // namespace vextro
