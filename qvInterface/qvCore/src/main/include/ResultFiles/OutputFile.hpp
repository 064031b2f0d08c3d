#pragma once
// Opening and closing the output files of the writers, with failures as
// exceptions instead of streams left failed.

#include <fstream>
#include <string>

namespace vextro {

/// Opens `path` for output with `mode`; failure throws QVAPIException
/// "Failed to open file '<path>': <reason>".
void openOutputFile(std::ofstream& stream, const std::string& path, std::ios_base::openmode mode);

/// Closes `stream` when open; data that could not be written throws
/// QVAPIException "Failed to write file '<path>'.".
void closeOutputFile(std::ofstream& stream, const std::string& path);

} // namespace vextro
