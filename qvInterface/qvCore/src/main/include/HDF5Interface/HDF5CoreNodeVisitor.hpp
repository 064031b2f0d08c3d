#pragma once
// The node visitor of the HDF5 file creator. A visitor serves one node in
// one pass. In the collection pass it records the creation time of every
// chunk of its node; in a write pass it writes at most one chunk of its
// node into the chunk group of the pass:
//  - a multi-chunk node writes the chunk whose group number is the pass, in
//    create mode; another node writes its chunk at the pass's position in
//    its chunk list, in append mode;
//  - in an automatic save into an existing file only a node's last chunk is
//    written;
//  - a chunk with samples writes its columns, "chunkheader" (when the chunk
//    has a creation time), "sweeperheader" (sweeper waves), the attributes
//    "nodetype" and "timebase" (five node types) and the file's root
//    attributes; a chunk without samples writes one row of the node's last
//    value into the columns the group does not have yet, and nothing else.
// The visitor catches nothing: a writer's exception ends the visit.

#include "CoreNode/CoreNodeVisitor.hpp"
#include "HDF5Interface/HDF5ChunkGroups.hpp"

#include <hdf5.h>

#include <cstdint>
#include <string>

namespace vextro {

class HDF5FileCreator;

class HDF5CoreNodeVisitor : public NodeVisitorOf<HDF5CoreNodeVisitor> {
public:
  /// `creator` may be null for the collection pass.
  HDF5CoreNodeVisitor(const std::string& path, HDF5FileCreator* creator);

  /// Set for the collection pass: the visit only records creation times.
  bool collecting = false;
  /// Result of the collection pass: node path to chunk creation times.
  ChunkGroupIndex createdTimestamps;
  /// Input of a write pass: node path to the group number of each chunk
  /// (numberChunkGroups); not owned.
  const ChunkGroupIndex* chunkGroupIndex = nullptr;
  /// The pass being written.
  uint64_t passIndex = 0;

private:
  friend class NodeVisitorOf<HDF5CoreNodeVisitor>;
  void visitNode(qvNodeNone&) {}
  template <class T> void visitNode(qvData<T>& node);
  template <class T> const qvDataChunk<T>* chunkOfPass(const qvData<T>& node) const;
  template <class T> void writeChunkColumns(const qvDataChunk<T>& chunk, hid_t group, uint64_t rows);
  template <class T> void writeLastValueColumns(const qvData<T>& node, hid_t group);

  std::string m_path;
  HDF5FileCreator* m_creator;
};

} // namespace vextro
