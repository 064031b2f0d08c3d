#pragma once
// SaveEngine: the facade of the save engine module (SaveEngineImpl.hpp).
// Constructing it connects the module and starts its thread.

#include "CoreModule/CoreBase.hpp"
#include "CoreModule/SaveEngine/SaveEngineImpl.hpp"

namespace vextro {

class SaveEngine : public CoreBase {
public:
  SaveEngine(ChildExceptionSlot* threadContext, const std::string& host, uint16_t port, uint32_t apiLevel,
             const std::string& baseDirectory, const std::string& sessionName);

  void setPaths(const std::vector<std::string>& paths);
  uint64_t addData(CoreNodeTree& tree, const StreamingTransitions_t& transitions, CoreNodeTree& recycleTarget);

private:
  explicit SaveEngine(const boost::shared_ptr<impl::SaveEngineImpl>& implementation);

  boost::shared_ptr<impl::SaveEngineImpl> m_impl;
};

} // namespace vextro
