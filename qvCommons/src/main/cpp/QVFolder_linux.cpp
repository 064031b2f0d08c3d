#include "QVFolder.hpp"

#include "QVException.hpp"

#include <boost/filesystem/operations.hpp>
#include <boost/system/error_code.hpp>

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace vextro {

namespace {

const char* const kNoUserDirectory =
    "Could not identify the user directory. Explicit definition of the paths is needed.";

std::string userDatabaseHome() {
  // Grown on ERANGE: an entry with long fields is no reason to fail.
  std::vector<char> strings(1024);
  passwd entry{};
  passwd* found = nullptr;
  int rc = 0;
  while ((rc = getpwuid_r(getuid(), &entry, strings.data(), strings.size(), &found)) == ERANGE &&
         strings.size() < (1u << 20)) {
    strings.resize(strings.size() * 2);
  }
  if (rc != 0 || !found || !found->pw_dir || *found->pw_dir == '\0') {
    QV_THROW(QVException(kNoUserDirectory));
  }
  return found->pw_dir;
}

std::string homeDirectory() {
  // An empty HOME counts as unset: a relative base directory would scatter
  // the library's files into the working directory.
  const char* home = std::getenv("HOME");
  if (home && *home != '\0') {
    return home;
  }
  return userDatabaseHome();
}

std::string executableDirectory() {
  boost::system::error_code ec;
  const boost::filesystem::path executable = boost::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || executable.empty()) {
    QV_THROW(QVException("Could not identify the directory of the running program."));
  }
  return executable.parent_path().string();
}

} // namespace

std::string QVFolder::getQVFolder(DirectoryType type) const {
  switch (type) {
  case QV_DIRECTORY_HOME:
  case QV_DIRECTORY_USER:
    return homeDirectory();
  case QV_DIRECTORY_EXECUTABLE:
    return executableDirectory();
  }
  QV_THROW(QVException("Unknown directory type."));
}

} // namespace vextro
