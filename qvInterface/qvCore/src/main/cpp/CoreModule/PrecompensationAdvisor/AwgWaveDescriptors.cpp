/*
 * Reads the JSON list that describes an AWG's waveforms and decodes the raw words of a wave into
 * samples. The constructor parses the text and keeps either the tree or an error message, so
 * callers check parsed() before they ask for waves. waveCount and wave throw a QVException that
 * names the entry when something is absent or malformed.
 */
#include "CoreModule/PrecompensationAdvisor/AwgWaveDescriptors.hpp"

#include "NestingDepth.hpp"
#include "QVException.hpp"

#include <boost/endian/conversion.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <cstring>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace vextro {
namespace impl {

namespace {

constexpr double fullScale = 32767.0;

std::string entryName(size_t index) {
  return "Wave " + std::to_string(index) + " of the AWG waveform descriptors";
}

// The returned reference points into the tree and lives as long as entry does.
const std::string& keyText(const boost::property_tree::ptree& entry, size_t index, const char* key) {
  const auto child = entry.get_child_optional(key);
  if (!child) {
    QV_THROW(QVException(entryName(index) + " has no \"" + key + "\"."));
  }
  return child->data();
}

int32_t keyInteger(const boost::property_tree::ptree& entry, size_t index, const char* key) {
  const std::string& text = keyText(entry, index, key);
  try {
    return std::stoi(text);
  } catch (const std::logic_error&) {
    QV_THROW(
        QVException(entryName(index) + " has a \"" + key + "\" that is no 32-bit integer: '" + text + "'."));
  }
}

} // namespace

struct AwgWaveDescriptors::Document {
  boost::property_tree::ptree tree;
};

AwgWaveDescriptors::AwgWaveDescriptors(const std::string& text) {
  auto document = std::make_unique<Document>();
  try {
    // The reader recurses once per level; the list nests three levels, so a
    // data server's deeper text is refused before it can exhaust the stack.
    checkJsonNesting(text, maxDocumentNesting, "The AWG waveform descriptors text");
    std::istringstream in(text);
    boost::property_tree::read_json(in, document->tree);
  } catch (const boost::property_tree::json_parser_error& e) {
    m_parseError = e.what();
    return;
  } catch (const QVException& e) {
    m_parseError = e.what();
    return;
  }
  // Set only after a complete parse, so a non-null m_document means a usable tree.
  m_document = std::move(document);
}

// Defined here, where Document is complete, as a std::unique_ptr needs that to delete it.
AwgWaveDescriptors::~AwgWaveDescriptors() = default;

bool AwgWaveDescriptors::parsed() const {
  return m_document != nullptr;
}

size_t AwgWaveDescriptors::waveCount() const {
  const auto waves = m_document ? m_document->tree.get_child_optional("waveforms") : boost::none;
  if (!waves) {
    QV_THROW(QVException("The AWG waveform descriptors have no \"waveforms\" list."));
  }
  return waves->size();
}

AwgWaveDescriptor AwgWaveDescriptors::wave(size_t index) const {
  // waveCount also throws when nothing was parsed or the list is absent, so the accesses below
  // find both.
  if (index >= waveCount()) {
    QV_THROW(QVException(entryName(index) + " does not exist."));
  }
  const auto& entry =
      std::next(m_document->tree.get_child("waveforms").begin(), static_cast<ptrdiff_t>(index))->second;
  AwgWaveDescriptor wave;
  wave.channels = keyInteger(entry, index, "channels");
  wave.length = keyInteger(entry, index, "length");
  const std::string& markerBits = keyText(entry, index, "marker_bits");
  // Any text other than these two counts as markers being present.
  wave.markers = markerBits != "0;0" && markerBits != "0";
  if (wave.channels < 0) {
    QV_THROW(QVException(entryName(index) +
                         " has a negative channel count: " + std::to_string(wave.channels) + "."));
  }
  return wave;
}

// Samples are interleaved 16-bit little-endian words, with one marker word ending a frame if
// markers is set. An odd awgIndex selects the second channel if there is one, otherwise the first.
// channels must be positive, as the stride divides the size.
std::vector<double> decodeAwgChannel(const std::vector<uint8_t>& bytes, int32_t channels, bool markers,
                                     int64_t awgIndex) {
  const size_t channel = static_cast<size_t>(awgIndex % 2);
  const size_t offset = channel < static_cast<size_t>(channels) ? channel : 0;
  const size_t stride = static_cast<size_t>(channels) + (markers ? 1 : 0);
  // With two channels and markers, 20 bytes hold 10 words and so 3 whole frames; the word left
  // over is dropped. For awgIndex 3 the samples start at bytes 2, 8 and 14.
  const size_t frames = bytes.size() / 2 / stride;
  std::vector<double> values(frames);
  const uint8_t* word = bytes.data() + 2 * offset;
  for (size_t i = 0; i < frames; ++i, word += 2 * stride) {
    values[i] = boost::endian::load_little_s16(word) / fullScale;
  }
  return values;
}

} // namespace impl
} // namespace vextro
