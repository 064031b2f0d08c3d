#pragma once
// The cancel queries and the progress report that the AWG module hands to
// the compiler and to its connection: each cancel query stops the work by
// throwing QVInterruptException once the module's interrupt flag is raised
// (an API set, a stop, the module's destruction), and notes in the debug
// log when it was not asked for more than 500 ms.

#include "VectorTransferCallbacks.hpp"

#include <atomic>
#include <chrono>
#include <memory>

namespace vextro {
namespace impl {

class ModuleParamDouble;

/// The compiler's cancel query: "Compiler interrupted.".
class CompilerCancelCallback : public CancelCallback {
public:
  explicit CompilerCancelCallback(const std::atomic<bool>& interrupted);
  bool cancel() const override;

private:
  const std::atomic<bool>* m_interrupted;
  mutable std::chrono::steady_clock::time_point m_lastCall;
};

/// The image transfer's cancel query: "File upload interrupted.".
class ElfUploadCancelCallback : public CancelCallback {
public:
  explicit ElfUploadCancelCallback(const std::atomic<bool>& interrupted);
  bool cancel() const override;

private:
  const std::atomic<bool>* m_interrupted;
  mutable std::chrono::steady_clock::time_point m_lastCall;
};

/// Moves "progress" through the first fifth of core `done`'s share (one of
/// `total`) as the image is sent, at most every 101 ms, never above 0.98.
class ElfUploadProgressCallback : public ProgressCallback {
public:
  ElfUploadProgressCallback(std::shared_ptr<ModuleParamDouble> progressParam, uint64_t total, uint64_t done);
  void progress(double fraction) override;

private:
  std::shared_ptr<ModuleParamDouble> m_progressParam;
  std::chrono::steady_clock::time_point m_lastUpdate;
  uint64_t m_total;
  uint64_t m_done;
};

/// The value "progress" shows: at most 0.98 until the upload ends, never
/// negative.
double boundedUploadProgress(double value);

} // namespace impl
} // namespace vextro
