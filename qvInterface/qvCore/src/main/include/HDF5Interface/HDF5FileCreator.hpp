#pragma once
// Writes node trees into HDF5 result files:
//   <directory>/<name>_<index %03d>/<name>_<file number %05d>.h5
// (the name as writerBaseName of SaveNaming.hpp gives it). One
// save walks the tree once to collect the chunks' creation times, numbers
// the chunk groups (HDF5ChunkGroups.hpp) and then walks it once per chunk
// group (a pass) with HDF5CoreNodeVisitor. Before each pass the file is
// rolled over to the next number when it holds more than 1000000000 bytes;
// in file mode 1 every pass gets a file of its own.
//
// A creator is used by one thread at a time. Between saves no file is
// open. The file number carries over from save to save while the sequence
// directory stays the same (the save engine keeps appending to its current
// file) and starts at 0 in a new one. A save that fails closes its file and
// moves the next save on to a new file number, so nothing is written into
// a file that a failure left half written.

#include "CoreNode/CoreNodeTree.hpp"
#include "HDF5Interface/H5File.hpp"
#include "ResultFiles/SaveFileBase.hpp"

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>

#include <hdf5.h>

#include <cstdint>
#include <map>
#include <string>

namespace vextro {

// Of its base the creator uses the directory, the name and the sequence
// (the directory index); it never writes the base's own stream.
class HDF5FileCreator : public SaveFileBase {
public:
  using Ptr_t = boost::shared_ptr<HDF5FileCreator>;

  /// Files are rolled over once they hold more than this many bytes.
  static constexpr uint64_t rolloverBytes = 1000000000;

  /// Keeps the arguments and fixes the root attributes (with the creation
  /// date of now); opens nothing. `autosave`: in a file that existed before
  /// the save began only the last chunk of every node is written.
  HDF5FileCreator(const std::string& directory, const std::string& name, uint64_t directoryIndex,
                  uint64_t fileNumber, bool autosave, const std::string& module,
                  const std::string& deviceType);
  ~HDF5FileCreator() override;

  /// Writes every node of `nodes`. Creates the sequence directory when it
  /// is missing (createDirectories' QVException on failure). Throws
  /// file-system errors and HDF5Exception; what was written before a
  /// failure stays on disk.
  void save(const CoreNodeTree& nodes);

  /// Bytes of all files in the current sequence directory; 0, with the
  /// warning "Getting streaming folder size failed.", when it cannot be read.
  uint64_t streamingFolderSize() const;

  /// The path of the current file.
  std::string filePath() const;
  /// The current sequence directory.
  std::string sequenceDirectoryPath() const;

  void setDirectoryIndex(uint64_t index) { startTree(index); }
  /// 0: all passes of a save into one file; 1: one file per pass.
  void setFileMode(uint32_t mode) { m_fileMode = mode; }
  uint64_t fileNumber() const { return m_fileNumber; }
  const std::map<std::string, std::string>& rootAttributes() const { return m_rootAttributes; }

  // State of the save in progress, for the node visitor.
  hid_t file() const { return m_file->id(); }
  bool appendMode() const { return m_appendMode; }
  void setAppendMode(bool appendMode) { m_appendMode = appendMode; }
  bool autosave() const { return m_autosave; }
  bool newFile() const { return m_newFile; }
  bool numberedChunkGroups() const { return m_numberedChunkGroups; }
  /// Adds the root attributes that the open file lacks.
  void writeRootAttributes();

private:
  void writePasses(const CoreNodeTree& nodes);
  void selectFile();

  uint64_t m_fileNumber;
  bool m_autosave;
  std::map<std::string, std::string> m_rootAttributes;
  uint32_t m_fileMode = 0;
  boost::optional<h5::H5File> m_file;
  bool m_appendMode = false;
  bool m_newFile = false;
  bool m_numberedChunkGroups = true;
  bool m_rootAttributesComplete = false;
  /// The sequence directory of the previous save.
  std::string m_lastSequenceDirectory;
};

} // namespace vextro
