#pragma once
// Which column of a result file every field of every record type feeds,
// with the column's name and element type. Unsigned 32-bit fields kept in
// 64-bit columns are zero-extended. The named vectors of sweeper, spectrum
// and advisor waves become one column each, in ascending name order.
//
// Beside the fixed columns, a scope wave's 16-bit samples get a "wave"
// column of int16 like its float and 32-bit samples, and vector data keeps
// every record's bytes in "vector" with each record's byte count in
// "vectorlength", so no sample of a chunk is left out of the file.

#include "HDF5Interface/HDF5ColumnSet.hpp"

namespace vextro {

/// Makes the (empty) columns of `first`, the chunk's first record or the
/// node's last value, in `set`, which must be empty.
template <class R> void appendColumnNames(const R& first, HDF5ColumnSet& set);

/// Appends the values of `record` to the columns made by appendColumnNames;
/// values for a column that the first record did not have are dropped.
template <class R> void appendSampleToColumns(const R& record, HDF5ColumnSet& set);

/// The "nodetype" attribute of nodes of R: "qvDemodSample", "CoreDouble",
/// "qvPwaWave", "qvScopeWave", "CoreSweeperWave", or "" for the others.
template <class R> const char* hdf5NodeTypeName();

} // namespace vextro
