#pragma once
// Saves node trees as level-5 MAT files, one file per save, numbered
// within a sequence directory: <directory>/<base>_<index %03d>/<base>_<file
// %05d>.mat.

#include "CoreNode/CoreNodeTree.hpp"

#include <cstdint>
#include <string>

namespace vextro {

/// The text that opens the 128-byte header of every file.
extern const char* const matHeaderText;

class MATInterfaceWrapper {
public:
  MATInterfaceWrapper(const std::string& directory, const std::string& baseName, uint64_t directoryIndex);

  /// Moves on to the sequence directory `directoryIndex`; a new index
  /// restarts the file numbering and the byte count there.
  void startTree(uint64_t directoryIndex);

  /// Writes `tree` as the next file of the current sequence directory,
  /// creating the directories. The base name is taken as writerBaseName
  /// gives it (SaveNaming.hpp), so it can name no other folder.
  /// A failed save leaves no file behind and counts nothing. Throws
  /// QVAPIException "Failed to open file '<path>': <reason>." or "Failed to
  /// write file '<path>': <reason>.", boost::filesystem::filesystem_error
  /// when a directory cannot be created, and what the conversion of the tree
  /// throws (coreNodeTreeToMat).
  void save(const CoreNodeTree& tree);

  /// Directory of the sequence directories of the next save.
  void setDirectory(const std::string& directory) { m_directory = directory; }

  /// Files written into the current sequence directory: the number of the next file.
  uint64_t fileCount() const { return m_fileCount; }
  /// Bytes of the files written into the current sequence directory.
  uint64_t byteCount() const { return m_byteCount; }
  /// byteCount as it stood after the last file; kept by startTree.
  uint64_t savedBytes() const { return m_savedBytes; }

private:
  std::string m_directory;
  std::string m_baseName;
  uint64_t m_directoryIndex;
  uint64_t m_fileCount = 0;
  uint64_t m_byteCount = 0;
  uint64_t m_savedBytes = 0;
};

} // namespace vextro
