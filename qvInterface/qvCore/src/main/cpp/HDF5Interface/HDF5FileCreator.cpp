/*
 * Saves a tree of nodes into numbered HDF5 files inside a sequence directory. save settles the
 * directory and file number, then writePasses numbers the chunk groups with a collecting visit and
 * visits the nodes once per group number. Before each pass selectFile decides which file it goes
 * to, and the visitors fetch the open file and its modes from this object. The file can stay open
 * from one pass to the next and is closed after the last.
 */
#include "HDF5Interface/HDF5FileCreator.hpp"

#include "HDF5Interface/HDF5ChunkGroups.hpp"
#include "HDF5Interface/HDF5CoreNodeVisitor.hpp"
#include "HDF5Interface/HDF5ResultAttributes.hpp"
#include "Logger.hpp"
#include "ResultFiles/SaveDirectories.hpp"
#include "ResultFiles/SaveNaming.hpp"

#include <boost/filesystem.hpp>

namespace vextro {

namespace fs = boost::filesystem;

namespace {

// The timestamps of all nodes are gathered before numbering, so that the group numbers are shared
// across the tree.
ChunkGroupIndex buildChunkGroupIndex(const CoreNodeTree& nodes) {
  ChunkGroupIndex times;
  for (const auto& entry : nodes) {
    HDF5CoreNodeVisitor visitor(entry.first, nullptr);
    visitor.collecting = true;
    entry.second->accept(visitor);
    times.insert(visitor.createdTimestamps.begin(), visitor.createdTimestamps.end());
  }
  return numberChunkGroups(times);
}

} // namespace

HDF5FileCreator::HDF5FileCreator(const std::string& directory, const std::string& name,
                                 uint64_t directoryIndex, uint64_t fileNumber, bool autosave,
                                 const std::string& module, const std::string& deviceType)
    : SaveFileBase("", directory, name, "h5"), m_fileNumber(fileNumber), m_autosave(autosave),
      m_rootAttributes(resultRootAttributes(module, deviceType)) {
  setTruncate(autosave);
  startTree(directoryIndex);
  // Remembered here so that the first save into this directory keeps the file number given to the
  // constructor.
  m_lastSequenceDirectory = sequenceDirectoryPath();
}

HDF5FileCreator::~HDF5FileCreator() = default;

std::string HDF5FileCreator::sequenceDirectoryPath() const {
  return directory() + "/" + sequenceDirectory();
}

// Depends on the current m_fileNumber, so the result has to be fetched again after the number
// changes.
std::string HDF5FileCreator::filePath() const {
  return sequenceDirectoryPath() + "/" + indexedFileName(writerBaseName(name()), m_fileNumber, extension());
}

void HDF5FileCreator::save(const CoreNodeTree& nodes) {
  const std::string sequenceDirectory = sequenceDirectoryPath();
  if (!fs::exists(sequenceDirectory)) {
    createDirectories(sequenceDirectory);
  }
  if (sequenceDirectory != m_lastSequenceDirectory) {
    m_fileNumber = 0;
    m_lastSequenceDirectory = sequenceDirectory;
  }
  // Decided once, after the number is settled and before any pass creates the file; a later test
  // would find the file of this very save.
  m_newFile = !fs::exists(filePath());
  try {
    writePasses(nodes);
  } catch (...) {
    // After a failure the next save starts at the following number instead of continuing the
    // partly written file.
    if (m_file) {
      m_file.reset();
      ++m_fileNumber;
    }
    throw;
  }
}

void HDF5FileCreator::writePasses(const CoreNodeTree& nodes) {
  const ChunkGroupIndex index = buildChunkGroupIndex(nodes);
  // The bound is signed and inclusive: 2 gives the passes 0, 1 and 2, a negative value gives none.
  const int64_t last = lastChunkGroup(index);
  for (int64_t pass = 0; pass <= last; ++pass) {
    selectFile();
    for (const auto& entry : nodes) {
      HDF5CoreNodeVisitor visitor(entry.first, this);
      visitor.chunkGroupIndex = &index;
      visitor.passIndex = static_cast<uint64_t>(pass);
      entry.second->accept(visitor);
    }
  }
  if (m_file) {
    m_file->close();
    m_file.reset();
  }
}

// Both tests look at the file the pass starts with.
void HDF5FileCreator::selectFile() {
  const std::string path = filePath();
  const bool exists = fs::exists(path);
  // In this mode a pass that finds its file already present, such as one left by the pass before,
  // moves on to the next number.
  if (exists && m_fileMode == 1) {
    ++m_fileNumber;
  }
  // Mode 0 keeps the passes apart by group number; otherwise each pass writes to group 0.
  m_numberedChunkGroups = m_fileMode == 0;
  if (exists && fs::file_size(path) > rolloverBytes) {
    ++m_fileNumber;
  }
  const std::string next = filePath();
  if (m_file && fs::exists(next)) {
    return;
  }
  if (m_file) {
    m_file->close();
    m_file.reset();
  }
  m_file = h5::H5File::openOrCreate(next);
  // A newly opened file needs its root attributes checked off again by the first node written.
  m_rootAttributesComplete = false;
}

void HDF5FileCreator::writeRootAttributes() {
  if (!m_rootAttributesComplete) {
    // The qualified name selects the free function, which the member of the same name hides. The
    // flag is set afterwards, so a throw leaves the attributes to be written again.
    vextro::writeRootAttributes(m_file->id(), m_rootAttributes);
    m_rootAttributesComplete = true;
  }
}

uint64_t HDF5FileCreator::streamingFolderSize() const {
  uint64_t bytes = 0;
  try {
    for (fs::recursive_directory_iterator entry(sequenceDirectoryPath()), end; entry != end; ++entry) {
      if (!fs::is_directory(entry->status())) {
        bytes += fs::file_size(entry->path());
      }
    }
  } catch (const fs::filesystem_error&) {
    QV_LOG(warning) << "Getting streaming folder size failed.";
    return 0;
  }
  return bytes;
}

} // namespace vextro
