/*
 * Implements the double and integer parameters, which each pair a stored value with a reference to
 * a member. A set clamps the request, then stores it, assigns the member and marks the change
 * under the mutex. The callback runs after the mutex is released, since it may lock that
 * non-recursive mutex again, as value() does.
 */
#include "CoreModule/ModuleParam.hpp"

#include "NumericConversion.hpp"
#include "ParamSupport.hpp"
#include "CoreNode/SampleRecords.hpp"

#include <boost/thread/lock_guard.hpp>

namespace vextro {
namespace impl {

ModuleParamDouble::ModuleParamDouble(boost::mutex& mutex, const std::string& name, double value,
                                     std::unique_ptr<ModuleValueDblRefBase> valueRef, Callback_t onChange,
                                     const ModuleParamLimits<double>& limits, int32_t flags)
    : ModuleParamBase(mutex, name, std::move(onChange), flags), m_value(value), m_valueRef(std::move(valueRef)),
      m_limits(limits) {
  // The member takes the initial value here without clamping or callback.
  m_valueRef->assign(m_value);
}

void ModuleParamDouble::set(double value) {
  const double effective = clampedValue(path(), value, m_limits);
  bool memberChanged = false;
  {
    boost::lock_guard<boost::mutex> lock(mutex());
    const bool changed = doubleValueChanged(m_value, effective);
    m_value = effective;
    // Assigned in every case, so the member never lags behind the parameter.
    memberChanged = m_valueRef->assign(m_value);
    // A difference within the tolerance is stored, yet neither marked nor notified.
    if (!changed) {
      return;
    }
    markChanged();
  }
  notify(memberChanged);
}

void ModuleParamDouble::set(int64_t value) { set(static_cast<double>(value)); }

qvNode::Ptr_t ModuleParamDouble::toNode() const { return singleValueNode(CoreDouble{0, m_value}); }

std::string ModuleParamDouble::typeName() const { return "Double"; }

double ModuleParamDouble::value() const {
  boost::lock_guard<boost::mutex> lock(mutex());
  return m_value;
}

ModuleParamInt::ModuleParamInt(boost::mutex& mutex, const std::string& name, int64_t value,
                               std::unique_ptr<ModuleValueIntRefBase> valueRef, Callback_t onChange,
                               const ModuleParamLimits<int64_t>& limits, int32_t flags)
    : ModuleParamBase(mutex, name, std::move(onChange), flags), m_value(value), m_valueRef(std::move(valueRef)),
      m_limits(limits) {
  m_valueRef->assign(m_value);
}

// The fraction is dropped before the limits apply, so the integer overload does all further work.
void ModuleParamInt::set(double value) { set(truncateToInteger(value)); }

void ModuleParamInt::set(int64_t value) {
  const int64_t effective = clampedValue(path(), value, m_limits);
  bool memberChanged = false;
  {
    boost::lock_guard<boost::mutex> lock(mutex());
    if (effective == m_value) {
      return;
    }
    const int64_t before = m_value;
    m_value = effective;
    // The assignment can alter m_value to what the member can hold, so the comparison below uses
    // the value from before the set.
    memberChanged = m_valueRef->assign(m_value);
    // The member's range may have brought the value back to where it was.
    if (m_value == before) {
      return;
    }
    markChanged();
  }
  notify(memberChanged);
}

// Bypasses limits, member and callback and marks a change even for an equal value. The module uses
// it to report its own state, for instance to put "save/save" back to 0.
void ModuleParamInt::setDirect(int64_t value) {
  boost::lock_guard<boost::mutex> lock(mutex());
  setDirect(value, lock);
}

// The unnamed lock argument shows that the caller already holds the mutex; locking again here
// would deadlock.
void ModuleParamInt::setDirect(int64_t value, const boost::lock_guard<boost::mutex>&) {
  m_value = value;
  markChanged();
}

qvNode::Ptr_t ModuleParamInt::toNode() const { return singleValueNode(CoreInteger{0, m_value}); }

std::string ModuleParamInt::typeName() const { return "Integer (64 bit)"; }

int64_t ModuleParamInt::value() const {
  boost::lock_guard<boost::mutex> lock(mutex());
  return m_value;
}

} // namespace impl
} // namespace vextro
