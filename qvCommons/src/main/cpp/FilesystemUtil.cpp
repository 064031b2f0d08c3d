#include "FilesystemUtil.hpp"

#include "QVException.hpp"

#include <boost/property_tree/xml_parser.hpp>

#include <fstream>

namespace vextro {
namespace util {
namespace filesystem {

void read_xml(const boost::filesystem::path& path, boost::property_tree::ptree& tree, int flags) {
  std::ifstream in(path.string());
  if (!in.is_open()) {
    QV_THROW(QVException("Failed to open file '" + path.string() + "' for reading."));
  }
  boost::property_tree::read_xml(in, tree, flags);
}

} // namespace filesystem
} // namespace util
} // namespace vextro
