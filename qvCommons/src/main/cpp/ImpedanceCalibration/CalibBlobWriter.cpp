/*
 * Serialises a whole calibration into one little-endian byte blob: a header with fixed-width texts
 * and variable-length tables, followed by a condition and point records for each trace.
 * BlobAppender adds to the end of the caller's vector, so lengths that are known late are first
 * written as 0 and patched once the bytes they cover exist. The order of the append calls is the
 * format itself; moving, adding or dropping one shifts everything written after it.
 */
#include "ImpedanceCalibration/CalibBlobLayout.hpp"
#include "ImpedanceCalibration/CalibTraces.hpp"

#include <boost/endian/conversion.hpp>

#include <algorithm>
#include <cstring>

namespace vextro {

namespace {

using namespace calibblob;

// Works with offsets instead of pointers because appending may reallocate the vector, which has to
// outlive this object.
class BlobAppender {
public:
  explicit BlobAppender(std::vector<uint8_t>& out) : m_out(out) {}

  size_t size() const { return m_out.size(); }

  void u32(uint32_t value) {
    uint8_t bytes[4];
    boost::endian::store_little_u32(bytes, value);
    m_out.insert(m_out.end(), bytes, bytes + 4);
  }
  void u64(uint64_t value) {
    uint8_t bytes[8];
    boost::endian::store_little_u64(bytes, value);
    m_out.insert(m_out.end(), bytes, bytes + 8);
  }
  void i64(int64_t value) { u64(static_cast<uint64_t>(value)); }
  void f32(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    u32(bits);
  }
  void f64(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    u64(bits);
  }
  void pair(const std::pair<double, double>& value) {
    f64(value.first);
    f64(value.second);
  }
  void complex(const std::complex<double>& value) {
    f64(value.real());
    f64(value.imag());
  }
  /// The first bytes of the text, as many as fit, then zeros.
  void text(const std::string& value, size_t width) {
    const size_t n = std::min(value.size(), width);
    m_out.insert(m_out.end(), value.begin(), value.begin() + static_cast<std::ptrdiff_t>(n));
    m_out.insert(m_out.end(), width - n, 0);
  }
  // Entry count, a zero word that keeps the prefix at 8 bytes, then 16 bytes an entry: eight
  // entries take 8 + 128 = 136 bytes.
  void limits(const std::vector<FreqLimit>& table) {
    u32(static_cast<uint32_t>(table.size()));
    u32(0);
    for (const FreqLimit& limit : table) {
      f64(limit.range);
      f64(limit.freq);
    }
  }
  void patchU32(size_t offset, uint32_t value) { boost::endian::store_little_u32(m_out.data() + offset, value); }

private:
  std::vector<uint8_t>& m_out;
};

// Each data list needs at least as many values as there are frequencies, since the point loop
// indexes them without a check.
void appendBlobTrace(BlobAppender& out, const CalibTrace& trace) {
  const size_t start = out.size();
  out.u32(0); // E
  out.u32(0); // C
  out.u32(trace.flags);
  out.u32(trace.voltageChannel);
  out.u32(static_cast<uint32_t>(trace.voltageRanges.size()));
  for (float range : trace.voltageRanges) {
    out.f32(range);
  }
  out.u32(trace.currentChannel);
  out.u32(static_cast<uint32_t>(trace.currentRanges.size()));
  for (float range : trace.currentRanges) {
    out.f32(range);
  }
  out.pair(trace.shortRL);
  out.pair(trace.openRC);
  out.pair(trace.loadRC);
  out.u32(trace.outputChannel);
  out.f32(trace.extVoltageGain);
  out.f32(trace.extCurrentGain);
  out.u32(0);
  out.f64(trace.voltageOffset);
  out.f64(trace.currentOffset);
  out.pair(trace.short2TRL);
  out.pair(trace.open2TRC);
  out.pair(trace.load2TRC);
  const size_t conditionEnd = out.size();

  out.u32(static_cast<uint32_t>(trace.frequency.size()));
  out.u32(kPointRecordSize);
  for (size_t k = 0; k < trace.frequency.size(); ++k) {
    out.f64(trace.frequency[k]);
    for (const auto& list : trace.data) {
      out.complex(list[k]);
    }
  }
  // Both values are offsets from the start of the blob, not of the trace. A trace starting at 1000
  // with one voltage and one current range has a condition of 164 bytes, so the second value is
  // 1164.
  out.patchU32(start, static_cast<uint32_t>(out.size()));
  out.patchU32(start + 4, static_cast<uint32_t>(conditionEnd));
}

} // namespace

void CalibTraces::writeCalibTraceBlob(std::vector<uint8_t>& blob) const {
  // Without traces the result is an empty blob, not a bare header.
  blob.clear();
  if (traces.empty()) {
    return;
  }
  BlobAppender out(blob);
  out.u32(0); // total length
  out.u32(version);
  out.u32(0); // L
  out.u32(static_cast<uint32_t>(mode));
  out.u32(static_cast<uint32_t>(traces.size()));
  out.u32(version);
  out.text(device, kDeviceWidth);
  out.text(preamp, kPreampWidth);
  out.text(time, kTimeWidth);
  out.text(comment, kCommentWidth);
  out.text(lastInternalCalib, kLastInternalCalibWidth);
  out.f64(start);
  out.f64(stop);
  out.i64(points);
  out.u32(static_cast<uint32_t>(compDelay.size()));
  out.u32(0);
  for (double delay : compDelay) {
    out.f64(delay);
  }
  out.limits(freqLimit4T);
  out.limits(freqLimit2T);
  // Counted from kHeaderLengthAt, so the bytes before that offset are left out.
  out.patchU32(kHeaderLengthAt, static_cast<uint32_t>(out.size() - kHeaderLengthAt));

  for (const CalibTrace& trace : traces) {
    appendBlobTrace(out, trace);
  }
  out.patchU32(0, static_cast<uint32_t>(out.size()));
}

} // namespace vextro
