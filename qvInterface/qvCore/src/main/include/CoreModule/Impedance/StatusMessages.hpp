#pragma once
// The impedance module's messages with its progress, shown to the user
// through its "message" parameter.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vextro {

class StatusMessages {
public:
  enum Kind : int32_t { information = 0, warning = 1, error = 2 };
  using Entry = std::pair<int32_t, std::string>;

  void add(int32_t kind, const std::string& text) { m_entries.emplace_back(kind, text); }
  /// Empties the entries; the progress stays.
  void clear() { m_entries.clear(); }
  /// The texts joined by newlines (none after the last), with
  /// "Progress: N%" as the last line when asked for.
  std::string text(bool withProgress) const;

  const std::vector<Entry>& entries() const { return m_entries; }

  /// Fraction done, 1 when complete; -1 until a calibration starts.
  double progress = -1;

private:
  std::vector<Entry> m_entries;
};

} // namespace vextro
