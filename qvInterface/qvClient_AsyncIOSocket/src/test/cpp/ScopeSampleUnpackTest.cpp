/*
 * Checks how packed scope samples are unpacked into output words, for 12-bit, 16-bit and 24-bit
 * input. The unpack() helper runs the decoder on a guarded buffer, and wordsOf() reads the words
 * back at the width of the encoding. The tests go from single bit layouts over leftover bytes and
 * signs to each mix of skip, sample limit and output capacity.
 */
#include "ScopeSampleUnpack.hpp"
#include "ScopeFrameTestData.hpp"

#include <gtest/gtest.h>

#include <random>

namespace vextro {
namespace {

using testing::Bytes;

// Packed24 yields 4-byte words and the other encodings 2-byte words, which are widened here with
// their sign. memcpy reads them without any demand on the alignment of the byte buffer.
std::vector<int32_t> wordsOf(ScopeSampleEncoding e, const Bytes& out, size_t n) {
  std::vector<int32_t> words;
  for (size_t i = 0; i < n; ++i) {
    if (e == ScopeSampleEncoding::Packed24) {
      int32_t w;
      std::memcpy(&w, out.data() + 4 * i, 4);
      words.push_back(w);
    } else {
      int16_t w;
      std::memcpy(&w, out.data() + 2 * i, 2);
      words.push_back(w);
    }
  }
  return words;
}

struct Unpacked {
  size_t stored;
  uint64_t skipLeft;
  std::vector<int32_t> words;
};

Unpacked unpack(ScopeSampleEncoding e, const Bytes& in, uint64_t maxSamples, size_t capacity, uint64_t skip) {
  // Four bytes is the widest word, so this holds `capacity` samples of any encoding plus 8 guard
  // bytes, which are there even at capacity 0.
  Bytes out(4 * capacity + 8, 0xEE);
  const size_t n = unpackScopeSamples(e, in.data(), in.size(), maxSamples, out.data(), capacity, skip);
  // Nothing may be written past the stored words.
  for (size_t i = n * scopeSampleWidth(e); i < out.size(); ++i) {
    EXPECT_EQ(out[i], 0xEE) << "byte " << i << " written past the samples";
  }
  // The decoder lowers `skip` in place by what it dropped, so the value returned here is what a
  // following call would still have to skip.
  return {n, skip, wordsOf(e, out, n)};
}

TEST(ScopeSampleUnpack, TwelveBitGroupsHoldTwoSamples) {
  // The first sample is 0x21 with the low half of 0x43 on top, 0x321; the second is the high half
  // of 0x43 below 0x65, 0x654. Both are shifted left by 4 to fill 16 bits.
  const Unpacked u = unpack(ScopeSampleEncoding::Packed12, {0x21, 0x43, 0x65}, 100, 100, 0);
  ASSERT_EQ(u.stored, 2u);
  EXPECT_EQ(uint16_t(u.words[0]), 0x3210);
  EXPECT_EQ(uint16_t(u.words[1]), 0x6540);
}

TEST(ScopeSampleUnpack, LeftoverBytesFollowThePacking) {
  struct Case {
    ScopeSampleEncoding encoding;
    size_t bytes;
    uint64_t samples;
  };
  // In 12-bit packing 3 bytes hold two samples: 64 bytes are 21 groups and a useless single byte,
  // so 42, while 65 leave 2 bytes, enough for one more sample.
  const Case cases[] = {
      {ScopeSampleEncoding::Packed12, 64, 42}, {ScopeSampleEncoding::Packed12, 65, 43},
      {ScopeSampleEncoding::Packed12, 66, 44}, {ScopeSampleEncoding::Packed12, 1, 0},
      {ScopeSampleEncoding::Packed12, 2, 1},   {ScopeSampleEncoding::Word16, 65, 32},
      {ScopeSampleEncoding::Packed24, 64, 21}, {ScopeSampleEncoding::Packed24, 2, 0},
      {ScopeSampleEncoding::None, 64, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(scopeSamplesInBytes(c.encoding, c.bytes), c.samples);
    const Bytes in(c.bytes, 0x11);
    EXPECT_EQ(unpack(c.encoding, in, 1000, 1000, 0).stored, c.samples);
  }
  // The odd sample of a 2-byte rest is the first of its group.
  const Unpacked u = unpack(ScopeSampleEncoding::Packed12, {0, 0, 0, 0xBC, 0x0A}, 100, 100, 0);
  ASSERT_EQ(u.stored, 3u);
  EXPECT_EQ(uint16_t(u.words[2]), 0xABC0);
}

TEST(ScopeSampleUnpack, WordsKeepTheSignOfTheirWidth) {
  // The lowest and highest value of each width show that the sign bit ends up at the top of the
  // output word.
  const std::pair<ScopeSampleEncoding, std::vector<int32_t>> cases[] = {
      {ScopeSampleEncoding::Packed12, {-1, 2047, -2048, 0, 1, -2}},
      {ScopeSampleEncoding::Word16, {-1, 32767, -32768, 0, 1, -2}},
      {ScopeSampleEncoding::Packed24, {-1, 8388607, -8388608, 0, 1, -2}},
  };
  for (const auto& [e, raw] : cases) {
    const Unpacked u = unpack(e, testing::packScopeSamples(e, raw), 100, 100, 0);
    ASSERT_EQ(u.stored, raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
      EXPECT_EQ(u.words[i], testing::scopeSampleWord(e, raw[i])) << i;
    }
  }
  // Fixed numbers tie down the helper the loop above compares against: -1 moves up by 8 bits to
  // -256 for 24-bit samples and by 4 bits to -16 for 12-bit ones.
  EXPECT_EQ(testing::scopeSampleWord(ScopeSampleEncoding::Packed24, -1), -256);
  EXPECT_EQ(testing::scopeSampleWord(ScopeSampleEncoding::Packed12, -1), -16);
}

// Any skip, sample limit and output capacity gives the matching slice of
// the full decode, and never writes past the capacity.
TEST(ScopeSampleUnpack, SkipLimitAndCapacityCutTheFullDecode) {
  std::mt19937 rng(7);
  for (ScopeSampleEncoding e :
       {ScopeSampleEncoding::Packed12, ScopeSampleEncoding::Word16, ScopeSampleEncoding::Packed24}) {
    // An odd count leaves the last 12-bit group half filled, and the odd skips start in the middle
    // of a group.
    std::vector<int32_t> raw(37);
    for (int32_t& v : raw) {
      v = static_cast<int32_t>(rng());
    }
    const Bytes packed = testing::packScopeSamples(e, raw);
    const std::vector<int32_t> full = unpack(e, packed, 1000, 1000, 0).words;
    ASSERT_EQ(full.size(), raw.size());
    for (uint64_t skip : {0, 1, 2, 3, 36, 37, 50}) {
      for (uint64_t limit : {0, 5, 20, 37, 100}) {
        for (size_t capacity : {0, 1, 4, 40}) {
          SCOPED_TRACE(::testing::Message()
                       << int(e) << " skip " << skip << " limit " << limit << " capacity " << capacity);
          const Unpacked u = unpack(e, packed, limit, capacity, skip);
          // The limit counts skipped samples too. Limit 20, skip 3 and capacity 4 drop 3 and store
          // 4; limit 5 with skip 36 drops 5, stores none and leaves 31 to skip. The skip is used
          // up even at capacity 0.
          const uint64_t decodable = std::min<uint64_t>(limit, raw.size());
          const uint64_t dropped = std::min(skip, decodable);
          const size_t expected = std::min<size_t>(decodable - dropped, capacity);
          EXPECT_EQ(u.skipLeft, skip - dropped);
          ASSERT_EQ(u.stored, expected);
          EXPECT_EQ(u.words, std::vector<int32_t>(full.begin() + dropped, full.begin() + dropped + expected));
        }
      }
    }
  }
}

} // namespace
} // namespace vextro
