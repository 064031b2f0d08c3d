/*
 * Turns failed HDF5 calls into exceptions that carry the library's own reason. check() and
 * checkStatus() must directly follow the call they test, because a later HDF5 call can clear the
 * error stack that lastErrorText() reads.
 */
#include "HDF5Interface/H5Error.hpp"

#include <utility>

namespace vextro {

HDF5Exception::HDF5Exception(std::string message) : QVException(std::move(message)) {}

namespace h5 {

namespace {

// The downward walk ends at the innermost entry, the cause of the failure.
herr_t keepInnermost(unsigned, const H5E_error2_t* entry, void* data) {
  auto* text = static_cast<std::string*>(data);
  text->assign(entry->desc != nullptr ? entry->desc : "");
  char minor[256] = {0};
  if (H5Eget_msg(entry->min_num, nullptr, minor, sizeof(minor)) > 0) {
    text->append(" (").append(minor).append(")");
  }
  return 0;
}

} // namespace

void silenceErrorPrinting() {
  // The print setting belongs to the error stack, and a thread-safe library keeps one stack per
  // thread.
  thread_local bool silenced = false;
  if (!silenced) {
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    silenced = true;
  }
}

std::string lastErrorText() {
  std::string text;
  H5Ewalk2(H5E_DEFAULT, H5E_WALK_DOWNWARD, keepInnermost, &text);
  // Cleared so that a later failure does not report this one again.
  H5Eclear2(H5E_DEFAULT);
  return text.empty() ? "unknown HDF5 error" : text;
}

void throwLastError(const std::string& what) {
  QV_THROW(HDF5Exception(what + ": " + lastErrorText()));
}

hid_t check(hid_t id, const std::string& what) {
  if (id < 0) {
    throwLastError(what);
  }
  return id;
}

void checkStatus(herr_t status, const std::string& what) {
  if (status < 0) {
    throwLastError(what);
  }
}

} // namespace h5
} // namespace vextro
