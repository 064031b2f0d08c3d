/*
 * Creates, extends and reads typed HDF5 datasets. The writers turn the C++ element type into an
 * HDF5 type with elementType(), build a dataspace and pass through writeValues(), where
 * WriteBuffer lays out texts as pointers. Of the two creators, only createExtendibleDataset()
 * makes a dataset that appendToDataset() can grow, as createDataset() fixes the maximum size to
 * the current one. Reading takes an opened dataset and sizes its result from the file.
 */
#include "HDF5Interface/H5Dataset.hpp"

#include "HDF5Interface/H5Error.hpp"
#include "HDF5Interface/H5Links.hpp"
#include "HDF5Interface/H5Types.hpp"

#include <cstdint>

namespace vextro {
namespace h5 {

namespace {

// What H5Dwrite reads from memory: the values themselves, or for texts one
// pointer per value to its NUL-terminated characters.
template <class E> struct WriteBuffer {
  WriteBuffer(const E* values, hsize_t) : data(values) {}
  const void* data;
};

// Holds pointers into the strings, so the strings must stay alive and unchanged until the write is
// done.
template <> struct WriteBuffer<std::string> {
  WriteBuffer(const std::string* values, hsize_t count) {
    pointers.reserve(count);
    for (hsize_t i = 0; i < count; ++i) {
      pointers.push_back(values[i].c_str());
    }
    data = pointers.data();
  }
  std::vector<const char*> pointers;
  const void* data;
};

H5Id simpleSpace(const Dims& dims, const Dims& maxDims, const std::string& name) {
  return H5Id(check(H5Screate_simple(static_cast<int>(dims.size()), dims.data(), maxDims.data()),
                    "Unable to create the dataspace of " + name));
}

// An empty list gives 1, matching a scalar of rank 0; a dimension of 0 gives 0, so {3, 0} writes
// nothing.
hsize_t elementCount(const Dims& dims) {
  hsize_t count = 1;
  for (const hsize_t d : dims) {
    count *= d;
  }
  return count;
}

template <class E>
void writeValues(hid_t dataset, hid_t type, hid_t memorySpace, hid_t fileSpace, const E* values,
                 hsize_t count, const std::string& name) {
  if (count == 0) {
    return;
  }
  const WriteBuffer<E> buffer(values, count);
  checkStatus(H5Dwrite(dataset, type, memorySpace, fileSpace, H5P_DEFAULT, buffer.data),
              "Error during HDF5 Write of " + name);
}

template <class E>
H5Id createWithProperties(hid_t loc, const std::string& name, hid_t type, hid_t space, hid_t creation) {
  // Lets a name such as a/b/c create the missing groups a and b along with the dataset.
  const H5Id parents = intermediateGroupsProperty();
  return H5Id(check(H5Dcreate2(loc, name.c_str(), type, space, parents.get(), creation, H5P_DEFAULT),
                    "Unable to create the dataset \"" + name + "\""));
}

} // namespace

template <class E> void createDataset(hid_t loc, const std::string& name, const Dims& dims, const E* values) {
  const H5Id type = elementType<E>();
  const H5Id space = simpleSpace(dims, dims, name);
  const H5Id dataset = createWithProperties<E>(loc, name, type.get(), space.get(), H5P_DEFAULT);
  // H5S_ALL covers the whole dataset on both sides, so values must hold as many elements as the
  // product of dims.
  writeValues(dataset.get(), type.get(), H5S_ALL, H5S_ALL, values, elementCount(dims), name);
}

template <class E>
void createExtendibleDataset(hid_t loc, const std::string& name, const E* values, hsize_t count,
                             hsize_t chunk) {
  const H5Id type = elementType<E>();
  // An unlimited dimension is accepted only with chunked storage, so the chunk property below must
  // be set before the dataset is created. The chunk length counts elements, not bytes.
  const H5Id space = simpleSpace({count}, {H5S_UNLIMITED}, name);
  const H5Id creation(check(H5Pcreate(H5P_DATASET_CREATE), "Unable to create property list"));
  checkStatus(H5Pset_chunk(creation.get(), 1, &chunk), "Error setting chunk property");
  const H5Id dataset = createWithProperties<E>(loc, name, type.get(), space.get(), creation.get());
  writeValues(dataset.get(), type.get(), H5S_ALL, H5S_ALL, values, count, name);
}

// Grows the dataset, then writes the new values into the added tail. With 100 values stored and 20
// appended, the extent becomes 120 and the selection starts at 100 and spans 20. The values in
// front stay untouched.
template <class E> void appendToDataset(hid_t loc, const std::string& name, const E* values, hsize_t count) {
  const H5Id dataset = openDataset(loc, name);
  const Dims dims = datasetDims(dataset.get());
  if (dims.size() != 1) {
    QV_THROW(HDF5Exception("Could not resize dataset " + name + ": it has rank " +
                           std::to_string(dims.size()) + ", not 1"));
  }
  const hsize_t old = dims[0];
  const hsize_t grown = old + count;
  checkStatus(H5Dset_extent(dataset.get(), &grown), "Could not resize dataset " + name);
  if (count == 0) {
    return;
  }
  // Must be fetched after the resize: a dataspace taken earlier still has the old extent, and the
  // selection would lie outside it.
  const H5Id fileSpace(check(H5Dget_space(dataset.get()), "Unable to get DataSpace out of DataSet " + name));
  checkStatus(H5Sselect_hyperslab(fileSpace.get(), H5S_SELECT_SET, &old, nullptr, &count, nullptr),
              "Unable to select hyperslab of " + name);
  const H5Id memorySpace = simpleSpace({count}, {count}, name);
  const H5Id type = elementType<E>();
  writeValues(dataset.get(), type.get(), memorySpace.get(), fileSpace.get(), values, count, name);
}

H5Id openDataset(hid_t loc, const std::string& name) {
  return H5Id(check(H5Dopen2(loc, name.c_str(), H5P_DEFAULT), "Unable to open the dataset \"" + name + "\""));
}

Dims datasetDims(hid_t dataset) {
  const H5Id space(check(H5Dget_space(dataset), "Unable to get DataSpace out of DataSet"));
  const int rank = H5Sget_simple_extent_ndims(space.get());
  if (rank < 0) {
    throwLastError("Unable to get dataspace number of dimensions");
  }
  Dims dims(static_cast<size_t>(rank));
  // A scalar has rank 0 and yields an empty list.
  if (rank > 0) {
    checkStatus(H5Sget_simple_extent_dims(space.get(), dims.data(), nullptr),
                "Unable to get dataspace dimensions");
  }
  return dims;
}

hsize_t datasetElementCount(hid_t dataset) {
  const H5Id space(check(H5Dget_space(dataset), "Unable to get DataSpace out of DataSet"));
  const hssize_t count = H5Sget_simple_extent_npoints(space.get());
  if (count < 0) {
    throwLastError("Unable to get dataspace number of elements");
  }
  return static_cast<hsize_t>(count);
}

// The library converts from the stored type to E where it can; an empty dataset skips the read and
// returns an empty vector.
template <class E> std::vector<E> readDataset(hid_t dataset, const std::string& name) {
  std::vector<E> values(datasetElementCount(dataset));
  if (!values.empty()) {
    checkStatus(H5Dread(dataset, nativeType<E>(), H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()),
                "Error during HDF5 Read of " + name);
  }
  return values;
}

// The template bodies live here, so other files can link only against the element types listed
// below. Reading covers fewer types than writing and has no text variant.
#define QV_H5_DATASET_WRITES(E)                                                                              \
  template void createDataset<E>(hid_t, const std::string&, const Dims&, const E*);                          \
  template void createExtendibleDataset<E>(hid_t, const std::string&, const E*, hsize_t, hsize_t);           \
  template void appendToDataset<E>(hid_t, const std::string&, const E*, hsize_t);
#define QV_H5_DATASET_READS(E) template std::vector<E> readDataset<E>(hid_t, const std::string&);

QV_H5_DATASET_WRITES(float)
QV_H5_DATASET_WRITES(double)
QV_H5_DATASET_WRITES(uint8_t)
QV_H5_DATASET_WRITES(uint16_t)
QV_H5_DATASET_WRITES(uint32_t)
QV_H5_DATASET_WRITES(uint64_t)
QV_H5_DATASET_WRITES(int16_t)
QV_H5_DATASET_WRITES(int32_t)
QV_H5_DATASET_WRITES(int64_t)
QV_H5_DATASET_WRITES(std::string)
QV_H5_DATASET_READS(float)
QV_H5_DATASET_READS(double)
QV_H5_DATASET_READS(uint8_t)
QV_H5_DATASET_READS(uint32_t)
QV_H5_DATASET_READS(uint64_t)

} // namespace h5
} // namespace vextro
