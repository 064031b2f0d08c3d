/*
 * Creates directories for saving, checks their permissions and supplies the default location.
 */
#include "ResultFiles/SaveDirectories.hpp"

#include "ErrorCodes.hpp"
#include "ModuleBaseDirectory.hpp"
#include "QVException.hpp"

#include <boost/filesystem/operations.hpp>

namespace vextro {

namespace fs = boost::filesystem;

void createDirectories(const std::string& path) {
  boost::system::error_code ec;
  // A directory that exists already is not an error here.
  fs::create_directories(path, ec);
  if (ec) {
    QV_THROW(
        QVException("Could not create directory '" + path + "'. " + ec.message(), ApiStatusCode::FileError));
  }
  const fs::file_status status = fs::status(path, ec);
  const fs::perms permissions = status.permissions();
  // One class of owner, group or others must hold read, write and execute together: mode 0755
  // passes through its owner, 0644 has no such class and throws.
  const bool complete = (permissions & fs::owner_all) == fs::owner_all ||
                        (permissions & fs::group_all) == fs::group_all ||
                        (permissions & fs::others_all) == fs::others_all;
  if (ec || permissions == fs::perms_not_known || !complete) {
    QV_THROW(QVException("Could not access directory '" + path + "'.", ApiStatusCode::FileError));
  }
}

std::string defaultSaveDirectory() {
  return moduleBaseDirectory();
}

} // namespace vextro
