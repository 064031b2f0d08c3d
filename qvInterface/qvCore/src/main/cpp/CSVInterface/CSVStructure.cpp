/*
 * Builds the property tree that describes written nodes and saves it as structure.xml, which
 * CSVInterface::load reads back. describeNode makes the entry of one node, attachNodeDescription
 * puts it into its group below root in place of an entry with the same key, and writeStructureXml
 * saves the whole tree. Groups are XML elements, so csvGroupElementName first turns a directory
 * name into a usable element name.
 */
#include "CSVInterface/CSVStructure.hpp"

#include "Logger.hpp"
#include "ResultFiles/OutputFile.hpp"

#include <boost/filesystem/operations.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <cctype>
#include <fstream>

namespace vextro {

namespace pt = boost::property_tree;

namespace {

bool nameStartCharacter(unsigned char c) {
  return std::isalpha(c) || c == '_' || c >= 0x80;
}

bool nameCharacter(unsigned char c) {
  return nameStartCharacter(c) || std::isdigit(c) || c == '.' || c == '-';
}

pt::ptree::path_type groupPath(const std::string& group) {
  // '/' replaces the default '.' as path separator because group names may contain dots: run.1
  // stays one element instead of becoming 1 below run.
  return pt::ptree::path_type("root/" + group, '/');
}

} // namespace

std::string csvGroupElementName(const std::string& sequenceDirectory) {
  std::string name = sequenceDirectory;
  for (char& c : name) {
    // Bytes from 0x80 up are kept, so UTF-8 letters survive. "1 a/b" becomes 1_a_b here and _1_a_b
    // below, as a name may not start with a digit.
    if (!nameCharacter(static_cast<unsigned char>(c))) {
      c = '_';
    }
  }
  if (name.empty() || !nameStartCharacter(static_cast<unsigned char>(name.front()))) {
    name.insert(0, "_");
  }
  return name;
}

pt::ptree describeNode(const CSVFile& file, const CSVNodeDescription& description) {
  pt::ptree node;
  node.put("<xmlattr>.key", file.nodePath());
  node.put("type.<xmlattr>.description", description.type);
  node.put("files", file.dataFileList());
  node.put("header_files", file.headerFileList());
  node.put("file_count", file.fileCount());
  node.put("chunk_count", file.chunkCount());
  node.put("chunk_size", file.chunkSizeList());
  pt::ptree signals;
  for (const CSVColumnDescription& column : description.columns) {
    pt::ptree& entry = signals.add_child(pt::ptree::path_type(column.key, '/'), pt::ptree());
    entry.put("<xmlattr>.name", column.name);
    entry.put("<xmlattr>.datatype", column.datatype);
    entry.put("<xmlattr>.signal", column.signal);
  }
  node.add_child("signals", signals);
  return node;
}

void attachNodeDescription(pt::ptree& structure, const std::string& group, const pt::ptree& node,
                           const std::string& key) {
  if (auto element = structure.get_child_optional(groupPath(group))) {
    for (auto it = element->begin(); it != element->end(); ++it) {
      if (it->first == "node" && it->second.get("<xmlattr>.key", std::string()) == key) {
        // The erase invalidates the iterator, so the search must end here. The new entry goes to
        // the end of the group, not to the old place.
        element->erase(it);
        break;
      }
    }
    element->push_back(pt::ptree::value_type("node", node));
  } else {
    structure.put_child(groupPath(group), pt::ptree()).push_back(pt::ptree::value_type("node", node));
  }
}

void writeStructureXml(const pt::ptree& structure, const std::string& directory) {
  boost::system::error_code ec;
  // A missing directory is only logged; the caller gets no exception.
  if (!boost::filesystem::exists(directory, ec) || ec) {
    QV_LOG(error) << "Directory to write structure.xml does not exist: " << directory;
    return;
  }
  const std::string path = directory + "/structure.xml";
  std::ofstream out;
  openOutputFile(out, path, std::ios_base::trunc);
  try {
    pt::write_xml(out, structure, pt::xml_writer_make_settings<std::string>(' ', 2, "utf-8"));
  } catch (const pt::xml_parser_error&) {
    // The stream failed; closing reports it.
    out.setstate(std::ios_base::badbit);
  }
  closeOutputFile(out, path);
}

} // namespace vextro
