#pragma once
// SaveBackground: the background saver of one module, the facade of
// SaveBackgroundImpl. The module thread queues result trees (save) or
// single nodes (saveNode) and returns at once; the saver's own thread
// writes them. Construction starts no thread: the module adds the saver as
// a child worker, which starts it.

#include "CoreNode/CoreNodeTree.hpp"
#include "QVBase.hpp"
#include "ResultFiles/FileFormatProperties.hpp"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <exception>
#include <string>

namespace vextro {

class ChildExceptionSlot;

namespace impl {
class SaveBackgroundImpl;
}

class SaveBackground : public QVBase {
public:
  using Ptr_t = boost::shared_ptr<SaveBackground>;

  /// `threadName` ("SaveBackgroundSweeper", ...) and `workerContext` as the
  /// owning module's worker base got them; `sessionName` names the session
  /// directory below every save directory.
  SaveBackground(const std::string& threadName, ChildExceptionSlot* workerContext, const std::string& sessionName);

  void onStart() override;
  void run() override;

  /// See SaveBackgroundImpl.
  uint64_t save(CoreNodeTree& tree, const std::string& fileName, const FileFormatProperties& properties);
  uint64_t saveNode(const CoreNodeTree& tree, const std::string& fileName, const FileFormatProperties& properties,
                    const std::string& moduleName, const std::string& deviceType);
  uint64_t queuedCount() const;
  std::exception_ptr takeFailure();

private:
  SaveBackground(const boost::shared_ptr<impl::SaveBackgroundImpl>& implementation);

  boost::shared_ptr<impl::SaveBackgroundImpl> m_impl;
};

} // namespace vextro
