#pragma once
// Typed module parameters: a path ("/" and the name), flags, one value,
// optional limits, a binding to a member of the module and a change
// callback. API sets are queued and applied by the module thread through
// the set operations here; read and get export parameters as nodes.
//
// Every value is stored, compared and handed to its binding under the
// module's parameter mutex, so the parameter and its bound member always
// hold the same value; the change callback runs after the mutex is released
// (it may set other parameters of the module).

#include "CoreModule/ModuleValueRef.hpp"
#include "CoreNode/CoreAdvisorWave.hpp"
#include "CoreNode/CoreVectorData.hpp"
#include "CoreNode/qvNode.hpp"

#include <boost/function.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/lock_guard.hpp>

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace vextro {
namespace impl {

/// Limits of a numeric parameter and the clamp warnings, as Boost format
/// texts fed with (path, requested value, limit); null for "Module parameter
/// %s clamped from %s to %s". The defaults restrict nothing.
template <class Value> struct ModuleParamLimits {
  Value minimum = std::numeric_limits<Value>::lowest();
  Value maximum = std::numeric_limits<Value>::max();
  const char* minimumMessage = nullptr;
  const char* maximumMessage = nullptr;
};

/// Limits from `minimum` to `maximum` with the default clamp warnings.
inline ModuleParamLimits<int64_t> intParamRange(int64_t minimum, int64_t maximum) {
  ModuleParamLimits<int64_t> limits;
  limits.minimum = minimum;
  limits.maximum = maximum;
  return limits;
}

inline ModuleParamLimits<double> doubleParamRange(double minimum, double maximum) {
  ModuleParamLimits<double> limits;
  limits.minimum = minimum;
  limits.maximum = maximum;
  return limits;
}

class ModuleParamBase {
public:
  using Ptr_t = std::shared_ptr<ModuleParamBase>;
  using Callback_t = boost::function<void()>;

  /// The API refuses to set the parameter.
  static constexpr int32_t flagReadOnly = 0x1;
  /// Setting the parameter logs a deprecation warning.
  static constexpr int32_t flagDeprecated = 0x2;

  ModuleParamBase(const ModuleParamBase&) = delete;
  ModuleParamBase& operator=(const ModuleParamBase&) = delete;

  /// Numeric sets; what they do depends on the class (see each class).
  virtual void set(double value) = 0;
  virtual void set(int64_t value) = 0;
  virtual ~ModuleParamBase();
  /// A node of one chunk holding the value; callers hold the parameter mutex.
  virtual qvNode::Ptr_t toNode() const = 0;
  /// "Double", "Integer (64 bit)", "String", "QVVectorData" or "QVAdvisorWave".
  virtual std::string typeName() const = 0;

  const std::string& path() const { return m_path; }
  int32_t flags() const { return m_flags; }
  bool readOnly() const { return (m_flags & flagReadOnly) != 0; }

  /// Only subscribed parameters are exported by read.
  bool subscribed() const { return m_subscribed; }
  void setSubscribed(bool subscribed) { m_subscribed = subscribed; }

  /// True while the value has changed since the last read that exported the
  /// parameter (also before the first read).
  bool changedSinceRead() const { return m_changeStamp >= m_readStamp; }
  /// Number of reads that visited the parameter.
  uint64_t readStamp() const { return m_readStamp; }
  /// Counts one read; called by read under the parameter mutex.
  void advanceReadStamp() { ++m_readStamp; }

  /// Logs the deprecation warning when the parameter is deprecated.
  void warnIfDeprecated() const;

  /// The mutex that guards the value (the module's parameter mutex).
  boost::mutex& mutex() const { return *m_mutex; }

protected:
  /// `mutex` is not owned and must outlive the parameter.
  ModuleParamBase(boost::mutex& mutex, const std::string& name, Callback_t onChange, int32_t flags);

  /// Marks the value changed for the next read; called with the mutex held.
  void markChanged() { m_changeStamp = m_readStamp.load(); }
  /// Runs the change callback when the member changed and there is one.
  void notify(bool memberChanged) const;

private:
  const std::string m_path;
  const int32_t m_flags;
  std::atomic<bool> m_subscribed{false};
  std::atomic<uint64_t> m_changeStamp{0};
  std::atomic<uint64_t> m_readStamp{0};
  const Callback_t m_onChange;
  boost::mutex* const m_mutex;
};

class ModuleParamDouble : public ModuleParamBase {
public:
  /// The binding is owned; it takes `value` at once, so a bound member starts
  /// with the parameter's value.
  ModuleParamDouble(boost::mutex& mutex, const std::string& name, double value,
                    std::unique_ptr<ModuleValueDblRefBase> valueRef, Callback_t onChange,
                    const ModuleParamLimits<double>& limits, int32_t flags);

  /// Clamps to the limits (logging the clamp warning; NaN passes), then
  /// stores the result. Only a change by the change rule marks the
  /// parameter changed and may run the callback.
  void set(double value) override;
  void set(int64_t value) override;
  qvNode::Ptr_t toNode() const override;
  std::string typeName() const override;

  double value() const;

private:
  double m_value;
  const std::unique_ptr<ModuleValueDblRefBase> m_valueRef;
  const ModuleParamLimits<double> m_limits;
};

class ModuleParamInt : public ModuleParamBase {
public:
  ModuleParamInt(boost::mutex& mutex, const std::string& name, int64_t value,
                 std::unique_ptr<ModuleValueIntRefBase> valueRef, Callback_t onChange,
                 const ModuleParamLimits<int64_t>& limits, int32_t flags);

  /// Truncates toward zero (saturating; NaN gives 0), then set(int64).
  void set(double value) override;
  /// Clamps to the limits (logging the clamp warning) and stores the result
  /// unless the parameter holds it already; the binding may limit it further
  /// to its member's range.
  void set(int64_t value) override;
  /// Stores `value` as it is, without limits, binding or callback, and
  /// marks the parameter changed: the module's own bookkeeping writes.
  void setDirect(int64_t value);
  /// The same, for a caller that holds the parameters' lock already.
  void setDirect(int64_t value, const boost::lock_guard<boost::mutex>& held);
  qvNode::Ptr_t toNode() const override;
  std::string typeName() const override;

  int64_t value() const;

private:
  int64_t m_value;
  const std::unique_ptr<ModuleValueIntRefBase> m_valueRef;
  const ModuleParamLimits<int64_t> m_limits;
};

class ModuleParamString : public ModuleParamBase {
public:
  ModuleParamString(boost::mutex& mutex, const std::string& name, const std::string& value,
                    std::unique_ptr<ModuleValueStrRefBase> valueRef, Callback_t onChange, int32_t flags);

  /// The number as a default-formatted stream writes it (0.1, 1e+06, nan).
  void set(double value) override;
  /// The number in decimal.
  void set(int64_t value) override;
  /// Warns when deprecated; stores a different text.
  void set(const std::string& value);
  qvNode::Ptr_t toNode() const override;
  std::string typeName() const override;

  std::string value() const;

private:
  std::string m_value;
  const std::unique_ptr<ModuleValueStrRefBase> m_valueRef;
};

/// For T = uint8_t, uint16_t, uint32_t, uint64_t, float and double.
template <class T> class ModuleParamVector : public ModuleParamBase {
public:
  ModuleParamVector(boost::mutex& mutex, const std::string& name, const std::vector<T>& value,
                    std::unique_ptr<ModuleValueVectorRefBase<T>> valueRef, Callback_t onChange, int32_t flags);

  /// Overwrite every element with the number converted to T (integers
  /// saturate); the vector keeps its length and counts as unchanged.
  void set(double value) override;
  void set(int64_t value) override;
  /// Warns when deprecated; stores different elements (a NaN element always
  /// differs).
  void set(const std::vector<T>& value);
  qvNode::Ptr_t toNode() const override;
  std::string typeName() const override;

  std::vector<T> value() const;

private:
  void fill(T element);

  std::vector<T> m_value;
  const std::unique_ptr<ModuleValueVectorRefBase<T>> m_valueRef;
};

/// The elements of a vector record as T: the record's element type (0 to 6,
/// "asciiz" read as bytes) gives the source elements, as many as its bytes
/// hold whole. Integers narrower than the source keep the low bits, floating
/// values become integers truncated toward zero and saturated (NaN gives 0).
/// An unknown element type or a record without data gives no elements.
template <class T> std::vector<T> vectorElementsAs(const CoreVectorData& record);

/// An advisor's result curve: read-only, no binding, no callback.
class ModuleParamCoreAdvisorWave : public ModuleParamBase {
public:
  /// The flags get flagReadOnly added.
  ModuleParamCoreAdvisorWave(boost::mutex& mutex, const std::string& name, int32_t flags);

  /// No effect.
  void set(double value) override;
  void set(int64_t value) override;
  /// Stores the wave; every call marks the parameter changed.
  void set(const CoreAdvisorWave& wave);
  /// As set(const CoreAdvisorWave&), taking over the wave's columns.
  void set(CoreAdvisorWave&& wave);
  qvNode::Ptr_t toNode() const override;
  std::string typeName() const override;

  CoreAdvisorWave value() const;
  /// The stored wave without copying its columns; a later set stores a new
  /// wave and leaves this one as it is.
  std::shared_ptr<const CoreAdvisorWave> sharedValue() const;

private:
  std::shared_ptr<const CoreAdvisorWave> m_value;
};

} // namespace impl
} // namespace vextro
