#pragma once
// A built-in table holding the waveforms the play built-ins' tests play,
// and those waveforms as the arguments the compiler hands over.

#include "BuiltinTestSupport.hpp"

#include <memory>
#include <string>

namespace vextro {
namespace testing {

/// Single-channel w1 to w4 of 64 samples at levels 0.125 to 0.5, w128 of
/// 128 samples and the two-channel w of 64 frames.
struct PlaybackBench : BuiltinBench {
  explicit PlaybackBench(DeviceType deviceType = DEVICE_TYPE_TALUMBO, uint64_t coreCount = 1,
                         uint64_t coreIndex = 0)
      : BuiltinBench(deviceType, coreCount, coreIndex) {
    for (int k = 1; k <= 4; ++k) {
      addWave("w" + std::to_string(k), 64, 1, 0.125 * k);
    }
    addWave("w128", 128);
    addWave("w", 64, 2);
  }

  /// The zero waveform of that length; null while none was made.
  std::shared_ptr<Waveform> zeros(uint32_t length) const {
    return table->findGenerated("zeros", {Value(length)});
  }
};

/// A call and the error it must raise.
struct PlayRefusal {
  std::string name;
  CustomFunctions::Arguments args;
  BuiltinError expected;
};

namespace playback {

inline const EvalResultValue w1 = waveArg("w1");
inline const EvalResultValue w2 = waveArg("w2");
inline const EvalResultValue w3 = waveArg("w3");
inline const EvalResultValue w4 = waveArg("w4");
inline const EvalResultValue w = waveArg("w");
/// The empty name: no waveform on that channel.
inline const EvalResultValue e = stringArg("");

} // namespace playback

} // namespace testing
} // namespace vextro
