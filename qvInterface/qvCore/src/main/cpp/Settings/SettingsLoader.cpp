/*
 * Applies a saved settings entry to a connected device. loadDeviceSettings reads the device's type
 * and options, logs how they differ from the saved ones, sets the nodes matched by
 * disableFilterExpression to 0 and then walks the device's own list of setting paths.
 * settingsNodeKey turns a path into the key under which SettingsNodeWriter.cpp stores it, and
 * writeSetting sends the element found there as a complex, vector or double value. The zeroing has
 * to come before the walk, because the walk gives those same nodes their saved values.
 */
#include "Settings/SettingsLoader.hpp"

#include "CoreConnection/CoreConnection.hpp"
#include "Logger.hpp"
#include "QVException.hpp"
#include "Settings/SettingsDevice.hpp"
#include "Settings/VectorElementTypeText.hpp"
#include "VectorTransferItem.hpp"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/replace.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/regex.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace vextro {

namespace pt = boost::property_tree;

namespace {

// Recursive, absolute, leaves only, settings only.
constexpr uint32_t settingsLeavesFlags = 15;

bool hasOption(const std::set<std::string>& options, const char* name) { return options.count(name) != 0; }

// Differences are only logged and never stop the load. The check runs one way: an option that is
// in the file but not on the device is reported, while an extra option on the device is not. The
// entry must have an "options" child, as get_child throws without one.
void warnAboutDifferences(const pt::ptree& entry, const std::string& device, const std::string& deviceType,
                          const std::set<std::string>& options) {
  const std::string savedType = entry.get<std::string>("<xmlattr>.deviceType", "<unknown>");
  if (savedType != deviceType) {
    QV_LOG(warning) << "Current device type '" << deviceType
                    << "' does not match the one saved in the settings file: '" << savedType << "'";
  }
  const std::string savedSerial = entry.get<std::string>("<xmlattr>.deviceSerial", "<unknown>");
  if (savedSerial != device) {
    QV_LOG(warning) << "Current device serial '" << device << "' differs from the one saved in the settings file: '"
                    << savedSerial << "'";
  }
  for (const auto& option : entry.get_child("options")) {
    const std::string& name = option.second.data();
    // Demodulator and PLL counts and the two base models are not options a user can add.
    if (options.count(name) == 0 && name.find("DEMOD") == std::string::npos &&
        name.find("PLL") == std::string::npos && name != "TarvoTA" && name != "TarvoCA") {
      QV_LOG(warning) << "Current device does not have the option '" << name
                      << "' which is present in the settings file";
    }
  }
}

// Keeps the order of the pieces. A piece that does not start with a number makes the std::sto*
// converters throw, which ends the whole conversion.
template <class T> std::vector<T> convertPieces(const std::vector<std::string>& pieces, T (*convert)(const std::string&)) {
  std::vector<T> elements;
  elements.reserve(pieces.size());
  for (const std::string& piece : pieces) {
    elements.push_back(convert(piece));
  }
  return elements;
}

uint64_t toUnsigned(const std::string& piece) { return std::stoul(piece); }
// unsigned long has only 32 bits on some platforms, so 64-bit elements need stoull.
uint64_t toUnsigned64(const std::string& piece) { return std::stoull(piece); }
float toFloat(const std::string& piece) { return std::stof(piece); }
double toDouble(const std::string& piece) { return std::stod(piece); }

std::vector<double> parseDoubleList(const std::vector<std::string>& pieces) {
  return convertPieces(pieces, toDouble);
}

// Copies the values into the exact element type before sending, because setVector takes a raw
// pointer and an element count, not a byte count. Integers arrive here as uint64_t whatever their
// final width.
template <class T, class Source>
void sendElements(CoreConnection& connection, const std::string& path, const std::vector<Source>& values,
                  uint32_t elementType) {
  std::vector<T> elements(values.begin(), values.end());
  connection.setVector(path, elements.data(), static_cast<QVVectorElementType_enum>(elementType), elements.size());
}

// Accepts the type as a number or as a name, since the writer stores "asciiz" vectors by number
// and the others by name. For "uint8" stoi throws, the exception is swallowed and the name lookup
// decides; text that is neither makes that lookup throw.
uint32_t vectorElementType(const std::string& attribute) {
  try {
    size_t used = 0;
    const int value = std::stoi(attribute, &used);
    // Requires the whole attribute to be a number, so text that merely starts with digits goes to
    // the name lookup instead.
    if (used == attribute.size()) {
      return static_cast<uint32_t>(value);
    }
  } catch (const std::logic_error&) {
  }
  return vectorElementTypeTxtToEnum(attribute);
}

void writeVectorSetting(CoreConnection& connection, const std::string& path, const pt::ptree& element,
                        const std::string& attribute) {
  const uint32_t elementType = vectorElementType(attribute);
  const std::string& text = element.data();
  std::vector<std::string> pieces;
  boost::algorithm::split(pieces, text, boost::algorithm::is_any_of(","));
  // Splitting an empty text yields one empty piece, which no converter could read. Dropping empty
  // pieces turns it into a vector of zero elements, and "1,,2" into the elements 1 and 2.
  pieces.erase(std::remove(pieces.begin(), pieces.end(), std::string()), pieces.end());
  switch (elementType) {
  case VECTOR_ELEMENT_UINT8:
    return sendElements<uint8_t>(connection, path, convertPieces(pieces, toUnsigned), elementType);
  case VECTOR_ELEMENT_UINT16:
    return sendElements<uint16_t>(connection, path, convertPieces(pieces, toUnsigned), elementType);
  case VECTOR_ELEMENT_UINT32:
    return sendElements<uint32_t>(connection, path, convertPieces(pieces, toUnsigned), elementType);
  case VECTOR_ELEMENT_UINT64:
    return sendElements<uint64_t>(connection, path, convertPieces(pieces, toUnsigned64), elementType);
  case VECTOR_ELEMENT_FLOAT:
    return sendElements<float>(connection, path, convertPieces(pieces, toFloat), elementType);
  case VECTOR_ELEMENT_DOUBLE:
    return sendElements<double>(connection, path, parseDoubleList(pieces), elementType);
  // Strings are sent from the unsplit text, so commas inside them survive.
  case VECTOR_ELEMENT_ASCIIZ:
    // The count includes the closing NUL.
    return connection.setVector(path, text.c_str(), VECTOR_ELEMENT_ASCIIZ, text.size() + 1);
  default:
    QV_LOG(error) << "Unsupported CoreVectorData type " << elementType << " found while loading settings " << path;
  }
}

// The attributes that the writer adds select the kind of value: complextype first, then
// vectortype, and a plain double when neither is present. A QVAPIException from a vector or double
// write is logged and the load goes on with the next node.
void writeSetting(CoreConnection& connection, const std::string& path, const pt::ptree& element, bool last) {
  if (element.get_child_optional("<xmlattr>.complextype")) {
    connection.setComplex(path, element.get<double>("real"), element.get<double>("imag"));
    return;
  }
  if (const auto vectorType = element.get_optional<std::string>("<xmlattr>.vectortype")) {
    try {
      writeVectorSetting(connection, path, element, *vectorType);
    } catch (const QVAPIException&) {
      QV_LOG(warning) << "Error writing vector setting to the path '" << path << "' - ignored.";
    }
    return;
  }
  // An element whose text is not a number, for instance an empty one, is skipped without a
  // message, and so is NaN.
  const boost::optional<double> value = element.get_value_optional<double>();
  if (!value || std::isnan(*value)) {
    return;
  }
  try {
    // Only the last path of the list uses the synchronous call. If that path is missing from the
    // file or holds another kind of value, the sync at the end of loadDeviceSettings still closes
    // the sequence.
    if (last) {
      connection.syncSetDouble(path, *value);
    } else {
      connection.asyncSetDouble(path, *value);
    }
  } catch (const QVAPIException&) {
    QV_LOG(warning) << "Error setting the value '" << *value << "' to the path '" << path << "' - ignored.";
  }
}

} // namespace

// Builds one alternation of path patterns from the device family and its options. The patterns are
// in upper case and begin with ".*", so the caller has to match them without regard to case and
// against the whole path.
std::string disableFilterExpression(const std::string& deviceType, const std::set<std::string>& options) {
  std::string expression = ".*/SIGOUTS/.*/AUTORANGE|.*/EXTREFS/.*/ENABLE";
  const bool tarvo = boost::algorithm::istarts_with(deviceType, "Tarvo");
  if (tarvo && hasOption(options, "PLL")) {
    expression += "|.*/PLLS/.*/ENABLE|.*/PLLS/.*/AUTOCOEFF|.*/PLLS/.*/AUTOBW";
  }
  if (tarvo && hasOption(options, "PID")) {
    expression += "|.*/PIDS/.*/ENABLE";
  }
  // Outside the Tarvo family the PID option brings in the PLL nodes too, whereas a Tarvo device
  // needs its own PLL option for them.
  if (!tarvo && hasOption(options, "PID")) {
    expression += "|.*/PIDS/.*/ENABLE|.*/PLLS/.*/ENABLE|.*/PLLS/.*/AUTOCOEFF|.*/PLLS/.*/AUTOBW";
  }
  if (hasOption(options, "IA")) {
    expression += "|.*/IMPS/.*/ENABLE";
  }
  if (hasOption(options, "BOX")) {
    expression += "|.*/INPUTPWAS/.*/INPUTINTERLOCK";
  }
  return expression;
}

// Must give the same key as the writer's nodeKey, without the leading "nodes". With device "dev1",
// "/DEV1/DEMODS/0/RATE" becomes "/demods/0/rate", then ".demods.ch0.rate" and finally
// "demods.ch0.rate". The path is lowered before the device is looked for, so the device name has
// to be in lower case.
std::string settingsNodeKey(const std::string& path, const std::string& device) {
  std::string key = boost::algorithm::to_lower_copy(path);
  // The device goes; the "/" before the first component stays, so that
  // component gets its "ch" as the writer gives it.
  boost::algorithm::replace_first(key, "/" + device + "/", "/");
  boost::algorithm::replace_all(key, "/", ".");
  static const boost::regex digitAfterDot("\\.([0-9])");
  key = boost::regex_replace(key, digitAfterDot, "\\.ch$1", boost::format_perl);
  return key.empty() || key[0] != '.' ? key : key.substr(1);
}

void loadDeviceSettings(CoreConnection& connection, const pt::ptree& entry, const std::string& device) {
  const std::string deviceType = readDeviceType(connection, device);
  const std::set<std::string> options = readDeviceOptions(connection, device);
  warnAboutDifferences(entry, device, deviceType, options);

  const std::vector<std::string> paths = connection.listNodes("/" + device, settingsLeavesFlags);
  const boost::regex disableFilter(disableFilterExpression(deviceType, options), boost::regex::perl | boost::regex::icase);
  for (const std::string& path : paths) {
    // regex_match needs the entire path to fit, so "/dev1/sigouts/0/autorange" is zeroed but a
    // path that goes on after "autorange" is not.
    if (boost::regex_match(path, disableFilter)) {
      connection.asyncSetInt(path, 0);
    }
  }
  // Separates the zeros from the saved values, as both can address the same node.
  connection.sync();

  const pt::ptree& nodes = entry.get_child("nodes");
  // The device's list drives the loop, so entries in the file for nodes this device lacks are
  // never looked at. A node that was zeroed above and has no entry in the file keeps its 0.
  for (size_t i = 0; i < paths.size(); ++i) {
    const std::string key = settingsNodeKey(paths[i], device);
    const auto element = nodes.get_child_optional(key);
    if (!element) {
      QV_LOG(warning) << "Path '" << key << "' not found in settings file.";
      continue;
    }
    writeSetting(connection, paths[i], *element, i + 1 == paths.size());
  }
  connection.sync();
}

} // namespace vextro
