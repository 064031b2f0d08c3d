#pragma once
// Errors of the HDF5 library, raised as the library's own exception family.
// The library's error stack is never printed; its innermost entry becomes
// the end of the exception's message instead.

#include "QVException.hpp"

#include <hdf5.h>

#include <string>

namespace vextro {

/// A failed HDF5 operation: "<what>: <the library's description>".
class HDF5Exception : public QVException {
public:
  explicit HDF5Exception(std::string message);
};

namespace h5 {

/// Switches the library's automatic error printing off for the calling
/// thread (the stacks of a thread-safe build are per thread). Cheap to
/// repeat; every entry point of this layer calls it.
void silenceErrorPrinting();

/// The library's description of the calling thread's last failure, or
/// "unknown HDF5 error"; the error stack is cleared.
std::string lastErrorText();

/// Throws HDF5Exception "<what>: <lastErrorText>".
[[noreturn]] void throwLastError(const std::string& what);

/// Returns `id` when it is valid, else throws as throwLastError.
hid_t check(hid_t id, const std::string& what);
/// Throws as throwLastError when `status` is negative.
void checkStatus(herr_t status, const std::string& what);

} // namespace h5
} // namespace vextro
