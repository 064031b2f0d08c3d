#pragma once
// A transition of a recording, at which saved data are cut into separate
// files: the device timestamp of the cut for each device taking part.

#include "CoreNode/CoreNodeTypes.hpp"
#include "ResultFiles/FileFormatProperties.hpp"

#include <string>
#include <utility>
#include <vector>

namespace vextro {

struct StreamingTransition {
  /// (device name, tick) in the order they were added.
  std::vector<std::pair<std::string, tickType>> devices;
  /// Recording is on after the transition (it opens a span).
  bool startsRecording = false;
  /// The transition repeats the running state without a cut.
  bool continuesRecording = false;
  /// The save settings of the data after the transition.
  FileFormatProperties properties;

  /// The tick of the first entry named `device`, ignoring case; 0 (no cut)
  /// when no entry names it, with a warning when the list is not empty.
  tickType getTransitionTick(const std::string& device) const;
};

using StreamingTransitions_t = std::vector<StreamingTransition>;

} // namespace vextro
