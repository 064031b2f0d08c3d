#pragma once
// Data-source names: a node path, optionally followed by a signal name and
// modifier words, all joined by dots ("/dev1/demods/0/sample.r.avg").

#include <cstdint>
#include <deque>
#include <string>

namespace vextro {

struct PathSignalPair {
  /// The node path: the text before the first dot.
  std::string path;
  /// The signal name alone; empty when the first word after the path is a
  /// modifier word ("avg", "fft", "std", "pwr", "replace", "sd", "comp").
  std::string signal;
  /// The signal name and every further word, joined by dots ("r.avg").
  std::string fullSignal;
  /// The words after the signal name, in order, modifier words or not.
  std::deque<std::string> suffixes;

  PathSignalPair() = default;
  /// Splits `text` with the path split off.
  explicit PathSignalPair(const std::string& text);

  /// Splits `text` at every dot (empty words are kept). With `splitPath`
  /// the first word becomes the path; otherwise the path is kept and the
  /// text is read as a signal name with suffixes. Accepts every text.
  void parse(const std::string& text, bool splitPath);

  /// The path, followed by "." and the full signal when there is one.
  std::string toString() const;
};

/// The first path element that starts with "dev" (any case) followed by a
/// digit, lower-cased ("/DEV12/demods/0" gives "dev12"); "" when none.
std::string extractDeviceFromPath(const std::string& path);

/// The decimal index written at `level` of a node path, counting the
/// elements between slashes from 0 ("/dev1/demods/7/sample", level 2: 7).
/// Throws QVAPIException when the path has no element at that level, when
/// the element holds anything but the digits 0 to 9, or when the number
/// does not fit 64 bits.
uint64_t extractIndexFromPathLevel(const std::string& path, uint64_t level);

} // namespace vextro
