/*
 * Turns slash-separated paths into steps of a field name and a cell index, and holds the error and
 * log helpers for tree access. parseMattreePath reads the segments from left to right and holds a
 * numeric one back as the index of the next named segment. boundedIndex caps long numbers, so the
 * range check there works for any length.
 */
#include "Mattree.hpp"

#include "Logger.hpp"
#include "QVException.hpp"

#include <algorithm>

namespace vextro {

namespace {

// Also true for an empty segment; the parser skips those before asking.
bool isDigits(const std::string& segment) {
  return std::all_of(segment.begin(), segment.end(), [](char c) { return c >= '0' && c <= '9'; });
}

/// The value of a digit run, or a number above mattreeMaxCellIndex when it
/// is larger (the run may be longer than any integer type holds).
uint64_t boundedIndex(const std::string& digits) {
  uint64_t value = 0;
  for (char c : digits) {
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Checked after each digit, so value is at most the maximum before the next multiplication and
    // a long run stops early.
    if (value > mattreeMaxCellIndex) {
      return mattreeMaxCellIndex + 1;
    }
  }
  return value;
}

} // namespace

MattreePath parseMattreePath(const std::string& path, bool numericAsIndex, bool dotToUnderscore) {
  MattreePath steps;
  uint64_t pendingIndex = 0;
  bool pending = false;
  size_t begin = 0;
  // A trailing slash leaves begin equal to the size; that last pass sees an empty segment and ends
  // the loop.
  while (begin <= path.size()) {
    size_t end = path.find('/', begin);
    if (end == std::string::npos) {
      end = path.size();
    }
    std::string segment = path.substr(begin, end - begin);
    begin = end + 1;
    if (segment.empty()) {
      continue;
    }
    if (numericAsIndex && isDigits(segment)) {
      // "a/3/b" gives (a, 0) and (b, 3). Of two numbers in a row the later one counts.
      pendingIndex = boundedIndex(segment);
      if (pendingIndex > mattreeMaxCellIndex) {
        QV_THROW(QVException("Cell index " + segment + " in path '" + path + "' is out of range (at most " +
                             std::to_string(mattreeMaxCellIndex) + ")."));
      }
      pending = true;
      continue;
    }
    if (dotToUnderscore) {
      std::replace(segment.begin(), segment.end(), '.', '_');
    }
    steps.emplace_back(std::move(segment), pendingIndex);
    // An index belongs to one step; without the reset the following names would inherit it.
    pendingIndex = 0;
    pending = false;
  }
  // A number at the end has no name to attach to, so "a/3" gives (a, 0) and ("value", 3).
  if (pending) {
    steps.emplace_back("value", pendingIndex);
  }
  return steps;
}

namespace detail {

void throwMattreeNonexistent() {
  QV_THROW(QVException("Field does not exist. Access to a non-existent branch of the tree."));
}

void throwMattreeEmptyField() {
  QV_THROW(QVException("Empty field. Tried to read from an empty field."));
}

void throwMattreeIndexOutOfRange(const std::string& field, uint64_t index) {
  QV_THROW(QVException("Cell index " + std::to_string(index) + " of field '" + field +
                       "' is out of range (at most " + std::to_string(mattreeMaxCellIndex) + ")."));
}

void logMattreeFieldReplaced(const std::string& field) {
  QV_LOG(warning) << "MATTree: Field " << field
                  << " did already exist and was replaced by the new structure.";
}

} // namespace detail

} // namespace vextro
