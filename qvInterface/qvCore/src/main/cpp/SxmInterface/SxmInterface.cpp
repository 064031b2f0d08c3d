#include "SxmInterface/SxmInterface.hpp"

#include "CoreNode/qvData.hpp"
#include "QVException.hpp"

#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/replace.hpp>

#include <cmath>
#include <limits>

namespace vextro {

namespace {

/// Single precision by ordinary rounding; values beyond its range become
/// infinities.
float toFloat(double value) {
  if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max()) {
    return value > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
  }
  return static_cast<float>(value);
}

const std::vector<SxmChannel> demodChannels = {{"auxin0", "V"},  {"auxin1", "V"}, {"freq", "Hz"},
                                               {"phase", "deg"}, {"phi", "deg"},  {"r", "-"},
                                               {"x", "-"},       {"y", "-"}};
const std::vector<SxmChannel> valueChannels = {{"val", "-"}};
const std::vector<SxmChannel> impedanceChannels = {
    {"freq", "Hz"}, {"phase", "deg"}, {"real", "ohm"}, {"image", "ohm"}, {"abs", "ohm"},
    {"phi", "deg"}, {"param0", "-"},  {"param1", "-"}, {"drive", "-"},   {"bias", "-"}};

std::vector<double> channelValues(const qvDemodSample& s) {
  return {s.auxin0, s.auxin1, s.frequency, s.phase, std::atan2(s.y, s.x), std::sqrt(s.x * s.x + s.y * s.y),
          s.x,      s.y};
}

std::vector<double> channelValues(const CoreDouble& s) {
  return {s.value};
}

std::vector<double> channelValues(const CoreImpedanceSample& s) {
  return {s.frequency,
          s.phase,
          s.realz,
          s.imagz,
          std::sqrt(s.realz * s.realz + s.imagz * s.imagz),
          std::atan2(s.imagz, s.realz),
          s.param0,
          s.param1,
          s.drive,
          s.bias};
}

/// Per channel, the values of every sample of a chunk.
template <class T>
std::vector<std::vector<float>> chunkValues(const std::vector<T>& samples, size_t channels) {
  std::vector<std::vector<float>> values(channels);
  for (std::vector<float>& channel : values) {
    channel.reserve(samples.size());
  }
  for (const T& sample : samples) {
    const std::vector<double> sampleValues = channelValues(sample);
    for (size_t k = 0; k < channels; ++k) {
      values[k].push_back(toFloat(sampleValues[k]));
    }
  }
  return values;
}

std::vector<std::vector<float>> chunkValues(const std::vector<qvScopeWave>& waves, size_t) {
  std::vector<std::vector<float>> values(1);
  for (const qvScopeWave& wave : waves) {
    values[0].insert(values[0].end(), wave.waveFloat.begin(), wave.waveFloat.end());
  }
  return values;
}

template <class T>
void writeGridChunks(SxmFile& file, const qvData<T>& node, const std::vector<SxmChannel>& channels) {
  for (const auto& chunk : node.chunks()) {
    if (!chunk->samples.empty() && chunk->header) {
      file.writeChunk(*chunk->header, channels, chunkValues(chunk->samples, channels.size()));
    }
  }
}

} // namespace

SxmInterface::SxmInterface(std::string directory, std::string name, uint64_t sequence)
    : m_directory(std::move(directory)), m_name(std::move(name)), m_sequence(sequence) {}

void SxmInterface::save(const CoreNodeTree& tree) {
  std::vector<std::string> withSamples;
  bool written = false;
  for (const auto& entry : tree) {
    const std::string key = boost::algorithm::replace_all_copy(entry.first, ".", "_");
    std::shared_ptr<SxmFile>& file = m_files[key];
    if (!file) {
      file = std::make_shared<SxmFile>(key, m_directory, m_name);
    }
    WriteNodeToSxm writer(m_directory, file);
    file->startTree(m_sequence);
    const uint64_t firstIndex = file->fileIndex();
    writer.write(*entry.second);
    written = written || file->fileIndex() != firstIndex;
    if (!entry.second->allChunksEmpty()) {
      withSamples.push_back(entry.first);
    }
  }
  // Data that the format cannot hold must not pass for a successful save.
  if (!written && !withSamples.empty()) {
    QV_THROW(QVAPIException("Nothing could be saved as SXM: the format holds grid data of demodulator, double, "
                            "scope and impedance nodes only, and the data of " +
                            boost::algorithm::join(withSamples, ", ") + " is none of these."));
  }
}

WriteNodeToSxm::WriteNodeToSxm(std::string directory, std::shared_ptr<SxmFile> file)
    : m_directory(std::move(directory)), m_file(std::move(file)) {}

void WriteNodeToSxm::write(qvNode& node) {
  m_file->setDirectory(m_directory);
  m_file->writeAndClose([&] { node.accept(*this); });
}

void WriteNodeToSxm::visit(qvData<qvDemodSample>& node) {
  writeGridChunks(*m_file, node, demodChannels);
}

void WriteNodeToSxm::visit(qvData<CoreDouble>& node) {
  writeGridChunks(*m_file, node, valueChannels);
}

void WriteNodeToSxm::visit(qvData<qvScopeWave>& node) {
  writeGridChunks(*m_file, node, valueChannels);
}

void WriteNodeToSxm::visit(qvData<CoreImpedanceSample>& node) {
  writeGridChunks(*m_file, node, impedanceChannels);
}

} // namespace vextro
