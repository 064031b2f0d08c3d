/*
 * Loads the nodes of an HDF5 result file into a node tree. loadHDF5file checks the root attributes
 * first, then load walks each top-level group down to the groups that carry a "nodetype"
 * attribute. For each of these, walkHDF5file sets m_groupPath and m_group, and readNode builds the
 * node from them and inserts it under a path with the device replaced. Problems are reported by
 * exceptions, and nodes inserted before one stay in the tree.
 */
#include "HDF5Interface/HDF5Loader.hpp"

#include "CoreNode/qvNode.hpp"
#include "HDF5Interface/H5Attribute.hpp"
#include "HDF5Interface/H5Error.hpp"
#include "HDF5Interface/H5Links.hpp"
#include "HDF5LoaderImpl.hpp"
#include "QVException.hpp"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/format.hpp>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace vextro {

namespace {

constexpr double lowestVersion = 0.0;
constexpr double highestVersion = 1.99;
constexpr char outsideNodes[] = "Cannot load file, found data outside of nodes.";
// Node paths are a few levels deep; a deeper chain of groups is no result file.
constexpr unsigned maxGroupDepth = 32;

// Counts top-level groups over all loads in the process; being atomic, it gives concurrent loads
// different numbers.
std::atomic<uint32_t> loadedGroupCounter{0};

// The leading decimal number of `text` as strtod reads it in the C locale;
// 0 when there is none.
double leadingNumber(const std::string& text) {
  // The process locale may use a decimal comma, which would cut "1.99" down to 1.
  const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  const double value = strtod_l(text.c_str(), nullptr, c);
  freelocale(c);
  return value;
}

void checkRootAttributes(hid_t file, const std::string& module, const std::string& deviceType) {
  const h5::H5Id root = h5::openGroup(file, "/");
  const double version = leadingNumber(h5::readTextAttribute(root.get(), "Corvane HDF5 Version"));
  // Written as a negated range test so that NaN, which strtod can return, is refused as well. Both
  // limits are inclusive.
  if (!(version >= lowestVersion && version <= highestVersion)) {
    QV_THROW(QVException((boost::format("Loading supported only for CorvaneHDF5Version %f to %f") %
                          lowestVersion % highestVersion)
                             .str()));
  }
  if (h5::readTextAttribute(root.get(), "devicetype") != deviceType) {
    QV_THROW(QVException("Loading only allowed for same device types"));
  }
  if (h5::readTextAttribute(root.get(), "module") != module) {
    QV_THROW(QVException("Loading data from different module."));
  }
}

} // namespace

// Swaps the first path element for the device: "/dev1/demods/0" with "dev2" gives
// "/dev2/demods/0". Slashes and spaces both separate elements, and an empty path gives just the
// device.
std::string replacePathDevice(const std::string& path, const std::string& device) {
  std::vector<std::string> parts;
  boost::algorithm::split(parts, path, boost::algorithm::is_any_of("/ "),
                          boost::algorithm::token_compress_on);
  // A leading slash produces an empty first part, which would otherwise be taken for the device
  // and leave the old one in the path.
  parts.erase(std::remove(parts.begin(), parts.end(), std::string()), parts.end());
  std::string result = "/" + device;
  for (size_t i = 1; i < parts.size(); ++i) {
    result += "/" + parts[i];
  }
  return result;
}

std::vector<std::string> loadHDF5file(CoreNodeTree& tree, const std::string& fileName, tickType tick,
                                      const std::string& module, const std::string& device,
                                      const std::string& deviceType) {
  HDF5Loader loader(fileName, tick, tree, device);
  // Runs before load, so a file refused here leaves the tree untouched.
  checkRootAttributes(loader.file(), module, deviceType);
  return loader.load();
}

// Keeps a reference to the tree, which must therefore outlive the loader.
HDF5Loader::HDF5Loader(const std::string& fileName, tickType tick, CoreNodeTree& tree,
                       const std::string& device)
    : m_file(h5::H5File::openReadOnly(fileName)), m_fileSize(0), m_tick(tick), m_tree(tree),
      m_device(device) {
  hsize_t size = 0;
  h5::checkStatus(H5Fget_filesize(m_file.id(), &size), "Unable to get the size of file " + fileName);
  m_fileSize = size;
}

void HDF5Loader::refuse(const std::string& reason) const {
  QV_THROW(QVException("Cannot load file, " + reason));
}

std::vector<std::string> HDF5Loader::load() {
  const h5::H5Id root = h5::openGroup(m_file.id(), "/");
  for (const std::string& name : h5::memberNames(root.get())) {
    // Called for its checks alone; the returned handle closes at once and walkHDF5file opens the
    // group again by path.
    openGroupMember(root.get(), "", name);
    m_groupCounter = ++loadedGroupCounter;
    walkHDF5file("/" + name, 1);
  }
  std::vector<std::string> paths;
  // m_loadedPaths holds the paths as the file has them, so the device is replaced here to match
  // the keys used in the tree.
  for (const std::string& path : m_loadedPaths) {
    paths.push_back(replacePathDevice(path, m_device));
  }
  return paths;
}

// Opens a member that must be a group stored in this file; anything else
// where only groups may be is data outside of nodes.
h5::H5Id HDF5Loader::openGroupMember(hid_t parent, const std::string& parentPath, const std::string& name) {
  H5L_info_t link;
  if (H5Lget_info(parent, name.c_str(), &link, H5P_DEFAULT) < 0) {
    h5::throwLastError("Unable to read the link " + parentPath + "/" + name);
  }
  // Tested before the object query below, which would follow a soft or external link to its
  // target.
  if (link.type != H5L_TYPE_HARD) {
    refuse("'" + parentPath + "/" + name + "' is a link to an object that is not stored in this file.");
  }
  H5O_info_t info;
  if (H5Oget_info_by_name2(parent, name.c_str(), &info, H5O_INFO_BASIC, H5P_DEFAULT) < 0 ||
      info.type != H5O_TYPE_GROUP) {
    // A failed query leaves entries on the HDF5 error stack; they are cleared because the
    // exception does not use them.
    H5Eclear2(H5E_DEFAULT);
    QV_THROW(QVException(outsideNodes));
  }
  // Hard links can give one group several names or lead back to a parent. The object address
  // exposes both, so the walk cannot run in circles.
  if (!m_walked.insert(info.addr).second) {
    refuse("the group '" + parentPath + "/" + name + "' is linked more than once.");
  }
  return h5::openGroup(parent, name);
}

void HDF5Loader::walkHDF5file(const std::string& path, unsigned depth) {
  // load starts at depth 1, so level 32 is still read and level 33 is refused.
  if (depth > maxGroupDepth) {
    refuse("groups are nested deeper than " + std::to_string(maxGroupDepth) + " levels.");
  }
  const h5::H5Id group = h5::openGroup(m_file.id(), path);
  for (const std::string& name : h5::memberNames(group.get())) {
    const std::string fullPath = path + "/" + name;
    const h5::H5Id member = openGroupMember(group.get(), path, name);
    // The attribute marks a node, whose members are not walked as groups; a group without it is
    // only a step in the path.
    if (h5::hasAttribute(member.get(), "nodetype")) {
      m_groupPath = fullPath;
      m_group = member.get();
      readNode();
      // The handle belongs to member and closes at the end of this iteration, so the borrowed id
      // must not remain.
      m_group = H5I_INVALID_HID;
    } else {
      walkHDF5file(fullPath, depth + 1);
    }
  }
}

// Expects m_groupPath and m_group to be set. The path has at least two levels, because only
// members of a walked group get here, so the search for the second slash succeeds: "/000/dev1/x"
// gives "/dev1/x".
void HDF5Loader::readNode() {
  // Strip "/" and the chunk group name, whatever its number of digits.
  const std::string nodePath = m_groupPath.substr(m_groupPath.find('/', 1));
  // A node that appears in several chunk groups is listed once, in the order of first appearance.
  if (std::find(m_loadedPaths.begin(), m_loadedPaths.end(), nodePath) == m_loadedPaths.end()) {
    m_loadedPaths.push_back(nodePath);
  }
  const std::string treePath = replacePathDevice(nodePath, m_device);
  qvNode::Ptr_t node = nodeFactory(h5::readTextAttribute(m_group, "nodetype"));
  node->setTimeBase(h5::readDoubleAttribute(m_group, "timebase"));
  // Makes a later save place the chunks by chunk group index instead of in append mode.
  node->setMultiChunk(true);
  insertNode(node, treePath);
}

// The first node for a path goes into the tree itself; a later one, such as the same node from the
// next chunk group, is passed on to it through copyTo.
void HDF5Loader::insertNode(const qvNode::Ptr_t& node, const std::string& path) {
  const auto existing = m_tree.find(path);
  if (existing != m_tree.end()) {
    node->copyTo(existing->second, 1);
  } else {
    m_tree[path] = node;
  }
}

} // namespace vextro
