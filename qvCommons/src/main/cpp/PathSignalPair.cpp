/*
 * Splits text like "path.signal.suffix" into its parts and reads device names and indices out of
 * slash-separated paths. parse fills the pair's fields and keeps everything after the path in
 * fullSignal, so toString can join the two again. The path helpers share pathElements, which drops
 * empty elements, so leading or doubled slashes do not shift the levels.
 */
#include "PathSignalPair.hpp"

#include "QVException.hpp"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/format.hpp>

#include <algorithm>
#include <charconv>
#include <locale>
#include <vector>

namespace vextro {

namespace {

bool isModifierWord(const std::string& word) {
  static const char* const modifiers[] = {"avg", "fft", "std", "pwr", "replace", "sd", "comp"};
  return std::find(std::begin(modifiers), std::end(modifiers), word) != std::end(modifiers);
}

std::vector<std::string> pathElements(const std::string& path) {
  std::vector<std::string> elements;
  boost::split(elements, path, boost::is_any_of("/"));
  elements.erase(std::remove(elements.begin(), elements.end(), std::string()), elements.end());
  return elements;
}

std::string levelMessage(const char* format, uint64_t level, const std::string& path) {
  return (boost::format(format) % level % path).str();
}

} // namespace

PathSignalPair::PathSignalPair(const std::string& text) { parse(text, true); }

// Without splitPath the path stays as it was and the first word is already the signal candidate.
void PathSignalPair::parse(const std::string& text, bool splitPath) {
  std::vector<std::string> words;
  boost::split(words, text, boost::is_any_of("."));
  auto word = words.begin();
  if (splitPath) {
    // The split yields at least one word even for empty text, so this is valid. The path ends at
    // the first dot.
    path = *word++;
  }
  // A reused pair must not carry the signal of an earlier text.
  signal.clear();
  fullSignal.clear();
  // Only the first word after the path is tested. "/a/b.x.avg" gives signal "x" and suffix "avg";
  // "/a/b.avg" gives no signal, suffix "avg" and fullSignal "avg".
  if (word != words.end() && !isModifierWord(*word)) {
    signal = *word;
    fullSignal = *word;
    ++word;
  }
  suffixes.clear();
  for (; word != words.end(); ++word) {
    suffixes.push_back(*word);
    if (!fullSignal.empty()) {
      fullSignal += '.';
    }
    fullSignal += *word;
  }
}

std::string PathSignalPair::toString() const { return fullSignal.empty() ? path : path + "." + fullSignal; }

std::string extractDeviceFromPath(const std::string& path) {
  const std::locale locale;
  for (const auto& element : pathElements(path)) {
    // The size test guards the read of the fourth character. "DEV12" matches and returns "dev12";
    // "device" does not, as "i" is no digit. The first match wins.
    if (element.size() > 3 && boost::to_upper_copy(element.substr(0, 3), locale) == "DEV" &&
        element[3] >= '0' && element[3] <= '9') {
      return boost::to_lower_copy(element, locale);
    }
  }
  return "";
}

uint64_t extractIndexFromPathLevel(const std::string& path, uint64_t level) {
  const std::vector<std::string> elements = pathElements(path);
  // Levels count from zero: in "/dev1/demods/0" the index is at level 2.
  if (level >= elements.size()) {
    QV_THROW(QVAPIException(levelMessage("Index not found at level %d in path %s", level, path)));
  }
  const std::string& element = elements[level];
  // from_chars would stop at the first non-digit and accept "3x" as 3, so such elements are
  // refused first.
  if (element.find_first_not_of("0123456789") != std::string::npos) {
    QV_THROW(QVAPIException(levelMessage("Invalid index string at level %d in path %s", level, path)));
  }
  uint64_t index = 0;
  const auto result = std::from_chars(element.data(), element.data() + element.size(), index);
  // Only digits get here, so this fails just for values above 64 bits.
  if (result.ec != std::errc()) {
    QV_THROW(QVAPIException(levelMessage("Index out of range at level %d in path %s", level, path)));
  }
  return index;
}

} // namespace vextro
