/*
 * Holds what the parameter types share: path, flags, callback and mutex, plus the helpers that
 * compare doubles and force a value into its limits. Setters clamp first, store under the mutex,
 * and call notify once it is free.
 */
#include "CoreModule/ModuleParam.hpp"

#include "ParamSupport.hpp"
#include "CoreModule/ModulePath.hpp"
#include "Logger.hpp"

#include <cmath>

namespace vextro {
namespace impl {

bool doubleValueChanged(double oldValue, double newValue) {
  // NaN differs from everything, itself included, so two NaNs are treated here as no change.
  if (std::isnan(oldValue) || std::isnan(newValue)) {
    return std::isnan(oldValue) != std::isnan(newValue);
  }
  if (std::isinf(oldValue) || std::isinf(newValue)) {
    // The relative tolerance is infinite here and would hide any change.
    return oldValue != newValue;
  }
  // The tolerance scales with the new value: at 1000 it is 1e-9, so a step of 1e-10 is no change.
  // At a new value of 0 it is 0, and any difference counts.
  return std::fabs(oldValue - newValue) > 1e-12 * std::fabs(newValue);
}

ModuleParamBase::ModuleParamBase(boost::mutex& mutex, const std::string& name, Callback_t onChange, int32_t flags)
    : m_path("/" + name), m_flags(flags), m_onChange(std::move(onChange)), m_mutex(&mutex) {}

ModuleParamBase::~ModuleParamBase() = default;

void ModuleParamBase::warnIfDeprecated() const {
  if (m_flags & flagDeprecated) {
    QV_LOG(warning) << "Module parameter " << m_path << " is deprecated. "
                    << "See the Corvane Programming Manual for more information.";
  }
}

void ModuleParamBase::notify(bool memberChanged) const {
  if (memberChanged && m_onChange) {
    m_onChange();
  }
}

template <class Value>
Value clampedValue(const std::string& path, Value requested, const ModuleParamLimits<Value>& limits) {
  const char* message = nullptr;
  Value limit = requested;
  // Both comparisons are false for NaN, which therefore passes through unclamped.
  if (limits.minimum > requested) {
    message = limits.minimumMessage;
    limit = limits.minimum;
  } else if (requested > limits.maximum) {
    message = limits.maximumMessage;
    limit = limits.maximum;
  } else {
    return requested;
  }
  // Formatted before anything is stored, so a malformed custom text fails the set.
  boost::format text =
      message ? makeTolerantFormat(message) : boost::format("Module parameter %s clamped from %s to %s");
  const std::string warning = (text % path % requested % limit).str();
  QV_LOG(warning) << warning;
  return limit;
}

template double clampedValue(const std::string&, double, const ModuleParamLimits<double>&);
template int64_t clampedValue(const std::string&, int64_t, const ModuleParamLimits<int64_t>&);

} // namespace impl
} // namespace vextro
