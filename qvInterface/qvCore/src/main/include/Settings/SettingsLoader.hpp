#pragma once
// Writes one "deviceSettings" entry of a settings file into an instrument:
// outputs, references and controllers that could act on half-loaded
// settings go off first (the disable filter), then every settings node the
// instrument lists takes the file's value, then one sync.

#include <boost/property_tree/ptree_fwd.hpp>

#include <set>
#include <string>

namespace vextro {

class CoreConnection;

/// Differences of type, serial and options are logged as warnings, as are
/// nodes missing from the entry and sets the server refuses. Connection
/// failures (QVException), a missing "options" or "nodes", an unreadable
/// complex value or vector element end the load with their exception.
void loadDeviceSettings(CoreConnection& connection, const boost::property_tree::ptree& entry,
                        const std::string& device);

/// The expression (case ignored, whole path) of the nodes set to 0 before a
/// load, for the instrument's type and options.
std::string disableFilterExpression(const std::string& deviceType, const std::set<std::string>& options);

/// The key below "nodes" of a listed node path: "/DEV1/DEMODS/0/RATE" of
/// dev1 gives "demods.ch0.rate".
std::string settingsNodeKey(const std::string& path, const std::string& device);

} // namespace vextro
