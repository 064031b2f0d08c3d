#pragma once
// SaveInterface: the save dispatcher, where one save job becomes files.
// It makes the save directory, cleans the base name once (cleanSaveName),
// claims the next free sequence number of that name in the session
// directory and hands the tree to the writer of the chosen format, made
// afresh for this one save:
//
//   directory / sessionName / <name>_<sequence %03d> / files
//
// Save modes 2 and 3 save under <name>_autosave: mode 3 claims a new
// sequence and remembers it, mode 2 writes into the remembered one (0
// before any mode-3 save). One dispatcher belongs to one background saver
// and is used by its thread only.

#include "CoreNode/CoreNodeTree.hpp"
#include "ResultFiles/FileFormatProperties.hpp"

#include <cstdint>
#include <string>

namespace vextro {

class SaveInterface {
public:
  explicit SaveInterface(std::string sessionName);

  /// Writes `tree` as `properties` say. Makes `directory` when it differs
  /// from the last one (createDirectories' QVException on failure); an empty
  /// tree then writes nothing. Every failure leaves the call: an invalid
  /// name (cleanSaveName), QVAPIException "Invalid file format: <n>." for a
  /// format outside 0 to 4, and what the writer throws ("Failed to open
  /// file '<path>': ..." and the like). `moduleName` and `deviceType` go to
  /// the HDF5 file's attributes.
  void save(const CoreNodeTree& tree, const std::string& directory, const std::string& fileName,
            const FileFormatProperties& properties, const std::string& moduleName = "",
            const std::string& deviceType = "");

  /// The next free sequence number of `baseName` (a cleaned name) in the
  /// session directory: one above the largest of the sub-directories named
  /// exactly <baseName>_<digits>, 0 when there is none.
  uint64_t nextSequenceNumber(const std::string& baseName) const;

  /// directory / sessionName of the last save.
  std::string sessionDirectory() const;

private:
  /// Makes the sequence directory of the next free number, so that no other
  /// saver can take that number too; returns the number.
  uint64_t claimSequenceNumber(const std::string& baseName) const;

  uint64_t m_autosaveSequence = 0;
  std::string m_lastDirectory;
  std::string m_sessionName;
};

} // namespace vextro
