// Sample records: decoding of the wire items that differ from their record,
// and the copy semantics of the records that own memory. The fixed layouts
// are pinned by static_asserts in the record headers.

#include "CoreNode/CoreVectorData.hpp"
#include "CoreNode/SampleWire.hpp"
#include "CoreNode/qvPwaWave.hpp"
#include "CoreNode/qvScopeWave.hpp"
#include "LogCapture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace vextro {
namespace testing {
namespace {

/// Little-endian byte image of a wire item, written at explicit offsets.
class Bytes {
public:
  // Zero-fills the item, so a byte that no test writes reads as 0. The decoders' terminators and
  // empty fields below rest on that.
  explicit Bytes(size_t size) : m_bytes(size, 0) {}
  // The width written is that of V, so callers name the type explicitly. The copy goes through
  // memcpy because wire offsets need not be aligned for V. Nothing is bounds-checked: offset +
  // sizeof(V) must stay within the size given to the constructor.
  template <class V> Bytes& put(size_t offset, V value) {
    std::memcpy(m_bytes.data() + offset, &value, sizeof(V));
    return *this;
  }
  // Copies the characters without a terminator. A shorter text ends at the zero bytes left by the
  // constructor, and embedded NULs are kept.
  Bytes& text(size_t offset, const std::string& text) {
    std::memcpy(m_bytes.data() + offset, text.data(), text.size());
    return *this;
  }
  const uint8_t* data() const { return m_bytes.data(); }
  size_t size() const { return m_bytes.size(); }

private:
  std::vector<uint8_t> m_bytes;
};

// The 16-bit result code sits at offset 18 and widens to a 32-bit field. 0xFFFF must become 65535;
// a sign extension would give 4294967295 instead.
TEST(SampleWire, AsyncReplyResultCodeIsZeroExtended) {
  Bytes item(24);
  item.put<uint64_t>(0, 0x10).put<uint64_t>(8, 0x20).put<uint16_t>(16, 7).put<uint16_t>(18, 0xFFFF).put<uint32_t>(20, 9);
  const auto reply = decodeAsyncReply(item.data());
  EXPECT_EQ(reply.timestamp, 0x10u);
  EXPECT_EQ(reply.sampletimestamp, 0x20u);
  EXPECT_EQ(reply.command, 7u);
  EXPECT_EQ(reply.resultcode, 65535u);
  EXPECT_EQ(reply.tag, 9u);
}

TEST(SampleWire, TreeChangeNames) {
  // Exactly as long as the name field, so the field holds no terminator.
  const std::string full = "abcdefghijklmnopqrstuvwxyz012345";
  ASSERT_EQ(full.size(), 32u);

  Bytes timed(48);
  // The name fills bytes 12 to 43 and the 0xFFFFFFFF starts right behind it at 44. A decoder that
  // searched for a NUL instead of stopping after 32 characters would pull those bytes into the
  // name.
  timed.put<uint64_t>(0, 1234).put<uint32_t>(8, 3).text(12, full).put<uint32_t>(44, 0xFFFFFFFF);
  const auto change = decodeTreeChanged(timed.data(), true);
  EXPECT_EQ(change.timestamp, 1234u);
  EXPECT_EQ(change.action, 3u);
  EXPECT_EQ(change.name, full);

  // Without a timestamp the fields move up by 8 bytes: action at 0, name at 4, which gives 4 + 32
  // = 36 bytes. The timestamp then reads as 0.
  Bytes untimed(36);
  untimed.put<uint32_t>(0, 2).text(4, "/dev1/demods");
  const auto old = decodeTreeChanged(untimed.data(), false);
  EXPECT_EQ(old.timestamp, 0u);
  EXPECT_EQ(old.action, 2u);
  EXPECT_EQ(old.name, "/dev1/demods");

  Bytes blank(36);
  // Writing at 5 leaves byte 4, the first of the name, at zero. The name is therefore empty,
  // whatever follows.
  blank.text(5, "hidden");
  EXPECT_EQ(decodeTreeChanged(blank.data(), false).name, "");
}

TEST(SampleWire, ByteArrays) {
  Bytes timed(12 + 5);
  // The explicit length of 4 keeps the embedded NUL in the string. The value must follow the count
  // of 5 at offset 8, not a terminator, and the byte 0xFF must pass unchanged.
  timed.put<uint64_t>(0, 77).put<uint32_t>(8, 5).text(12, std::string("a\0b\xff", 4) + "z");
  const auto text = decodeByteArray(timed.data(), timed.size(), true);
  EXPECT_EQ(text.timestamp, 77u);
  EXPECT_EQ(text.value, std::string("a\0b\xff", 4) + "z");

  Bytes untimed(4 + 3);
  untimed.put<uint32_t>(0, 3).text(4, "xyz");
  const auto plain = decodeByteArray(untimed.data(), untimed.size(), false);
  EXPECT_EQ(plain.timestamp, 0u);
  EXPECT_EQ(plain.value, "xyz");

  // Just the count, which is 0: the smallest complete item.
  Bytes empty(4);
  EXPECT_EQ(decodeByteArray(empty.data(), empty.size(), false).value, "");
}

// The announced count is limited by the bytes received: 7 bytes less the 4 of the count leave 3,
// although 1000 are announced. The shortfall is logged once and the bytes present are still
// returned.
TEST(SampleWire, AByteArrayLongerThanItsEventIsCut) {
  LogCapture cap(logging::trace);
  Bytes item(4 + 3);
  item.put<uint32_t>(0, 1000).text(4, "abc");
  EXPECT_EQ(decodeByteArray(item.data(), item.size(), false).value, "abc");
  EXPECT_EQ(cap.count("Byte array announces 1000 bytes, but the event holds only 3."), 1u);
  // Two bytes cannot even hold the count, so the result is empty and the count must not be read.
  EXPECT_EQ(decodeByteArray(item.data(), 2, false).value, "");
}

// Builds a 48-byte header and 32 bytes per bin. The announced and the present number of bins are
// separate, so a test can let them disagree. Values depend on the bin index: bin 1 has phase 0.25,
// x 11, y 21 and count 101.
Bytes pwaRecord(uint32_t announcedBins, size_t presentBins) {
  Bytes record(48 + 32 * presentBins);
  record.put<uint64_t>(0, 500).put<uint64_t>(8, 4096).put<uint32_t>(16, 1).put<uint32_t>(20, 2).put<uint32_t>(24, 3);
  record.put<uint32_t>(28, announcedBins).put<double>(32, 1.5e3).put<uint8_t>(40, 4).put<uint8_t>(41, 5);
  record.put<uint8_t>(42, 1).put<uint8_t>(43, 1);
  for (size_t i = 0; i < presentBins; ++i) {
    const size_t at = 48 + 32 * i;
    record.put<double>(at, 0.25 * i).put<double>(at + 8, 10.0 + i).put<double>(at + 16, 20.0 + i);
    // The last four bytes of a bin belong to no decoded field. A non-zero pattern there would show
    // up if a neighbouring field were read too wide.
    record.put<uint32_t>(at + 24, 100 + static_cast<uint32_t>(i)).put<uint32_t>(at + 28, 0xDEADBEEF);
  }
  return record;
}

TEST(qvPwaWave, DecodesHeaderAndBins) {
  const auto record = pwaRecord(2, 2);
  const qvPwaWave wave(record.data(), record.size());
  EXPECT_EQ(wave.timestamp, 500u);
  EXPECT_EQ(wave.samplecount, 4096u);
  EXPECT_EQ(wave.inputselect, 1u);
  EXPECT_EQ(wave.oscselect, 2u);
  EXPECT_EQ(wave.harmonic, 3u);
  EXPECT_EQ(wave.frequency, 1.5e3);
  EXPECT_EQ(wave.type, 4);
  EXPECT_EQ(wave.mode, 5);
  EXPECT_EQ(wave.overflow, 1);
  EXPECT_EQ(wave.commensurable, 1);
  ASSERT_EQ(wave.bins.size(), 2u);
  EXPECT_EQ(wave.bins[1].binphase, 0.25);
  EXPECT_EQ(wave.bins[1].x, 11.0);
  EXPECT_EQ(wave.bins[1].y, 21.0);
  EXPECT_EQ(wave.bins[1].countbin, 101u);
  // The record carries no value for these two fields, so they stay NaN rather than take a number
  // from the wire.
  for (const auto& bin : wave.bins) {
    EXPECT_TRUE(std::isnan(bin.extra0) && std::isnan(bin.extra1));
  }

  // A header without bins is complete and decodes to an empty list.
  const auto bare = pwaRecord(0, 0);
  EXPECT_TRUE(qvPwaWave(bare.data(), bare.size()).bins.empty());
}

// Two limits apply. The bins are cut to those that fit, (112 - 48) / 32 = 2 of the announced 5,
// and a record shorter than its header is not decoded at all.
TEST(qvPwaWave, BinsBeyondTheEventAreLeftOut) {
  LogCapture cap(logging::trace);
  const auto record = pwaRecord(5, 2);
  const qvPwaWave wave(record.data(), record.size());
  EXPECT_EQ(wave.bins.size(), 2u);
  EXPECT_EQ(cap.count("PWA record announces 5 bins, but the event holds only 2."), 1u);

  // 40 bytes are less than the 48-byte header. The fields keep their defaults, timestamp 0 and
  // harmonic 1, instead of the 500 and 3 that the buffer holds.
  const qvPwaWave cut(record.data(), 40);
  EXPECT_EQ(cut.timestamp, 0u);
  EXPECT_EQ(cut.harmonic, 1u);
  EXPECT_TRUE(cap.contains("PWA record of 40 bytes"));
}

TEST(CoreVectorData, CopiesShareTheBytesButNotTheTransferState) {
  CoreVectorData source;
  source.timestamp = 9;
  source.flags = 2;
  source.elementType = 5;
  source.vector->assign({1, 2, 3});
  source.transfer.valid = true;
  source.transfer.received = 12;
  source.transfer.bytes.assign(12, 0xAA);

  const CoreVectorData copy(source);
  // Compares the handles, not the contents: both records refer to one buffer, so a write through
  // either is seen by the other.
  EXPECT_EQ(copy.vector, source.vector);
  EXPECT_EQ(copy.timestamp, 9u);
  EXPECT_EQ(copy.flags, 2);
  EXPECT_EQ(copy.elementType, 5u);
  EXPECT_FALSE(copy.transfer.valid);
  EXPECT_EQ(copy.transfer.received, 0u);
  EXPECT_TRUE(copy.transfer.bytes.empty());

  // Assignment keeps the target's own assembly, which a node's last sample
  // carries from one event to the next.
  CoreVectorData last;
  last.transfer.valid = true;
  last.transfer.nextBlock = 3;
  last = source;
  EXPECT_EQ(last.vector, source.vector);
  EXPECT_EQ(last.elementType, 5u);
  EXPECT_TRUE(last.transfer.valid);
  EXPECT_EQ(last.transfer.nextBlock, 3u);
  // Still the target's own count, not the 12 of the source.
  EXPECT_EQ(last.transfer.received, 0u);
}

// Sharing begins with a copy. Two default records must not refer to a common empty buffer, or
// filling one would change the other.
TEST(CoreVectorData, FreshRecordsHaveTheirOwnEmptyBuffer) {
  const CoreVectorData a;
  const CoreVectorData b;
  ASSERT_TRUE(a.vector && b.vector);
  EXPECT_NE(a.vector, b.vector);
  EXPECT_TRUE(a.vector->empty());
}

// NaN marks the scaling, offset and dt as not set, where 0 could pass for a real value. The
// segment total starts at 1, unlike the other counts.
TEST(qvScopeWave, DefaultWave) {
  const qvScopeWave wave;
  EXPECT_EQ(wave.timestamp + wave.firstsampletimestamp + wave.triggertimestamp, 0u);
  EXPECT_TRUE(std::isnan(wave.dt));
  EXPECT_EQ(wave.enabledchannels, 0u);
  EXPECT_EQ(wave.totalsegments, 1u);
  for (int c = 0; c < 4; ++c) {
    EXPECT_TRUE(std::isnan(wave.channelscaling[c]));
    EXPECT_TRUE(std::isnan(wave.channeloffset[c]));
    EXPECT_EQ(wave.channelenable[c] + wave.channelinput[c] + wave.channelbwlimit[c] + wave.channelmath[c], 0);
  }
  EXPECT_EQ(wave.samplecount, 0u);
  EXPECT_TRUE(wave.wave16.empty() && wave.wave32.empty() && wave.waveFloat.empty());
  EXPECT_EQ(wave.view16, nullptr);
  EXPECT_EQ(wave.view32, nullptr);
  EXPECT_EQ(wave.viewFloat, nullptr);
}

TEST(qvScopeWave, CopiesDuplicateTheBuffersInAlignedStorage) {
  qvScopeWave wave;
  wave.wave16.assign({1, 2, 3});
  wave.waveFloat.assign({0.5f});
  const int16_t payload[2] = {7, 8};
  // Points into an array that the wave does not own. A copy must drop this pointer, because it may
  // outlive the array.
  wave.view16 = payload;

  const qvScopeWave copy(wave);
  EXPECT_NE(copy.wave16.data(), wave.wave16.data());
  EXPECT_EQ(copy.wave16, wave.wave16);
  EXPECT_EQ(copy.waveFloat, wave.waveFloat);
  EXPECT_EQ(copy.view16, nullptr);
  // The 16-byte alignment has to hold for the copy's own allocations too, not just for the buffers
  // of the original.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(copy.wave16.data()) % 16, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(copy.waveFloat.data()) % 16, 0u);
}

} // namespace
} // namespace testing
} // namespace vextro
