#pragma once
// The parts of structure.xml: node descriptions, their place in the
// structure tree and the file itself. Paths into the structure tree use "/"
// as separator, so names holding "." stay one element.

#include "CSVInterface/CSVDescriptions.hpp"
#include "CSVInterface/CSVFile.hpp"

#include <boost/property_tree/ptree.hpp>

#include <string>

namespace vextro {

/// The XML element name of a sequence directory: the directory name itself
/// when it is a valid name; otherwise every character outside letters,
/// digits, ".", "-", "_" and non-ASCII bytes becomes "_", and a name not
/// starting with a letter, "_" or a non-ASCII byte gets a leading "_".
std::string csvGroupElementName(const std::string& sequenceDirectory);

/// Key, type, files, counts and the "signals" columns of a written node.
boost::property_tree::ptree describeNode(const CSVFile& file, const CSVNodeDescription& description);

/// Appends `node` as a "node" child of the group `group` below "root",
/// first removing an earlier "node" of the same key.
void attachNodeDescription(boost::property_tree::ptree& structure, const std::string& group,
                           const boost::property_tree::ptree& node, const std::string& key);

/// Writes `structure` as "structure.xml" into `directory`; a directory
/// that does not exist is logged ("Directory to write structure.xml does
/// not exist: <directory>") and nothing is written. A file that cannot be
/// opened or written throws QVAPIException.
void writeStructureXml(const boost::property_tree::ptree& structure, const std::string& directory);

} // namespace vextro
