/*
 * Public handle of the save engine, which forwards each call to a shared SaveEngineImpl. The first
 * constructor creates that object and delegates to the second, which gives the same pointer to
 * CoreBase and to m_impl, so the general module calls and setPaths()/addData() reach one instance.
 */
#include "CoreModule/SaveEngine/SaveEngine.hpp"

#include <boost/make_shared.hpp>

namespace vextro {

SaveEngine::SaveEngine(ChildExceptionSlot* threadContext, const std::string& host, uint16_t port, uint32_t apiLevel,
                       const std::string& baseDirectory, const std::string& sessionName)
    : SaveEngine(boost::make_shared<impl::SaveEngineImpl>(threadContext, host, port, apiLevel, baseDirectory,
                                                          sessionName)) {}

SaveEngine::SaveEngine(const boost::shared_ptr<impl::SaveEngineImpl>& implementation)
    : CoreBase(implementation), m_impl(implementation) {}

void SaveEngine::setPaths(const std::vector<std::string>& paths) { m_impl->setPaths(paths); }

uint64_t SaveEngine::addData(CoreNodeTree& tree, const StreamingTransitions_t& transitions,
                             CoreNodeTree& recycleTarget) {
  return m_impl->addData(tree, transitions, recycleTarget);
}

} // namespace vextro
