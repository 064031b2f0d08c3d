// Writes the module-parameter documentation held in the library to stdout,
// byte for byte, for the Python checks of its structure.

#include "CoreModule/ModuleNodeProps.hpp"

#include <iostream>

int main() {
  const std::string& document = vextro::impl::moduleNodePropsDocument();
  std::cout.write(document.data(), static_cast<std::streamsize>(document.size()));
  return std::cout.good() ? 0 : 1;
}
