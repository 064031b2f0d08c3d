/*
 * Stores an annotation's strings by moving them out of the by-value parameters, so a caller that
 * passes temporaries pays for no string copy.
 */
#include "CoreNode/Annotation.hpp"

#include <utility>

namespace vextro {

Annotation::Annotation(std::string id, tickType, double, double, double, std::string text1, std::string text2,
                       std::string text3, int64_t value1, int64_t value2, std::string label)
    : id(std::move(id)), text1(std::move(text1)), text2(std::move(text2)), text3(std::move(text3)),
      value1(value1), value2(value2), label(std::move(label)) {}

} // namespace vextro
