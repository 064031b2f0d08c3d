#pragma once
// An annotation attached to one chunk and found again by its id.

#include "CoreNode/CoreNodeTypes.hpp"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

namespace vextro {

struct Annotation {
  using Ptr_t = boost::shared_ptr<Annotation>;
  using ConstPtr_t = boost::shared_ptr<const Annotation>;

  /// Key of the lookups, compared byte for byte.
  std::string id;
  std::string text1;
  std::string text2;
  std::string text3;
  /// Starts empty.
  std::string note;
  int64_t value1 = 0;
  int64_t value2 = 0;
  std::string label;
  /// Starts at 0.
  uint32_t state = 0;

  /// The tick and the three doubles are accepted for the call's shape but
  /// not kept.
  Annotation(std::string id, tickType tick, double d1, double d2, double d3, std::string text1,
             std::string text2, std::string text3, int64_t value1, int64_t value2, std::string label);
};

} // namespace vextro
