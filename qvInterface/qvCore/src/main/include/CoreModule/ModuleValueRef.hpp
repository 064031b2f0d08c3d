#pragma once
// Bindings of module parameters to members of the module implementation.
// A parameter hands its stored value to `assign`, which writes it into the
// bound member (if any) and answers whether the member changed; the
// parameter's change callback runs only then.

#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

namespace vextro {
namespace impl {

/// The change rule of double parameters: NaN to NaN is no change, NaN to a
/// number (or back) is one; two infinities differ when their signs do; other
/// values differ by more than 1e-12 of the new value.
bool doubleValueChanged(double oldValue, double newValue);

template <class Value> class ModuleValueRefBase {
public:
  virtual ~ModuleValueRefBase() = default;
  /// Writes `value` into the bound member; may limit `value` in place to the
  /// member's range. True when the member changed.
  virtual bool assign(Value& value) = 0;
};

using ModuleValueDblRefBase = ModuleValueRefBase<double>;
using ModuleValueIntRefBase = ModuleValueRefBase<int64_t>;
using ModuleValueStrRefBase = ModuleValueRefBase<std::string>;
template <class T> using ModuleValueVectorRefBase = ModuleValueRefBase<std::vector<T>>;

/// No member: the value is kept in the parameter alone; every effective set
/// counts as a change.
template <class Value> class ModuleValueRefVoid : public ModuleValueRefBase<Value> {
public:
  bool assign(Value&) override { return true; }
};

using ModuleValueDblRefVoid = ModuleValueRefVoid<double>;
using ModuleValueIntRefVoid = ModuleValueRefVoid<int64_t>;
using ModuleValueStrRefVoid = ModuleValueRefVoid<std::string>;
template <class T> using ModuleValueVectorRefVoid = ModuleValueRefVoid<std::vector<T>>;

template <class Member> class ModuleValueDblRef : public ModuleValueDblRefBase {
public:
  explicit ModuleValueDblRef(Member& member) : m_member(member) {}
  bool assign(double& value) override {
    const bool changed = doubleValueChanged(m_member, value);
    m_member = value;
    return changed;
  }

private:
  Member& m_member;
};

/// Integer members: bool (non-zero is true; the parameter keeps its number),
/// and signed or unsigned 32- and 64-bit integers, whose range the value is
/// limited to in place (an unsigned 64-bit member takes 0 to the largest
/// signed 64-bit value, all that the parameter holds).
template <class Member> class ModuleValueIntRef : public ModuleValueIntRefBase {
public:
  explicit ModuleValueIntRef(Member& member) : m_member(member) {}
  bool assign(int64_t& value) override {
    if constexpr (!std::is_same<Member, bool>::value) {
      constexpr int64_t lowest = static_cast<int64_t>(std::numeric_limits<Member>::min());
      constexpr uint64_t memberMax = static_cast<uint64_t>(std::numeric_limits<Member>::max());
      constexpr int64_t highest = memberMax > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                                      ? std::numeric_limits<int64_t>::max()
                                      : static_cast<int64_t>(memberMax);
      value = value < lowest ? lowest : value > highest ? highest : value;
    }
    const Member next = static_cast<Member>(value);
    const bool changed = next != m_member;
    m_member = next;
    return changed;
  }

private:
  Member& m_member;
};

template <class Member> class ModuleValueStrRef : public ModuleValueStrRefBase {
public:
  explicit ModuleValueStrRef(Member& member) : m_member(member) {}
  bool assign(std::string& value) override {
    const bool changed = value != m_member;
    m_member = value;
    return changed;
  }

private:
  Member& m_member;
};

} // namespace impl
} // namespace vextro
