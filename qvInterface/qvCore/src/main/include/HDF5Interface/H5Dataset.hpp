#pragma once
// Datasets of one element type E (a number type of H5Types.hpp or
// std::string): created at a fixed shape, created extendible and grown by
// appending at the end (resize plus hyperslab write), and read back whole.
// Dataset names may hold slashes; missing groups on the way are created.
// Every failure throws HDF5Exception naming the operation and the path.

#include "HDF5Interface/H5Id.hpp"

#include <hdf5.h>

#include <cstddef>
#include <string>
#include <vector>

namespace vextro {
namespace h5 {

using Dims = std::vector<hsize_t>;

/// Creates `name` below `loc` with the fixed shape `dims` (contiguous,
/// default properties) and writes the product of `dims` values from
/// `values`. An existing dataset of that name makes the creation fail.
template <class E> void createDataset(hid_t loc, const std::string& name, const Dims& dims, const E* values);

/// Creates the rank-1 dataset `name` of `count` values, unlimited maximum
/// size and chunks of `chunk` elements, and writes `values` into it.
template <class E>
void createExtendibleDataset(hid_t loc, const std::string& name, const E* values, hsize_t count,
                             hsize_t chunk);

/// Grows the rank-1 extendible dataset `name` by `count` and writes
/// `values` into the new end. A dataset of another rank or one that cannot
/// grow fails when it is extended.
template <class E> void appendToDataset(hid_t loc, const std::string& name, const E* values, hsize_t count);

/// Opens the dataset `name` ("Unable to open the dataset <name>").
H5Id openDataset(hid_t loc, const std::string& name);
/// The current shape of an open dataset.
Dims datasetDims(hid_t dataset);
/// The number of elements of an open dataset.
hsize_t datasetElementCount(hid_t dataset);

/// Reads every element of an open dataset, converted to E by the library.
template <class E> std::vector<E> readDataset(hid_t dataset, const std::string& name);

} // namespace h5
} // namespace vextro
