#pragma once
// What the container code may assume about an element type: every element
// type but std::string and unsigned long carries its device timestamp in a
// field named `timestamp` (the header timestamp for the result waves).

#include "CoreNode/CoreNodeTypes.hpp"

#include <string>
#include <type_traits>

namespace vextro {

template <class T>
constexpr bool hasSampleTimestamp = !std::is_same<T, std::string>::value && !std::is_same<T, unsigned long>::value;

template <class T> tickType sampleTimestamp(const T& sample) {
  static_assert(hasSampleTimestamp<T>, "element type without timestamp");
  return sample.timestamp;
}

} // namespace vextro
