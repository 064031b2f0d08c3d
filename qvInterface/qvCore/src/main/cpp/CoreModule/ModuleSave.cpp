#include "CoreModule/ModuleSave.hpp"

#include "CoreNode/NodeTreeMerge.hpp"
#include "HtmlText.hpp"
#include "SanitizeFilename.hpp"

#include <boost/bind/bind.hpp>
#include <boost/thread/lock_guard.hpp>

#include <type_traits>
#include <utility>

namespace vextro {
namespace impl {

CoreBaseImpl::ModuleSave::ModuleSave(SaveBackground::Ptr_t saver, CoreBaseImpl& core, const std::string& fileName)
    : m_saver(std::move(saver)), m_fileName(fileName), m_core(core) {
  boost::mutex& mutex = core.parameterMutex();
  const auto add = [&core](auto& param, auto&&... args) {
    using Param = typename std::decay_t<decltype(param)>::element_type;
    param = std::make_shared<Param>(std::forward<decltype(args)>(args)...);
    core.registerParam(param);
  };
  add(m_fileFormatParam, mutex, "save/fileformat", m_fileFormat,
      std::make_unique<ModuleValueIntRef<int64_t>>(m_fileFormat), ModuleParamBase::Callback_t(),
      intParamRange(0, 4), 0);
  add(m_directoryParam, mutex, "save/directory", core.m_baseDirectory,
      std::make_unique<ModuleValueStrRef<std::string>>(core.m_baseDirectory),
      ModuleParamBase::Callback_t(boost::bind(&CoreBaseImpl::resetStateIfRunning, &core)), 0);
  add(m_fileNameParam, mutex, "save/filename", m_fileName, std::make_unique<ModuleValueStrRef<std::string>>(m_fileName),
      ModuleParamBase::Callback_t(boost::bind(&ModuleSave::onFileNameChanged, this)), 0);
  add(m_csvSeparatorParam, mutex, "save/csvseparator", m_csvSeparator,
      std::make_unique<ModuleValueStrRef<std::string>>(m_csvSeparator), ModuleParamBase::Callback_t(), 0);
  add(m_csvLocaleParam, mutex, "save/csvlocale", m_csvLocale,
      std::make_unique<ModuleValueStrRef<std::string>>(m_csvLocale), ModuleParamBase::Callback_t(), 0);
  add(m_saveParam, mutex, "save/save", int64_t{0}, std::make_unique<ModuleValueIntRefVoid>(),
      ModuleParamBase::Callback_t(boost::bind(&ModuleSave::onSaveChanged, this)), intParamRange(0, 1), 0);
  add(m_saveOnReadParam, mutex, "save/saveonread", int64_t{0}, std::make_unique<ModuleValueIntRefVoid>(),
      ModuleParamBase::Callback_t(), intParamRange(0, 1), 0);
}

FileFormatProperties CoreBaseImpl::ModuleSave::properties() const {
  boost::lock_guard<boost::mutex> lock(m_core.parameterMutex());
  FileFormatProperties result;
  result.fileFormat = static_cast<int32_t>(m_fileFormat);
  result.csvSeparator = m_csvSeparator;
  result.csvLocale = m_csvLocale;
  result.directory = m_core.m_baseDirectory;
  return result;
}

std::string CoreBaseImpl::ModuleSave::fileName() const {
  boost::lock_guard<boost::mutex> lock(m_core.parameterMutex());
  return m_fileName;
}

void CoreBaseImpl::ModuleSave::onSaveChanged() {
  const bool requested = m_saveParam->value() != 0;
  boost::lock_guard<boost::mutex> lock(m_stateMutex);
  m_saveRequested = requested;
  m_saveDone = !requested;
}

void CoreBaseImpl::ModuleSave::onFileNameChanged() {
  {
    // Other threads read the name under this mutex (fileName).
    boost::lock_guard<boost::mutex> lock(m_core.parameterMutex());
    escapeHtml(m_fileName);
    // Dots and separators alone ("..", "../..") name no file: such a name is
    // kept as given, so that the save refuses it by the name the user wrote
    // instead of saving under a name nobody asked for.
    const bool onlyDots =
        m_fileName.find('.') != std::string::npos && m_fileName.find_first_not_of("./\\") == std::string::npos;
    if (!onlyDots) {
      sanitizeFilename(m_fileName);
    }
  }
  if (m_fileName != m_fileNameParam->value()) {
    m_fileNameParam->set(m_fileName);
  }
  m_core.resetStateIfRunning();
}

void CoreBaseImpl::ModuleSave::queueResults(const CoreNodeTree& results) {
  m_saveTree.clear();
  copyNodesInto(results, m_saveTree);
  m_saver->save(m_saveTree, fileName(), properties());
}

void CoreBaseImpl::ModuleSave::saveIfRequested(const CoreNodeTree& results) {
  {
    // A read on another thread may take the results under the module mutex.
    boost::lock_guard<boost::mutex> moduleLock(m_core.moduleMutex());
    boost::lock_guard<boost::mutex> lock(m_stateMutex);
    if (m_saveRequested) {
      queueResults(results);
      m_saveRequested = false;
    }
  }
  finishIfDone();
}

void CoreBaseImpl::ModuleSave::saveOnRead(const CoreNodeTree& results) {
  if (m_saveOnReadParam->value() == 0) {
    return;
  }
  boost::lock_guard<boost::mutex> lock(m_stateMutex);
  m_saveParam->setDirect(1);
  m_saveDone = false;
  m_savedOnRead = true;
  queueResults(results);
}

void CoreBaseImpl::ModuleSave::saveNode(const qvNode::Ptr_t& node, const std::string& path,
                                        const FileFormatProperties& properties, const std::string& moduleName,
                                        const std::string& deviceType) {
  const bool automatic = properties.saveMode == 2 || properties.saveMode == 3;
  FileFormatProperties job = properties;
  job.directory = this->properties().directory;
  const std::string name = fileName();
  boost::lock_guard<boost::mutex> lock(m_stateMutex);
  if (!automatic && !m_saveDone) {
    return;
  }
  m_saver->saveNode(CoreNodeTree{{path, node}}, name, job, moduleName, deviceType);
  m_saveDone = false;
}

void CoreBaseImpl::ModuleSave::finishIfDone() {
  {
    boost::lock_guard<boost::mutex> lock(m_stateMutex);
    if (m_saveDone || m_saver->queuedCount() != 0 || readStillToReport()) {
      return;
    }
  }
  std::exception_ptr failure = m_saver->takeFailure();
  boost::lock_guard<boost::mutex> moduleLock(m_core.moduleMutex());
  boost::lock_guard<boost::mutex> lock(m_stateMutex);
  // A save queued from another thread meanwhile keeps "save/save" at 1.
  const bool done = !m_saveDone && m_saver->queuedCount() == 0 && !readStillToReport();
  // A get raises a stored failure under the parameters' lock before it
  // reads them, so the failure and the 0 reach a caller together: polling
  // "save/save" meets the failure no later than the 0, and reads 0 once it
  // has met it.
  boost::lock_guard<boost::mutex> parameters(m_core.parameterMutex());
  if (failure) {
    m_core.storeFailure(std::move(failure));
  }
  if (done) {
    m_saveDone = true;
    m_savedOnRead = false;
    m_saveParam->setDirect(0, parameters);
  }
}

bool CoreBaseImpl::ModuleSave::readStillToReport() const {
  // The read collects the parameters after the hand-over has let the module
  // thread go on: a save finished before then would be reported as 0.
  return m_savedOnRead && m_saveParam->subscribed() && m_saveParam->changedSinceRead();
}

} // namespace impl
} // namespace vextro
