/*
 * Opens, flushes and closes an HDF5 file, keeping its path for error messages. Both ways of
 * opening first turn off the library's error printing, since failures are reported as exceptions.
 * Call close() explicitly to learn of a failed close.
 */
#include "HDF5Interface/H5File.hpp"

#include "HDF5Interface/H5Error.hpp"

#include <boost/filesystem/operations.hpp>

namespace vextro {
namespace h5 {

namespace {

// Closing a file with objects still open fails instead of leaving the file
// open behind the caller's back.
H5Id accessProperties() {
  H5Id properties(check(H5Pcreate(H5P_FILE_ACCESS), "Unable to create property list"));
  checkStatus(H5Pset_fclose_degree(properties.get(), H5F_CLOSE_SEMI), "Unable to create property list");
  return properties;
}

} // namespace

H5File H5File::openOrCreate(const std::string& path) {
  silenceErrorPrinting();
  boost::system::error_code error;
  if (boost::filesystem::exists(path, error)) {
    return H5File(H5Id(check(H5Fopen(path.c_str(), H5F_ACC_RDWR, accessProperties().get()),
                             "Unable to open file " + path)),
                  path);
  }
  // H5F_ACC_EXCL makes creation fail if the file has appeared since the check or the check itself
  // failed, so existing data is not overwritten.
  return H5File(H5Id(check(H5Fcreate(path.c_str(), H5F_ACC_EXCL, H5P_DEFAULT, accessProperties().get()),
                           "Unable to create file " + path)),
                path);
}

H5File H5File::openReadOnly(const std::string& path) {
  silenceErrorPrinting();
  return H5File(H5Id(check(H5Fopen(path.c_str(), H5F_ACC_RDONLY, accessProperties().get()),
                           "Unable to open file " + path)),
                path);
}

void H5File::flush() {
  checkStatus(H5Fflush(m_file.get(), H5F_SCOPE_GLOBAL), "Unable to flush file " + m_path);
}

void H5File::close() {
  if (m_file.valid()) {
    checkStatus(H5Fclose(m_file.get()), "Unable to close file " + m_path);
    // The id is given up only after a successful close, so that it is not released twice.
    m_file.release();
  }
}

} // namespace h5
} // namespace vextro
