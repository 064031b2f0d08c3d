#pragma once
// CSVInterface: a CSV result directory. Each save writes one sequence
// directory (base name, "_", sequence number with at least three digits)
// holding per node path its data files and, for multi-chunk nodes, its
// chunk-header files (CSVFile), plus "structure.xml", which describes every
// node with its type, files, chunk counts and columns.
//
// Calling order: any number of save calls, then writeStructure; the next
// sequence likewise. The same class reads such a directory back (load).

#include "CSVInterface/CSVFile.hpp"
#include "CoreNode/CoreNodeTree.hpp"

#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace vextro {

class CSVInterface {
public:
  /// `directory` holds the sequence directories; `autosave` makes every
  /// file open truncating instead of appending.
  CSVInterface(std::string author, std::string description, std::string directory, std::string name,
               uint64_t sequence, std::string separator, bool autosave);

  /// Writes the rows of every node of `tree`, numbers with the decimal point
  /// of the locale `localeName` (never grouped), and keeps the nodes'
  /// descriptions for writeStructure. Before anything is written, throws
  /// QVAPIException for a locale the system does not provide ("Locale
  /// '<name>' is not available: <reason>"), an empty separator ("The CSV
  /// separator must not be empty.") and a separator that holds the locale's
  /// decimal point ("The CSV separator '<separator>' holds the decimal point
  /// of locale '<name>'."). Failures of a node's files leave the nodes after
  /// it unwritten.
  void save(const CoreNodeTree& tree, const std::string& localeName);
  /// Writes structure.xml into the current sequence directory (only logs
  /// when no node made that directory) and starts the bookkeeping anew.
  void writeStructure();
  /// Sequence number of the next save.
  void setSequence(uint64_t sequence) { m_sequence = sequence; }
  /// Directory of the sequence directories and column separator of the
  /// next save.
  void setDirectory(const std::string& directory) { m_directory = directory; }
  void setSeparator(const std::string& separator) { m_separator = separator; }
  const std::string& separator() const { return m_separator; }
  /// Bytes of the data files of every node path.
  uint64_t bytesWritten() const;
  /// The structure tree collected since the last writeStructure.
  const boost::property_tree::ptree& structure() const { return m_structure; }

  /// Reads a directory this class wrote back into `tree`: `path` is the
  /// sequence directory or its structure.xml; numbers are read with the
  /// decimal point of `localeName`; the separator is found in each file's
  /// column header row. Adds one node per described node path that the tree
  /// does not hold yet. Failures throw QVException naming the file and line;
  /// a path without structure.xml: "enter correct path to directory!!!"; a
  /// structure.xml nested deeper than 16 levels is refused unparsed
  /// ("'<path>' is nested deeper than 16 levels.").
  void load(const std::string& path, CoreNodeTree& tree, const std::string& localeName = "C");

private:
  void addHeader();

  boost::property_tree::ptree m_structure;
  std::string m_author;
  std::string m_description;
  std::map<std::string, std::shared_ptr<CSVFile>> m_files;
  std::string m_directory;
  std::string m_name;
  uint64_t m_sequence;
  std::string m_separator;
  bool m_autosave;
};

} // namespace vextro
