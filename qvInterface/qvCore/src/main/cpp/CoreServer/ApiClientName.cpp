/*
 * Keeps one client name for the whole process: the first setter call decides it, later calls
 * return without effect, and readers get a copy taken under the mutex.
 */
#include "CoreServer/ApiClientName.hpp"

#include <atomic>
#include <mutex>

namespace vextro {

namespace {

std::mutex& nameMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string& storedName() {
  static std::string name;
  return name;
}

std::atomic_flag nameSet = ATOMIC_FLAG_INIT;

} // namespace

void setApiClientName(const char* name) {
  if (nameSet.test_and_set()) {
    return;
  }
  std::lock_guard<std::mutex> lock(nameMutex());
  // A null name is stored as an empty string and still counts as the one setting.
  storedName() = name ? name : "";
}

std::string apiClientName() {
  std::lock_guard<std::mutex> lock(nameMutex());
  return storedName();
}

} // namespace vextro
