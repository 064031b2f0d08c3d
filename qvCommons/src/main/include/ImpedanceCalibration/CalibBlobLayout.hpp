#pragma once
// Sizes and offsets of the instrument's calibration blob that its writer
// and reader share. All numbers in the blob are little-endian; offsets
// count from the start of the blob.

#include <cstddef>
#include <cstdint>

namespace vextro {
namespace calibblob {

/// Fixed widths of the header's text fields.
constexpr size_t kDeviceWidth = 8;
constexpr size_t kPreampWidth = 8;
constexpr size_t kTimeWidth = 32;
constexpr size_t kCommentWidth = 32;
constexpr size_t kLastInternalCalibWidth = 32;

/// Offset of the header length L, which counts the bytes from this offset
/// to the end of the header.
constexpr size_t kHeaderLengthAt = 8;
/// End of the header fields every layout has (the texts).
constexpr size_t kTextsEnd = 136;
/// Header lengths from which the optional parts are present: start, stop
/// and points; the compensation delays; the two frequency-limit tables.
constexpr uint32_t kSweepHeaderLength = 152;
constexpr uint32_t kDelayHeaderLength = 160;
constexpr uint32_t kLimitTableHeaderLength = 432;

/// Newest format version, and the point record size the writer uses.
constexpr uint32_t kFormatVersion = 1;
constexpr uint32_t kPointRecordSize = 104;
/// Point records hold the two-point short from this size on, the
/// two-point load from kPointRecordSize on; smaller ones are refused.
constexpr uint32_t kPointRecordShort2Pt = 88;
constexpr uint32_t kMinPointRecordSize = 72;

/// Single-precision first current range below which an internal
/// calibration's two-point short is replaced by kInternalShortValue.
constexpr float kInternalShortRangeLimit = 1.1e-6f;
constexpr double kInternalShortValue = 800;

} // namespace calibblob
} // namespace vextro
