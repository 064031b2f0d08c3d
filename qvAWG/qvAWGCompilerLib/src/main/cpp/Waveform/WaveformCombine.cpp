// Waveforms made of several others: their sample-by-sample product, and
// their concatenation with optional linear transitions between them.

#include "Messages/ErrorMessages.hpp"
#include "Waveform/Waveform.hpp"
#include "Waveform/WaveformGenerator.hpp"
#include "Waveform/WaveformGeneratorException.hpp"
#include "Waveform/Wavetable.hpp"

#include <algorithm>

namespace vextro {

// Compares value counts over all channels, not frames. The list must not be empty, because the
// iterator found is dereferenced. Among equally long waveforms the first is found, so its position
// is the one passed to the room check.
size_t WaveformGenerator::checkLongest(const std::vector<std::shared_ptr<Waveform>>& waveforms,
                                       const std::string& function) const {
  const auto longest = std::max_element(waveforms.begin(), waveforms.end(), [](const auto& a, const auto& b) {
    return a->samples.size() < b->samples.size();
  });
  const uint64_t position = static_cast<uint64_t>(longest - waveforms.begin()) + 1;
  checkRoom((*longest)->samples.size(), label(position, "waveform"), position, function);
  return (*longest)->samples.size();
}

// The result is as long as the longest input. Past the end of a shorter input both product and
// marker become 0, and further factors leave them there.
Signal WaveformGenerator::multiply(const Arguments& arguments) {
  checkWaveformListCount("multiply", arguments);
  const auto waveforms = getWaveformList(arguments, "multiply", true);
  const size_t longest = checkLongest(waveforms, "multiply");
  // Starts with length 0 because the constructor multiplies by the channel count, while longest
  // already counts the values of all channels.
  Signal result(0, waveforms.front()->channels);
  result.reserve(longest);
  bool overflow = false;
  for (size_t j = 0; j < longest; ++j) {
    double product = 1.0;
    uint8_t marker = 1;
    for (const auto& waveform : waveforms) {
      if (j < waveform->samples.size()) {
        product = product * waveform->samples[j];
        marker = static_cast<uint8_t>(marker * waveform->markers[j]);
        // Tested after each factor, so 2.0 times 0.25 raises the warning although the final
        // product is 0.5. The product is stored without clamping.
        overflow = overflow || product > 1.0 || product < -1.0;
      } else {
        product = 0.0;
        marker = 0;
      }
    }
    result.append(marker, product);
  }
  if (overflow) {
    warn(ErrorMessages::format(67, "multiply"));
  }
  return result;
}

// Takes waveform names, then optionally a number of interpolation steps. The first argument that
// is not a string ends the list, and arguments after it are not read. All checks run before the
// result is built, so a failure leaves no partial signal.
Signal WaveformGenerator::join(const Arguments& arguments) {
  checkWaveformListCount("join", arguments);
  if (arguments[0].type() != Value::TYPE_STRING) {
    throw WaveformGeneratorException(ErrorMessages::text(72));
  }
  std::vector<std::shared_ptr<Waveform>> waveforms;
  uint64_t total = 0;
  uint16_t channels = 0;
  uint32_t steps = 0;
  for (size_t k = 1; k <= arguments.size(); ++k) {
    const std::string name = arguments[k - 1].toString();
    const std::shared_ptr<Waveform> waveform = wavetable->getWaveform(name);
    if (!waveform) {
      throw WaveformGeneratorValueException(ErrorMessages::format(73, "join", name), k);
    }
    wavetable->prepareWaveform(waveform);
    total += waveform->samples.size();
    // Checked after each waveform, so the error carries the position of the one that exceeds the
    // room.
    if (total > sampleRoom()) {
      throw WaveformGeneratorValueException(
          ErrorMessages::format(79, label(k, "waveform"), "join", "positive"), k);
    }
    // A first waveform without channels leaves the channel count to the second. Once the count is
    // above 0, each later waveform must match it.
    if (k == 1 || (k == 2 && channels == 0)) {
      channels = waveform->channels;
    } else if (channels != 0 && waveform->channels != channels) {
      throw WaveformGeneratorValueException(
          ErrorMessages::format(190, "join", name, waveform->channels, channels), k);
    }
    waveforms.push_back(waveform);
    // Index k is the argument after the current name, since k counts from 1.
    if (k == arguments.size() || arguments[k].type() == Value::TYPE_STRING) {
      continue;
    }
    if (k == 1) {
      throw WaveformGeneratorException(ErrorMessages::text(72));
    }
    const std::string stepsLabel = label(k + 1, "interpolation length");
    // At least two waveforms have been collected here, so the number of transitions below is at
    // least 1 and can be a divisor.
    steps = getUintArgument(arguments[k], stepsLabel, k + 1, "join");
    // Divided, so that no product of the three numbers can wrap.
    const uint64_t segments = waveforms.size() - 1;
    // With room for 1000 values, 400 taken and two transitions, each transition may use up to 300
    // values. Testing total first keeps the subtraction from wrapping.
    const uint64_t room = sampleRoom();
    if (total > room || uint64_t(steps) * channels > (room - total) / segments) {
      throw WaveformGeneratorValueException(ErrorMessages::format(79, stepsLabel, "join", "positive"), k + 1);
    }
    break;
  }

  Signal result(0, channels);
  result.reserve(total + size_t(steps) * channels * (waveforms.size() - 1));
  for (size_t w = 0; w < waveforms.size(); ++w) {
    const Waveform& current = *waveforms[w];
    result.samples.insert(result.samples.end(), current.samples.begin(), current.samples.end());
    result.markers.insert(result.markers.end(), current.markers.begin(), current.markers.end());
    // The bulk inserts copy only samples and markers, so the channel masks are merged separately.
    for (size_t ch = 0; ch < current.markerMasks.size() && ch < result.markerBits.size(); ++ch) {
      result.markerBits[ch] |= current.markerMasks[ch];
    }
    if (steps == 0 || w + 1 == waveforms.size()) {
      continue;
    }
    // Beside an empty waveform there is no sample to step from or to.
    const Waveform& next = *waveforms[w + 1];
    if (current.samples.size() < channels || next.samples.size() < channels) {
      continue;
    }
    // Fixed before the steps are appended: the result grows in the loop, but each step must start
    // from the last frame of the current waveform.
    const size_t lastFrame = result.samples.size() - channels;
    // From 0 to 1 in 4 steps the values are 0.25, 0.5, 0.75 and 1. The last step equals the first
    // frame of the next waveform, which then follows in full.
    for (uint32_t step = 1; step <= steps; ++step) {
      for (size_t ch = 0; ch < channels; ++ch) {
        const double last = result.samples[lastFrame + ch];
        const double first = next.samples[ch];
        // The whole transition carries the markers of both neighbouring frames.
        const uint8_t marker = result.markers[lastFrame + ch] | next.markers[ch];
        result.append(marker, ((first - last) * step) / steps + last);
      }
    }
  }
  return result;
}

} // namespace vextro
