#pragma once
// The default base directory of the modules: default save directory and home
// of the AWG module's folders.

#include <string>

namespace vextro {

/// home/"Valtor Instruments"/"Corvane"/"WebServer", the home directory from
/// QVFolder (type 0); the "Valtor Instruments" folder is left out when the
/// home directory is exactly "/data" or "/settings". Throws QVFolder's
/// QVException when no home directory can be found.
std::string moduleBaseDirectory();

} // namespace vextro
