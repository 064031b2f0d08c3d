#pragma once
// The columns of a node's CSV data file per element type: the column
// header row that opens every data file and the row (or rows, for the wave
// types) of one sample. Every row begins with the chunk number.
//
// writeColumnHeader writes the header row; `first` is the sample that opens
// the file (scope and result-wave headers size their value columns by it).
// writeRows writes one sample and returns the number of rows written.
// `timestamped` is the node's flag; it selects the scope layout.

#include "CSVInterface/CSVCells.hpp"
#include "CoreNode/qvDataElementTypes.hpp"

#include <cstdint>

namespace vextro {

#define QV_CSV_LAYOUT(T)                                                                                     \
  void writeColumnHeader(CSVCells& cells, const T& first, bool timestamped);                                 \
  uint64_t writeRows(CSVCells& cells, uint64_t chunk, const T& sample, bool timestamped);
QV_NODE_ELEMENT_TYPES(QV_CSV_LAYOUT)
#undef QV_CSV_LAYOUT

} // namespace vextro
