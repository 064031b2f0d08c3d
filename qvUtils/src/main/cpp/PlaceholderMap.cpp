/*
 * Replaces "$key$" placeholders in text with stored values. Entries are held with their dollar
 * signs, so a match can be compared with them directly. Replacing is a single pass over the
 * original text, so a placeholder inside an inserted value stays as it is.
 */
#include "PlaceholderMap.hpp"

#include <boost/regex.hpp>

#include <algorithm>

namespace vextro {

namespace {
// The lazy match stops at the nearest closing dollar: "$a$b$" holds "$a$", and "b$" remains plain
// text.
const boost::regex& placeholderPattern() {
  static const boost::regex pattern("\\$.+?\\$", boost::regex::perl);
  return pattern;
}
} // namespace

PlaceholderMap::PlaceholderMap(const std::string& key, const std::string& value) { set(key, value); }

void PlaceholderMap::set(const std::string& key, const std::string& value) {
  const std::string placeholder = "$" + key + "$";
  const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                               [&](const auto& entry) { return entry.first == placeholder; });
  if (it != m_entries.end()) {
    it->second = value;
  } else {
    m_entries.emplace_back(placeholder, value);
  }
}

std::string PlaceholderMap::replace(std::string text) const {
  std::string result;
  result.reserve(text.size());
  auto copiedUpTo = text.cbegin();
  for (boost::sregex_iterator it(text.cbegin(), text.cend(), placeholderPattern()), end; it != end; ++it) {
    const auto& match = (*it)[0];
    result.append(copiedUpTo, match.first);
    const auto entry = std::find_if(m_entries.begin(), m_entries.end(),
                                    [&](const auto& e) { return match == e.first; });
    if (entry != m_entries.end()) {
      result += entry->second;
    } else {
      // An unknown placeholder is kept as written, and its closing dollar cannot open the next
      // one.
      result.append(match.first, match.second);
    }
    copiedUpTo = match.second;
  }
  result.append(copiedUpTo, text.cend());
  return result;
}

} // namespace vextro
