#pragma once
// Reader of text waveform files in three layouts: a plain table of samples
// or integer device words (rows are samples, or rows are channels), time/value
// pairs with one block of lines per channel, and a time column followed by
// one column per channel. Every error is a CsvException with message 35, 36,
// 37 or, for a file that cannot be opened, 93.

#include "DeviceType.hpp"
#include "HugePageAllocator.hpp"
#include "Waveform/Waveform.hpp"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vextro {

/// Fills the waveform's samples, markers, marker masks and channel count
/// from its file, decoding integer words for the given target.
void readCsvWaveform(const std::shared_ptr<Waveform>& waveform, DeviceType deviceType);

/// The text of a waveform file and its value lines, views into the text.
/// Both in huge-page columns: a million short lines would otherwise fault
/// in more pages than their parsing costs.
struct CsvLines {
  HugePageVector<char> text;
  HugePageVector<std::string_view> lines;
};

/// First pass: the value lines (comments cut off), and the file's layout,
/// rowsAreSamples, integerWords, channel count and zeroed marker masks.
CsvLines readCsvLines(Waveform& waveform);

/// One plain-table value stored at row * channels + column; lineOrdinal (the
/// 1-based value line) is quoted by errors.
void parseCsvValue(const std::string& text, Waveform& waveform, DeviceType deviceType, size_t row,
                   size_t column, size_t lineOrdinal);

} // namespace vextro
