/*
 * Writes a node tree in the file format that the properties ask for. Results go below a session
 * directory, and each save gets a sequence number, claimed by creating its directory, except for
 * autosaves that continue an earlier number. save records the target directory first, since all
 * the paths built later start from it.
 */
#include "Save/SaveInterface.hpp"

#include "CSVInterface/CSVInterface.hpp"
#include "HDF5Interface/HDF5FileCreator.hpp"
#include "MATInterface/MATInterfaceWrapper.hpp"
#include "QVException.hpp"
#include "ResultFiles/SaveDirectories.hpp"
#include "ResultFiles/SaveNaming.hpp"
#include "SxmInterface/SxmInterface.hpp"
#include "ZViewInterface/ZViewInterface.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/lexical_cast/try_lexical_convert.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/format.hpp>
#include <boost/make_shared.hpp>

#include <algorithm>

namespace vextro {

namespace fs = boost::filesystem;

namespace {

constexpr char csvAuthor[] = "Valtor Instruments AG";
constexpr char csvDescription[] = "Corvane Data Structure";

// Accepts ASCII digits only, independent of the locale.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

SaveInterface::SaveInterface(std::string sessionName) : m_sessionName(std::move(sessionName)) {}

// Depends on m_lastDirectory, so it gives the right path only after save has set it.
std::string SaveInterface::sessionDirectory() const { return (fs::path(m_lastDirectory) / m_sessionName).string(); }

void SaveInterface::save(const CoreNodeTree& tree, const std::string& directory, const std::string& fileName,
                         const FileFormatProperties& properties, const std::string& moduleName,
                         const std::string& deviceType) {
  // Comes before the check for an empty tree, so a save without data still creates and switches
  // the directory.
  if (directory != m_lastDirectory) {
    createDirectories(directory);
    m_lastDirectory = directory;
  }
  if (tree.empty()) {
    return;
  }
  // Checked before a number is claimed, so a bad format leaves no sequence directory behind.
  if (properties.fileFormat < 0 || properties.fileFormat > 4) {
    QV_THROW(QVAPIException((boost::format("Invalid file format: %d.") % properties.fileFormat).str()));
  }
  const bool autosave = properties.saveMode == 2 || properties.saveMode == 3;
  const std::string name = cleanSaveName(fileName) + (autosave ? "_autosave" : "");
  uint64_t sequence = m_autosaveSequence;
  // Mode 3 claims a number and remembers it, and mode 2 reuses it. If mode 3 gets number 4, the
  // mode 2 saves that follow go to 4 as well, until mode 3 claims another.
  if (properties.saveMode != 2) {
    sequence = claimSequenceNumber(name);
    if (properties.saveMode == 3) {
      m_autosaveSequence = sequence;
    }
  }
  const std::string base = sessionDirectory();
  switch (properties.fileFormat) {
  case 0:
    MATInterfaceWrapper(base, name, sequence).save(tree);
    break;
  case 1: {
    CSVInterface csv(csvAuthor, csvDescription, base, name, sequence, properties.csvSeparator, autosave);
    csv.save(tree, properties.csvLocale);
    csv.writeStructure();
    break;
  }
  case 2:
    ZViewInterface(base, name, sequence).save(tree);
    break;
  case 3:
    SxmInterface(base, name, sequence).save(tree);
    break;
  // After the range check above, only format 4 can arrive here.
  default: {
    const auto creator = boost::make_shared<HDF5FileCreator>(base, name, sequence, 0, autosave, moduleName, deviceType);
    creator->setFileMode(static_cast<uint32_t>(properties.hdf5Option));
    creator->save(tree);
    break;
  }
  }
}

// Returns one more than the highest number in use, so gaps stay open: directories ending in _000
// and _004 give 5. Without a session directory the answer is 0.
uint64_t SaveInterface::nextSequenceNumber(const std::string& baseName) const {
  const fs::path session = sessionDirectory();
  boost::system::error_code error;
  if (!fs::exists(session, error)) {
    return 0;
  }
  const std::string prefix = baseName + "_";
  uint64_t next = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(session)) {
    const std::string name = entry.path().filename().string();
    // The size check is needed because all_of is true for an empty range, which would let a name
    // with no digits through. The digit check keeps run_autosave_003 from counting for run.
    if (!boost::starts_with(name, prefix) || name.size() == prefix.size() ||
        !std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(), isDigit) ||
        !fs::is_directory(entry.path(), error)) {
      continue;
    }
    // The largest 64-bit value is passed over, since adding 1 would wrap it to 0.
    uint64_t number = 0;
    // A number beyond 64 bits is no sequence this library wrote.
    if (boost::conversion::try_lexical_convert(name.substr(prefix.size()), number) && number != UINT64_MAX) {
      next = std::max(next, number + 1);
    }
  }
  return next;
}

uint64_t SaveInterface::claimSequenceNumber(const std::string& baseName) const {
  const fs::path session = sessionDirectory();
  createDirectories(session.string());
  // create_directory is atomic: of two savers racing for a number, one gets
  // it and the other moves on to the next; a file of that name is skipped.
  for (uint64_t sequence = nextSequenceNumber(baseName);; ++sequence) {
    const fs::path directory = session / sequenceDirectoryName(baseName, sequence);
    boost::system::error_code error;
    if (fs::create_directory(directory, error)) {
      return sequence;
    }
    // If nothing exists there, creation failed for another reason, and trying higher numbers might
    // never end.
    if (!fs::exists(directory)) {
      throw fs::filesystem_error("Could not create directory", directory, error);
    }
  }
}

} // namespace vextro
