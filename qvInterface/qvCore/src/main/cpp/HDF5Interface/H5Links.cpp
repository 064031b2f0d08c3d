/*
 * Finds, opens, creates and lists HDF5 groups. ensureGroup() asks linkExists() first, then either
 * opens the group or creates it with its missing parents.
 */
#include "HDF5Interface/H5Links.hpp"

#include "HDF5Interface/H5Error.hpp"

#include <algorithm>

namespace vextro {
namespace h5 {

// H5Lexists() needs the parents of the last name to exist, so the path is tested name by name: for
// /a//b first /a, then /a/b, with empty names skipped. An empty path or one of slashes only has
// nothing to test and gives true.
bool linkExists(hid_t loc, const std::string& path) {
  silenceErrorPrinting();
  std::string prefix = (!path.empty() && path.front() == '/') ? "/" : "";
  bool first = true;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) {
      end = path.size();
    }
    if (end > start) {
      if (!prefix.empty() && prefix.back() != '/') {
        prefix += '/';
      }
      prefix.append(path, start, end - start);
      const htri_t exists = H5Lexists(loc, prefix.c_str(), H5P_DEFAULT);
      // A failure on the first name is an error; further down it can mean that a parent is not a
      // group, so the path counts as absent.
      if (exists < 0 && first) {
        throwLastError("Invalid link for exist() " + path);
      }
      if (exists <= 0) {
        H5Eclear2(H5E_DEFAULT);
        return false;
      }
      first = false;
    }
    start = end + 1;
  }
  return true;
}

H5Id openGroup(hid_t loc, const std::string& path) {
  return H5Id(check(H5Gopen2(loc, path.c_str(), H5P_DEFAULT), "Unable to open the group " + path));
}

H5Id intermediateGroupsProperty() {
  H5Id property(check(H5Pcreate(H5P_LINK_CREATE), "Unable to create property list"));
  checkStatus(H5Pset_create_intermediate_group(property.get(), 1), "Unable to create property list");
  return property;
}

H5Id ensureGroup(hid_t loc, const std::string& path) {
  if (linkExists(loc, path) || path.find_first_not_of('/') == std::string::npos) {
    return openGroup(loc, path);
  }
  const H5Id parents = intermediateGroupsProperty();
  return H5Id(check(H5Gcreate2(loc, path.c_str(), parents.get(), H5P_DEFAULT, H5P_DEFAULT),
                    "Unable to create the group " + path));
}

namespace {

// Returning 0 tells the library to go on to the next member.
herr_t collectName(hid_t, const char* name, const H5L_info_t*, void* data) {
  static_cast<std::vector<std::string>*>(data)->emplace_back(name);
  return 0;
}

} // namespace

std::vector<std::string> memberNames(hid_t group) {
  std::vector<std::string> names;
  checkStatus(H5Literate(group, H5_INDEX_NAME, H5_ITER_INC, nullptr, collectName, &names),
              "Unable to list the members of a group");
  std::sort(names.begin(), names.end());
  return names;
}

} // namespace h5
} // namespace vextro
