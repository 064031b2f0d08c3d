/*
 * Turns text into a single file name: separators go, together with dots directly before them, NUL
 * becomes "_", and an empty or dots-only folder name becomes "_".
 */
#include "SanitizeFilename.hpp"

#include <boost/algorithm/string/erase.hpp>

#include <algorithm>

namespace vextro {

void sanitizeFilename(std::string& name) {
  std::string before;
  do {
    before = name;
    boost::erase_all(name, "../");
    boost::erase_all(name, "/");
    boost::erase_all(name, "..\\");
    boost::erase_all(name, "\\");
  } while (name != before);
  std::replace(name.begin(), name.end(), '\0', '_');
  if (name.empty() || name == "." || name == "..") {
    name = "_";
  }
}

} // namespace vextro
