// Decoding of the three scope record formats into qvScopeWave, and the
// copies of a wave, which never keep a view into an event payload.

#include "ScopeWaveRecords.hpp"
#include "CoreNode/qvScopeWave.hpp"
#include "Logger.hpp"
#include "Proto_CorvaneSession/SessionRaw.hpp"
#include "QVEvent.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace vextro {

namespace {

// The most 16-bit samples that fit behind the old header in an event of maximum size.
constexpr size_t maxOldRecordSamples = (QVEvent::maxDataSize - sizeof(ScopeWaveOldRecord)) / sizeof(int16_t);

const uint8_t* samplesBehind(const void* record, size_t headerSize) {
  return static_cast<const uint8_t*>(record) + headerSize;
}

// Either copies the samples into the buffer or only points the view at them. A view does not own
// its samples: it holds only as long as the event payload does, and viewLength is its only record
// of the length.
template <class S>
void takeSamples(ScopeBuffer<S>& buffer, const S*& view, size_t& viewLength, const uint8_t* first,
                 size_t count, bool copy) {
  // Headers are multiples of 8 bytes, so samples behind an aligned record
  // are aligned as well.
  const S* samples = reinterpret_cast<const S*>(first);
  if (copy) {
    buffer.assign(samples, samples + count);
  } else {
    view = samples;
    viewLength = count;
  }
}

// dt in ticks, truncated; a time base that yields no representable number
// of ticks gives 0 instead of an undefined conversion.
int64_t ticksPerSample(double dt, double timeBase) {
  // A dt of 0.5 with a time base of 0.2 gives 2.5 and so returns 2.
  const double ticks = dt / timeBase;
  constexpr double limit = 9223372036854775808.0; // 2^63
  // The negated form also catches NaN, for which both comparisons are false. A time base of 0
  // gives infinity or NaN and so ends here too.
  if (!(ticks > -limit && ticks < limit)) {
    return 0;
  }
  return static_cast<int64_t>(ticks);
}

// Fills the header fields and then the samples, for both newer formats. headerSize is the distance
// from the record to its first sample, and the caller must have compared size with it, since size
// - headerSize is unsigned. Channel offsets and the segment total are left to the constructors.
void decodeRecord(qvScopeWave& wave, const ScopeWaveRecord& record, size_t headerSize, size_t size, bool copy,
                  double timeBase) {
  wave.timestamp = record.timestamp;
  wave.triggertimestamp = record.triggertimestamp;
  wave.dt = record.dt;
  wave.triggerenable = record.triggerenable;
  wave.triggerinput = record.triggerinput;
  wave.sequencenumber = record.sequencenumber;
  wave.segmentnumber = record.segmentnumber;
  wave.blocknumber = record.blocknumber;
  wave.totalsamples = record.totalsamples;
  wave.datatransfermode = record.datatransfermode;
  wave.blockmarker = record.blockmarker;
  wave.flags = record.flags;
  wave.sampleformat = record.sampleformat;
  wave.samplecount = record.samplecount;
  std::copy(std::begin(record.channelenable), std::end(record.channelenable), wave.channelenable);
  std::copy(std::begin(record.channelinput), std::end(record.channelinput), wave.channelinput);
  std::copy(std::begin(record.channelbwlimit), std::end(record.channelbwlimit), wave.channelbwlimit);
  std::copy(std::begin(record.channelmath), std::end(record.channelmath), wave.channelmath);
  std::copy(std::begin(record.channelscaling), std::end(record.channelscaling), wave.channelscaling);
  wave.timebase = timeBase;

  // The timestamp lies samplecount sample periods after the first sample: with timestamp 1000, 4
  // ticks per sample and 100 samples, the first is at 600. A dt that yields 0 ticks makes both
  // timestamps equal.
  wave.firstsampletimestamp =
      wave.timestamp - static_cast<uint64_t>(ticksPerSample(wave.dt, timeBase)) * uint64_t{wave.samplecount};

  wave.enabledchannels = static_cast<uint32_t>(std::count_if(
      std::begin(record.channelenable), std::end(record.channelenable), [](uint8_t e) { return e != 0; }));
  // Samples without an enabled channel are taken as one channel; otherwise the product below would
  // be 0 and the samples would be dropped.
  if (wave.enabledchannels == 0 && wave.samplecount != 0) {
    wave.enabledchannels = 1;
  }
  // 64 bits: a 32-bit product could wrap below the limit.
  uint64_t count = uint64_t{wave.samplecount} * wave.enabledchannels;

  // Only the low two bits choose the sample type: 0 is int16, 1 is int32, 2 is float, and 3 is
  // refused below after the header has been filled. A sampleformat of 5, for example, reads as 1.
  const unsigned format = wave.sampleformat & 0x3u;
  const size_t bytesPerSample = (format == 1 || format == 2) ? 4 : 2;
  if (format == 3) {
    QV_LOG(error) << "Unknown sample format " << unsigned{wave.sampleformat} << ", assuming Int16 = 0.";
  }
  // The limit counts samples over all channels together, as count does. Clamping changes only
  // count; wave.samplecount keeps the announced number per channel.
  const size_t limit = (QVEvent::maxDataSize - headerSize) / bytesPerSample;
  if (count > limit) {
    QV_LOG(warning) << "Bad sample count " << count << " in scope event, truncating to the max event size.";
    count = limit;
  }

  const uint8_t* first = samplesBehind(&record, headerSize);
  if (format == 3) {
    QV_LOG(error) << "Unknown sampleFormat " << unsigned{wave.sampleformat} << ", data was not processed.";
    return;
  }
  // The clamp above bounds count by the event size, so this product cannot overflow. The check
  // compares it with the bytes actually received, which may be fewer than the maximum.
  if (count * bytesPerSample > size - headerSize) {
    reportCorruptedData();
  }
  const size_t n = static_cast<size_t>(count);
  switch (format) {
  case 0:
    takeSamples(wave.wave16, wave.view16, wave.viewLength, first, n, copy);
    break;
  case 1:
    takeSamples(wave.wave32, wave.view32, wave.viewLength, first, n, copy);
    break;
  // Only format 2 gets here, as 3 has already returned.
  default:
    takeSamples(wave.waveFloat, wave.viewFloat, wave.viewLength, first, n, copy);
    break;
  }
}

} // namespace

// The old format carries one channel of 16-bit samples and gives no timestamp here, so the time
// fields keep their defaults. Unlike decodeRecord, it stores the clamped count in samplecount and
// totalsamples, so both agree with the samples taken.
qvScopeWave::qvScopeWave(const ScopeWaveOldRecord& record, size_t size, bool copy) {
  if (size < sizeof(ScopeWaveOldRecord)) {
    reportCorruptedData();
  }
  dt = record.dt;
  enabledchannels = 1;
  channelenable[0] = 1;
  channelinput[0] = static_cast<uint8_t>(record.scopechannel);
  triggerinput = static_cast<uint8_t>(record.triggerchannel);
  channelbwlimit[0] = static_cast<uint8_t>(record.bwlimit);
  channeloffset[0] = 0.0;
  blockmarker = 1;
  // The test reads the full 16-bit field, because the narrowed copy in channelbwlimit would show
  // 0xFFFF and 0x00FF both as 255.
  flags = record.bwlimit == 0xFFFF ? 1 : 0;

  uint64_t count = record.samplecount;
  if (count > maxOldRecordSamples) {
    QV_LOG(error) << "Bad sample count " << count
                  << " in scope event (v1), truncating to the max event size.";
    count = maxOldRecordSamples;
  }
  if (count * sizeof(int16_t) > size - sizeof(ScopeWaveOldRecord)) {
    reportCorruptedData();
  }
  takeSamples(wave16, view16, viewLength, samplesBehind(&record, sizeof(ScopeWaveOldRecord)),
              static_cast<size_t>(count), copy);
  totalsamples = count;
  samplecount = static_cast<uint32_t>(count);
}

// This layout has no channel offsets and no segment total, so both are set to 0 after the shared
// decoding.
qvScopeWave::qvScopeWave(const ScopeWaveRecord& record, size_t size, bool copy, double timeBase) {
  if (size < sizeof(ScopeWaveRecord)) {
    reportCorruptedData();
  }
  decodeRecord(*this, record, sizeof(ScopeWaveRecord), size, copy, timeBase);
  std::fill(std::begin(channeloffset), std::end(channeloffset), 0.0);
  totalsegments = 0;
}

qvScopeWave::qvScopeWave(const QVScopeWaveEx& record, size_t size, bool copy, double timeBase) {
  if (size < sizeof(QVScopeWaveEx)) {
    reportCorruptedData();
  }
  // The samples follow the whole extended record, not its inner header, hence the larger header
  // size. Since decodeRecord counts from the address of record.header, the header must be the
  // first member of QVScopeWaveEx.
  decodeRecord(*this, record.header, sizeof(QVScopeWaveEx), size, copy, timeBase);
  std::copy(std::begin(record.channeloffset), std::end(record.channeloffset), channeloffset);
  totalsegments = record.totalsegments;
}

// The order matters: copyHeader brings over the view pointers of the source, and ownViewedSamples
// then replaces them with samples of this wave's own, overwriting the buffer copied before.
qvScopeWave::qvScopeWave(const qvScopeWave& other) {
  copyScopeBuffer(wave16, other.wave16);
  copyScopeBuffer(wave32, other.wave32);
  copyScopeBuffer(waveFloat, other.waveFloat);
  copyHeader(other);
  ownViewedSamples();
}

// Owned buffers are moved, but viewed samples are still copied, so the new wave does not depend on
// the payload. The source keeps its header fields and views.
qvScopeWave::qvScopeWave(qvScopeWave&& other) noexcept
    : wave16(std::move(other.wave16)), wave32(std::move(other.wave32)),
      waveFloat(std::move(other.waveFloat)) {
  copyHeader(other);
  ownViewedSamples();
}

qvScopeWave& qvScopeWave::operator=(const qvScopeWave& other) {
  if (this != &other) {
    copyScopeBuffer(wave16, other.wave16);
    copyScopeBuffer(wave32, other.wave32);
    copyScopeBuffer(waveFloat, other.waveFloat);
    copyHeader(other);
    ownViewedSamples();
  }
  return *this;
}

qvScopeWave& qvScopeWave::operator=(qvScopeWave&& other) noexcept {
  // Without this test a self-move could empty the buffers before they are used again.
  if (this != &other) {
    wave16 = std::move(other.wave16);
    wave32 = std::move(other.wave32);
    waveFloat = std::move(other.waveFloat);
    copyHeader(other);
    ownViewedSamples();
  }
  return *this;
}

// A field added to qvScopeWave must be added to copyHeader as well.
static_assert(sizeof(qvScopeWave) == 248, "qvScopeWave changed: update qvScopeWave::copyHeader");

// Also copies the views and viewLength, so afterwards both waves point at the same samples.
// Callers must follow it with ownViewedSamples, or reset the views as copyMetadata does.
void qvScopeWave::copyHeader(const qvScopeWave& other) {
  timestamp = other.timestamp;
  firstsampletimestamp = other.firstsampletimestamp;
  triggertimestamp = other.triggertimestamp;
  dt = other.dt;
  enabledchannels = other.enabledchannels;
  std::copy(std::begin(other.channelenable), std::end(other.channelenable), channelenable);
  std::copy(std::begin(other.channelinput), std::end(other.channelinput), channelinput);
  triggerenable = other.triggerenable;
  triggerinput = other.triggerinput;
  std::copy(std::begin(other.channelbwlimit), std::end(other.channelbwlimit), channelbwlimit);
  std::copy(std::begin(other.channelmath), std::end(other.channelmath), channelmath);
  std::copy(std::begin(other.channelscaling), std::end(other.channelscaling), channelscaling);
  std::copy(std::begin(other.channeloffset), std::end(other.channeloffset), channeloffset);
  sequencenumber = other.sequencenumber;
  segmentnumber = other.segmentnumber;
  totalsegments = other.totalsegments;
  blocknumber = other.blocknumber;
  totalsamples = other.totalsamples;
  datatransfermode = other.datatransfermode;
  blockmarker = other.blockmarker;
  flags = other.flags;
  sampleformat = other.sampleformat;
  samplecount = other.samplecount;
  view16 = other.view16;
  view32 = other.view32;
  viewFloat = other.viewFloat;
  timebase = other.timebase;
  viewLength = other.viewLength;
}

// Takes the description of a wave without its samples. samplecount and totalsamples still tell
// what the source held, so they must not be used to index the empty buffers.
void qvScopeWave::copyMetadata(const qvScopeWave& other) {
  copyHeader(other);
  wave16.clear();
  wave32.clear();
  waveFloat.clear();
  view16 = nullptr;
  view32 = nullptr;
  viewFloat = nullptr;
  viewLength = 0;
}

// Turns viewed samples into owned ones. A null or empty view leaves its buffer as it is, so a wave
// that already owns its samples passes through unchanged.
void qvScopeWave::ownViewedSamples() {
  auto own = [this](auto& buffer, auto& view) {
    if (view != nullptr && viewLength > 0) {
      buffer.assign(view, view + viewLength);
    }
    view = nullptr;
  };
  own(wave16, view16);
  own(wave32, view32);
  own(waveFloat, viewFloat);
  // Reset only after all three calls, since the views share this one length.
  viewLength = 0;
}

} // namespace vextro
