/*
 * Derives a waveform's length and its text and property tree descriptions from the stored samples,
 * channel count and marker masks.
 */
#include "Waveform/Waveform.hpp"

#include <boost/property_tree/ptree.hpp>

#include <string>

namespace vextro {

// Counts frames, not values: 6 values in 2 channels give 3. With 0 or 1 channels the value count
// itself is returned, which also avoids dividing by zero.
uint32_t Waveform::length() const {
  const uint32_t values = static_cast<uint32_t>(samples.size());
  return channels <= 1 ? values : values / channels;
}

std::string Waveform::infoText() const {
  static const char* const marks[] = {"CSV", "RAW", "GEN"};
  // The range test keeps an unknown origin from indexing past the three marks.
  const char* mark = origin >= 0 && origin <= 2 ? marks[origin] : "UNDEF";
  return "Name: " + name + " (" + mark + ") " + std::to_string(length()) + " samples & " +
         std::to_string(channels) + " channels";
}

boost::property_tree::ptree Waveform::jsonRecord() const {
  unsigned usedBits = 0;
  for (size_t c = 0; c < channels && c < markerMasks.size(); ++c) {
    usedBits |= markerMasks[c] & 3u;
  }
  // Significant bits of the OR: 0, 1 or 2.
  const std::string bitCount = std::to_string(usedBits & 2u ? 2u : usedBits);
  std::string markerBits;
  // Each channel gets the same count, taken from the OR of the masks: masks 1 and 2 in two
  // channels give "2;2".
  for (uint16_t c = 0; c < channels; ++c) {
    markerBits += (c == 0 ? "" : ";") + bitCount;
  }
  boost::property_tree::ptree record;
  record.put("name", name);
  record.put("filename", file ? file->path : std::string());
  record.put("function", functionText);
  record.put("channels", std::to_string(channels));
  record.put("marker_bits", markerBits);
  record.put("length", std::to_string(length()));
  record.put("timestamp", "0000000000000000");
  return record;
}

} // namespace vextro
