/*
 * Writes a calibration as indented JSON under the member names the JSON reader looks for. Values
 * are first turned into finished JSON text and collected as pairs of key and text; CalibJsonText
 * then adds keys, indentation and commas. Keys go out unescaped and have to be plain literals. The
 * header and each trace's condition and data pass through the same object writer, while the trace
 * list is bracketed by hand in writeCalibTraceJSON.
 */
#include "ImpedanceCalibration/CalibTraces.hpp"

#include <boost/format.hpp>
#include <boost/locale/utf.hpp>

#include <cmath>
#include <cstdio>

namespace vextro {

namespace {

// Names of the data lists in the order they are written, with the names
// of the first three in mode LLL.
struct CalibJsonList {
  size_t index;
  const char* name;
  const char* nameLLL;
};
const CalibJsonList kCalibJsonLists[] = {
    {CALIB_DATA_LOAD, "LOAD", "LOAD2"},          {CALIB_DATA_OPEN, "OPEN", "LOAD1"},
    {CALIB_DATA_SHORT, "SHORT", "LOAD0"},        {CALIB_DATA_COMMONMODE, "COMMONMODE", "COMMONMODE"},
    {CALIB_DATA_SHORT2PT, "SHORT2PT", "SHORT2PT"}, {CALIB_DATA_LOAD2PT, "LOAD2PT", "LOAD2PT"},
};

// 8 significant digits in the general format; non-finite values become
// the strings the reader turns back into them, so the text stays JSON.
std::string calibJsonReal(double value) {
  if (std::isnan(value)) {
    return "\"nan\"";
  }
  if (std::isinf(value)) {
    return value > 0 ? "\"inf\"" : "\"-inf\"";
  }
  char text[32];
  // Digits past the eighth are rounded away: 123456789 becomes 1.2345679e+08. The longest results,
  // such as -1.2345679e+308, have 15 characters and fit the buffer.
  std::snprintf(text, sizeof text, "%.8g", value);
  return text;
}

// JSON escapes for the quotation mark, the reverse solidus and control
// characters. A byte that is not part of valid UTF-8 (a text cut inside a
// character by the blob's fixed fields) is written as the character of its
// value, since the reader refuses such bytes and the file would be lost.
std::string calibJsonString(const std::string& value) {
  using Utf8 = boost::locale::utf::utf_traits<char>;
  std::string out = "\"";
  for (auto it = value.begin(); it != value.end();) {
    const unsigned char c = static_cast<unsigned char>(*it);
    if (c >= 0x80) {
      auto next = it;
      const auto code = Utf8::decode(next, value.end());
      if (code == boost::locale::utf::illegal || code == boost::locale::utf::incomplete) {
        out += (boost::format("\\u%04x") % static_cast<unsigned>(c)).str();
        ++it;
      } else {
        out.append(it, next);
        it = next;
      }
      continue;
    }
    switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\b':
      out += "\\b";
      break;
    case '\f':
      out += "\\f";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default:
      if (c < 0x20) {
        out += (boost::format("\\u%04x") % static_cast<unsigned>(c)).str();
      } else {
        out += static_cast<char>(c);
      }
    }
    ++it;
  }
  return out + "\"";
}

std::string calibJsonPair(double first, double second) {
  return "[" + calibJsonReal(first) + ", " + calibJsonReal(second) + "]";
}

// Also takes float lists; each value widens to double before printing, so a range of 0.01f appears
// as 0.0099999998 and rounds to the same float when read.
template <typename T> std::string calibJsonNumbers(const std::vector<T>& values) {
  std::string out = "[";
  for (size_t k = 0; k < values.size(); ++k) {
    out += (k ? " ," : "") + calibJsonReal(values[k]);
  }
  return out + "]";
}

std::string calibJsonComplexList(const std::vector<std::complex<double>>& values) {
  std::string out = "[";
  for (size_t k = 0; k < values.size(); ++k) {
    out += (k ? " ," : "") + calibJsonPair(values[k].real(), values[k].imag());
  }
  return out + "]";
}

std::string calibJsonLimits(const std::vector<FreqLimit>& table) {
  std::string out = "[";
  for (size_t k = 0; k < table.size(); ++k) {
    out += (k ? ", " : "") + calibJsonPair(table[k].range, table[k].freq);
  }
  return out + "]";
}

// A NaN real part in one point makes the list incomplete; imaginary parts are not looked at. Such
// a list is left out of the file entirely, so with real parts 1, NaN, 3 the two good points are
// not stored either. An empty list counts as complete.
bool calibJsonComplete(const std::vector<std::complex<double>>& list) {
  for (const auto& value : list) {
    if (std::isnan(value.real())) {
      return false;
    }
  }
  return true;
}

// Collects the lines of one object or array; members are (key, value)
// lines whose commas are decided once the object is complete.
class CalibJsonText {
public:
  // A null key opens an anonymous object, as needed for the root and the elements of an array;
  // otherwise the key gets a line of its own above the bracket.
  void open(int level, const char* key, const char* bracket) {
    if (key) {
      line(level, std::string("\"") + key + "\":");
    }
    line(level, bracket);
  }
  void member(int level, const char* key, const std::string& value, bool more) {
    line(level, std::string("\"") + key + "\": " + value + (more ? "," : ""));
  }
  void close(int level, const char* bracket, bool more) { line(level, std::string(bracket) + (more ? "," : "")); }
  const std::string& text() const { return m_text; }

private:
  void line(int level, const std::string& content) {
    m_text.append(2 * level, ' ');
    m_text += content;
    m_text += '\n';
  }
  std::string m_text;
};

using CalibJsonMembers = std::vector<std::pair<const char*, std::string>>;

void writeCalibJsonObject(CalibJsonText& out, int level, const char* key, const CalibJsonMembers& members,
                          bool more) {
  out.open(level, key, "{");
  // The last member takes no comma, which JSON forbids before a closing brace: of 15 members, k =
  // 14 gives 15 < 15, so none. Without members only the two brackets remain.
  for (size_t k = 0; k < members.size(); ++k) {
    out.member(level + 1, members[k].first, members[k].second, k + 1 < members.size());
  }
  out.close(level, "}", more);
}

// Without traces the header object stays empty and the input numbers are not converted. Otherwise
// an input other than 0, 8 or 9 makes the conversion throw.
CalibJsonMembers calibJsonHeader(const CalibTraces& calib) {
  if (calib.traces.empty()) {
    return {};
  }
  return {
      {"MODE", calibJsonString(impedanceCalibrationModeToString(calib.mode))},
      {"VERSION", std::to_string(calib.version)},
      {"TIME", calibJsonString(calib.time)},
      {"DEVICE", calibJsonString(calib.device)},
      {"COMMENT", calibJsonString(calib.comment)},
      {"PREAMP", calibJsonString(calib.preamp)},
      {"LASTINTERNALCALIB", calibJsonString(calib.lastInternalCalib)},
      {"START", calibJsonReal(calib.start)},
      {"STOP", calibJsonReal(calib.stop)},
      {"POINTS", std::to_string(calib.points)},
      {"COMPDELAY", calibJsonNumbers(calib.compDelay)},
      {"FREQLIMIT4T", calibJsonLimits(calib.freqLimit4T)},
      {"FREQLIMIT2T", calibJsonLimits(calib.freqLimit2T)},
      {"CURRENTINPUT", calibJsonString(impedanceCurrentInputNumberToString(calib.currentInput))},
      {"VOLTAGEINPUT", calibJsonString(impedanceVoltageInputNumberToString(calib.voltageInput))},
  };
}

// SHORT2TRL, OPEN2TRC and LOAD2TRC belong together: the reader replaces all three as soon as one
// is absent.
CalibJsonMembers calibJsonCondition(const CalibTrace& trace) {
  return {
      {"FLAGS", std::to_string(trace.flags)},
      {"VOLTAGECHANNEL", std::to_string(trace.voltageChannel)},
      {"VOLTAGERANGES", calibJsonNumbers(trace.voltageRanges)},
      {"CURRENTCHANNEL", std::to_string(trace.currentChannel)},
      {"CURRENTRANGES", calibJsonNumbers(trace.currentRanges)},
      {"OUTPUTCHANNEL", std::to_string(trace.outputChannel)},
      {"EXTVOLTAGEGAIN", calibJsonReal(trace.extVoltageGain)},
      {"EXTCURRENTGAIN", calibJsonReal(trace.extCurrentGain)},
      {"VOLTAGEOFFSET", calibJsonReal(trace.voltageOffset)},
      {"CURRENTOFFSET", calibJsonReal(trace.currentOffset)},
      {"SHORTRL", calibJsonPair(trace.shortRL.first, trace.shortRL.second)},
      {"OPENRC", calibJsonPair(trace.openRC.first, trace.openRC.second)},
      {"LOADRC", calibJsonPair(trace.loadRC.first, trace.loadRC.second)},
      {"SHORT2TRL", calibJsonPair(trace.short2TRL.first, trace.short2TRL.second)},
      {"OPEN2TRC", calibJsonPair(trace.open2TRC.first, trace.open2TRC.second)},
      {"LOAD2TRC", calibJsonPair(trace.load2TRC.first, trace.load2TRC.second)},
  };
}

// In mode LLL the open list, for example, is named LOAD1. The reader accepts either name for the
// same list and fills a list left out here with NaN.
CalibJsonMembers calibJsonTrace(const CalibTrace& trace, ImpedanceCalibMode_enum mode) {
  CalibJsonMembers members = {{"FREQUENCY", calibJsonNumbers(trace.frequency)}};
  for (const CalibJsonList& list : kCalibJsonLists) {
    if (calibJsonComplete(trace.data[list.index])) {
      members.emplace_back(mode == CALIB_MODE_LLL ? list.nameLLL : list.name,
                           calibJsonComplexList(trace.data[list.index]));
    }
  }
  return members;
}

} // namespace

// Builds the text in a local object and assigns it last, so an exception from a conversion leaves
// the caller's buffer as it was. The levels are set by hand: 0 for the root, 1 for its members, 2
// for a trace and 3 for its two parts.
void CalibTraces::writeCalibTraceJSON(std::vector<uint8_t>& text) const {
  CalibJsonText out;
  out.open(0, nullptr, "{");
  writeCalibJsonObject(out, 1, "HEADER", calibJsonHeader(*this), true);
  out.open(1, "TRACES", "[");
  for (size_t t = 0; t < traces.size(); ++t) {
    out.open(2, nullptr, "{");
    writeCalibJsonObject(out, 3, "CONDITION", calibJsonCondition(traces[t]), true);
    writeCalibJsonObject(out, 3, "TRACE", calibJsonTrace(traces[t], mode), false);
    out.close(2, "}", t + 1 < traces.size());
  }
  out.close(1, "]", false);
  out.close(0, "}", false);
  text.assign(out.text().begin(), out.text().end());
}

} // namespace vextro
