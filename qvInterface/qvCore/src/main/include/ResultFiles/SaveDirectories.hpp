#pragma once
// The directories saves go to.

#include <string>

namespace vextro {

/// Makes `path` and every missing parent, then checks that some permission
/// triple (owner, group or other) of it is complete (rwx). Failures throw
/// QVException with status 0x8011: "Could not create directory '<path>'.
/// <reason>" or "Could not access directory '<path>'.".
void createDirectories(const std::string& path);

/// The default save directory: home/"Valtor Instruments"/"Corvane"/"WebServer",
/// without "Valtor Instruments" when the home directory is exactly "/data" or
/// "/settings". Throws QVFolder's QVException when no home directory is found.
std::string defaultSaveDirectory();

} // namespace vextro
