#pragma once
// The library's exceptions as Python errors: QVAPISampleLoss becomes
// EOFError, every other QVException RuntimeError, each with the message
// alone (no status code, location or report prefix). An exception a signal
// handler raised (KeyboardInterrupt) takes their place: the one a wait's
// signal check left pending, or one raised for a signal not yet handled.

#include "QVException.hpp"

namespace vextro {

void translateQVException(const QVException& e);
void translateSampleLoss(const QVAPISampleLoss& e);

/// Installs both translators for the rest of the process.
void registerExceptionTranslators();

} // namespace vextro
