#pragma once
// The element types of result-file columns and their HDF5 datatypes. Numbers
// are stored as the native type of the same width and sign; texts as
// variable-length strings.

#include "HDF5Interface/H5Id.hpp"

#include <hdf5.h>

#include <cstdint>
#include <string>

namespace vextro {
namespace h5 {

/// The predefined native type of a number type (not to be closed).
template <class E> hid_t nativeType();

/// A new variable-length string type of character set `cset`.
H5Id variableStringType(H5T_cset_t cset);

/// A new datatype for element type E: a copy of its native type, or for
/// std::string a variable-length UTF-8 string.
template <class E> H5Id elementType();

} // namespace h5
} // namespace vextro
