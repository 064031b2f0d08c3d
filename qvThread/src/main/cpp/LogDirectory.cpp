// Choice of the log directory. The default directory has a predictable name
// under /tmp, so it is only used when it is a real directory of our own.

#include "LogFileBackend.hpp"
#include "Logger.hpp"

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

namespace vextro {
namespace logging {

namespace {

struct LogPath {
  std::mutex mutex;
  std::string path;
};

LogPath& logPath() {
  static LogPath instance;
  return instance;
}

bool isOwnDirectory(const boost::filesystem::path& directory) {
  struct stat info {};
  return ::lstat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

// Creates the last component with mode 0700 (and, with parents, the missing
// directories above it); an existing directory is accepted when it is ours.
bool makeOwnDirectory(const boost::filesystem::path& directory, bool parents) {
  if (parents && directory.has_parent_path()) {
    boost::system::error_code ec;
    boost::filesystem::create_directories(directory.parent_path(), ec);
  }
  if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
    return false;
  }
  return isOwnDirectory(directory);
}

} // namespace

std::string getLogPath() {
  std::lock_guard<std::mutex> lock(logPath().mutex);
  return logPath().path;
}

std::string prepareLogDirectory(const std::string& name, const std::string& directory) {
  boost::filesystem::path chosen(directory);
  if (chosen.empty()) {
    const char* user = std::getenv("USER");
    chosen = boost::filesystem::path("/tmp") / (user ? name + "Log_" + user : name + "Log");
  }
  {
    std::lock_guard<std::mutex> lock(logPath().mutex);
    logPath().path = chosen.string();
  }
  if (!makeOwnDirectory(chosen, true)) {
    std::cerr << "Warning: Could not create directory '" << chosen
              << "'. Will try to log into the local directory.\n";
    boost::system::error_code ec;
    chosen = boost::filesystem::current_path(ec) / (name + "Log");
    if (ec || !makeOwnDirectory(chosen, false)) {
      std::cerr << "Warning: Could not get create directory '" << chosen
                << "'. Will not be able to create the log file.\n";
      return std::string();
    }
  }
  const int probe = openLogFile(chosen / (name + "Log.log"));
  if (probe < 0) {
    std::cerr << "Warning: Could not access directory '" << chosen
              << "'. Will not be able to create the log file.\n";
    return std::string();
  }
  ::close(probe);
  return chosen.string();
}

} // namespace logging
} // namespace vextro
