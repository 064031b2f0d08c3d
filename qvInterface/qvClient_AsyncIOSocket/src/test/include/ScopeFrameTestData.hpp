#pragma once
// Builds streamed scope records the way a device packs them, so the decoding
// tests can start from known samples.

#include "ScopeFrameHeader.hpp"

#include <boost/endian/conversion.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vextro {
namespace testing {

using Bytes = std::vector<uint8_t>;

template <typename T> void putAt(Bytes& b, size_t offset, T value) {
  std::memcpy(b.data() + offset, &value, sizeof value);
}

template <typename T> void append(Bytes& b, T value) {
  const size_t at = b.size();
  b.resize(at + sizeof value);
  putAt(b, at, value);
}

/// Raw samples (12-, 16- or 24-bit values, two's complement within their
/// width) packed as the device sends them.
inline Bytes packScopeSamples(ScopeSampleEncoding encoding, const std::vector<int32_t>& raw) {
  Bytes out;
  switch (encoding) {
  case ScopeSampleEncoding::Packed12:
    for (size_t i = 0; i < raw.size(); i += 2) {
      const unsigned a = raw[i] & 0xFFF;
      const unsigned b = i + 1 < raw.size() ? raw[i + 1] & 0xFFF : 0;
      out.push_back(static_cast<uint8_t>(a));
      out.push_back(static_cast<uint8_t>((a >> 8) | ((b & 0xF) << 4)));
      if (i + 1 < raw.size()) {
        out.push_back(static_cast<uint8_t>(b >> 4));
      }
    }
    break;
  case ScopeSampleEncoding::Word16:
    for (int32_t v : raw) {
      append<int16_t>(out, static_cast<int16_t>(v));
    }
    break;
  case ScopeSampleEncoding::Packed24:
    for (int32_t v : raw) {
      out.push_back(static_cast<uint8_t>(v));
      out.push_back(static_cast<uint8_t>(v >> 8));
      out.push_back(static_cast<uint8_t>(v >> 16));
    }
    break;
  case ScopeSampleEncoding::None:
    break;
  }
  return out;
}

/// The sample word a raw sample becomes after unpacking.
inline int32_t scopeSampleWord(ScopeSampleEncoding encoding, int32_t raw) {
  switch (encoding) {
  case ScopeSampleEncoding::Packed12:
    return static_cast<int16_t>(static_cast<uint16_t>((raw & 0xFFF) << 4));
  case ScopeSampleEncoding::Word16:
    return static_cast<int16_t>(raw);
  case ScopeSampleEncoding::Packed24:
    return static_cast<int32_t>(static_cast<uint32_t>(raw & 0xFFFFFF) << 8);
  case ScopeSampleEncoding::None:
    break;
  }
  return 0;
}

/// Frame header bytes (52 or 76 by version) holding the header's fields.
inline Bytes encodeScopeFrameHeader(const ScopeFrameHeader& h, uint16_t version) {
  Bytes b(scopeFrameHeaderSizeOf(version), 0);
  putAt<uint32_t>(b, 0, (h.sequence & 0xFFFFFF) | (uint32_t(h.rate) << 24));
  putAt<uint32_t>(b, 4, (h.totalFrames & 0xFFFFFF) | (uint32_t(h.control & 0xFF) << 24));
  putAt<uint32_t>(b, 8, (h.frameNumber & 0xFFFFFF) | (uint32_t(h.control >> 8) << 24));
  putAt<uint16_t>(b, 12, h.segment);
  putAt<uint16_t>(b, 14, h.missedTriggers);
  putAt<uint32_t>(b, 16, static_cast<uint32_t>(h.triggerTS));
  putAt<uint32_t>(b, 20, h.length);
  putAt<float>(b, 24, h.gain0);
  putAt<float>(b, 28, h.gain1);
  putAt<int32_t>(b, 32, h.preTrigger);
  putAt<uint32_t>(b, 36, h.dataSizeInDWords);
  putAt<uint32_t>(b, 40, static_cast<uint32_t>(h.triggerTS >> 32));
  putAt<uint64_t>(b, 44, h.lastTS);
  if (b.size() == scopeFrameHeaderSizeExtended) {
    putAt<double>(b, 52, h.channelOffset0);
    putAt<double>(b, 60, h.channelOffset1);
    putAt<uint16_t>(b, 68, h.totalSegments);
    putAt<uint16_t>(b, 70, h.inputExtension);
  }
  return b;
}

/// Payload of a data record (type 15) of value type 35 in the current form.
inline Bytes scopeRecordPayload(const std::string& path, uint16_t version, double clock, uint16_t frameSize,
                                const std::vector<Bytes>& frames, uint32_t announcedFrames) {
  Bytes p;
  append<uint16_t>(p, 35);
  append<uint32_t>(p, announcedFrames);
  append<uint16_t>(p, static_cast<uint16_t>(path.size()));
  p.insert(p.end(), path.begin(), path.end());
  append<uint16_t>(p, version);
  append<double>(p, clock);
  append<uint16_t>(p, frameSize);
  for (const Bytes& f : frames) {
    p.insert(p.end(), f.begin(), f.end());
  }
  return p;
}

inline Bytes scopeRecordPayload(const std::string& path, uint16_t version, double clock, uint16_t frameSize,
                                const std::vector<Bytes>& frames) {
  return scopeRecordPayload(path, version, clock, frameSize, frames, static_cast<uint32_t>(frames.size()));
}

/// A whole shot: interleaved raw samples cut into equal frames.
struct ScopeShotPlan {
  uint16_t version = 1;
  double clock = 60e6;
  uint32_t sequence = 1;
  uint8_t rate = 0;
  uint16_t control = 0x1; ///< channel enables in bits 0-1
  uint32_t length = 0;    ///< samples per channel requested
  int32_t preTrigger = 0;
  uint64_t lastTS = 1000000;
  /// Distance of the trigger before lastTS in samples per channel (t - 1).
  uint64_t triggerBeforeLast = 0;
  float gain0 = 1.0f;
  float gain1 = 1.0f;
  uint16_t inputExtension = 0;
  uint16_t segment = 0;
  uint16_t totalSegments = 0; ///< extended headers only
  uint32_t framesPerShot = 1;
  uint32_t samplesPerFrame = 0; ///< all channels; multiple of 8 keeps every packing whole
  std::vector<int32_t> raw;     ///< interleaved, framesPerShot * samplesPerFrame
};

inline ScopeSampleEncoding encodingOf(const ScopeShotPlan& s) {
  return scopeEncodingOf(s.version);
}

inline ScopeFrameHeader shotFrameHeader(const ScopeShotPlan& s, uint32_t frameNumber) {
  ScopeFrameHeader h;
  h.sequence = s.sequence;
  h.rate = s.rate;
  h.totalFrames = s.framesPerShot;
  h.control = s.control;
  h.frameNumber = frameNumber;
  h.length = s.length;
  h.gain0 = s.gain0;
  h.gain1 = s.gain1;
  h.preTrigger = s.preTrigger;
  h.lastTS = s.lastTS;
  h.triggerTS = s.lastTS - (s.triggerBeforeLast << s.rate);
  h.inputExtension = s.inputExtension;
  h.segment = s.segment;
  h.totalSegments = s.totalSegments;
  const size_t bytes = packScopeSamples(encodingOf(s), std::vector<int32_t>(s.samplesPerFrame)).size();
  h.dataSizeInDWords = static_cast<uint32_t>((bytes + 3) / 4);
  return h;
}

/// Frame `i` of the shot: header and its packed slice of the samples.
inline Bytes shotFrame(const ScopeShotPlan& s, uint32_t i) {
  Bytes frame = encodeScopeFrameHeader(shotFrameHeader(s, i), s.version);
  const auto first = s.raw.begin() + static_cast<std::ptrdiff_t>(i) * s.samplesPerFrame;
  const Bytes packed =
      packScopeSamples(encodingOf(s), std::vector<int32_t>(first, first + s.samplesPerFrame));
  frame.insert(frame.end(), packed.begin(), packed.end());
  frame.resize(scopeFrameHeaderSizeOf(s.version) + shotFrameHeader(s, i).dataSizeInDWords * 4, 0);
  return frame;
}

inline uint16_t shotFrameSize(const ScopeShotPlan& s) {
  return static_cast<uint16_t>(shotFrame(s, 0).size());
}

/// One record holding frames [first, first + n) of the shot.
inline Bytes shotRecord(const std::string& path, const ScopeShotPlan& s, uint32_t first, uint32_t n) {
  std::vector<Bytes> frames;
  for (uint32_t i = first; i < first + n; ++i) {
    frames.push_back(shotFrame(s, i));
  }
  return scopeRecordPayload(path, s.version, s.clock, shotFrameSize(s), frames);
}

/// The simulator's default shot: per channel a sine of half full scale
/// with a period of 256 samples, channel 2 a quarter period ahead;
/// interleaved, as sample words of 12-bit data (the value times 16).
inline std::vector<int32_t> sineWords12(size_t length, int channels) {
  std::vector<int32_t> words;
  words.reserve(length * channels);
  for (size_t i = 0; i < length; ++i) {
    for (int c = 0; c < channels; ++c) {
      const double x = 2 * M_PI * double(i) / 256 + c * M_PI / 2;
      words.push_back(static_cast<int32_t>(std::nearbyint(1024 * std::sin(x))) * 16);
    }
  }
  return words;
}

} // namespace testing
} // namespace vextro
