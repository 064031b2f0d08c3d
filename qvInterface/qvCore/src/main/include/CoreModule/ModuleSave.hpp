#pragma once
// The common save settings of a module that writes result files: the seven
// "save/" parameters, and when the results, or single nodes, go to the
// module's background saver.
//
//   save/fileformat  0 MAT, 1 CSV, 2 ZView, 3 SXM, 4 HDF5 (clamped)
//   save/directory   the module's base directory
//   save/filename    cleaned on every set ("../run/a<b" gives "runa&lt;b");
//                    a name of dots and separators only ("..") is kept,
//                    and saving under it fails
//   save/csvseparator, save/csvlocale
//   save/save        1 asks for a save; back to 0 once the saver's queue is
//                    empty and a save on read has been reported by its read
//   save/saveonread  1: every served read saves what it returns
//
// A save that failed on the saver's thread is raised by the module's next
// API call (set, execute, read, get); "save/save" still returns to 0.
// Everything here runs on the module thread, except saveOnRead for a read
// served on the reader's thread and saveNode, which a module's facade
// reaches from any thread (CoreBase::saveNodeData). The module mutex comes
// before this object's own lock.

#include "CoreModule/CoreBaseImpl.hpp"
#include "ResultFiles/FileFormatProperties.hpp"
#include "Save/SaveBackground.hpp"

#include <boost/thread/mutex.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace vextro {
namespace impl {

class CoreBaseImpl::ModuleSave {
public:
  /// Creates and registers the parameters of `core`; `fileName` is the
  /// default of "save/filename".
  ModuleSave(SaveBackground::Ptr_t saver, CoreBaseImpl& core, const std::string& fileName);
  ModuleSave(const ModuleSave&) = delete;
  ModuleSave& operator=(const ModuleSave&) = delete;

  /// End of every run step: queues a copy of `results` when a save was
  /// asked for, then finishIfDone. Copies under the module mutex, so a read
  /// may take the results on its own thread under that mutex.
  void saveIfRequested(const CoreNodeTree& results);
  /// Before a read's hand-over: with "save/saveonread" set, queues a copy of
  /// `results` and sets "save/save" to 1, which the read reports (while the
  /// parameter is subscribed, it stays 1 until the read has collected it). A read on
  /// the reader's thread calls it holding the module mutex.
  void saveOnRead(const CoreNodeTree& results);
  /// Queues a copy of one node in the save mode of `properties` (saved into
  /// the module's directory), in the automatic modes 2 and 3 always, else
  /// only while no requested save is outstanding. `moduleName` and
  /// `deviceType` go to the HDF5 attributes.
  void saveNode(const qvNode::Ptr_t& node, const std::string& path, const FileFormatProperties& properties,
                const std::string& moduleName, const std::string& deviceType);
  /// Once the saver has written everything: "save/save" back to 0, and the
  /// first failure of those saves handed to the module.
  void finishIfDone();

  /// The module's settings as a save job takes them (save mode 0).
  FileFormatProperties properties() const;
  /// The value of "save/filename".
  std::string fileName() const;
  const SaveBackground::Ptr_t& saver() const { return m_saver; }

private:
  void onSaveChanged();
  void onFileNameChanged();
  void queueResults(const CoreNodeTree& results);
  /// A save on read whose 1 the read has not collected yet (state mutex).
  bool readStillToReport() const;

  SaveBackground::Ptr_t m_saver;
  std::shared_ptr<ModuleParamInt> m_fileFormatParam;
  std::shared_ptr<ModuleParamString> m_directoryParam;
  std::shared_ptr<ModuleParamString> m_fileNameParam;
  std::shared_ptr<ModuleParamString> m_csvSeparatorParam;
  std::shared_ptr<ModuleParamString> m_csvLocaleParam;
  std::shared_ptr<ModuleParamInt> m_saveParam;
  std::shared_ptr<ModuleParamInt> m_saveOnReadParam;
  /// Guards the save state below and the queueing, for callers on other
  /// threads than the module's; the bound values are the parameters'
  /// (parameter mutex).
  boost::mutex m_stateMutex;
  bool m_saveRequested = false;
  bool m_saveDone = true;
  bool m_savedOnRead = false;
  int64_t m_fileFormat = 0;
  std::string m_fileName;
  std::string m_csvSeparator = ";";
  std::string m_csvLocale = "C";
  CoreBaseImpl& m_core;
  CoreNodeTree m_saveTree;
};

} // namespace impl
} // namespace vextro
