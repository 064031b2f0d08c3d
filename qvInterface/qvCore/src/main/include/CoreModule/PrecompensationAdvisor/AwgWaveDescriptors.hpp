#pragma once
// The waveform descriptors of an AWG core (a JSON text whose "waveforms"
// list describes each wave of the core in wave-index order) and the
// decoding of one output's samples from a wave's 16-bit words.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vextro {
namespace impl {

/// One wave as the descriptors list it.
struct AwgWaveDescriptor {
  /// Interleaved channels of the wave's frames.
  int32_t channels = 0;
  /// Samples of the wave.
  int32_t length = 0;
  /// Every frame ends in a marker word.
  bool markers = false;
};

class AwgWaveDescriptors {
public:
  /// Parses `text` as JSON; an invalid text, or one whose arrays and objects
  /// nest deeper than maxDocumentNesting, gives parsed() false.
  explicit AwgWaveDescriptors(const std::string& text);
  ~AwgWaveDescriptors();

  bool parsed() const;
  /// The parser's message when parsed() is false.
  const std::string& parseError() const { return m_parseError; }
  /// The number of entries of "waveforms"; QVException when there is none.
  size_t waveCount() const;
  /// Entry `index` (below waveCount). "channels" and "length" are decimal
  /// 32-bit integers, as JSON numbers or texts (leading blanks and trailing
  /// text ignored); "marker_bits" "0;0" or "0" means no marker word.
  /// QVException for a missing key, a text that is no such integer or a
  /// negative channel count.
  AwgWaveDescriptor wave(size_t index) const;

private:
  struct Document;
  std::unique_ptr<Document> m_document;
  std::string m_parseError;
};

/// Channel `awgIndex` mod 2 of a wave's little-endian 16-bit words (the
/// first channel when the wave has no such channel), as word / 32767: one
/// value per whole frame of `channels` words plus, with `markers`, one
/// marker word. `channels` must be positive.
std::vector<double> decodeAwgChannel(const std::vector<uint8_t>& bytes, int32_t channels, bool markers,
                                     int64_t awgIndex);

} // namespace impl
} // namespace vextro
