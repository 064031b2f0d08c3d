#pragma once
// The columns of one chunk, gathered before they are written: one group of
// named columns per element type, in writing order (float, double, uint8,
// uint16, uint32, uint64, int16, int32, int64, string). A column holds the
// values of all records of the chunk one after another; one record may add
// one value, a fixed number of values or a whole vector to a column.
//
// The columns come from the chunk's first record (appendColumnNames in
// HDF5RecordColumns.hpp): a column that the first record does not have is
// not made, and later records add nothing to it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace vextro {

template <class E> struct HDF5Columns {
  std::vector<std::string> names;
  std::vector<std::vector<E>> values;

  /// Adds an empty column and returns its position.
  int add(std::string name) {
    names.push_back(std::move(name));
    values.emplace_back();
    return static_cast<int>(names.size()) - 1;
  }
  /// Position of the column `name`, or -1.
  int find(const std::string& name) const {
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) {
        return static_cast<int>(i);
      }
    }
    return -1;
  }
};

class HDF5ColumnSet {
public:
  template <class E> HDF5Columns<E>& columns() { return std::get<HDF5Columns<E>>(m_groups); }
  template <class E> const HDF5Columns<E>& columns() const { return std::get<HDF5Columns<E>>(m_groups); }

  /// Calls `f(HDF5Columns<E>&)` for every element type in writing order.
  template <class F> void forEachGroup(F&& f) {
    std::apply([&f](auto&... group) { (f(group), ...); }, m_groups);
  }
  template <class F> void forEachGroup(F&& f) const {
    std::apply([&f](const auto&... group) { (f(group), ...); }, m_groups);
  }

  /// Reserves in every column `records` times the values it holds now (the
  /// first record's share).
  void reserveForRecords(size_t records);

  /// Column position per field of a record, as the first record named
  /// them (-1: no column); filled by appendColumnNames.
  std::vector<int> slots;

private:
  std::tuple<HDF5Columns<float>, HDF5Columns<double>, HDF5Columns<uint8_t>, HDF5Columns<uint16_t>,
             HDF5Columns<uint32_t>, HDF5Columns<uint64_t>, HDF5Columns<int16_t>, HDF5Columns<int32_t>,
             HDF5Columns<int64_t>, HDF5Columns<std::string>>
      m_groups;
};

inline void HDF5ColumnSet::reserveForRecords(size_t records) {
  forEachGroup([records](auto& group) {
    for (auto& column : group.values) {
      column.reserve(column.size() * records);
    }
  });
}

} // namespace vextro
