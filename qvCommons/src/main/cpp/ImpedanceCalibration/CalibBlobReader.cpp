/*
 * Decodes a little-endian calibration blob into a CalibTraces object: a header whose length
 * decides which optional fields it has, then a chain of trace records. Field reads go through a
 * bounds-checked cursor, and counts are tested against the remaining bytes before their elements
 * are read. Each trace record names its own end, which is where the next one starts. The header
 * has to be decoded first, because its mode affects how trace points are stored. Damaged or
 * unsupported input ends in a QVException.
 */
#include "ImpedanceCalibration/CalibBlobLayout.hpp"
#include "ImpedanceCalibration/CalibTraces.hpp"

#include "Logger.hpp"
#include "QVException.hpp"

#include <boost/endian/conversion.hpp>

#include <cstring>

namespace vextro {

namespace {

using namespace calibblob;

// Smallest trace record: E, C, flags, channel, empty range lists, the
// four-terminal pairs up to the zero word, point count and size.
constexpr size_t kMinTraceRecord = 100;

[[noreturn]] void throwBlobDamaged() {
  QV_THROW(QVException("Calibration blob is damaged: a length, address or count does not fit its data."));
}

// Reads little-endian fields between a position and an end inside the
// blob; nothing is read at or beyond the end.
class BlobFieldReader {
public:
  // Establishes m_pos <= m_end <= blob size, which seek and take preserve, so m_end - m_pos cannot
  // wrap. The reader keeps a bare pointer, so the blob must outlive it and not be resized
  // meanwhile.
  BlobFieldReader(const std::vector<uint8_t>& blob, size_t pos, size_t end)
      : m_data(blob.data()), m_pos(pos), m_end(end) {
    if (end > blob.size() || pos > end) {
      throwBlobDamaged();
    }
  }

  size_t pos() const { return m_pos; }
  void seek(size_t pos) {
    if (pos > m_end) {
      throwBlobDamaged();
    }
    m_pos = pos;
  }
  void skip(size_t n) { take(n); }

  /// Refuses a count of elements of `elementSize` bytes that cannot fit
  /// before the end, before anything is allocated for them.
  void checkCount(uint64_t count, size_t elementSize) const {
    // Dividing avoids the overflow that count * elementSize could have. With 10 bytes left and
    // 4-byte elements the limit is 2, so a count of 3 is refused.
    if (count > (m_end - m_pos) / elementSize) {
      throwBlobDamaged();
    }
  }

  uint32_t u32() { return boost::endian::load_little_u32(take(4)); }
  uint64_t u64() { return boost::endian::load_little_u64(take(8)); }
  int64_t i64() { return static_cast<int64_t>(u64()); }
  float f32() {
    const uint32_t bits = u32();
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
  }
  double f64() {
    const uint64_t bits = u64();
    double value;
    std::memcpy(&value, &bits, 8);
    return value;
  }
  std::pair<double, double> pair() {
    const double first = f64();
    return {first, f64()};
  }
  std::complex<double> complex() {
    const double re = f64();
    return {re, f64()};
  }
  /// The field's bytes up to the first zero byte.
  std::string text(size_t width) {
    const char* field = reinterpret_cast<const char*>(take(width));
    // A text that fills the whole field has no zero byte; strnlen then stops at the width. The
    // position moves on by the full width either way.
    return std::string(field, strnlen(field, width));
  }
  void floats(std::vector<float>& out) {
    const uint32_t count = u32();
    checkCount(count, 4);
    for (uint32_t k = 0; k < count; ++k) {
      out.push_back(f32());
    }
  }
  void limits(std::vector<FreqLimit>& out) {
    const uint32_t count = u32();
    skip(4);
    checkCount(count, 16);
    for (uint32_t k = 0; k < count; ++k) {
      FreqLimit limit;
      limit.range = f64();
      limit.freq = f64();
      out.push_back(limit);
    }
  }

private:
  const uint8_t* take(size_t n) {
    // Compares with the remaining length, since m_pos + n could wrap for a huge n. A refused read
    // leaves the position unchanged.
    if (n > m_end - m_pos) {
      throwBlobDamaged();
    }
    const uint8_t* at = m_data + m_pos;
    m_pos += n;
    return at;
  }

  const uint8_t* m_data;
  size_t m_pos;
  size_t m_end;
};

// One trace record from `p` on; returns its end E.
size_t readBlobTrace(const std::vector<uint8_t>& blob, size_t p, ImpedanceCalibMode_enum mode, CalibTrace& trace) {
  BlobFieldReader in(blob, p, blob.size());
  const uint32_t traceEnd = in.u32();
  const uint32_t conditionEnd = in.u32();
  if (traceEnd == 0 || conditionEnd == 0) {
    QV_THROW(QVException("Calibration format does not contain block length."));
  }
  if (traceEnd > blob.size()) {
    throwBlobDamaged();
  }
  if (conditionEnd < in.pos()) {
    QV_THROW(QVException("Illegal trace condition end address."));
  }
  // The condition fields may be read past C, which is checked afterwards.
  BlobFieldReader condition(blob, in.pos(), traceEnd);
  trace.flags = condition.u32();
  trace.voltageChannel = condition.u32();
  condition.floats(trace.voltageRanges);
  trace.currentChannel = condition.u32();
  condition.floats(trace.currentRanges);
  const size_t q = condition.pos();
  trace.shortRL = condition.pair();
  trace.openRC = condition.pair();
  trace.loadRC = condition.pair();
  trace.outputChannel = condition.u32();
  trace.extVoltageGain = condition.f32();
  trace.extCurrentGain = condition.f32();
  condition.skip(4);

  const bool internalShort = mode == CALIB_MODE_INTERNAL && !trace.currentRanges.empty() &&
                             trace.currentRanges.front() < kInternalShortRangeLimit;
  // The fixed part after q is three pairs (48 bytes) and four 4-byte fields, 64 in all. C then
  // tells what follows: at q + 64 nothing, at q + 80 the two offsets, at q + 128 also the
  // two-terminal pairs.
  size_t r = q + 64;
  if (q + 80 <= conditionEnd) {
    trace.voltageOffset = condition.f64();
    trace.currentOffset = condition.f64();
    r = q + 80;
  }
  if (r + 48 <= conditionEnd) {
    trace.short2TRL = condition.pair();
    trace.open2TRC = condition.pair();
    trace.load2TRC = condition.pair();
  } else {
    // Without two-terminal values of its own, the trace takes over the four-terminal ones.
    trace.short2TRL = trace.shortRL;
    trace.open2TRC = trace.openRC;
    trace.load2TRC = trace.loadRC;
    if (r > conditionEnd) {
      QV_THROW(QVException("Illegal trace condition end address."));
    }
  }

  // No room for the point header: the records would end beyond E.
  if (uint64_t{conditionEnd} + 8 > traceEnd) {
    QV_THROW(QVException("Illegal trace end address."));
  }
  BlobFieldReader points(blob, conditionEnd, traceEnd);
  const uint32_t count = points.u32();
  const uint32_t recordSize = points.u32();
  // Has to come before the product below: a tiny record size would let a huge count pass and reach
  // reserve.
  if (recordSize < kMinPointRecordSize) {
    throwBlobDamaged();
  }
  // The product is formed in 64 bits; in 32 bits a count and size of 65536 each would wrap to 0
  // and pass.
  if (uint64_t{count} * recordSize > traceEnd - points.pos()) {
    QV_THROW(QVException("Illegal trace end address."));
  }
  const size_t first = points.pos();
  trace.frequency.reserve(count);
  for (uint32_t k = 0; k < count; ++k) {
    // Stepping by the stored record size skips trailing bytes of records longer than the fields
    // read here.
    points.seek(first + size_t{k} * recordSize);
    trace.frequency.push_back(points.f64());
    for (size_t list = CALIB_DATA_SHORT; list <= CALIB_DATA_COMMONMODE; ++list) {
      trace.data[list].push_back(points.complex());
    }
    if (recordSize >= kPointRecordShort2Pt) {
      // The stored value is read even when the internal short replaces it, because the load value
      // follows it in the record.
      const std::complex<double> value = points.complex();
      trace.data[CALIB_DATA_SHORT2PT].push_back(internalShort ? std::complex<double>(kInternalShortValue, 0) : value);
    }
    if (recordSize >= kPointRecordSize) {
      trace.data[CALIB_DATA_LOAD2PT].push_back(points.complex());
    }
  }
  return traceEnd;
}

} // namespace

// Lists are appended to without being cleared, so call this on a fresh object. An exception from a
// later trace leaves the header fields and earlier traces in place.
void CalibTraces::parseCalibTraceBlob(const std::vector<uint8_t>& blob) {
  if (blob.size() < kHeaderLengthAt) {
    QV_THROW(QVException("Calibration blob is missing size and version."));
  }
  const uint32_t storedSize = boost::endian::load_little_u32(blob.data());
  if (storedSize != blob.size()) {
    QV_LOG(debug) << "Size of data = " << blob.size() << " different from size value in blob = " << storedSize
                  << ".";
    QV_THROW(QVException("Illegal length of calibration blob."));
  }
  if (boost::endian::load_little_u32(blob.data() + 4) > kFormatVersion) {
    QV_THROW(QVException("Calibration format is not yet supported by current software."));
  }
  if (blob.size() < kTextsEnd) {
    QV_THROW(QVException("Calibration format does not contain a header."));
  }

  const uint32_t headerLength = boost::endian::load_little_u32(blob.data() + kHeaderLengthAt);
  // The header length counts from its own field, so the first trace starts at kHeaderLengthAt +
  // headerLength.
  const size_t headerEnd = kHeaderLengthAt + size_t{headerLength};
  if (headerEnd < kTextsEnd || headerEnd > blob.size()) {
    throwBlobDamaged();
  }
  BlobFieldReader header(blob, kHeaderLengthAt + 4, headerEnd);
  mode = static_cast<ImpedanceCalibMode_enum>(header.u32());
  const uint32_t traceCount = header.u32();
  version = header.u32();
  device = header.text(kDeviceWidth);
  preamp = header.text(kPreampWidth);
  time = header.text(kTimeWidth);
  comment = header.text(kCommentWidth);
  lastInternalCalib = header.text(kLastInternalCalibWidth);
  // The optional groups are read in sequence, so each one relies on the groups before it having
  // been consumed.
  if (headerLength >= kSweepHeaderLength) {
    start = header.f64();
    stop = header.f64();
    points = header.i64();
  }
  if (headerLength >= kDelayHeaderLength) {
    const uint32_t delays = header.u32();
    header.skip(4);
    header.checkCount(delays, 8);
    for (uint32_t k = 0; k < delays; ++k) {
      compDelay.push_back(header.f64());
    }
  }
  if (headerLength >= kLimitTableHeaderLength) {
    header.limits(freqLimit4T);
    header.limits(freqLimit2T);
  } else {
    setDefaultFreqLimits();
  }

  // The smallest record has 28 bytes up to the empty range lists, 64 fixed bytes and an 8-byte
  // point header, 100 together. With 250 bytes left, at most 2 traces are accepted.
  if (traceCount > (blob.size() - headerEnd) / kMinTraceRecord) {
    throwBlobDamaged();
  }
  size_t p = headerEnd;
  for (uint32_t t = 0; t < traceCount; ++t) {
    CalibTrace trace;
    p = readBlobTrace(blob, p, mode, trace);
    // An invalid trace is dropped without an error; p has already moved to the next record.
    if (!isTraceValid(trace)) {
      continue;
    }
    trace.prepareInterpolators();
    traces.push_back(std::move(trace));
    const CalibTrace& added = traces.back();
    // The first trace kept sets the inputs for the whole calibration. A later trace that differs
    // is logged but still kept.
    if (traces.size() == 1) {
      currentInput = added.currentChannel;
      voltageInput = added.voltageChannel;
    } else if (currentInput != added.currentChannel || voltageInput != added.voltageChannel) {
      QV_LOG(error) << "Current or voltage input differs between calibration traces.";
    }
  }
}

} // namespace vextro
