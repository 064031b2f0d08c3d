#include "ModuleBaseDirectory.hpp"

#include "QVFolder.hpp"

#include <boost/filesystem/path.hpp>

namespace vextro {

std::string moduleBaseDirectory() {
  const std::string home = QVFolder().getQVFolder(QV_DIRECTORY_HOME);
  boost::filesystem::path base(home);
  // Instruments that keep their data on a dedicated volume skip the maker folder.
  if (home != "/data" && home != "/settings") {
    base /= "Valtor Instruments";
  }
  return (base / "Corvane" / "WebServer").string();
}

} // namespace vextro
