#pragma once
// Loading HDF5 result files back into a node tree. Scope nodes (float
// waves), sweeper results and double nodes are rebuilt; every node group of
// the file becomes one chunk of the node of its path, so the chunks of one
// path from several chunk groups end up, in group order, in one multi-chunk
// node. The first component of every node path is replaced by the device
// the caller names.
//
// Files come from users: every size read is bounded by the file's size,
// only groups and datasets stored in the file itself are followed (no
// external, soft or cyclic links, no datasets stored in other files) and a
// file that breaks a rule is refused with a QVException saying why.

#include "CoreNode/CoreNodeTree.hpp"
#include "CoreNode/CoreNodeTypes.hpp"

#include <string>
#include <vector>

namespace vextro {

/// Reads `fileName` into `tree` and returns the tree paths of the loaded
/// nodes, each once, in the order first found. Loaded chunks get the
/// creation time `tick` + the number of top-level groups that all loads of
/// the process have walked so far (this one included), and the name
/// "loaded " + the stored name.
///
/// Refusals (QVException): "Loading supported only for CorvaneHDF5Version
/// 0.000000 to 1.990000" (a format version outside 0..1.99), "Loading only
/// allowed for same device types" (root "devicetype" differs from
/// `deviceType`), "Loading data from different module." (root "module"
/// differs from `module`), "Cannot load file, found data outside of
/// nodes." (a member that is not a group where only groups may be),
/// "Unknown node type. Cannot load file.", "Loading only supported for
/// float waves.", and messages beginning "Cannot load file" for files that
/// are damaged or built to harm. A path of the tree that holds a node of
/// another type throws "Nodes of different types cannot be transferred.".
/// HDF5 failures throw HDF5Exception. Nodes loaded before a failure stay in
/// the tree.
std::vector<std::string> loadHDF5file(CoreNodeTree& tree, const std::string& fileName, tickType tick,
                                      const std::string& module, const std::string& device,
                                      const std::string& deviceType);

/// `path` with its first component replaced by `device`: the path is split
/// at "/" and blanks into its non-empty components ("/dev8/demods/0" with
/// "dev2" gives "/dev2/demods/0").
std::string replacePathDevice(const std::string& path, const std::string& device);

} // namespace vextro
