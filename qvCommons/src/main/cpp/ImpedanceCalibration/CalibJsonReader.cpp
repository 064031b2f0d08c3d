/*
 * Fills a CalibTraces from a JSON calibration document. The text is checked for nesting depth,
 * parsed into a property tree and then walked by member name, ignoring case and skipping unknown
 * names. Header members collect in a temporary object and reach the target only after the device
 * check, while each trace is assembled from its condition and data, validated, given its
 * interpolators and appended. Malformed pairs are logged and become NaN, whereas unreadable
 * numbers and unknown input names throw.
 */
#include "ImpedanceCalibration/CalibTraces.hpp"

#include "Logger.hpp"
#include "NestingDepth.hpp"
#include "QVException.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <cmath>
#include <limits>
#include <sstream>

namespace vextro {

namespace {

using boost::algorithm::iequals;
using boost::property_tree::ptree;

const double kCalibJsonNan = std::numeric_limits<double>::quiet_NaN();

// Numbers as Property Tree converts them; the writer's texts for
// non-finite values are taken back.
template <typename T> T calibJsonNumber(const ptree& node) {
  const std::string& text = node.data();
  if (iequals(text, "nan")) {
    return std::numeric_limits<T>::quiet_NaN();
  }
  if (iequals(text, "inf")) {
    return std::numeric_limits<T>::infinity();
  }
  if (iequals(text, "-inf")) {
    return -std::numeric_limits<T>::infinity();
  }
  // Text that is not a number for T throws here, so a damaged scalar aborts the whole import.
  return node.get_value<T>();
}

// A node without exactly two elements is read as two NaN values, so one bad pair does not stop the
// import.
std::pair<double, double> calibJsonPair(const ptree& node) {
  if (node.size() != 2) {
    QV_LOG(error) << "Illegal data pair in JSON.";
    return {kCalibJsonNan, kCalibJsonNan};
  }
  auto it = node.begin();
  const double first = calibJsonNumber<double>(it->second);
  return {first, calibJsonNumber<double>((++it)->second)};
}

// Each element as a number; a value without elements is one range itself.
void calibJsonRanges(const ptree& node, std::vector<float>& out) {
  // A scalar has no child nodes in a property tree, which is how 0.01 is told apart from [0.01,
  // 0.1].
  if (node.empty()) {
    out.push_back(calibJsonNumber<float>(node));
    return;
  }
  for (const auto& element : node) {
    out.push_back(calibJsonNumber<float>(element.second));
  }
}

// Gives one output value per element, even for a malformed one, so that entry k still belongs to
// frequency k. Skipping it instead would shift the values behind it and make the list shorter than
// the frequency list.
void calibJsonComplexList(const ptree& node, std::vector<std::complex<double>>& out) {
  for (const auto& element : node) {
    if (element.second.size() != 2) {
      QV_LOG(error) << "Illegal impedance value in JSON.";
      out.emplace_back(kCalibJsonNan, kCalibJsonNan);
      continue;
    }
    auto it = element.second.begin();
    const double re = calibJsonNumber<double>(it->second);
    out.emplace_back(re, calibJsonNumber<double>((++it)->second));
  }
}

// NONE is not in the table and, like an unknown name, ends in CALIB_MODE_NONE.
ImpedanceCalibMode_enum calibJsonMode(const std::string& name) {
  static const std::pair<const char*, ImpedanceCalibMode_enum> modes[] = {
      {"INTERNAL", CALIB_MODE_INTERNAL}, {"SOL", CALIB_MODE_SOL}, {"OL", CALIB_MODE_OL}, {"SL", CALIB_MODE_SL},
      {"L", CALIB_MODE_L},               {"SO", CALIB_MODE_SO},   {"LLL", CALIB_MODE_LLL}};
  for (const auto& mode : modes) {
    if (iequals(name, mode.first)) {
      return mode.second;
    }
  }
  return CALIB_MODE_NONE;
}

// Inverse of impedanceInputName: the first input's own name gives 0, AUXIN1 gives 8 and AUXIN2
// gives 9. Anything else throws with the caller's error text.
int64_t calibJsonInput(const std::string& name, const char* firstInput, const char* error) {
  if (iequals(name, firstInput)) {
    return 0;
  }
  if (iequals(name, "AUXIN1")) {
    return 8;
  }
  if (iequals(name, "AUXIN2")) {
    return 9;
  }
  QV_THROW(QVException(error));
}

// Members that do not occur leave the values of the passed object, so the caller hands in a fresh
// one. List members append, which means that a repeated key lengthens the list instead of
// replacing it.
void readCalibJsonHeader(const ptree& node, CalibTraces& header) {
  for (const auto& member : node) {
    const std::string& key = member.first;
    const ptree& value = member.second;
    if (iequals(key, "MODE")) {
      header.mode = calibJsonMode(value.data());
    } else if (iequals(key, "VERSION")) {
      header.version = value.get_value<uint32_t>();
    } else if (iequals(key, "TIME")) {
      header.time = value.data();
    } else if (iequals(key, "DEVICE")) {
      header.device = value.data();
      QV_LOG(status) << "Found device: " << header.device;
    } else if (iequals(key, "COMMENT")) {
      header.comment = value.data();
    } else if (iequals(key, "PREAMP")) {
      header.preamp = value.data();
    } else if (iequals(key, "LASTINTERNALCALIB")) {
      header.lastInternalCalib = value.data();
    } else if (iequals(key, "START")) {
      header.start = calibJsonNumber<double>(value);
    } else if (iequals(key, "STOP")) {
      header.stop = calibJsonNumber<double>(value);
    } else if (iequals(key, "POINTS")) {
      header.points = value.get_value<int64_t>();
    } else if (iequals(key, "COMPDELAY")) {
      for (const auto& element : value) {
        header.compDelay.push_back(calibJsonNumber<double>(element.second));
      }
    } else if (iequals(key, "FREQLIMIT4T") || iequals(key, "FREQLIMIT2T")) {
      auto& table = iequals(key, "FREQLIMIT4T") ? header.freqLimit4T : header.freqLimit2T;
      for (const auto& element : value) {
        const auto pair = calibJsonPair(element.second);
        FreqLimit limit;
        limit.range = pair.first;
        limit.freq = pair.second;
        table.push_back(limit);
      }
    } else if (iequals(key, "CURRENTINPUT")) {
      header.currentInput = calibJsonInput(value.data(), "CURRENTINPUT1", "Invalid input type for current input.");
    } else if (iequals(key, "VOLTAGEINPUT")) {
      header.voltageInput = calibJsonInput(value.data(), "VOLTAGEINPUT1", "Invalid input type for voltage input.");
    }
  }
}

void readCalibJsonCondition(const ptree& node, CalibTrace& trace) {
  // These record which two-terminal standards occurred, because the values alone would not tell an
  // absent member from one stored as NaN.
  bool short2T = false;
  bool open2T = false;
  bool load2T = false;
  for (const auto& member : node) {
    const std::string& key = member.first;
    const ptree& value = member.second;
    if (iequals(key, "FLAGS")) {
      trace.flags = value.get_value<uint32_t>();
    } else if (iequals(key, "VOLTAGECHANNEL")) {
      trace.voltageChannel = value.get_value<uint32_t>();
    } else if (iequals(key, "VOLTAGERANGES")) {
      calibJsonRanges(value, trace.voltageRanges);
    } else if (iequals(key, "CURRENTCHANNEL")) {
      trace.currentChannel = value.get_value<uint32_t>();
    } else if (iequals(key, "CURRENTRANGES")) {
      calibJsonRanges(value, trace.currentRanges);
    } else if (iequals(key, "OUTPUTCHANNEL")) {
      trace.outputChannel = value.get_value<uint32_t>();
    } else if (iequals(key, "EXTVOLTAGEGAIN")) {
      trace.extVoltageGain = calibJsonNumber<float>(value);
    } else if (iequals(key, "EXTCURRENTGAIN")) {
      trace.extCurrentGain = calibJsonNumber<float>(value);
    } else if (iequals(key, "VOLTAGEOFFSET")) {
      trace.voltageOffset = calibJsonNumber<double>(value);
    } else if (iequals(key, "CURRENTOFFSET")) {
      trace.currentOffset = calibJsonNumber<double>(value);
    } else if (iequals(key, "SHORTRL")) {
      trace.shortRL = calibJsonPair(value);
    } else if (iequals(key, "OPENRC")) {
      trace.openRC = calibJsonPair(value);
    } else if (iequals(key, "LOADRC")) {
      trace.loadRC = calibJsonPair(value);
    } else if (iequals(key, "SHORT2TRL")) {
      trace.short2TRL = calibJsonPair(value);
      short2T = true;
    } else if (iequals(key, "OPEN2TRC")) {
      trace.open2TRC = calibJsonPair(value);
      open2T = true;
    } else if (iequals(key, "LOAD2TRC")) {
      trace.load2TRC = calibJsonPair(value);
      load2T = true;
    }
  }
  // Files from before two-terminal compensation: the four-terminal
  // standards serve both.
  if (!(short2T && open2T && load2T)) {
    // One missing member replaces all three, including those that were read, so the two-terminal
    // set comes from one source as a whole.
    trace.short2TRL = trace.shortRL;
    trace.open2TRC = trace.openRC;
    trace.load2TRC = trace.loadRC;
  }
}

// Maps the LLL names onto the same lists as the ordinary ones: LOAD0 goes to the short, LOAD1 to
// the open and LOAD2 to the load list. The mode is not needed for this, so TRACES may precede
// HEADER.
void readCalibJsonTraceData(const ptree& node, CalibTrace& trace) {
  static const std::pair<const char*, size_t> lists[] = {
      {"SHORT", CALIB_DATA_SHORT},      {"LOAD0", CALIB_DATA_SHORT},       {"OPEN", CALIB_DATA_OPEN},
      {"LOAD1", CALIB_DATA_OPEN},       {"LOAD", CALIB_DATA_LOAD},         {"LOAD2", CALIB_DATA_LOAD},
      {"COMMONMODE", CALIB_DATA_COMMONMODE}, {"SHORT2PT", CALIB_DATA_SHORT2PT}, {"LOAD2PT", CALIB_DATA_LOAD2PT}};
  for (const auto& member : node) {
    if (iequals(member.first, "FREQUENCY")) {
      for (const auto& element : member.second) {
        trace.frequency.push_back(calibJsonNumber<double>(element.second));
      }
      continue;
    }
    for (const auto& list : lists) {
      if (iequals(member.first, list.first)) {
        calibJsonComplexList(member.second, trace.data[list.second]);
        break;
      }
    }
  }
}

} // namespace

// Empty input returns at once and changes nothing. The serial matters only for an internal
// calibration, whose device name has to match it.
void CalibTraces::parseCalibTraceJSON(const std::vector<uint8_t>& text, const std::string& serial) {
  if (text.empty()) {
    return;
  }
  const std::string document(text.begin(), text.end());
  // Has to come before read_json, which recurses with each nesting level and could exhaust the
  // stack on deep input.
  checkJsonNesting(document, maxDocumentNesting, "Calibration file");
  ptree tree;
  std::istringstream in(document);
  boost::property_tree::read_json(in, tree);
  // Cleared only after parsing succeeded, so text that is not valid JSON throws and leaves the
  // earlier traces in place.
  traces.clear();

  for (const auto& member : tree) {
    if (iequals(member.first, "HEADER")) {
      CalibTraces header;
      readCalibJsonHeader(member.second, header);
      // Only once the whole header is known: the members may come in any
      // order.
      if (header.mode == CALIB_MODE_INTERNAL && !iequals(header.device, serial)) {
        QV_THROW(QVException("Internal calibration cannot be transferred between devices."));
      }
      version = header.version;
      device = header.device;
      time = header.time;
      comment = header.comment;
      preamp = header.preamp;
      lastInternalCalib = header.lastInternalCalib;
      mode = header.mode;
      start = header.start;
      stop = header.stop;
      points = header.points;
      compDelay = header.compDelay;
      currentInput = header.currentInput;
      voltageInput = header.voltageInput;
      // The two tables are accepted together or not at all: if either has a different number of
      // entries, both get the defaults.
      if (header.freqLimit4T.size() == kFreqLimitEntries && header.freqLimit2T.size() == kFreqLimitEntries) {
        freqLimit4T = header.freqLimit4T;
        freqLimit2T = header.freqLimit2T;
      } else {
        setDefaultFreqLimits();
      }
    } else if (iequals(member.first, "TRACES")) {
      for (const auto& element : member.second) {
        CalibTrace trace;
        for (const auto& part : element.second) {
          if (iequals(part.first, "CONDITION")) {
            readCalibJsonCondition(part.second, trace);
          } else if (iequals(part.first, "TRACE")) {
            readCalibJsonTraceData(part.second, trace);
          }
        }
        // Checked once all parts are read, since CONDITION and TRACE may come in either order.
        // This also brings the data lists to the length of the frequency list, which preparing the
        // interpolators relies on; a rejected trace is dropped and the import goes on.
        if (isTraceValid(trace)) {
          trace.prepareInterpolators();
          traces.push_back(std::move(trace));
        }
      }
    }
  }
}

} // namespace vextro
