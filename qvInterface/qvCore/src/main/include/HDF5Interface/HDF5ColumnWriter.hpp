#pragma once
// Writing the columns of one element type into a node group.
//
// Create mode (nodes with the multi-chunk flag: one chunk per group): each
// column becomes a dataset of fixed shape {n}, or {rows, n / rows} when the
// chunk's grid has 2 or more rows and n is a non-zero multiple of them; a
// column that does not fill whole rows is stored whole as {n}. A column
// that exists already makes the write fail.
//
// Append mode (streamed nodes): a missing column becomes an extendible
// rank-1 dataset chunked by its first write, clamped to 100..100000
// elements; an existing one grows by the new values at its end.
//
// No filter is set in either mode. A failure throws HDF5Exception and
// leaves the columns written before it in the file.

#include "HDF5Interface/HDF5ColumnSet.hpp"

#include <hdf5.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vextro {

/// Chunk length of a new extendible column whose first write holds `count` values.
hsize_t appendChunkLength(hsize_t count);

/// Writes every column of `columns` below `group` in list order; `rows` is
/// the chunk's grid row count (1 without grid), used in create mode only.
template <class E>
void writeColumns(hid_t group, const HDF5Columns<E>& columns, uint64_t rows, bool appendMode);

/// The append-mode step for one column: creates or grows `name` below `group`.
template <class E> void appendColumn(hid_t group, const std::string& name, const std::vector<E>& values);

} // namespace vextro
