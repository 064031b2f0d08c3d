/*
 * Turns a decoded scope block into an event in the layout the API level asks for. The samples must
 * already lie at scopeSampleArea for the same level when writeScopeRecord runs; that call clips
 * the block to the event's capacity, writes the header in front of the samples and fills in path,
 * count and type. Level 1 has its own writer, which compacts two-channel samples in place and
 * refuses later blocks and 24-bit data.
 */
#include "ScopeEventRecord.hpp"

#include "Logger.hpp"
#include "ScopeWaveRecords.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vextro {

namespace {

constexpr size_t oldHeaderSize = sizeof(ScopeWaveOldRecord);
constexpr size_t recordHeaderSize = sizeof(ScopeWaveRecord);
constexpr size_t extendedHeaderSize = sizeof(QVScopeWaveEx);

// x * 2^rate modulo 2^64; rates of 64 and more shift everything out.
uint64_t shiftLeft(uint64_t x, unsigned rate) {
  return rate >= 64 ? 0 : x << rate;
}

// A frame of a stream: the block of a shot of at most one frame that its
// trigger did not place.
bool singleFrame(const ScopeBlock& b) {
  return b.shot.totalFrames <= 1 && !b.placedByTrigger;
}

// The timestamp just past the block's last sample: lastTS less the samples
// that follow the block in the shot.
uint64_t blockTimestamp(const ScopeBlock& b) {
  const ScopeFrameHeader& s = b.shot;
  if (singleFrame(b)) {
    return b.shotTimestamp;
  }
  // Signed, since samplesAfter is -1 when nothing follows the block; the wrap modulo 2^64 then
  // adds one sample period. With rate 3 and lastTS 1000, nothing left gives 1008, while a cutOff
  // of 10 on two channels in the last frame gives 10 / 2 - 1 = 4 and so 1000 - 32 = 968.
  const __int128 framesAfter = static_cast<__int128>(s.totalFrames) - 1 - b.lastFrame;
  const __int128 samplesAfter =
      (framesAfter * static_cast<__int128>(s.dataSizeInSamples) + b.cutOff) / s.channelCount - 1;
  return s.lastTS - shiftLeft(static_cast<uint64_t>(samplesAfter), s.rate);
}

struct Channels {
  bool first;
  bool second;
};

// The low two control bits decide: 0 and 1 enable the first channel, 2 the second alone, 3 both.
Channels enabledChannels(uint16_t control) {
  return {(control & 0x3) == 0 || (control & 0x1) != 0, (control & 0x2) != 0};
}

bool lostData(const ScopeBlock& b) {
  return !b.noLoss;
}

bool lastFrameDecoded(const ScopeBlock& b) {
  // lastFrame counts from 0, so with 4 frames the last one is 3.
  return b.lastFrame + 1 >= static_cast<int64_t>(b.shot.totalFrames);
}

bool lengthReached(const ScopeBlock& b) {
  return b.samplesDelivered >= b.shot.length;
}

void writeRecordHeader(uint8_t* p, const ScopeBlock& b, bool extendedLayout) {
  const ScopeFrameHeader& s = b.shot;
  const Channels ch = enabledChannels(s.control);
  const unsigned ext = s.inputExtension;
  const bool wide = s.encoding == ScopeSampleEncoding::Packed24;
  const double fullScale = wide ? 2147483648.0 : 32768.0;
  const bool lastFrame = lastFrameDecoded(b);
  const bool length = lengthReached(b);

  ScopeWaveRecord r{};
  r.timestamp = blockTimestamp(b);
  r.triggertimestamp = s.triggerTS;
  // One sample covers 2^rate clock ticks: rate 3 gives 8 / clock.
  r.dt = std::ldexp(1.0, s.rate) / b.clock;
  r.channelenable[0] = ch.first ? 1 : 0;
  r.channelenable[1] = ch.second ? 1 : 0;
  r.channelinput[0] = ch.first ? scopeInputByte((s.control >> 4) & 0xF, ext & 0xF) : 0;
  r.channelinput[1] = ch.second ? scopeInputByte((s.control >> 8) & 0xF, (ext >> 4) & 0xF) : 0;
  r.triggerenable = static_cast<uint8_t>((s.control >> 2) & 0x3);
  r.triggerinput = scopeInputByte((s.control >> 12) & 0xF, (ext >> 8) & 0xF);
  r.channelbwlimit[0] = ch.first ? static_cast<uint8_t>((ext >> 12) & 1) : 0;
  r.channelbwlimit[1] = ch.second ? static_cast<uint8_t>((ext >> 13) & 1) : 0;
  r.channelscaling[0] = ch.first ? static_cast<float>(s.gain0 / fullScale) : 0.0f;
  r.channelscaling[1] = ch.second ? static_cast<float>(s.gain1 / fullScale) : 0.0f;
  r.sequencenumber = s.sequence;
  r.segmentnumber = s.segment;
  r.blocknumber = b.blocksDelivered;
  r.totalsamples = s.length;
  // Mode 3 is for a stream frame and 1 for a block of a shot delivered in several; a shot whose
  // first block also ends it keeps 0.
  if (singleFrame(b)) {
    r.datatransfermode = 3;
  } else if (b.blocksDelivered > 0 || (!lastFrame && !length)) {
    r.datatransfermode = 1;
  }
  r.blockmarker = (singleFrame(b) || lastFrame || length) ? 1 : 0;
  r.flags = lostData(b) ? 1 : 0;
  r.sampleformat = wide ? 5 : 4;
  // b.samples counts both channels together, the record counts per channel: 600 samples on two
  // channels give 300.
  r.samplecount = static_cast<uint32_t>(b.samples / (s.channelCount == 2 ? 2 : 1));

  if (!extendedLayout) {
    std::memcpy(p, &r, sizeof r);
    return;
  }
  // Offsets and the segment count are taken only with extended frame headers; for other versions
  // they are reported as 0.
  const bool extendedFrames = scopeFrameHeaderSizeOf(b.version) == scopeFrameHeaderSizeExtended;
  // Fully initialised, the reserved tail included: the event buffer is reused.
  QVScopeWaveEx x{};
  x.header = r;
  x.channeloffset[0] = ch.first && extendedFrames ? s.channelOffset0 : 0.0;
  x.channeloffset[1] = ch.second && extendedFrames ? s.channelOffset1 : 0.0;
  x.totalsegments = extendedFrames ? s.totalSegments : 0;
  std::memcpy(p, &x, sizeof x);
}

ScopeRecordResult writeOldRecord(QVEvent& event, const ScopeBlock& b) {
  const ScopeFrameHeader& s = b.shot;
  // Only the first block of a shot gets through at this level.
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
    // Keeps the first channel of interleaved pairs: a0 b0 a1 b1 becomes a0 a1. Each target lies
    // before its source, so going upwards never overwrites a sample still to be read; sample 0 is
    // already in place.
    for (size_t i = 1; i < count; ++i) {
      std::memcpy(samples + 2 * i, samples + 4 * i, 2);
    }
  }
  const unsigned control = s.control;
  ScopeWaveOldRecord r{};
  r.dt = std::ldexp(1.0, s.rate) / b.clock;
  r.scopechannel = (control & 0x3) == 0x2 ? 1 : 0;
  r.triggerchannel = scopeInputByte((control >> 12) & 0xF, (s.inputExtension >> 8) & 0xF);
  // Only this block of the shot reaches the caller: frames still to come
  // count as lost too.
  const bool incomplete = !singleFrame(b) && !lastFrameDecoded(b) && !lengthReached(b);
  // 0xFFFF marks lost or incomplete data; otherwise the field holds bit 12 of the input extension.
  r.bwlimit = lostData(b) || incomplete ? 0xFFFFu : (s.inputExtension >> 12) & 1u;
  r.samplecount = static_cast<uint32_t>(count);
  std::memcpy(p, &r, sizeof r);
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

// Counts samples over all channels, so a two-channel block gets half as many per channel.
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
  // Bit 3 of the selector moves to bit 4 and the extension starts at bit 5: selector 9 with
  // extension 1 gives 32 + 16 + 1 = 49.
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
    // On refusal the path, count and type of the event stay as they were.
    const ScopeRecordResult result = writeOldRecord(event, block);
    if (result != ScopeRecordResult::Written) {
      return result;
    }
  } else {
    writeRecordHeader(event.data, block, layout.valueType == VT_SCOPE_WAVE_EX);
    event.length = layout.headerSize + block.samples * scopeSampleWidth(block.shot.encoding);
  }
  // Longer paths are cut, and the terminator lands at index maxPathLength at most.
  const size_t n = std::min(path.size(), QVEvent::maxPathLength);
  std::memcpy(event.path, path.data(), n);
  event.path[n] = '\0';
  event.count = 1;
  event.valueType = layout.valueType;
  return ScopeRecordResult::Written;
}

} // namespace vextro
