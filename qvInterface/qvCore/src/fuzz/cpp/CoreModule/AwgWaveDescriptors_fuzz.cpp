// AWG waveform descriptors and wave words as a rogue data server could
// send them to the precompensation advisor: every entry reads as a wave or
// throws the documented error, and a wave decodes to at most one value per
// word.
//
// Input: one byte of AWG index, the wave's bytes as a piece (FuzzPieces),
// then the descriptors text: the rest, so that it may be longer than a
// piece and nest deeper than any stack allows.

#include "FuzzTarget.hpp"

#include "CoreModule/PrecompensationAdvisor/AwgWaveDescriptors.hpp"
#include "QVException.hpp"

#include <cstdlib>

using namespace vextro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  testing::FuzzPieces pieces(data, size);
  const int64_t awgIndex = pieces.byte() % 9;
  const std::vector<uint8_t> wave = pieces.piece();
  const std::vector<uint8_t> text = pieces.rest();
  const impl::AwgWaveDescriptors descriptors(std::string(text.begin(), text.end()));
  if (!descriptors.parsed()) {
    return 0;
  }
  try {
    const size_t count = descriptors.waveCount();
    for (size_t i = 0; i < count && i < 4; ++i) {
      try {
        const impl::AwgWaveDescriptor entry = descriptors.wave(i);
        if (entry.channels > 0 &&
            impl::decodeAwgChannel(wave, entry.channels, entry.markers, awgIndex).size() > wave.size() / 2) {
          std::abort();
        }
      } catch (const QVException&) {
      }
    }
  } catch (const QVException&) {
  }
  return 0;
}

void writeFuzzSeeds(vextro::testing::FuzzSeeds& seeds) {
  const std::vector<std::string> texts = {
      R"({"waveforms": [{"channels": "2", "length": "4", "marker_bits": "1;1"}, {"channels": 1, "length": 8,
      "marker_bits": "0"}]})",
      R"({"waveforms": []})",
      R"({"waveforms": [{"channels": "-1", "length": "x", "marker_bits": "0;0"}]})",
      // Nesting far beyond any list's, as a rogue server may send it.
      R"({"waveforms": )" + std::string(100000, '[') + std::string(100000, ']') + "}",
  };
  const std::vector<uint8_t> words = {1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 0xFF, 0x7F, 0, 0x80, 7};
  for (const std::string& text : texts) {
    std::vector<uint8_t> input = {5};
    testing::FuzzPieces::addPiece(input, words);
    input.insert(input.end(), text.begin(), text.end());
    seeds.add(input);
  }
}
