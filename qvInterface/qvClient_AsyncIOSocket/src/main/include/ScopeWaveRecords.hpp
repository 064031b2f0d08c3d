#pragma once
// The three record layouts of a scope event (little-endian): written by the
// scope-frame tracker into a QVEvent, decoded by the qvScopeWave
// constructors. The samples follow each header directly; the low two bits
// of `sampleformat` give their type (0 int16, 1 int32, 2 float, 3 none).

#include <cstddef>
#include <cstdint>

namespace vextro {

/// Value type 4: no timestamps, one channel of int16 samples.
struct ScopeWaveOldRecord {
  double dt;
  uint32_t scopechannel;
  uint32_t triggerchannel;
  uint32_t bwlimit;
  uint32_t samplecount;
};

/// Value type 35; `samplecount` counts samples per channel.
struct ScopeWaveRecord {
  uint64_t timestamp;
  uint64_t triggertimestamp;
  double dt;
  uint8_t channelenable[4];
  uint8_t channelinput[4];
  uint8_t triggerenable;
  uint8_t triggerinput;
  uint8_t reserved0[2];
  uint8_t channelbwlimit[4];
  uint8_t channelmath[4];
  float channelscaling[4];
  uint32_t sequencenumber;
  uint32_t segmentnumber;
  uint32_t blocknumber;
  uint64_t totalsamples;
  uint8_t datatransfermode;
  uint8_t blockmarker;
  uint8_t flags;
  uint8_t sampleformat;
  uint32_t samplecount;
};

/// Value type 36: the value-type-35 header, channel offsets and segments.
struct QVScopeWaveEx {
  ScopeWaveRecord header;
  double channeloffset[4];
  uint32_t totalsegments;
  uint8_t reserved1[252];
};

static_assert(sizeof(ScopeWaveOldRecord) == 24 && offsetof(ScopeWaveOldRecord, samplecount) == 20,
              "old scope record layout");
static_assert(
    sizeof(ScopeWaveRecord) == 88 && offsetof(ScopeWaveRecord, channelenable) == 24 &&
        offsetof(ScopeWaveRecord, channelinput) == 28 && offsetof(ScopeWaveRecord, triggerenable) == 32 &&
        offsetof(ScopeWaveRecord, channelbwlimit) == 36 && offsetof(ScopeWaveRecord, channelmath) == 40 &&
        offsetof(ScopeWaveRecord, channelscaling) == 44 && offsetof(ScopeWaveRecord, sequencenumber) == 60 &&
        offsetof(ScopeWaveRecord, blocknumber) == 68 && offsetof(ScopeWaveRecord, totalsamples) == 72 &&
        offsetof(ScopeWaveRecord, datatransfermode) == 80 && offsetof(ScopeWaveRecord, sampleformat) == 83 &&
        offsetof(ScopeWaveRecord, samplecount) == 84,
    "scope record layout");
static_assert(sizeof(QVScopeWaveEx) == 376 && offsetof(QVScopeWaveEx, channeloffset) == 88 &&
                  offsetof(QVScopeWaveEx, totalsegments) == 120,
              "extended scope record layout");

} // namespace vextro
