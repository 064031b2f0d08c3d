#include "ScopeEventRecord.hpp"

#include "Logger.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vextro {

namespace {

constexpr size_t oldHeaderSize = 24;
constexpr size_t recordHeaderSize = 88;
constexpr size_t extendedHeaderSize = 376;

template <typename T> void put(uint8_t* p, size_t offset, T value) {
  std::memcpy(p + offset, &value, sizeof value);
}

// x * 2^rate modulo 2^64; rates of 64 and more shift everything out.
uint64_t shiftLeft(uint64_t x, unsigned rate) {
  return rate >= 64 ? 0 : x << rate;
}

bool singleFrame(const ScopeFrameHeader& shot) {
  return shot.totalFrames <= 1;
}

// The timestamp just past the block's last sample: lastTS less the samples
// that follow the block in the shot.
uint64_t blockTimestamp(const ScopeBlock& b) {
  const ScopeFrameHeader& s = b.shot;
  if (singleFrame(s)) {
    return b.shotTimestamp;
  }
  const __int128 framesAfter = static_cast<__int128>(s.totalFrames) - 1 - b.lastFrame;
  const __int128 samplesAfter =
      (framesAfter * static_cast<__int128>(s.dataSizeInSamples) + b.cutOff) / s.channelCount - 1;
  return s.lastTS - shiftLeft(static_cast<uint64_t>(samplesAfter), s.rate);
}

struct Channels {
  bool first;
  bool second;
};

Channels enabledChannels(uint16_t control) {
  return {(control & 0x3) == 0 || (control & 0x1) != 0, (control & 0x2) != 0};
}

bool lostData(const ScopeBlock& b) {
  return !b.noLoss;
}

void writeRecordHeader(uint8_t* p, const ScopeBlock& b, bool extendedLayout) {
  const ScopeFrameHeader& s = b.shot;
  const Channels ch = enabledChannels(s.control);
  const unsigned ext = s.inputExtension;
  const bool wide = s.encoding == ScopeSampleEncoding::Packed24;
  const double fullScale = wide ? 2147483648.0 : 32768.0;
  const bool lastFrameDecoded = b.lastFrame + 1 >= static_cast<int64_t>(s.totalFrames);
  const bool lengthReached = b.samplesDelivered >= s.length;

  std::memset(p, 0, recordHeaderSize);
  put<uint64_t>(p, 0, blockTimestamp(b));
  put<uint64_t>(p, 8, s.triggerTS);
  put<double>(p, 16, std::ldexp(1.0, s.rate) / b.clock);
  p[24] = ch.first ? 1 : 0;
  p[25] = ch.second ? 1 : 0;
  p[28] = ch.first ? scopeInputByte((s.control >> 4) & 0xF, ext & 0xF) : 0;
  p[29] = ch.second ? scopeInputByte((s.control >> 8) & 0xF, (ext >> 4) & 0xF) : 0;
  p[32] = static_cast<uint8_t>((s.control >> 2) & 0x3);
  p[33] = scopeInputByte((s.control >> 12) & 0xF, (ext >> 8) & 0xF);
  p[36] = ch.first ? static_cast<uint8_t>((ext >> 12) & 1) : 0;
  p[37] = ch.second ? static_cast<uint8_t>((ext >> 13) & 1) : 0;
  put<float>(p, 44, ch.first ? static_cast<float>(s.gain0 / fullScale) : 0.0f);
  put<float>(p, 48, ch.second ? static_cast<float>(s.gain1 / fullScale) : 0.0f);
  put<uint32_t>(p, 60, s.sequence);
  put<uint32_t>(p, 64, s.segment);
  put<uint32_t>(p, 68, b.blocksDelivered);
  put<uint64_t>(p, 72, s.length);
  uint8_t mode = 0;
  if (singleFrame(s)) {
    mode = 3;
  } else if (b.blocksDelivered > 0 || (!lastFrameDecoded && !lengthReached)) {
    mode = 1;
  }
  p[80] = mode;
  p[81] = (singleFrame(s) || lastFrameDecoded || lengthReached) ? 1 : 0;
  p[82] = lostData(b) ? 1 : 0;
  p[83] = wide ? 5 : 4;
  put<uint32_t>(p, 84, static_cast<uint32_t>(b.samples / (s.channelCount == 2 ? 2 : 1)));

  if (extendedLayout) {
    const bool extendedFrames = scopeFrameHeaderSizeOf(b.version) == scopeFrameHeaderSizeExtended;
    // The reserved tail is cleared too: the event buffer is reused.
    std::memset(p + recordHeaderSize, 0, extendedHeaderSize - recordHeaderSize);
    put<double>(p, 88, ch.first && extendedFrames ? s.channelOffset0 : 0.0);
    put<double>(p, 96, ch.second && extendedFrames ? s.channelOffset1 : 0.0);
    put<uint32_t>(p, 120, extendedFrames ? s.totalSegments : 0);
  }
}

ScopeRecordResult writeOldRecord(QVEvent& event, const ScopeBlock& b) {
  const ScopeFrameHeader& s = b.shot;
  if (b.blocksDelivered > 0) {
    QV_LOG(warning) << "API v1 doesn't support block transfer, not fitting scope data discarded.";
    return ScopeRecordResult::Discarded;
  }
  if (s.encoding == ScopeSampleEncoding::Packed24) {
    QV_LOG(warning) << "API v1 doesn't support 24-bit scope data, scope data discarded.";
    return ScopeRecordResult::Discarded;
  }
  uint8_t* p = event.data;
  const bool both = s.channelCount == 2;
  const size_t count = static_cast<size_t>(both ? b.samples / 2 : b.samples);
  if (both) {
    uint8_t* samples = p + oldHeaderSize;
    for (size_t i = 1; i < count; ++i) {
      std::memcpy(samples + 2 * i, samples + 4 * i, 2);
    }
  }
  const unsigned control = s.control;
  put<double>(p, 0, std::ldexp(1.0, s.rate) / b.clock);
  put<uint32_t>(p, 8, (control & 0x3) == 0x2 ? 1 : 0);
  put<uint32_t>(p, 12, scopeInputByte((control >> 12) & 0xF, (s.inputExtension >> 8) & 0xF));
  put<uint32_t>(p, 16, lostData(b) ? 0xFFFFu : (s.inputExtension >> 12) & 1u);
  put<uint32_t>(p, 20, static_cast<uint32_t>(count));
  event.length = oldHeaderSize + 2 * count;
  return ScopeRecordResult::Written;
}

} // namespace

ScopeRecordLayout scopeRecordLayout(QVAPIVersion_enum level) {
  switch (level) {
  case QV_API_LEVEL1:
    return {VT_SCOPE_WAVE_OLD, oldHeaderSize};
  case QV_API_LEVEL4:
    return {VT_SCOPE_WAVE, recordHeaderSize};
  default:
    return {VT_SCOPE_WAVE_EX, extendedHeaderSize};
  }
}

size_t scopeBlockCapacity(QVAPIVersion_enum level, ScopeSampleEncoding encoding) {
  return (QVEvent::maxDataSize - scopeRecordLayout(level).headerSize) / scopeSampleWidth(encoding);
}

uint8_t* scopeSampleArea(QVEvent& event, QVAPIVersion_enum level) {
  return event.data + scopeRecordLayout(level).headerSize;
}

uint8_t scopeInputByte(unsigned selector, unsigned extension) {
  if (extension == 0) {
    return static_cast<uint8_t>(selector);
  }
  return static_cast<uint8_t>(extension * 32 + (selector & 8) * 2 + (selector & 7));
}

ScopeRecordResult writeScopeRecord(QVEvent& event, QVAPIVersion_enum level, std::string_view path,
                                   const ScopeBlock& given) {
  event.value = event.data;
  if (given.samples == 0) {
    return ScopeRecordResult::NoSamples;
  }
  ScopeBlock block = given;
  block.samples = std::min<uint64_t>(block.samples, scopeBlockCapacity(level, block.shot.encoding));
  const ScopeRecordLayout layout = scopeRecordLayout(level);
  if (layout.valueType == VT_SCOPE_WAVE_OLD) {
    const ScopeRecordResult result = writeOldRecord(event, block);
    if (result != ScopeRecordResult::Written) {
      return result;
    }
  } else {
    writeRecordHeader(event.data, block, layout.valueType == VT_SCOPE_WAVE_EX);
    event.length = layout.headerSize + block.samples * scopeSampleWidth(block.shot.encoding);
  }
  const size_t n = std::min(path.size(), QVEvent::maxPathLength);
  std::memcpy(event.path, path.data(), n);
  event.path[n] = '\0';
  event.count = 1;
  event.valueType = layout.valueType;
  return ScopeRecordResult::Written;
}

} // namespace vextro
