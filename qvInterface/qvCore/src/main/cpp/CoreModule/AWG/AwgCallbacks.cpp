/*
 * Callbacks for the compiler and the ELF upload, used to stop the work and to show its progress.
 * An interruption is reported by throwing QVInterruptException, so cancel returns false or does
 * not return at all. Each callback keeps the time of its last call or update, to log long gaps
 * between cancel queries or to limit how often progress is published.
 */
#include "CoreModule/AWG/AwgCallbacks.hpp"

#include "CoreModule/ModuleParam.hpp"
#include "Logger.hpp"
#include "QVException.hpp"

#include <algorithm>

namespace vextro {
namespace impl {

namespace {

constexpr std::chrono::milliseconds awgCancelQueryGap{500};
constexpr std::chrono::nanoseconds awgProgressInterval{101000000};
constexpr double awgProgressCeiling = 0.98;
/// The image transfer is the first fifth of a core's share of the bar.
constexpr double awgTransferShare = 5.0;

/// Logs a long gap since the previous query and starts the next one.
void noteCancelQuery(const char* name, std::chrono::steady_clock::time_point& lastCall) {
  const auto now = std::chrono::steady_clock::now();
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastCall);
  if (elapsed > awgCancelQueryGap) {
    QV_LOG(debug) << name << " was not called for " << elapsed.count() << " ms.";
  }
  lastCall = now;
}

} // namespace

CompilerCancelCallback::CompilerCancelCallback(const std::atomic<bool>& interrupted)
    : m_interrupted(&interrupted), m_lastCall(std::chrono::steady_clock::now()) {}

bool CompilerCancelCallback::cancel() const {
  noteCancelQuery("CompilerCancelCallback", m_lastCall);
  if (*m_interrupted) {
    QV_LOG(status) << "Compiler interrupted";
    QV_THROW(QVInterruptException("Compiler interrupted."));
  }
  return false;
}

ElfUploadCancelCallback::ElfUploadCancelCallback(const std::atomic<bool>& interrupted)
    : m_interrupted(&interrupted), m_lastCall(std::chrono::steady_clock::now()) {}

bool ElfUploadCancelCallback::cancel() const {
  noteCancelQuery("ElfUploadCancelCallback", m_lastCall);
  if (*m_interrupted) {
    QV_THROW(QVInterruptException("File upload interrupted."));
  }
  return false;
}

ElfUploadProgressCallback::ElfUploadProgressCallback(std::shared_ptr<ModuleParamDouble> progressParam,
                                                     uint64_t total, uint64_t done)
    : m_progressParam(std::move(progressParam)), m_lastUpdate(std::chrono::steady_clock::now()),
      m_total(total), m_done(done) {}

void ElfUploadProgressCallback::progress(double fraction) {
  const auto now = std::chrono::steady_clock::now();
  // Updates closer than 101 ms to the last one are dropped, counting from construction, so a short
  // transfer may publish nothing.
  if (now - m_lastUpdate < awgProgressInterval) {
    return;
  }
  // With 1 of 2 cores done and half the image sent, this is (1 + 0.5 / 5) / 2 = 0.55. A total of
  // zero is replaced by 1 to avoid dividing by zero.
  const double value = (double(m_done) + fraction / awgTransferShare) / double(m_total == 0 ? 1 : m_total);
  m_progressParam->set(boundedUploadProgress(value));
  QV_LOG(debug) << "Progress : " << fraction << ", " << fraction / awgTransferShare << ", " << value;
  m_lastUpdate = now;
}

double boundedUploadProgress(double value) {
  // Progress from here stops at 0.98, so the bar does not look finished while a transfer is still
  // reporting.
  return value >= awgProgressCeiling ? awgProgressCeiling : std::max(value, 0.0);
}

} // namespace impl
} // namespace vextro
