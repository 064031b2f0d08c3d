#pragma once
// Lets a module's stop or parameter set cut short a long transfer of
// calibration data to the device.

#include "VectorTransferCallbacks.hpp"

#include <atomic>

namespace vextro {

class FileDownloadCancelCallback : public CancelCallback {
public:
  /// `interrupt` is the module's interrupt flag; it must outlive the
  /// callback.
  explicit FileDownloadCancelCallback(const std::atomic<bool>* interrupt) : m_interrupt(interrupt) {}

  /// False while the flag is clear; once it is set, throws QVException
  /// "File download interrupted.".
  bool cancel() const override;

private:
  const std::atomic<bool>* m_interrupt;
};

} // namespace vextro
