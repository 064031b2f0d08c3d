/*
 * Turns the raw bytes of one scope frame into a header structure, and renders such a header as
 * text for logs. Decoding derives the sample encoding and header size from the record version,
 * reads fields at fixed offsets, then works out channel count, sample count and where the samples
 * begin. The samples are not copied: the result points into the frame, whose bytes must outlive
 * it.
 */
#include "ScopeFrameHeader.hpp"

#include <boost/endian/conversion.hpp>

#include <cstring>
#include <sstream>

namespace vextro {

namespace {

namespace endian = boost::endian;

uint32_t u32At(const uint8_t* p, size_t offset) {
  return endian::load_little_u32(p + offset);
}

// Goes through memcpy because a field may sit unaligned, such as the double at offset 52. The
// bytes are taken in host order.
template <typename T> T rawAt(const uint8_t* p, size_t offset) {
  T value;
  std::memcpy(&value, p + offset, sizeof value);
  return value;
}

// Counts the samples of both channels together and rounds down: 5 dwords of Packed12 are 20 bytes
// and give 5 * 8 / 3 = 13. The 64-bit n keeps the multiplication from overflowing.
uint64_t samplesInDWords(ScopeSampleEncoding encoding, uint32_t dwords) {
  const uint64_t n = dwords;
  switch (encoding) {
  case ScopeSampleEncoding::Packed12:
    return n * 8 / 3;
  case ScopeSampleEncoding::Word16:
    return n * 2;
  case ScopeSampleEncoding::Packed24:
    return n * 4 / 3;
  case ScopeSampleEncoding::None:
    break;
  }
  return 0;
}

} // namespace

ScopeFrameHeader decodeFrameHeader(const uint8_t* frame, size_t frameSize, uint16_t version) {
  ScopeFrameHeader h;
  h.encoding = scopeEncodingOf(version);
  const size_t headerSize = scopeFrameHeaderSizeOf(version);
  if (h.encoding == ScopeSampleEncoding::None || frame == nullptr || frameSize < headerSize) {
    return h;
  }
  h.valid = true;

  const uint32_t w0 = u32At(frame, 0);
  const uint32_t w1 = u32At(frame, 4);
  const uint32_t w2 = u32At(frame, 8);
  // Each of the three words holds a 24-bit number with an extra byte on top. The top bytes of w1
  // and w2 join as the low and high half of control.
  h.sequence = w0 & 0xFFFFFF;
  h.rate = static_cast<uint8_t>(w0 >> 24);
  h.totalFrames = w1 & 0xFFFFFF;
  h.frameNumber = w2 & 0xFFFFFF;
  h.control = static_cast<uint16_t>((w1 >> 24) | ((w2 >> 24) << 8));
  h.segment = endian::load_little_u16(frame + 12);
  h.missedTriggers = endian::load_little_u16(frame + 14);
  // The upper half of the trigger timestamp lies at offset 40, apart from its lower half at 16.
  h.triggerTS = (static_cast<uint64_t>(u32At(frame, 40)) << 32) | u32At(frame, 16);
  h.length = u32At(frame, 20);
  h.gain0 = rawAt<float>(frame, 24);
  h.gain1 = rawAt<float>(frame, 28);
  h.preTrigger = endian::load_little_s32(frame + 32);
  h.dataSizeInDWords = u32At(frame, 36);
  h.lastTS = endian::load_little_u64(frame + 44);
  if (headerSize == scopeFrameHeaderSizeExtended) {
    h.channelOffset0 = rawAt<double>(frame, 52);
    h.channelOffset1 = rawAt<double>(frame, 60);
    h.totalSegments = endian::load_little_u16(frame + 68);
    h.inputExtension = endian::load_little_u16(frame + 70);
  }

  // Two channels need both low control bits set. One bit or none counts as a single channel, so
  // the count can serve as a divisor.
  h.channelCount = (h.control & 0x3) == 0x3 ? 2 : 1;
  h.dataSizeInSamples = samplesInDWords(h.encoding, h.dataSizeInDWords);
  h.samples = frame + headerSize;
  h.sampleBytes = frameSize - headerSize;
  return h;
}

std::string frameHeaderText(const ScopeFrameHeader& h) {
  std::ostringstream os;
  os << "[sequence=" << h.sequence << ", totalFrames=" << h.totalFrames << ", frameNumber=" << h.frameNumber
     << ", control=" << h.control << ", channelCount=" << h.channelCount << ", segment=" << h.segment
     << ", missedTriggers=" << h.missedTriggers << ", rate=" << unsigned(h.rate) << ", length=" << h.length
     << ", preTrigger=" << h.preTrigger << ", dataSizeInDWords=" << h.dataSizeInDWords
     << ", triggerTS=" << h.triggerTS << ", lastTS=" << h.lastTS << ", gain0=" << std::to_string(h.gain0)
     << ", gain1=" << std::to_string(h.gain1) << ", dataSizeInSamples=" << h.dataSizeInSamples << "]";
  return os.str();
}

} // namespace vextro
