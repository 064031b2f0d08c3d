#pragma once
// Where the library's own folders live: the base directory of the user.

#include <string>

namespace vextro {

enum DirectoryType : int {
  /// The user's home directory (the module base directory asks for this).
  QV_DIRECTORY_HOME = 0,
  /// Also the user's home directory (save, impedance and settings folders).
  QV_DIRECTORY_USER = 1,
  /// The directory of the running executable.
  QV_DIRECTORY_EXECUTABLE = 2,
};

class QVFolder {
public:
  /// The directory of `type`, exactly as found (no separator added or
  /// removed, existence not checked). The home directory is HOME, or, when
  /// HOME is unset or empty, the user-database entry of the real user.
  /// Throws QVException "Could not identify the user directory. Explicit
  /// definition of the paths is needed." when neither gives one, and
  /// "Unknown directory type." for a type outside the enumeration.
  std::string getQVFolder(DirectoryType type) const;
};

} // namespace vextro
