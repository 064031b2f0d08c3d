#pragma once
// Small helpers shared by the core's tests.

#include "CoreNode/qvDataChunk.hpp"

#include <boost/algorithm/string/split.hpp>

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vextro {
namespace testing {

const double nan = std::numeric_limits<double>::quiet_NaN();

/// The message of reading the last chunk of an empty container.
constexpr char kNoLastChunk[] = "Accessing last data chunk on empty data.";

/// The lines of `text`, split at every '\n' (a final '\n' leaves an empty last line).
inline std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  boost::algorithm::split(lines, text, [](char c) { return c == '\n'; });
  return lines;
}

/// The keys of a map of columns, in order.
template <class Column> std::vector<std::string> keys(const std::map<std::string, Column>& columns) {
  std::vector<std::string> names;
  for (const auto& column : columns) {
    names.push_back(column.first);
  }
  return names;
}

/// A chunk holding `samples`, with the grid shape in its header.
template <class T>
qvDataChunk<T> chunkOf(std::vector<T> samples, uint32_t gridrows = 0, uint32_t gridcols = 0) {
  qvDataChunk<T> chunk;
  chunk.samples = std::move(samples);
  chunk.header->gridrows = gridrows;
  chunk.header->gridcols = gridcols;
  return chunk;
}

} // namespace testing
} // namespace vextro
