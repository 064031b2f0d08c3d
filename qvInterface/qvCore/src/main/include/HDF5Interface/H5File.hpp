#pragma once
// An open HDF5 file. Objects opened from it are owned by H5Id and must be
// released before the file: close() reports what the library fails to
// write at the end (or an object still open), the destructor releases the
// file silently (after a failure).

#include "HDF5Interface/H5Id.hpp"

#include <string>

namespace vextro {
namespace h5 {

class H5File {
public:
  /// Opens `path` read-write when it exists, else creates it, with the
  /// library's default properties. Failure: HDF5Exception "Unable to create
  /// file <path>: ..." (or "Unable to open file").
  static H5File openOrCreate(const std::string& path);
  /// Opens an existing file read-only. Failure: "Unable to open file <path>: ...".
  static H5File openReadOnly(const std::string& path);

  H5File(H5File&&) = default;
  H5File& operator=(H5File&&) = default;

  hid_t id() const { return m_file.get(); }
  const std::string& path() const { return m_path; }
  /// Writes everything buffered to the file ("Unable to flush file <path>").
  void flush();
  /// Closes the file, throwing when the library cannot finish writing it
  /// ("Unable to close file <path>"). Every object of the file must be
  /// released before.
  void close();

private:
  H5File(H5Id file, std::string path) : m_file(std::move(file)), m_path(std::move(path)) {}

  H5Id m_file;
  std::string m_path;
};

} // namespace h5
} // namespace vextro
