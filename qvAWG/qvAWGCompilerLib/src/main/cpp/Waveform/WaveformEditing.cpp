// Constant waveforms and the functions that derive a waveform from others:
// flip, circshift, cut, scale, add, interleave and filter.

#include "Messages/ErrorMessages.hpp"
#include "Waveform/Waveform.hpp"
#include "Waveform/WaveformGenerator.hpp"
#include "Waveform/WaveformGeneratorException.hpp"

#include <algorithm>

namespace vextro {

namespace {

// Copies all buffers, so the source waveform stays unchanged when the signal is modified or moved
// from.
Signal signalOfWaveform(const Waveform& waveform) {
  return Signal(waveform.samples, waveform.markers, waveform.markerMasks, waveform.channels);
}

// Counts whole frames only: 7 values in 2 channels give 3.
size_t framesOfWaveform(const Waveform& waveform) {
  if (waveform.channels == 0) {
    return 0;
  }
  return waveform.samples.size() / waveform.channels;
}

// Exactly 1.0 and -1.0 are within range. NaN also gives false, as both comparisons fail.
bool beyondFullScale(double value) {
  return value > 1.0 || value < -1.0;
}

} // namespace

Signal WaveformGenerator::zeros(const Arguments& arguments) {
  checkArgumentCount("zeros", arguments, {1});
  const uint32_t length = getLengthArgument(arguments[0], label(1, "length"), 1, "zeros");
  // This constructor sets a marker of 0 for each sample.
  return Signal(HugePageVector<double>(length, 0.0), 1);
}

Signal WaveformGenerator::ones(const Arguments& arguments) {
  checkArgumentCount("ones", arguments, {1});
  const uint32_t length = getLengthArgument(arguments[0], label(1, "length"), 1, "ones");
  return Signal(HugePageVector<double>(length, 1.0), 1);
}

// The step is the level difference divided by the length, so the end level itself is not reached:
// length 4 from 0 to 1 gives 0, 0.25, 0.5 and 0.75. Both levels must lie within full scale; a
// length of 0 skips the loop and its division.
Signal WaveformGenerator::ramp(const Arguments& arguments) {
  checkArgumentCount("ramp", arguments, {3});
  const uint32_t length = getLengthArgument(arguments[0], label(1, "length"), 1, "ramp");
  const double start = getDoubleArgument(arguments[1], label(2, "start level"), "ramp");
  const double end = getDoubleArgument(arguments[2], label(3, "end level"), "ramp");
  if (beyondFullScale(start)) {
    throw WaveformGeneratorValueException(ErrorMessages::format(70, "2", "ramp"), 2);
  }
  if (beyondFullScale(end)) {
    throw WaveformGeneratorValueException(ErrorMessages::format(70, "3", "ramp"), 3);
  }
  Signal result(length, 1);
  const double n = length;
  for (uint32_t i = 0; i < length; ++i) {
    result.append(0, (static_cast<double>(i) * (end - start)) / n + start);
  }
  return result;
}

// Each argument becomes one sample of a single channel. More than 100 arguments cause a warning,
// but the waveform is still built from all of them.
Signal WaveformGenerator::vect(const Arguments& arguments) {
  if (arguments.size() > 100) {
    warn(ErrorMessages::format(186, 100));
  }
  Signal result(arguments.size(), 1);
  for (size_t i = 0; i < arguments.size(); ++i) {
    result.append(0, getDoubleArgument(arguments[i], label(i + 1, "amplitude"), "vect"));
  }
  return result;
}

// Reverses the order of frames but keeps the channel order within each: 1 2 3 4 5 6 in two
// channels becomes 5 6 3 4 1 2. Without channels the signal is returned as it is, since the frame
// loop would step by 0 and not end.
Signal WaveformGenerator::reverseSignal(const Signal& signal) {
  const size_t channels = signal.channels;
  if (channels == 0) {
    return signal;
  }
  const size_t total = signal.samples.size();
  HugePageVector<double> samples;
  HugePageVector<uint8_t> markers;
  samples.reserve(total);
  markers.reserve(total);
  if (channels == 1) {
    samples.assign(signal.samples.rbegin(), signal.samples.rend());
    markers.assign(signal.markers.rbegin(), signal.markers.rend());
  } else {
    // Frames counted from the end, so a part frame would be the first.
    for (size_t end = total; end >= channels; end -= channels) {
      samples.insert(samples.end(), signal.samples.begin() + (end - channels), signal.samples.begin() + end);
      markers.insert(markers.end(), signal.markers.begin() + (end - channels), signal.markers.begin() + end);
    }
  }
  return Signal(std::move(samples), std::move(markers), signal.markerBits, signal.channels);
}

Signal WaveformGenerator::flip(const Arguments& arguments) {
  checkArgumentCount("flip", arguments, {1});
  const auto waveform = getWaveformArgument(arguments[0], label(1, "waveform"), 1, "flip");
  checkRoom(waveform->samples.size(), label(1, "waveform"), 1, "flip");
  return reverseSignal(signalOfWaveform(*waveform));
}

// Rotates to the left by whole frames, moving samples and markers alike so that they stay paired.
Signal WaveformGenerator::circshift(const Arguments& arguments) {
  checkArgumentCount("circshift", arguments, {2});
  const auto waveform = getWaveformArgument(arguments[0], label(1, "wave"), 1, "circshift");
  const uint32_t frames = getUintArgument(arguments[1], label(2, "n"), 2, "circshift");
  const size_t total = waveform->samples.size();
  // Must precede the modulo below, which would otherwise divide by zero.
  if (total == 0) {
    return signalOfWaveform(*waveform);
  }
  checkRoom(total, label(1, "wave"), 1, "circshift");
  // The product is formed in 64 bits, where a 16-bit and a 32-bit factor cannot overflow. For 6
  // values in 2 channels, 4 frames are 8 values, and 8 % 6 leaves a shift of 2: 1 2 3 4 5 6
  // becomes 3 4 5 6 1 2.
  const size_t shift = static_cast<size_t>(uint64_t(waveform->channels) * frames % total);
  HugePageVector<double> samples(total);
  HugePageVector<uint8_t> markers(total);
  std::rotate_copy(waveform->samples.begin(), waveform->samples.begin() + shift, waveform->samples.end(),
                   samples.begin());
  std::rotate_copy(waveform->markers.begin(), waveform->markers.begin() + shift, waveform->markers.end(),
                   markers.begin());
  return Signal(std::move(samples), std::move(markers), waveform->markerMasks, waveform->channels);
}

// Bounds are frame numbers counted from 0, and when they differ, both frames belong to the part.
// If from is greater than to, the same part is returned with its frames reversed.
Signal WaveformGenerator::cut(const Arguments& arguments) {
  checkArgumentCount("cut", arguments, {3});
  const auto waveform = getWaveformArgument(arguments[0], label(1, "wave"), 1, "cut");
  const uint32_t from = getUintArgument(arguments[1], label(2, "from"), 2, "cut");
  const uint32_t to = getUintArgument(arguments[2], label(3, "to"), 3, "cut");
  const uint64_t channels = waveform->channels;
  const uint64_t total = waveform->samples.size();
  // Converts frame numbers to value indices; 64-bit operands keep the products from wrapping.
  const uint64_t first = channels * from;
  const uint64_t last = channels * to;
  if (first >= total) {
    throw WaveformGeneratorValueException(ErrorMessages::format(71, label(2, "from"), "cut"), 2);
  }
  if (last >= total) {
    throw WaveformGeneratorValueException(ErrorMessages::format(71, label(3, "to"), "cut"), 3);
  }
  if (first == last) {
    return Signal({}, {}, {}, 0);
  }
  // For frames 1 to 2 of a two-channel waveform with 6 values, the bounds are 2 and 4, and adding
  // one frame to the larger gives the range from 2 up to but not including 6.
  const size_t begin = std::min(first, last);
  // A waveform of several channels may end in a part frame.
  const size_t end = std::min(std::max(first, last) + channels, total);
  checkRoom(end - begin, label(1, "wave"), 1, "cut");
  // The masks are copied from the whole waveform, so they may name marker bits that do not occur
  // in the part.
  Signal part(HugePageVector<double>(waveform->samples.begin() + begin, waveform->samples.begin() + end),
              HugePageVector<uint8_t>(waveform->markers.begin() + begin, waveform->markers.begin() + end),
              waveform->markerMasks, waveform->channels);
  return first < last ? part : reverseSignal(part);
}

// Markers pass through unchanged. Values beyond full scale are kept as computed, and a single
// warning covers them all.
Signal WaveformGenerator::scale(const Arguments& arguments) {
  checkArgumentCount("scale", arguments, {2});
  const auto waveform = getWaveformArgument(arguments[0], label(1, "wave"), 1, "scale");
  const double factor = getDoubleArgument(arguments[1], label(2, "factor"), "scale");
  const size_t total = waveform->samples.size();
  checkRoom(total, label(1, "wave"), 1, "scale");
  Signal result(0, waveform->channels);
  result.reserve(total);
  bool overflow = false;
  for (size_t i = 0; i < total; ++i) {
    const double value = factor * waveform->samples[i];
    overflow = overflow || beyondFullScale(value);
    result.append(waveform->markers[i], value);
  }
  if (overflow) {
    warn(ErrorMessages::format(67, "scale"));
  }
  return result;
}

// Past its end a shorter waveform adds nothing and the others go on, whereas in multiply it forces
// the product to 0. Markers are combined by OR.
Signal WaveformGenerator::add(const Arguments& arguments) {
  checkWaveformListCount("add", arguments);
  const auto waveforms = getWaveformList(arguments, "add", true);
  const size_t longest = checkLongest(waveforms, "add");
  Signal result(0, waveforms.front()->channels);
  result.reserve(longest);
  bool overflow = false;
  for (size_t j = 0; j < longest; ++j) {
    double sum = 0.0;
    uint8_t marker = 0;
    for (const auto& waveform : waveforms) {
      if (j < waveform->samples.size()) {
        sum += waveform->samples[j];
        marker |= waveform->markers[j];
        // Looks at the running sum, so 0.8 + 0.7 - 0.9 triggers the warning although the total is
        // about 0.6.
        overflow = overflow || beyondFullScale(sum);
      }
    }
    result.append(marker, sum);
  }
  if (overflow) {
    warn(ErrorMessages::format(67, "add"));
  }
  return result;
}

// Puts the channels of all inputs side by side in each frame: a one-channel and a two-channel
// waveform give three channels. The result has as many frames as the longest input, or minFrames
// if that is more; shorter inputs are filled up with zeros.
Signal WaveformGenerator::interleaveChannels(const Arguments& arguments, uint64_t minFrames) {
  checkWaveformListCount("interleave", arguments);
  const auto waveforms = getWaveformList(arguments, "interleave", false);
  uint64_t frames = 0;
  uint64_t channels = 0;
  for (size_t k = 0; k < waveforms.size(); ++k) {
    frames = std::max<uint64_t>(frames, framesOfWaveform(*waveforms[k]));
    channels += waveforms[k]->channels;
    // The frame maximum and the channel sum run over the inputs so far, so an error names the
    // waveform at which a limit is first exceeded.
    const uint64_t length = std::max(frames, minFrames);
    // Divided, so a huge minimum cannot wrap the product into range.
    if (channels > UINT16_MAX || (channels != 0 && length > sampleRoom() / channels)) {
      throw WaveformGeneratorValueException(
          ErrorMessages::format(79, label(k + 1, "waveform"), "interleave", "positive"), k + 1);
    }
  }
  const size_t length = std::max(frames, minFrames);
  // The cast loses nothing, as the loop above rejects more than UINT16_MAX channels.
  Signal result(length, static_cast<uint16_t>(channels));
  bool padded = false;
  for (size_t j = 0; j < length; ++j) {
    for (const auto& waveform : waveforms) {
      const size_t c = waveform->channels;
      if (j < framesOfWaveform(*waveform)) {
        for (size_t ch = 0; ch < c; ++ch) {
          // Within an input, frame j starts at j * c, because its values are themselves stored
          // channel by channel in each frame.
          result.append(waveform->markers[j * c + ch], waveform->samples[j * c + ch]);
        }
        continue;
      }
      for (size_t ch = 0; ch < c; ++ch) {
        result.append(0, 0.0);
      }
      // The flag limits the warning to one per call, however many frames or inputs are filled up.
      if (!padded) {
        padded = true;
        warn(ErrorMessages::text(193));
      }
    }
  }
  return result;
}

// Keeps the interleaved order but declares it a single channel: two one-channel waveforms of 3
// samples become one of 6, alternating between them.
Signal WaveformGenerator::interleave(const Arguments& arguments) {
  Signal result = interleaveChannels(arguments, 0);
  result.channels = 1;
  result.markerBits.resize(1);
  return result;
}

// Applies a recursive filter with feed-forward coefficients b and feedback coefficients a, all
// divided by a[0]. With b = 1, a = 1, -0.5 and x = 1, 0, 0 the output is 1, 0.5, 0.25. Both
// coefficient waveforms are read as plain lists of values.
Signal WaveformGenerator::filter(const Arguments& arguments) {
  checkArgumentCount("filter", arguments, {3});
  const auto b = getWaveformArgument(arguments[0], label(1, "b"), 1, "filter");
  const auto a = getWaveformArgument(arguments[1], label(2, "a"), 2, "filter");
  const auto x = getWaveformArgument(arguments[2], label(3, "x"), 3, "filter");
  // Comes before the test of a[0], which needs an element to read; that test in turn protects the
  // division in the loop.
  if (a->samples.empty()) {
    throw WaveformGeneratorValueException("wave a needs at least one argument", 0);
  }
  if (a->samples[0] == 0.0) {
    throw WaveformGeneratorValueException("first element of wave a can't be zero", 0);
  }
  if (b->samples.empty()) {
    throw WaveformGeneratorValueException("wave b needs at least one argument", 0);
  }
  if (x->channels != 1) {
    throw WaveformGeneratorValueException("the filter function just supports one channel waveforms", 0);
  }
  // An empty input is returned only after the coefficients have been checked, so bad ones are
  // reported even then.
  if (x->samples.empty()) {
    return signalOfWaveform(*x);
  }
  checkRoom(x->samples.size(), label(3, "x"), 3, "filter");
  const HugePageVector<double>& as = a->samples;
  const HugePageVector<double>& bs = b->samples;
  const HugePageVector<double>& xs = x->samples;
  HugePageVector<double> y(xs.size(), 0.0);
  // Must run in ascending order, as each output uses earlier outputs.
  for (size_t j = 0; j < xs.size(); ++j) {
    double value = 0.0;
    // The limit k <= j keeps j - k from wrapping below 0, which amounts to taking outputs before
    // the start as 0. The second loop limits the inputs in the same way.
    for (size_t k = 1; k < as.size() && k <= j; ++k) {
      value = value - y[j - k] * as[k];
    }
    for (size_t l = 0; l < bs.size() && l <= j; ++l) {
      value = bs[l] * xs[j - l] + value;
    }
    y[j] = value / as[0];
  }
  // The result gets new markers of 0; those of x are not carried over.
  return Signal(std::move(y), 1);
}

} // namespace vextro
