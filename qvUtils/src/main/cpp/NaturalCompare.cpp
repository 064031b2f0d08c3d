/*
 * Orders texts the way people read numbered names, so "a2" comes before "a10". Two positions walk
 * both texts together: digit runs are compared by value as a whole, other characters one by one. A
 * text that ends first sorts first, and a digit sorts before a non-digit.
 */
#include "NaturalCompare.hpp"

namespace vextro {

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

int sign(int v) {
  return (v > 0) - (v < 0);
}

size_t runEnd(std::string_view text, size_t pos) {
  while (pos < text.size() && isDigit(text[pos])) {
    ++pos;
  }
  return pos;
}

size_t skipZeros(std::string_view text, size_t pos, size_t end) {
  while (pos < end && text[pos] == '0') {
    ++pos;
  }
  return pos;
}

} // namespace

int naturalCompare(std::string_view a, std::string_view b) {
  // First difference in leading zeros; decides only when nothing else does,
  // so that distinct texts never compare equal.
  int zerosTie = 0;
  size_t i = 0;
  size_t j = 0;
  for (;;) {
    if (i == a.size()) {
      return j == b.size() ? zerosTie : -1;
    }
    if (j == b.size()) {
      return 1;
    }
    const bool digitA = isDigit(a[i]);
    const bool digitB = isDigit(b[j]);
    if (digitA && digitB) {
      // Compared as digit strings, so runs of any length keep their value.
      const size_t endA = runEnd(a, i);
      const size_t endB = runEnd(b, j);
      const size_t firstA = skipZeros(a, i, endA);
      const size_t firstB = skipZeros(b, j, endB);
      const size_t lengthA = endA - firstA;
      const size_t lengthB = endB - firstB;
      // With zeros skipped, the longer run is the larger number: 10 against 9 is length 2 against
      // 1. Only equal lengths need the digits themselves.
      if (lengthA != lengthB) {
        return lengthA < lengthB ? -1 : 1;
      }
      const int digits = sign(a.substr(firstA, lengthA).compare(b.substr(firstB, lengthB)));
      if (digits != 0) {
        return digits;
      }
      // "a01" against "a1" has runs of 2 and 1, so the tie becomes 1 and "a01" follows "a1" if the
      // rest is equal.
      if (zerosTie == 0 && endA - i != endB - j) {
        zerosTie = endA - i < endB - j ? -1 : 1;
      }
      i = endA;
      j = endB;
      continue;
    }
    if (digitA) {
      return -1;
    }
    if (digitB) {
      return 1;
    }
    // The cast fixes the order whatever the platform's char is: bytes from 0x80 up are negative
    // and sort before ASCII.
    const auto charA = static_cast<signed char>(a[i]);
    const auto charB = static_cast<signed char>(b[j]);
    if (charA != charB) {
      return charA < charB ? -1 : 1;
    }
    ++i;
    ++j;
  }
}

} // namespace vextro
