#pragma once
// Natural order of texts: runs of decimal digits compare by numeric value,
// so ".../demods/9" sorts before ".../demods/10". The order of node-path
// trees and path lists.

#include <string_view>

namespace vextro {

/// -1 when `a` sorts before `b`, 1 when after, 0 only for identical texts.
/// Digit runs compare by value at any length (a digit sorts before any other
/// character, a text before its extensions); other bytes compare as signed
/// chars. Runs of equal value but different length ("a7b", "a007b") are
/// ordered by run length, shorter first, when nothing else differs.
int naturalCompare(std::string_view a, std::string_view b);

/// naturalCompare as a strict weak ordering for sorted containers.
struct NaturalLess {
  bool operator()(std::string_view a, std::string_view b) const { return naturalCompare(a, b) < 0; }
};

} // namespace vextro
