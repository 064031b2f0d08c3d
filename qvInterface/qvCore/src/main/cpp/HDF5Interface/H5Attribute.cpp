/*
 * Reads and writes single values as attributes of an open HDF5 object. Both writers end in
 * writeScalar(); both readers start with openSingleValue(), then check the stored type and size
 * before the library copies a value into memory. Library failures become exceptions carrying its
 * error text, and the handles held in H5Id are released on every way out.
 */
#include "HDF5Interface/H5Attribute.hpp"

#include "HDF5Interface/H5Error.hpp"
#include "HDF5Interface/H5Id.hpp"
#include "HDF5Interface/H5Types.hpp"

#include <vector>

namespace vextro {
namespace h5 {

namespace {

// Attribute texts are names and versions; a larger fixed size comes from a
// damaged or hostile file.
constexpr size_t maxFixedTextSize = 65536;

// The same type describes the value in memory and in the file. Creation fails when the object
// already has an attribute of this name, so an old value is not replaced.
void writeScalar(hid_t object, const std::string& name, hid_t type, const void* value) {
  const std::string what = "Unable to create the attribute \"" + name + "\"";
  const H5Id space(check(H5Screate(H5S_SCALAR), what));
  const H5Id attribute(
      check(H5Acreate2(object, name.c_str(), type, space.get(), H5P_DEFAULT, H5P_DEFAULT), what));
  checkStatus(H5Awrite(attribute.get(), type, value), "Unable to write the attribute \"" + name + "\"");
}

// Opens the attribute and checks that it holds one value: a scalar or a
// list of one, the only shapes written. A damaged dataspace is refused here,
// before the library reads values for it.
H5Id openSingleValue(hid_t object, const std::string& name) {
  H5Id attribute(
      check(H5Aopen(object, name.c_str(), H5P_DEFAULT), "Unable to open the attribute \"" + name + "\""));
  const H5Id space(check(H5Aget_space(attribute.get()), "Unable to read the attribute \"" + name + "\""));
  // A null dataspace is neither scalar nor simple and is refused; a failed query matches none of
  // the accepted answers and is refused too.
  const H5S_class_t shape = H5Sget_simple_extent_type(space.get());
  const int rank = H5Sget_simple_extent_ndims(space.get());
  const bool single = shape == H5S_SCALAR || (shape == H5S_SIMPLE && rank == 1);
  if (!single || H5Sget_simple_extent_npoints(space.get()) != 1) {
    QV_THROW(HDF5Exception("The attribute \"" + name + "\" does not hold exactly one value."));
  }
  return attribute;
}

// A value of fixed size must be stored whole; fewer stored bytes than the
// type claims come from a damaged file.
void checkStoredSize(hid_t attribute, const std::string& name, size_t typeSize) {
  const hsize_t stored = H5Aget_storage_size(attribute);
  if (stored != typeSize) {
    QV_THROW(HDF5Exception("The attribute \"" + name + "\" stores " + std::to_string(stored) +
                           " bytes for a value of " + std::to_string(typeSize) + "."));
  }
}

} // namespace

bool hasAttribute(hid_t object, const std::string& name) {
  const htri_t exists = H5Aexists(object, name.c_str());
  if (exists < 0) {
    throwLastError("Unable to check for attribute in group");
  }
  return exists > 0;
}

void writeTextAttribute(hid_t object, const std::string& name, const std::string& value) {
  const H5Id type = variableStringType(H5T_CSET_UTF8);
  // For a variable-length string the library expects the address of a char pointer, not the
  // characters. It reads up to the first NUL, so text behind an embedded NUL is not stored.
  const char* text = value.c_str();
  writeScalar(object, name, type.get(), &text);
}

void writeDoubleAttribute(hid_t object, const std::string& name, double value) {
  writeScalar(object, name, H5T_NATIVE_DOUBLE, &value);
}

std::string readTextAttribute(hid_t object, const std::string& name) {
  const H5Id attribute = openSingleValue(object, name);
  const std::string what = "Unable to read the attribute \"" + name + "\"";
  const H5Id stored(check(H5Aget_type(attribute.get()), what));
  if (H5Tget_class(stored.get()) != H5T_STRING) {
    QV_THROW(HDF5Exception("The attribute \"" + name + "\" does not hold a text."));
  }
  const htri_t variable = H5Tis_variable_str(stored.get());
  if (variable < 0) {
    throwLastError(what);
  }
  // Reading with a copy of the stored type keeps the file's own character set and padding, so no
  // conversion takes place.
  const H5Id memory(check(H5Tcopy(stored.get()), what));
  if (variable > 0) {
    char* text = nullptr;
    checkStatus(H5Aread(attribute.get(), memory.get(), &text), what);
    std::string value = text != nullptr ? text : "";
    // The library allocated the characters, so its own function must free them, and only after the
    // copy into value.
    H5free_memory(text);
    return value;
  }
  const size_t size = H5Tget_size(stored.get());
  if (size == 0 || size > maxFixedTextSize) {
    QV_THROW(HDF5Exception("The attribute \"" + name + "\" has a text size of " + std::to_string(size) +
                           " bytes."));
  }
  checkStoredSize(attribute.get(), name, size);
  // The extra byte ends the text even when it fills its stored size without a NUL: 4 stored
  // characters need 5 bytes. Zero padding is dropped on return, as the text ends at the first NUL.
  std::vector<char> buffer(size + 1, '\0');
  checkStatus(H5Aread(attribute.get(), memory.get(), buffer.data()), what);
  return std::string(buffer.data());
}

double readDoubleAttribute(hid_t object, const std::string& name) {
  const H5Id attribute = openSingleValue(object, name);
  const std::string what = "Unable to read the attribute \"" + name + "\"";
  const H5Id stored(check(H5Aget_type(attribute.get()), what));
  const H5T_class_t kind = H5Tget_class(stored.get());
  const size_t size = H5Tget_size(stored.get());
  // The number may be stored in another width or as an integer; the read below has the library
  // convert it to double.
  const bool number = (kind == H5T_FLOAT && (size == 4 || size == 8)) ||
                      (kind == H5T_INTEGER && (size == 1 || size == 2 || size == 4 || size == 8));
  if (!number) {
    QV_THROW(HDF5Exception("The attribute \"" + name + "\" does not hold a number."));
  }
  checkStoredSize(attribute.get(), name, size);
  double value = 0.0;
  checkStatus(H5Aread(attribute.get(), H5T_NATIVE_DOUBLE, &value), what);
  return value;
}

} // namespace h5
} // namespace vextro
