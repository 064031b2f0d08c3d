#include "Waveform/CsvReader.hpp"

#include "Messages/ErrorMessages.hpp"
#include "Waveform/CsvException.hpp"
#include "Waveform/DeviceSample.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string_view>

namespace vextro {

namespace {

constexpr std::string_view csvWhiteSpace = " \t\r\n\v\f";
constexpr std::string_view csvPlainSeparators = ",; \t";
constexpr std::string_view csvTimeSeparators = ",;\t";
constexpr size_t csvMaxChannels = std::numeric_limits<uint16_t>::max();

// Character classes as tables: the string_view searches call memchr once
// per character of the line, which costs more than the numbers' conversion.
class CsvCharSet {
public:
  constexpr explicit CsvCharSet(std::string_view members) : m_members() {
    for (const char c : members) {
      m_members[static_cast<unsigned char>(c)] = true;
    }
  }
  constexpr bool operator()(char c) const { return m_members[static_cast<unsigned char>(c)]; }

private:
  std::array<bool, 256> m_members;
};

constexpr CsvCharSet csvIsWhiteSpace(csvWhiteSpace);
constexpr CsvCharSet csvIsPlainSeparator(csvPlainSeparators);
constexpr CsvCharSet csvIsTimeSeparator(csvTimeSeparators);

std::string_view csvTrim(std::string_view text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && csvIsWhiteSpace(text[first])) {
    ++first;
  }
  while (last > first && csvIsWhiteSpace(text[last - 1])) {
    --last;
  }
  return first == last ? std::string_view() : text.substr(first, last - first);
}

/// Pieces between separators; runs of separators give no empty pieces.
void csvTokens(std::string_view line, const CsvCharSet& isSeparator, std::vector<std::string_view>& tokens) {
  tokens.clear();
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isSeparator(line[i])) {
      ++i;
    }
    const size_t start = i;
    while (i < line.size() && !isSeparator(line[i])) {
      ++i;
    }
    if (i > start) {
      tokens.push_back(line.substr(start, i - start));
    }
  }
}

std::vector<std::string_view> csvTokens(std::string_view line, const CsvCharSet& isSeparator) {
  std::vector<std::string_view> tokens;
  csvTokens(line, isSeparator, tokens);
  return tokens;
}

[[noreturn]] void csvFail(int code, const Waveform& waveform) {
  throw CsvException(ErrorMessages::format(code, waveform.file->path));
}

[[noreturn]] void csvFail(int code, const Waveform& waveform, size_t line) {
  throw CsvException(ErrorMessages::format(code, waveform.file->path, line));
}

/// Every view handed here ends at a separator, white space, a "%" or the end
/// of a terminated text, none of which can continue a number, so strtod
/// reads within it without a copy. A blank field trims to a view without
/// data, which strtod must never see.
/// A plain decimal filling the whole of `text` converts to the same double
/// as strtod gives, several times faster; signs, hexadecimal, text after the
/// number and values outside the normal range are left to strtod.
bool csvPlainDecimal(std::string_view text, double& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() &&
         (value == 0.0 || std::fabs(value) >= std::numeric_limits<double>::min());
}

double csvDouble(std::string_view text, const Waveform& waveform, size_t line) {
  if (text.empty()) {
    csvFail(36, waveform, line);
  }
  double fast = 0.0;
  if (csvPlainDecimal(text, fast)) {
    return fast;
  }
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text.data(), &end);
  if (end == text.data()) {
    csvFail(36, waveform, line);
  }
  if (errno == ERANGE) {
    csvFail(37, waveform, line);
  }
  return value;
}

void csvResizeStores(Waveform& waveform, size_t values) {
  waveform.samples.assign(values, 0.0);
  waveform.markers.assign(values, 0);
  waveform.markerMasks.assign(waveform.channels, 0);
}

void csvStoreValue(std::string_view text, Waveform& waveform, DeviceType deviceType, size_t row,
                   size_t column, size_t lineOrdinal) {
  if (waveform.channels == 0) {
    csvFail(35, waveform);
  }
  double value = 0.0;
  unsigned markers = 0;
  if (waveform.file->integerWords == 0) {
    value = csvDouble(text, waveform, lineOrdinal);
  } else {
    char* end = nullptr;
    errno = 0;
    const long word = std::strtol(text.data(), &end, 0);
    if (end == text.data()) {
      csvFail(36, waveform, lineOrdinal);
    }
    const long largest = deviceType == DEVICE_TYPE_TALUMBO ? 0xffff : 0x3ffff;
    if (errno == ERANGE || word < 0 || word > largest) {
      csvFail(37, waveform, lineOrdinal);
    }
    const uint32_t unsignedWord = static_cast<uint32_t>(word);
    value = deviceType == DEVICE_TYPE_TALUMBO ? fromDeviceSample14(unsignedWord)
                                              : fromDeviceSample18(unsignedWord);
    markers = markerBits14(unsignedWord);
  }
  const size_t index = row * waveform.channels + column;
  waveform.samples.at(index) = value;
  waveform.markers.at(index) = static_cast<uint8_t>(markers);
  waveform.markerMasks.at(column % waveform.channels) |= static_cast<uint8_t>(markers);
}

/// Time/value pairs: each channel is a block of lines, a new block starting
/// where a time below zero follows one above zero. Blocks must be of equal
/// length, so every value lands inside the store.
void readCsvTimeValuePairs(const HugePageVector<std::string_view>& lines, Waveform& waveform) {
  const size_t channels = waveform.channels;
  csvResizeStores(waveform, lines.size());
  if (lines.empty()) {
    return;
  }
  if (channels == 0 || lines.size() % channels != 0) {
    csvFail(35, waveform);
  }
  const size_t blockLength = lines.size() / channels;
  double previousTime = -1.0;
  size_t channel = 0;
  size_t offset = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const size_t separator = line.find_first_of(csvTimeSeparators);
    const std::string_view timeText = separator == std::string_view::npos ? line : line.substr(0, separator);
    const std::string_view valueText =
        separator == std::string_view::npos ? line : line.substr(separator + 1);
    const double value = csvDouble(csvTrim(valueText), waveform, i + 1);
    const double time = csvDouble(timeText, waveform, i + 1);
    if (i > 0 && time < 0 && previousTime > 0) {
      if (offset != blockLength * channels) {
        csvFail(35, waveform);
      }
      ++channel;
      offset = 0;
    }
    if (channel >= channels || offset >= blockLength * channels) {
      csvFail(35, waveform);
    }
    waveform.samples[offset + channel] = value;
    offset += channels;
    previousTime = time;
  }
  if (channel + 1 != channels || offset != blockLength * channels) {
    csvFail(35, waveform);
  }
}

/// A time column, then one column per channel; short lines leave zeros.
void readCsvTimeColumns(const HugePageVector<std::string_view>& lines, Waveform& waveform) {
  const size_t channels = waveform.channels;
  csvResizeStores(waveform, channels * lines.size());
  std::vector<std::string_view> tokens;
  for (size_t i = 0; i < lines.size(); ++i) {
    csvTokens(lines[i], csvIsTimeSeparator, tokens);
    if (tokens.size() > channels + 1) {
      csvFail(35, waveform);
    }
    for (size_t k = 1; k < tokens.size(); ++k) {
      waveform.samples[i * channels + k - 1] = csvDouble(tokens[k], waveform, i + 1);
    }
  }
}

/// The lines of one floating-point channel, as long as each is one plain
/// decimal: no fields to split, and no markers. Returns the lines done.
size_t readCsvPlainColumn(const HugePageVector<std::string_view>& lines, Waveform& waveform) {
  double* samples = waveform.samples.data();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!csvPlainDecimal(lines[i], samples[i])) {
      return i;
    }
  }
  return lines.size();
}

void readCsvPlainTable(const HugePageVector<std::string_view>& lines, Waveform& waveform,
                       DeviceType deviceType) {
  const size_t channels = waveform.channels;
  const bool rowsAreSamples = waveform.file->rowsAreSamples == 1;
  size_t first = 0;
  if (rowsAreSamples && channels == 1 && waveform.file->integerWords == 0 && !lines.empty()) {
    csvResizeStores(waveform, lines.size());
    first = readCsvPlainColumn(lines, waveform);
  }
  size_t sampleCount = 0;
  std::vector<std::string_view> tokens;
  for (size_t i = first; i < lines.size(); ++i) {
    csvTokens(lines[i], csvIsPlainSeparator, tokens);
    if (rowsAreSamples) {
      if (i == 0) {
        csvResizeStores(waveform, channels * lines.size());
      }
      if (tokens.size() != channels) {
        csvFail(35, waveform);
      }
    } else {
      if (i == 0) {
        sampleCount = tokens.size();
        csvResizeStores(waveform, sampleCount * channels);
      }
      if (tokens.size() != sampleCount) {
        csvFail(35, waveform);
      }
    }
    for (size_t j = 0; j < tokens.size(); ++j) {
      csvStoreValue(tokens[j], waveform, deviceType, rowsAreSamples ? i : j, rowsAreSamples ? j : i, i + 1);
    }
  }
  if (lines.empty()) {
    csvResizeStores(waveform, 0);
  }
}

/// The newlines of `text`, eight bytes at a time: a loop over its bytes
/// took as long as splitting the text into lines.
size_t csvCountNewlines(std::string_view text) {
  constexpr uint64_t ones = 0x0101010101010101;
  constexpr uint64_t lowBits = 0x7f7f7f7f7f7f7f7f;
  constexpr uint64_t highBits = 0x8080808080808080;
  constexpr uint64_t byteLanes = 0x00ff00ff00ff00ff;
  size_t count = 0;
  size_t i = 0;
  while (text.size() - i >= 8) {
    // One count per byte lane, each at most 255.
    uint64_t lanes = 0;
    for (size_t round = 0; round < 255 && text.size() - i >= 8; ++round, i += 8) {
      uint64_t word = 0;
      std::memcpy(&word, text.data() + i, sizeof word);
      const uint64_t x = word ^ (ones * '\n');
      // The high bit of each byte that is not zero, i.e. not a newline.
      const uint64_t nonZero = ((x & lowBits) + lowBits) | x;
      lanes += (~nonZero & highBits) >> 7;
    }
    const uint64_t pairs = (lanes & byteLanes) + ((lanes >> 8) & byteLanes);
    count += static_cast<size_t>((pairs * 0x0001000100010001) >> 48);
  }
  return count + static_cast<size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(i), text.end(), '\n'));
}

[[noreturn]] void csvNoFile(const Waveform& waveform) {
  throw CsvException(ErrorMessages::format(194, waveform.name));
}

} // namespace

CsvLines readCsvLines(Waveform& waveform) {
  if (!waveform.file) {
    csvNoFile(waveform);
  }
  Waveform::File& file = *waveform.file;
  std::error_code error;
  std::ifstream in;
  // A directory opens as a stream that reads nothing.
  if (!std::filesystem::is_directory(file.path, error)) {
    in.open(file.path, std::ios::in);
  }
  if (!in.is_open()) {
    csvFail(93, waveform);
  }
  double previousTime = 1.0;
  size_t lineNumber = 0;
  size_t columns = 0;
  // The whole text at once and one reservation: reading line by line and
  // growing the list took half of the reading time.
  CsvLines result;
  HugePageVector<char>& text = result.text;
  const auto fileSize = std::filesystem::file_size(file.path, error);
  // Read straight into the column, which grows if the file did: an insert
  // through an allocator of its own copies byte by byte.
  text.resize(error ? size_t{1} << 16 : static_cast<size_t>(fileSize) + 1);
  size_t used = 0;
  for (;;) {
    if (used == text.size()) {
      text.resize(2 * text.size());
    }
    in.read(text.data() + used, static_cast<std::streamsize>(text.size() - used));
    used += static_cast<size_t>(in.gcount());
    if (!in) {
      break;
    }
  }
  // Terminated, so that strtod and strtol stop at the end of the last line.
  text.resize(used + 1);
  text[used] = '\0';
  const std::string_view content(text.data(), used);
  HugePageVector<std::string_view>& valueLines = result.lines;
  valueLines.reserve(csvCountNewlines(content) + 1);
  for (size_t start = 0; start < content.size();) {
    const size_t end = std::min(content.find('\n', start), content.size());
    const std::string_view raw(content.data() + start, end - start);
    start = end + 1;
    ++lineNumber;
    const std::string_view line = csvTrim(raw);
    if (line.empty()) {
      continue;
    }
    if (line.front() == '%') {
      if (file.layout == 1 || line.find("% Time (s)") == std::string_view::npos) {
        continue;
      }
      const size_t fields = csvTokens(line, csvIsTimeSeparator).size();
      if (fields > 2) {
        columns = fields - 1;
        file.layout = 2;
      } else {
        file.layout = 1;
      }
      continue;
    }
    const std::string_view value = line.substr(0, line.find('%'));
    valueLines.emplace_back(value);
    if (file.layout == 1) {
      const size_t separator = value.find_first_of(csvTimeSeparators);
      const double time = csvDouble(value.substr(0, separator), waveform, lineNumber);
      // The first value line opens the first channel block.
      if (valueLines.size() == 1 || (time < 0 && previousTime > 0)) {
        ++columns;
      }
      previousTime = time;
    } else if (file.layout == 0) {
      if (columns == 0) {
        columns = 1;
        for (size_t run = value.find_first_of(csvPlainSeparators); run != std::string_view::npos;
             run =
                 value.find_first_of(csvPlainSeparators, value.find_first_not_of(csvPlainSeparators, run))) {
          columns += run + 1 < value.size() ? 1 : 0;
        }
      }
      if (file.integerWords == 1 && value.substr(0, 2) != "0x" &&
          value.find_first_of(".e") != std::string_view::npos) {
        file.integerWords = 0;
      }
    }
  }
  const size_t lines = valueLines.size();
  file.rowsAreSamples = lines < columns ? 0 : 1;
  const size_t channels = lines < columns ? lines : columns;
  if (channels > csvMaxChannels) {
    csvFail(35, waveform);
  }
  waveform.channels = static_cast<uint16_t>(channels);
  waveform.markerMasks.assign(channels, 0);
  return result;
}

void parseCsvValue(const std::string& text, Waveform& waveform, DeviceType deviceType, size_t row,
                   size_t column, size_t lineOrdinal) {
  if (!waveform.file) {
    csvNoFile(waveform);
  }
  csvStoreValue(text, waveform, deviceType, row, column, lineOrdinal);
}

void readCsvWaveform(const std::shared_ptr<Waveform>& waveform, DeviceType deviceType) {
  const CsvLines read = readCsvLines(*waveform);
  const HugePageVector<std::string_view>& lines = read.lines;
  switch (waveform->file->layout) {
  case 1:
    readCsvTimeValuePairs(lines, *waveform);
    break;
  case 2:
    readCsvTimeColumns(lines, *waveform);
    break;
  default:
    readCsvPlainTable(lines, *waveform, deviceType);
    break;
  }
}

} // namespace vextro
