#include "FilesystemUtil.hpp"

#include "NestingDepth.hpp"
#include "QVException.hpp"

#include <boost/property_tree/xml_parser.hpp>

#include <fstream>
#include <iterator>
#include <sstream>

namespace vextro {
namespace util {
namespace filesystem {

void read_xml(const boost::filesystem::path& path, boost::property_tree::ptree& tree, int flags,
              size_t maxDepth) {
  std::ifstream in(path.string(), std::ios::binary);
  if (!in.is_open()) {
    QV_THROW(QVException("Failed to open file '" + path.string() + "' for reading."));
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  checkXmlNesting(text, maxDepth, "'" + path.string() + "'");
  std::istringstream document(text);
  try {
    boost::property_tree::read_xml(document, tree, flags);
  } catch (const boost::property_tree::xml_parser_error& e) {
    // Read from a stream, the reader knows no file name; its message names the file.
    throw boost::property_tree::xml_parser_error(e.message(), path.string(), e.line());
  }
}

} // namespace filesystem
} // namespace util
} // namespace vextro
