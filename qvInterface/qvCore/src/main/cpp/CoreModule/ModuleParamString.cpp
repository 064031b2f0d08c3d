/*
 * Implements the text parameter, which keeps its value in step with a referenced string member.
 * Numeric sets are turned into text and take the same route as a string: compare, store, assign
 * and mark under the mutex, then notify.
 */
#include "CoreModule/ModuleParam.hpp"

#include "ParamSupport.hpp"

#include <boost/thread/lock_guard.hpp>

#include <locale>
#include <sstream>

namespace vextro {
namespace impl {

ModuleParamString::ModuleParamString(boost::mutex& mutex, const std::string& name, const std::string& value,
                                     std::unique_ptr<ModuleValueStrRefBase> valueRef, Callback_t onChange,
                                     int32_t flags)
    : ModuleParamBase(mutex, name, std::move(onChange), flags), m_value(value), m_valueRef(std::move(valueRef)) {
  m_valueRef->assign(m_value);
}

void ModuleParamString::set(double value) {
  std::ostringstream text;
  // The classic locale keeps the decimal point a dot, whatever the global locale is. The stream's
  // default precision leaves six significant digits: 1234567.0 becomes "1.23457e+06".
  text.imbue(std::locale::classic());
  text << value;
  set(text.str());
}

void ModuleParamString::set(int64_t value) { set(std::to_string(value)); }

void ModuleParamString::set(const std::string& value) {
  warnIfDeprecated();
  bool memberChanged = false;
  {
    boost::lock_guard<boost::mutex> lock(mutex());
    if (value == m_value) {
      return;
    }
    m_value = value;
    memberChanged = m_valueRef->assign(m_value);
    markChanged();
  }
  // Must follow the release of the mutex, because a callback may read or set this same parameter.
  notify(memberChanged);
}

qvNode::Ptr_t ModuleParamString::toNode() const { return singleValueNode(m_value); }

std::string ModuleParamString::typeName() const { return "String"; }

std::string ModuleParamString::value() const {
  boost::lock_guard<boost::mutex> lock(mutex());
  return m_value;
}

} // namespace impl
} // namespace vextro
