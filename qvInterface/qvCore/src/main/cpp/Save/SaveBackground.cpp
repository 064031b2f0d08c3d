/*
 * Forwards each call to a SaveBackgroundImpl, which holds the queue and does the work.
 */
#include "Save/SaveBackground.hpp"

#include "Save/SaveBackgroundImpl.hpp"

#include <boost/make_shared.hpp>

namespace vextro {

// Creates the implementation first and delegates, so that the base class and m_impl can be given
// the same object.
SaveBackground::SaveBackground(const std::string& threadName, ChildExceptionSlot* workerContext,
                               const std::string& sessionName)
    : SaveBackground(boost::make_shared<impl::SaveBackgroundImpl>(threadName, workerContext, sessionName)) {}

SaveBackground::SaveBackground(const boost::shared_ptr<impl::SaveBackgroundImpl>& implementation)
    : QVBase(implementation), m_impl(implementation) {}

void SaveBackground::onStart() { m_impl->onStart(); }

void SaveBackground::run() { m_impl->run(); }

// The tree is not const because queuing takes the data out of its nodes; saveNode leaves its tree
// as it is and works on copies.
uint64_t SaveBackground::save(CoreNodeTree& tree, const std::string& fileName, const FileFormatProperties& properties) {
  return m_impl->save(tree, fileName, properties);
}

uint64_t SaveBackground::saveNode(const CoreNodeTree& tree, const std::string& fileName,
                                  const FileFormatProperties& properties, const std::string& moduleName,
                                  const std::string& deviceType) {
  return m_impl->saveNode(tree, fileName, properties, moduleName, deviceType);
}

uint64_t SaveBackground::queuedCount() const { return m_impl->queuedCount(); }

// Hands over a stored failure once; the next call returns null unless another save has failed.
std::exception_ptr SaveBackground::takeFailure() { return m_impl->takeFailure(); }

} // namespace vextro
