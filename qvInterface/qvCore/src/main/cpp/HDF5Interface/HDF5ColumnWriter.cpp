/*
 * Writes named columns of values into an HDF5 group, one dataset per column. writeColumns pairs
 * names with value vectors by index and sends each pair either to appendColumn, which extends a
 * dataset over several calls, or to createColumn, which writes one of fixed shape.
 */
#include "HDF5Interface/HDF5ColumnWriter.hpp"

#include "HDF5Interface/H5Dataset.hpp"
#include "HDF5Interface/H5Links.hpp"

#include <algorithm>

namespace vextro {

namespace {

constexpr hsize_t minAppendChunk = 100;
constexpr hsize_t maxAppendChunk = 100000;

// Two or more rows that divide the count evenly give a two-dimensional dataset: 6 values in 3 rows
// become 3 x 2, while 7 values in 3 rows stay a flat 7.
template <class E>
void createColumn(hid_t group, const std::string& name, const std::vector<E>& values, uint64_t rows) {
  const hsize_t count = values.size();
  if (rows >= 2 && count >= 2 && count % rows == 0) {
    h5::createDataset(group, name, {rows, count / rows}, values.data());
  } else {
    h5::createDataset(group, name, {count}, values.data());
  }
}

} // namespace

// Clamps to the limits above: 5 gives 100, 2500 stays, 1000000 gives 100000. The lower limit also
// covers an empty first batch, because HDF5 refuses a chunk length of zero.
hsize_t appendChunkLength(hsize_t count) {
  return std::min(std::max(count, minAppendChunk), maxAppendChunk);
}

template <class E> void appendColumn(hid_t group, const std::string& name, const std::vector<E>& values) {
  if (h5::linkExists(group, name)) {
    h5::appendToDataset(group, name, values.data(), values.size());
  } else {
    h5::createExtendibleDataset(group, name, values.data(), values.size(), appendChunkLength(values.size()));
  }
}

template <class E>
void writeColumns(hid_t group, const HDF5Columns<E>& columns, uint64_t rows, bool appendMode) {
  for (size_t i = 0; i < columns.names.size(); ++i) {
    const std::vector<E>& values = columns.values.at(i);
    if (appendMode) {
      appendColumn(group, columns.names[i], values);
    } else {
      createColumn(group, columns.names[i], values, rows);
    }
  }
}

// The template bodies live in this source file, so an element type missing from the list below
// fails at link time.
#define QV_HDF5_COLUMN_WRITER(E)                                                                             \
  template void writeColumns<E>(hid_t, const HDF5Columns<E>&, uint64_t, bool);                               \
  template void appendColumn<E>(hid_t, const std::string&, const std::vector<E>&);

QV_HDF5_COLUMN_WRITER(float)
QV_HDF5_COLUMN_WRITER(double)
QV_HDF5_COLUMN_WRITER(uint8_t)
QV_HDF5_COLUMN_WRITER(uint16_t)
QV_HDF5_COLUMN_WRITER(uint32_t)
QV_HDF5_COLUMN_WRITER(uint64_t)
QV_HDF5_COLUMN_WRITER(int16_t)
QV_HDF5_COLUMN_WRITER(int32_t)
QV_HDF5_COLUMN_WRITER(int64_t)
QV_HDF5_COLUMN_WRITER(std::string)

} // namespace vextro
