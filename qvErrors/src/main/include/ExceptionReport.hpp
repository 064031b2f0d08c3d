#pragma once

#include "QVException.hpp"

#include <string>

namespace vextro {

/// "Exception: <root-cause message>", then "\nSource: <file>(<line>)" when the
/// root cause's location is known (the path cut after its last main/
/// directory), then "\n<stack trace>" when one is attached. Nested
/// exceptions are walked to the innermost one, which alone is reported.
std::string formatExceptionReport(const QVException& e);

} // namespace vextro
