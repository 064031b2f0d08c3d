/*
 * Stores an advisor wave behind a shared pointer to const data, so that a new wave replaces the
 * old one by a pointer swap under the mutex. Readers take a reference to the current wave and go
 * on using it after a later set.
 */
#include "CoreModule/ModuleParam.hpp"

#include <boost/thread/lock_guard.hpp>

#include <utility>

namespace vextro {
namespace impl {

ModuleParamCoreAdvisorWave::ModuleParamCoreAdvisorWave(boost::mutex& mutex, const std::string& name,
                                                       int32_t flags)
    : ModuleParamBase(mutex, name, Callback_t(), flags | flagReadOnly),
      m_value(std::make_shared<const CoreAdvisorWave>()) {}

// A single number cannot stand for a wave, so numeric sets are ignored.
void ModuleParamCoreAdvisorWave::set(double) {}

void ModuleParamCoreAdvisorWave::set(int64_t) {}

void ModuleParamCoreAdvisorWave::set(const CoreAdvisorWave& wave) {
  set(CoreAdvisorWave(wave));
}

void ModuleParamCoreAdvisorWave::set(CoreAdvisorWave&& wave) {
  warnIfDeprecated();
  std::shared_ptr<const CoreAdvisorWave> stored = std::make_shared<const CoreAdvisorWave>(std::move(wave));
  {
    boost::lock_guard<boost::mutex> lock(mutex());
    m_value.swap(stored);
    markChanged();
  }
  // `stored` now holds the wave replaced: freed outside the mutex.
}

qvNode::Ptr_t ModuleParamCoreAdvisorWave::toNode() const {
  // Takes no lock itself: the caller has to keep setters out meanwhile.
  return advisorWaveNode(*m_value);
}

std::string ModuleParamCoreAdvisorWave::typeName() const { return "QVAdvisorWave"; }

CoreAdvisorWave ModuleParamCoreAdvisorWave::value() const {
  // The deep copy runs after the mutex is released, as the shared pointer keeps the wave alive.
  return *sharedValue();
}

std::shared_ptr<const CoreAdvisorWave> ModuleParamCoreAdvisorWave::sharedValue() const {
  boost::lock_guard<boost::mutex> lock(mutex());
  return m_value;
}

} // namespace impl
} // namespace vextro
