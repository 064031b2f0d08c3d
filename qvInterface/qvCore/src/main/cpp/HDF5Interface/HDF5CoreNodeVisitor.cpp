/*
 * Writes one chunk of a node per pass into the HDF5 file that the creator holds open. A visitor
 * works in one of two modes: with collecting set it only records the creation timestamps of the
 * node's chunks, otherwise it picks the chunk for passIndex and writes its columns, header records
 * and attributes. For multi-chunk nodes chunkGroupIndex must be set before a writing visit. The
 * append mode is passed through the creator, where visitNode sets it and the column writers read
 * it back.
 */
#include "HDF5Interface/HDF5CoreNodeVisitor.hpp"

#include "CoreNode/qvData.hpp"
#include "CoreNode/qvNodeNone.hpp"
#include "HDF5Interface/H5Id.hpp"
#include "HDF5Interface/H5Links.hpp"
#include "HDF5Interface/HDF5ColumnWriter.hpp"
#include "HDF5Interface/HDF5FileCreator.hpp"
#include "HDF5Interface/HDF5HeaderRecords.hpp"
#include "HDF5Interface/HDF5RecordColumns.hpp"
#include "HDF5Interface/HDF5ResultAttributes.hpp"

#include <algorithm>
#include <iterator>
#include <type_traits>

namespace vextro {

namespace {

constexpr char timestampColumn[] = "timestamp";

template <class E> bool hasTimestampColumn(const HDF5Columns<E>& columns) {
  return std::find(columns.names.begin(), columns.names.end(), timestampColumn) != columns.names.end();
}

// Looks at the first name alone, which stands for the whole group; the group must have at least
// one column.
template <class E> bool firstColumnExists(hid_t group, const HDF5Columns<E>& columns) {
  return h5::linkExists(group, columns.names.front());
}

// The columns of `records` (at least one), named after the first.
template <class T> HDF5ColumnSet gatherColumns(const std::vector<T>& records) {
  HDF5ColumnSet set;
  appendColumnNames(records.front(), set);
  appendSampleToColumns(records.front(), set);
  set.reserveForRecords(records.size());
  std::for_each(std::next(records.begin()), records.end(),
                [&set](const T& record) { appendSampleToColumns(record, set); });
  return set;
}

} // namespace

// The creator may be null for a collecting visitor, because visitNode returns before it uses the
// creator.
HDF5CoreNodeVisitor::HDF5CoreNodeVisitor(const std::string& path, HDF5FileCreator* creator)
    : m_path(path), m_creator(creator) {}

// For a multi-chunk node the place of passIndex in the node's number list is the chunk's position:
// with numbers 0 and 2, pass 2 picks chunk 1 and pass 1 gives null. For other nodes the pass
// number is the position itself. Null means the node has nothing to write in this pass.
template <class T> const qvDataChunk<T>* HDF5CoreNodeVisitor::chunkOfPass(const qvData<T>& node) const {
  size_t position = passIndex;
  if (node.multiChunk()) {
    const auto entry = chunkGroupIndex->find(m_path);
    if (entry == chunkGroupIndex->end()) {
      return nullptr;
    }
    const auto& numbers = entry->second;
    const auto found = std::find(numbers.begin(), numbers.end(), passIndex);
    if (found == numbers.end()) {
      return nullptr;
    }
    position = static_cast<size_t>(found - numbers.begin());
  }
  if (position >= node.chunkCount()) {
    return nullptr;
  }
  return std::next(node.chunks().begin(), static_cast<std::ptrdiff_t>(position))->get();
}

template <class T> void HDF5CoreNodeVisitor::visitNode(qvData<T>& node) {
  if (collecting) {
    createdTimestamps[m_path] = collectChunkCreatedTimestamps(node);
    return;
  }
  const qvDataChunk<T>* chunk = chunkOfPass(node);
  if (chunk == nullptr) {
    return;
  }
  // Must come before the column writers below, which take the mode from the creator.
  m_creator->setAppendMode(!node.multiChunk());
  // When autosave continues a file that existed before this save, only the newest chunk is
  // written; a new file gets the older ones too.
  if (m_creator->autosave() && !m_creator->newFile() && chunk != node.chunks().back().get()) {
    return;
  }
  const uint64_t groupNumber = m_creator->numberedChunkGroups() ? passIndex : 0;
  // Paths with and without a leading slash lead to the same group.
  const std::string separator = (m_path.empty() || m_path.front() == '/') ? "" : "/";
  const h5::H5Id group =
      h5::ensureGroup(m_creator->file(), "/" + chunkGroupName(groupNumber) + separator + m_path);
  if (chunk->samples.empty()) {
    writeLastValueColumns(node, group.get());
    return;
  }
  // Zero grid rows count as one, which keeps the columns one-dimensional.
  const uint64_t rows = chunk->header->gridrows == 0 ? 1 : chunk->header->gridrows;
  writeChunkColumns(*chunk, group.get(), rows);
  if (isChunkHeaderSet(*chunk->header)) {
    writeChunkHeaderRecord(group.get(), *chunk->header,
                           {chunk->data_loss, chunk->rate_change, chunk->trigger});
  }
  // The header fields come from the first sample, which exists because empty chunks returned
  // above.
  if constexpr (std::is_same<T, CoreSweeperWave>::value) {
    writeSweeperHeaderRecord(group.get(), chunk->samples.front());
  }
  writeNodeAttributes(group.get(), hdf5NodeTypeName<T>(), node.timeBase());
  m_creator->writeRootAttributes();
}

template <class T>
void HDF5CoreNodeVisitor::writeChunkColumns(const qvDataChunk<T>& chunk, hid_t group, uint64_t rows) {
  const HDF5ColumnSet set = gatherColumns(chunk.samples);
  const bool append = m_creator->appendMode();
  set.forEachGroup([&](const auto& columns) { writeColumns(group, columns, rows, append); });
}

// One row of the last value in each column the group lacks. The timestamp
// columns go with the first group that lacks "timestamp" and are written
// once; a group of "timestamp" alone is left to them.
template <class T> void HDF5CoreNodeVisitor::writeLastValueColumns(const qvData<T>& node, hid_t group) {
  const HDF5ColumnSet set = gatherColumns(std::vector<T>{node.lastSample()});
  const auto& timestamps = set.columns<uint64_t>();
  const bool append = m_creator->appendMode();
  set.forEachGroup([&](const auto& columns) {
    if (columns.names.empty() || firstColumnExists(group, columns)) {
      return;
    }
    if (hasTimestampColumn(columns)) {
      if (columns.names.size() >= 2) {
        writeColumns(group, columns, 1, append);
      }
      return;
    }
    writeColumns(group, columns, 1, append);
    // Several element types can reach this point for one node. Without the existence test each of
    // them would write the timestamp again, in append mode as an extra row.
    if (!timestamps.names.empty() && !firstColumnExists(group, timestamps)) {
      writeColumns(group, timestamps, 1, append);
    }
  });
}

#define QV_HDF5_VISIT(T) template void HDF5CoreNodeVisitor::visitNode(qvData<T>&);
QV_NODE_ELEMENT_TYPES(QV_HDF5_VISIT)
#undef QV_HDF5_VISIT

} // namespace vextro
