#include "CoreModule/ModuleParam.hpp"

#include <boost/thread/lock_guard.hpp>

namespace vextro {
namespace impl {

ModuleParamCoreAdvisorWave::ModuleParamCoreAdvisorWave(boost::mutex& mutex, const std::string& name, int32_t flags)
    : ModuleParamBase(mutex, name, Callback_t(), flags | flagReadOnly) {}

void ModuleParamCoreAdvisorWave::set(double) {}

void ModuleParamCoreAdvisorWave::set(int64_t) {}

void ModuleParamCoreAdvisorWave::set(const CoreAdvisorWave& wave) {
  warnIfDeprecated();
  boost::lock_guard<boost::mutex> lock(mutex());
  m_value = wave;
  markChanged();
}

qvNode::Ptr_t ModuleParamCoreAdvisorWave::toNode() const { return advisorWaveNode(m_value); }

std::string ModuleParamCoreAdvisorWave::typeName() const { return "QVAdvisorWave"; }

CoreAdvisorWave ModuleParamCoreAdvisorWave::value() const {
  boost::lock_guard<boost::mutex> lock(mutex());
  return m_value;
}

} // namespace impl
} // namespace vextro
