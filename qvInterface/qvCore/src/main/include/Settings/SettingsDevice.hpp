#pragma once
// What the settings files read from an instrument: its settings nodes, its
// type and its installed options.

#include "CoreNode/CoreNodeTree.hpp"

#include <set>
#include <string>

namespace vextro {

class CoreConnection;

/// After a sync, the settings nodes below "/<device>" (one get) go into
/// `tree` by path; a path the tree holds already keeps its node.
void readDeviceSettingsTree(CoreConnection& connection, CoreNodeTree& tree, const std::string& device);

/// The bytes of "/<device>/features/devtype" as text, unchanged.
std::string readDeviceType(CoreConnection& connection, const std::string& device);

/// The lines of "/<device>/features/options" (trimmed, empty lines left
/// out), in byte order, each once.
std::set<std::string> readDeviceOptions(CoreConnection& connection, const std::string& device);

} // namespace vextro
