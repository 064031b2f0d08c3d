/*
 * Stops a download by throwing once the interrupt flag is set; it never returns true.
 */
#include "CoreModule/Impedance/FileDownloadCancelCallback.hpp"

#include "QVException.hpp"

namespace vextro {

bool FileDownloadCancelCallback::cancel() const {
  if (m_interrupt->load(std::memory_order_relaxed)) {
    QV_THROW(QVException("File download interrupted."));
  }
  return false;
}

} // namespace vextro
