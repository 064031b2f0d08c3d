#pragma once
// Wire items of the records whose layout on the wire differs from the
// record (all little-endian), and their decoding. Records not listed here
// (SampleRecords.hpp) have the layout of their wire item.

#include "CoreNode/SampleRecords.hpp"

#include <cstddef>
#include <cstdint>

namespace vextro {

/// CoreAsyncReply item, value type 50.
struct CoreAsyncReplyWire {
  uint64_t timestamp;
  uint64_t sampletimestamp;
  uint16_t command;
  uint16_t resultcode;
  uint32_t tag;
};

/// qvTreeChanged item without timestamp, value type 16.
struct TreeChangedWireOld {
  uint32_t action;
  char name[32];
};

/// qvTreeChanged item, value type 48.
struct TreeChangedWire {
  uint64_t timestamp;
  uint32_t action;
  char name[32];
  uint32_t reserved;
};

/// Header of a qvPwaWave record, value type 8; `bincount` bins follow.
struct PwaWaveWireHeader {
  uint64_t timestamp;
  uint64_t samplecount;
  uint32_t inputselect;
  uint32_t oscselect;
  uint32_t harmonic;
  uint32_t bincount;
  double frequency;
  uint8_t type;
  uint8_t mode;
  uint8_t overflow;
  uint8_t commensurable;
  uint8_t reserved[4];
};

struct PwaWaveWireBin {
  double binphase;
  double x;
  double y;
  uint32_t countbin;
  uint32_t reserved;
};

/// Byte-array items: value type 38 has a u64 timestamp at 0, the u32 length
/// at 8 and the bytes from 12; value type 7 has the length at 0 and the
/// bytes from 4.
constexpr size_t byteArrayHeaderSize = 4;
constexpr size_t byteArrayTsHeaderSize = 12;

static_assert(sizeof(CoreAsyncReplyWire) == 24 && offsetof(CoreAsyncReplyWire, command) == 16 &&
                  offsetof(CoreAsyncReplyWire, resultcode) == 18 && offsetof(CoreAsyncReplyWire, tag) == 20,
              "async reply wire layout");
static_assert(sizeof(TreeChangedWireOld) == 36 && offsetof(TreeChangedWireOld, name) == 4,
              "tree change wire layout (16)");
static_assert(sizeof(TreeChangedWire) == 48 && offsetof(TreeChangedWire, action) == 8 &&
                  offsetof(TreeChangedWire, name) == 12 && offsetof(TreeChangedWire, reserved) == 44,
              "tree change wire layout (48)");
static_assert(sizeof(PwaWaveWireHeader) == 48 && offsetof(PwaWaveWireHeader, samplecount) == 8 &&
                  offsetof(PwaWaveWireHeader, inputselect) == 16 && offsetof(PwaWaveWireHeader, oscselect) == 20 &&
                  offsetof(PwaWaveWireHeader, harmonic) == 24 && offsetof(PwaWaveWireHeader, bincount) == 28 &&
                  offsetof(PwaWaveWireHeader, frequency) == 32 && offsetof(PwaWaveWireHeader, type) == 40 &&
                  offsetof(PwaWaveWireHeader, mode) == 41 && offsetof(PwaWaveWireHeader, overflow) == 42 &&
                  offsetof(PwaWaveWireHeader, commensurable) == 43,
              "pwa wire header layout");
static_assert(sizeof(PwaWaveWireBin) == 32 && offsetof(PwaWaveWireBin, x) == 8 && offsetof(PwaWaveWireBin, y) == 16 &&
                  offsetof(PwaWaveWireBin, countbin) == 24,
              "pwa wire bin layout");

/// Decodes one item; `item` needs no alignment.
CoreAsyncReply decodeAsyncReply(const uint8_t* item);

/// Decodes a value-type-48 item (withTimestamp) or a value-type-16 item
/// (timestamp 0). The name ends at the first zero byte or after 32 bytes.
qvTreeChanged decodeTreeChanged(const uint8_t* item, bool withTimestamp);

/// Decodes a value-type-38 item (withTimestamp) or a value-type-7 item
/// (timestamp 0) of which `available` bytes lie in the event. A length
/// reaching past them is logged as an error and cut to what is there.
CoreString decodeByteArray(const uint8_t* item, size_t available, bool withTimestamp);

} // namespace vextro
