#pragma once
// Scalar attributes of groups: texts (variable-length UTF-8) and doubles.

#include <hdf5.h>

#include <string>

namespace vextro {
namespace h5 {

/// True when `object` carries the attribute ("Unable to check for attribute in group").
bool hasAttribute(hid_t object, const std::string& name);

/// Create a scalar attribute and write its value; an existing attribute of
/// that name fails ("Unable to create the attribute \"<name>\": ...").
void writeTextAttribute(hid_t object, const std::string& name, const std::string& value);
void writeDoubleAttribute(hid_t object, const std::string& name, double value);

/// Read an attribute holding exactly one value: a text (variable or fixed
/// length), or a number converted to double. Another count, another kind
/// of value or a missing attribute throws HDF5Exception.
std::string readTextAttribute(hid_t object, const std::string& name);
double readDoubleAttribute(hid_t object, const std::string& name);

} // namespace h5
} // namespace vextro
