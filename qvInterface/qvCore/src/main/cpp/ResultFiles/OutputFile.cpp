/*
 * Opens and closes output files, turning stream failures into exceptions that name the path.
 */
#include "ResultFiles/OutputFile.hpp"

#include "QVException.hpp"

#include <cerrno>
#include <cstring>

namespace vextro {

void openOutputFile(std::ofstream& stream, const std::string& path, std::ios_base::openmode mode) {
  stream.clear();
  // Keeps an error left by an earlier call out of the message.
  errno = 0;
  stream.open(path, mode | std::ios_base::out);
  if (!stream.is_open()) {
    const std::string reason = errno != 0 ? std::strerror(errno) : "unknown error";
    QV_THROW(QVAPIException("Failed to open file '" + path + "': " + reason));
  }
}

void closeOutputFile(std::ofstream& stream, const std::string& path) {
  if (!stream.is_open()) {
    return;
  }
  stream.close();
  // Closing flushes, so this also catches earlier failed writes.
  if (stream.fail()) {
    stream.clear();
    QV_THROW(QVAPIException("Failed to write file '" + path + "'."));
  }
}

} // namespace vextro
