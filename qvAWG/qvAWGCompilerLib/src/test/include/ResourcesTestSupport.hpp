#pragma once
// Symbol tables set up as a compilation does, and the text of the
// ResourcesException a call raises, for the tests of the symbol table.

#include "Compiler/AWGCompilerConfig.hpp"
#include "Compiler/CompilerExceptions.hpp"
#include "FrontEnd/Resources.hpp"

#include <functional>
#include <memory>
#include <string>

namespace vextro {
namespace testing {

inline std::shared_ptr<Resources> globalScope(DeviceType deviceType = DEVICE_TYPE_TALUMBO) {
  AWGCompilerConfig config;
  config.deviceType = deviceType;
  return std::make_shared<Resources>("global", config);
}

/// The exception's text, or "no error".
inline std::string resourcesError(const std::function<void()>& call) {
  try {
    call();
  } catch (const ResourcesException& e) {
    return e.what();
  }
  return "no error";
}

} // namespace testing
} // namespace vextro
