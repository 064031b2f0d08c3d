#pragma once
// One "deviceSettings" entry of a settings file: its attributes, its options
// and its "nodes", where /dev1/demods/0/rate of dev1 becomes nodes.demods.ch0.rate.

#include "CoreNode/CoreNodeTree.hpp"

#include <boost/property_tree/ptree_fwd.hpp>

#include <set>
#include <string>

namespace vextro {

/// Sets the attributes "deviceType" and "deviceSerial" and replaces
/// "options" by one "option" per entry of `options`.
void writeDeviceHeader(boost::property_tree::ptree& entry, const std::set<std::string>& options,
                       const std::string& deviceType, const std::string& device);

/// Writes every node of `tree` below "/<device>" under "nodes", in path
/// order: vectors as comma-separated elements with a "vectortype", complex
/// values as "real" and "imag" with a "complextype", everything else as a
/// double with 17 significant digits. A text vector without its closing
/// NUL and an unknown element type are logged and left out.
void writeDeviceNodes(boost::property_tree::ptree& entry, const CoreNodeTree& tree, const std::string& device);

/// The element at `key` (created with the ones above it when missing) after
/// setting its text.
boost::property_tree::ptree& putString(boost::property_tree::ptree& element, const std::string& key,
                                       const std::string& text);

} // namespace vextro
