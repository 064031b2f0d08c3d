#pragma once
// Fills "$name$" placeholders in node-path and message templates, such as
// "/$device$/demods/$demod$/timeconstant".

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace vextro {

class PlaceholderMap {
public:
  /// Placeholder (dollar signs included) and its value, in insertion order.
  using Entries = std::vector<std::pair<std::string, std::string>>;

  /// A map holding one entry; `key` is given without dollar signs
  /// (usually "device" and the device name).
  PlaceholderMap(const std::string& key, const std::string& value);

  /// Sets "$key$" to the value, replacing an existing entry or appending a
  /// new one. Integers are written in decimal.
  void set(const std::string& key, const std::string& value);
  void set(const std::string& key, const char* value) { set(key, std::string(value)); }
  template <typename Int, typename = std::enable_if_t<std::is_integral<Int>::value && !std::is_same<Int, bool>::value>>
  void set(const std::string& key, Int value) {
    if (std::is_signed<Int>::value) {
      set(key, std::to_string(static_cast<int64_t>(value)));
    } else {
      set(key, std::to_string(static_cast<uint64_t>(value)));
    }
  }

  /// The template with every placeholder that has an entry replaced by its
  /// value. Unknown placeholders and lone dollar signs stay as written;
  /// replaced values are not scanned again.
  std::string replace(std::string text) const;

  const Entries& entries() const { return m_entries; }

private:
  Entries m_entries;
};

} // namespace vextro
