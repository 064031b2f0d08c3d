#pragma once
// File-system helpers for reading files named by the user.

#include "NestingDepth.hpp"

#include <boost/filesystem/path.hpp>
#include <boost/property_tree/ptree.hpp>

namespace vextro {
namespace util {
namespace filesystem {

/// Parses the XML file at `path` into `tree` with the property-tree XML
/// reader's `flags` (callers pass trim_whitespace, 4). A file that cannot be
/// opened throws QVException "Failed to open file '<path>' for reading.";
/// a document whose elements nest deeper than `maxDepth` throws QVException
/// "'<path>' is nested deeper than <maxDepth> levels." before parsing; a
/// malformed document throws the reader's xml_parser_error naming the file
/// ("<path>(<line>): <message>"), leaving `tree` possibly half filled.
void read_xml(const boost::filesystem::path& path, boost::property_tree::ptree& tree, int flags = 0,
              size_t maxDepth = maxDocumentNesting);

} // namespace filesystem
} // namespace util
} // namespace vextro
