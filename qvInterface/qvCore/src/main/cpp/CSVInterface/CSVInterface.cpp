/*
 * Saves a tree of nodes as CSV files, one CSVFile per node path, and collects their descriptions
 * for the structure file. save may run several times: the CSVFile objects stay in m_files, so a
 * node goes on where its last save stopped. writeStructure then writes the collected XML and
 * starts a new section with an empty structure.
 */
#include "CSVInterface/CSVInterface.hpp"

#include "CSVInterface/CSVNodeVisitor.hpp"
#include "CSVInterface/CSVStructure.hpp"
#include "QVException.hpp"
#include "ResultFiles/SaveNaming.hpp"

#include <boost/date_time/posix_time/posix_time.hpp>

namespace vextro {

namespace {

/// The decimal point of the locale the CSV numbers follow, once the
/// separator is known to stay apart from it.
char csvDecimalPoint(const std::string& localeName, const std::string& separator) {
  const char decimalPoint = localeDecimalPoint(localeName);
  if (separator.empty()) {
    QV_THROW(QVAPIException("The CSV separator must not be empty."));
  }
  // With ',' as both separator and decimal point, 1.5 would be written as 1,5 and read back as two
  // cells.
  if (separator.find(decimalPoint) != std::string::npos) {
    QV_THROW(QVAPIException("The CSV separator '" + separator + "' holds the decimal point of locale '" +
                            localeName + "'."));
  }
  return decimalPoint;
}

} // namespace

CSVInterface::CSVInterface(std::string author, std::string description, std::string directory,
                           std::string name, uint64_t sequence, std::string separator, bool autosave)
    : m_author(std::move(author)), m_description(std::move(description)), m_directory(std::move(directory)),
      m_name(std::move(name)), m_sequence(sequence), m_separator(std::move(separator)), m_autosave(autosave) {
}

void CSVInterface::save(const CoreNodeTree& tree, const std::string& localeName) {
  // Comes first, so a bad locale or separator throws before any file is created or written.
  const char decimalPoint = csvDecimalPoint(localeName, m_separator);
  addHeader();
  for (const auto& entry : tree) {
    // The map yields an empty pointer for a path seen for the first time; the reference lets the
    // new file be stored in place.
    std::shared_ptr<CSVFile>& file = m_files[entry.first];
    if (!file) {
      file = std::make_shared<CSVFile>(entry.first, m_directory, m_name);
    }
    file->setFormat(m_separator, decimalPoint);
    file->setTruncate(m_autosave);
    CSVNodeVisitor visitor(m_directory, file);
    file->startTree(m_sequence);
    visitor.write(*entry.second);
    // Asked for after write, once the visitor has met the node's data; a node without a
    // description is left out of the structure.
    if (const CSVNodeDescription* description = visitor.description()) {
      attachNodeDescription(m_structure, csvGroupElementName(file->sequenceDirectory()),
                            describeNode(*file, *description), file->nodePath());
    }
  }
}

void CSVInterface::writeStructure() {
  writeStructureXml(m_structure, m_directory + "/" + sequenceDirectoryName(m_name, m_sequence));
  // The files are reset but kept, so their chunk numbers do not start again.
  for (auto& entry : m_files) {
    entry.second->reset();
    entry.second->resetByteCounters();
  }
  m_structure.clear();
  addHeader();
}

uint64_t CSVInterface::bytesWritten() const {
  uint64_t bytes = 0;
  for (const auto& entry : m_files) {
    bytes += entry.second->totalBytes();
  }
  return bytes;
}

void CSVInterface::addHeader() {
  m_structure.put("root.header.version", 1);
  m_structure.put("root.header.date",
                  boost::posix_time::to_simple_string(boost::posix_time::second_clock::local_time()));
  m_structure.put("root.header.sessionID", "sessionID");
  m_structure.put("root.header.author", m_author);
  m_structure.put("root.header.description", m_description);
}

} // namespace vextro
