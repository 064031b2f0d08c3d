#pragma once
// Discovery records and messages as JSON. Every scalar is written as a JSON
// string and an empty list as an empty string; readers accept strings and
// numbers alike and take the field's default for anything that does not
// convert, so reading never fails on content.

#include "DiscoveryRecords.hpp"

#include <boost/optional.hpp>
#include <boost/property_tree/ptree.hpp>

#include <string>
#include <vector>

namespace vextro {

using boost::property_tree::ptree;

/// The texts of the children of `key`, in order; empty when the key is
/// absent or holds a plain value.
std::vector<std::string> readStringList(const ptree& tree, const std::string& key);

DiscoveryDevice readDiscoveryDevice(const ptree& tree);
/// Adds the fourteen device keys, in record order.
void writeDiscoveryDevice(const DiscoveryDevice& device, ptree& tree);

/// The server's keys, its "devices" children (when present) through
/// readDiscoveryDevice.
DiscoveryServer readDiscoveryServer(const ptree& tree);
/// Adds the server keys ("apiVersion" only when non-zero) and last its
/// devices.
void writeDiscoveryServer(const DiscoveryServer& server, ptree& tree);

/// The head of an answer: "version" and "minDiscoveryVersion" as the leading
/// decimal number of their text, cut to 32 bits (0 without digits).
DiscoveryHeader readDiscoveryHeader(const ptree& tree);

/// One-line JSON texts, ending in a line feed, as sent.
std::string discoveryRequestText(const DiscoveryRequest& request);
std::string discoveryIdentifyText(const DiscoveryIdentify& identify);

/// The parsed datagram; none when it is not JSON or nests deeper than 16
/// levels (before it reaches the recursive reader). Raw line feeds inside
/// strings, which some responders send, are read as "\n".
boost::optional<ptree> parseDiscoveryDatagram(const std::string& payload);

/// Appends `key` with a text value, or with an array of the non-empty
/// `texts` (the empty string when there is none).
void addJsonText(ptree& tree, const std::string& key, const std::string& text);
void addJsonTextList(ptree& tree, const std::string& key, const std::vector<std::string>& texts);

/// The tree as compact (`pretty` false) or indented JSON text.
std::string jsonText(const ptree& tree, bool pretty);

} // namespace vextro
