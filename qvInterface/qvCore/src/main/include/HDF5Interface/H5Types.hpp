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
template <> hid_t nativeType<float>();
template <> hid_t nativeType<double>();
template <> hid_t nativeType<uint8_t>();
template <> hid_t nativeType<uint16_t>();
template <> hid_t nativeType<uint32_t>();
template <> hid_t nativeType<uint64_t>();
template <> hid_t nativeType<int8_t>();
template <> hid_t nativeType<int16_t>();
template <> hid_t nativeType<int32_t>();
template <> hid_t nativeType<int64_t>();

/// A new variable-length string type of character set `cset`.
H5Id variableStringType(H5T_cset_t cset);

/// A new datatype for element type E: a copy of its native type, or for
/// std::string a variable-length UTF-8 string.
template <class E> H5Id elementType();
template <> H5Id elementType<std::string>();

} // namespace h5
} // namespace vextro
