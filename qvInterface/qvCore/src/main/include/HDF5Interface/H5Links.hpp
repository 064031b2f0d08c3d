#pragma once
// Groups addressed by paths: existence tests that walk the path one
// component at a time (so a missing group on the way answers false instead
// of failing), group creation with missing parents, and member listing.

#include "HDF5Interface/H5Id.hpp"

#include <string>
#include <vector>

namespace vextro {
namespace h5 {

/// True when `loc` has a link at `path` (relative, or absolute from the
/// file root). A missing component, or one that is not a group, answers
/// false; only a failing query of the first component throws.
bool linkExists(hid_t loc, const std::string& path);

/// Opens the group at `path` ("Unable to open the group <path>").
H5Id openGroup(hid_t loc, const std::string& path);

/// Opens the group at `path`, creating it and its missing parents first
/// ("Unable to create the group <path>").
H5Id ensureGroup(hid_t loc, const std::string& path);

/// A link-creation property list that creates missing parent groups.
H5Id intermediateGroupsProperty();

/// Names of the links in `group`, in ascending byte order.
std::vector<std::string> memberNames(hid_t group);

} // namespace h5
} // namespace vextro
