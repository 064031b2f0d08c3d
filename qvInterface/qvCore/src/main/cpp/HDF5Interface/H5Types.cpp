/*
 * Maps C++ element types to HDF5 datatypes. nativeType() gives the library's predefined ids, which
 * must not be closed, while elementType() gives a copy that its H5Id may release. Texts have no
 * native id here and go through variableStringType().
 */
#include "HDF5Interface/H5Types.hpp"

#include "HDF5Interface/H5Error.hpp"

namespace vextro {
namespace h5 {

template <> hid_t nativeType<float>() {
  return H5T_NATIVE_FLOAT;
}
template <> hid_t nativeType<double>() {
  return H5T_NATIVE_DOUBLE;
}
template <> hid_t nativeType<uint8_t>() {
  return H5T_NATIVE_UINT8;
}
template <> hid_t nativeType<uint16_t>() {
  return H5T_NATIVE_UINT16;
}
template <> hid_t nativeType<uint32_t>() {
  return H5T_NATIVE_UINT32;
}
template <> hid_t nativeType<uint64_t>() {
  return H5T_NATIVE_UINT64;
}
template <> hid_t nativeType<int8_t>() {
  return H5T_NATIVE_INT8;
}
template <> hid_t nativeType<int16_t>() {
  return H5T_NATIVE_INT16;
}
template <> hid_t nativeType<int32_t>() {
  return H5T_NATIVE_INT32;
}
template <> hid_t nativeType<int64_t>() {
  return H5T_NATIVE_INT64;
}

H5Id variableStringType(H5T_cset_t cset) {
  H5Id type(check(H5Tcopy(H5T_C_S1), "Unable to copy the string datatype"));
  // Each value is then a pointer to NUL-terminated characters in memory, so texts of different
  // lengths fit one dataset.
  checkStatus(H5Tset_size(type.get(), H5T_VARIABLE), "Unable to define datatype size to variable");
  checkStatus(H5Tset_cset(type.get(), cset), "Unable to set the character set of the string datatype");
  return type;
}

template <class E> H5Id elementType() {
  return H5Id(check(H5Tcopy(nativeType<E>()), "Unable to copy a native datatype"));
}

template <> H5Id elementType<std::string>() {
  return variableStringType(H5T_CSET_UTF8);
}

// The generic body is visible only here, so a type needs a line in this list before other files
// can use it.
template H5Id elementType<float>();
template H5Id elementType<double>();
template H5Id elementType<uint8_t>();
template H5Id elementType<uint16_t>();
template H5Id elementType<uint32_t>();
template H5Id elementType<uint64_t>();
template H5Id elementType<int16_t>();
template H5Id elementType<int32_t>();
template H5Id elementType<int64_t>();

} // namespace h5
} // namespace vextro
