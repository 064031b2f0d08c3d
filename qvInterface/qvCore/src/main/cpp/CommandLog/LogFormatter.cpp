#include "CommandLog/LogFormatter.hpp"

#include "Logger.hpp"
#include "TimeStampText.hpp"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/locale/utf.hpp>

#include <array>
#include <locale>
#include <sstream>

namespace vextro {

std::string LogFormatter::moduleFunctionName(const std::string& moduleType) {
  static const std::array<const char*, 12> sameName = {
      "sweep",          "zoomFFT",         "pllAdvisor",  "pidAdvisor",
      "precompensationAdvisor", "deviceSettings", "saveEngine", "awgModule",
      "impedanceModule", "multiDeviceSyncModule", "scopeModule", "dataAcquisitionModule"};
  if (moduleType == "trigger") {
    return "record";
  }
  for (const char* name : sameName) {
    if (moduleType == name) {
      return moduleType;
    }
  }
  QV_LOG(warning) << "Unknown module name for '" << moduleType << "'.";
  return std::string();
}

bool LogFormatter::hasReadLoop(const std::string& moduleType) {
  return moduleType != "awgModule" && moduleType != "multiDeviceSyncModule";
}

std::string LogFormatter::dateText() {
  return formatPosixTime(boost::posix_time::second_clock::local_time(), false);
}

std::string LogFormatter::defaultNumber(double value) {
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text << value;
  return text.str();
}

size_t LogFormatter::utf8Character(const std::string& text, size_t pos, uint32_t& codePoint) {
  using traits = boost::locale::utf::utf_traits<char>;
  auto cursor = text.begin() + static_cast<std::ptrdiff_t>(pos);
  codePoint = traits::decode(cursor, text.end());
  if (codePoint == boost::locale::utf::illegal || codePoint == boost::locale::utf::incomplete) {
    return 0;
  }
  return static_cast<size_t>(cursor - text.begin()) - pos;
}

std::string LogFormatter::hexEscape(unsigned char byte) {
  static const char digits[] = "0123456789abcdef";
  return std::string{'\\', 'x', digits[byte >> 4], digits[byte & 0xF]};
}

} // namespace vextro
