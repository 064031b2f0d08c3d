#pragma once
// The loader of one file (HDF5Loader.hpp has the entry point): the walk over
// the groups, the node readers and the bounded dataset access they share.

#include "CoreNode/ChunkHeader.hpp"
#include "CoreNode/CoreNodeTree.hpp"
#include "CoreNode/CoreSweeperWave.hpp"
#include "HDF5Interface/H5File.hpp"
#include "HDF5Interface/H5Id.hpp"

#include <hdf5.h>

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace vextro {

class HDF5Loader {
public:
  /// Opens `fileName` read-only.
  HDF5Loader(const std::string& fileName, tickType tick, CoreNodeTree& tree, const std::string& device);

  hid_t file() const { return m_file.id(); }
  /// Walks every top-level group; returns the loaded tree paths.
  std::vector<std::string> load();

private:
  void walkHDF5file(const std::string& path, unsigned depth);
  void readNode();
  qvNode::Ptr_t nodeFactory(const std::string& typeName);
  template <class T> qvNode::Ptr_t initializeNode();
  ChunkHeader readChunkHeader();
  void insertNode(const qvNode::Ptr_t& node, const std::string& path);

  template <class E> void readSweeperVectors(CoreSweeperWave& wave, SweepResultType_enum type);
  std::array<uint8_t, 4> readByteArray(const std::string& name);

  // Bounded access to the datasets of the current node group.
  h5::H5Id openGroupMember(hid_t parent, const std::string& parentPath, const std::string& name);
  h5::H5Id openNodeDataset(const std::string& name);
  template <class E> std::vector<E> readVector(const std::string& name);
  template <class E> struct Matrix {
    hsize_t rows;
    hsize_t columns;
    std::vector<E> values;
    const E& at(hsize_t row, hsize_t column) const { return values[row * columns + column]; }
  };
  template <class E> Matrix<E> readMatrix(const std::string& name);
  template <class E> E readScalar(const std::string& name);
  template <class E> std::vector<E> readValues(hid_t dataset, const std::string& name);
  [[noreturn]] void refuse(const std::string& reason) const;

  h5::H5File m_file;
  uint64_t m_fileSize;
  tickType m_tick;
  CoreNodeTree& m_tree;
  std::string m_device;
  /// Number of the top-level group being walked (the process-wide count).
  uint32_t m_groupCounter = 0;
  /// Path and handle of the node group being read.
  std::string m_groupPath;
  hid_t m_group = H5I_INVALID_HID;
  std::vector<std::string> m_loadedPaths;
  /// Addresses of the groups walked, so no group is entered twice.
  std::set<haddr_t> m_walked;
};

} // namespace vextro
