/*
 * Builds the JSON text of a usage event. Numeric ids are turned into names through two static
 * tables, and the names become nested keys, device, then client, then feature, with the value at
 * the innermost one. Callers that already have names can go straight to usageEventJson.
 */
#include "UsageEvent.hpp"

#include "Logger.hpp"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <sstream>
#include <utility>
#include <vector>

namespace vextro {

namespace {

using NameTable = std::vector<std::pair<int32_t, std::string>>;

// In stored order: 37 was added after 40.
const NameTable& usageNames() {
  // Entries are found by id and not by position, so their order has no effect on the result, but
  // an id must appear once: the first match wins.
  static const NameTable table = {
      {0, "Config"},
      {1, "Device"},
      {2, "FileManager"},
      {3, "LockIn"},
      {4, "Numeric"},
      {5, "Plotter"},
      {6, "Scope"},
      {7, "DataAcquisitionModule"},
      {8, "SWTriggerModule"},
      {9, "SpectrumModule"},
      {10, "ZoomFFTModule"},
      {11, "SweeperModule"},
      {12, "DeviceSettingsModule"},
      {13, "SaveEngineModule"},
      {14, "AU"},
      {15, "Aux"},
      {16, "InOut"},
      {17, "DIO"},
      {18, "ImpedanceModule"},
      {19, "PIDAdvisorModule"},
      {20, "PLLAdvisorModule"},
      {21, "MOD"},
      {22, "Boxcar"},
      {23, "OutPWA"},
      {24, "AWG"},
      {25, "Counter"},
      {26, "MDS"},
      {27, "Threshold"},
      {28, "LyrOutput"},
      {29, "LyrOndraMod"},
      {30, "LyrPrecompensation"},
      {31, "QAInput"},
      {32, "QAResult"},
      {33, "QASetup"},
      {34, "FunctionGenerator"},
      {35, "QVLabs"},
      {36, "Upgrade"},
      {38, "TarvoPll"},
      {39, "TarvoTa"},
      {40, "TarvoCa"},
      {37, "DeviceConnect"},
  };
  return table;
}

const NameTable& usageValues() {
  static const NameTable table = {{0, "open"}};
  return table;
}

// The pointer refers into the table. It stays valid for the callers here because both tables are
// static and never change.
const std::string* lookUp(const NameTable& table, int32_t id) {
  for (const auto& entry : table) {
    if (entry.first == id) {
      return &entry.second;
    }
  }
  return nullptr;
}

} // namespace

// Ids 6 and 0 give "Scope" and "open". An unknown id never stops the event: it is counted as
// "unknown", and only an unknown feature is logged.
std::string usageCountName(const std::string& device, const std::string& client, int32_t usageId,
                           int32_t valueId) {
  static const std::string unknown = "unknown";
  const std::string* feature = lookUp(usageNames(), usageId);
  if (!feature) {
    QV_LOG(error) << "Usage count name for given id not implemented.";
    feature = &unknown;
  }
  const std::string* value = lookUp(usageValues(), valueId);
  return usageEventJson(device, client, *feature, value ? *value : unknown);
}

std::string usageEventJson(const std::string& device, const std::string& client, const std::string& feature,
                           const std::string& value) {
  boost::property_tree::ptree tree;
  // The path is split at each ".", so "dev1", "ui" and "Scope" give three nested levels, and a dot
  // inside a name opens a further one.
  tree.put(boost::property_tree::ptree::path_type(device + "." + client + "." + feature, '.'), value);
  std::ostringstream json;
  // The last argument asks for indented output over several lines, so the result is not a
  // single-line record.
  boost::property_tree::write_json(json, tree, true);
  return json.str();
}

} // namespace vextro
