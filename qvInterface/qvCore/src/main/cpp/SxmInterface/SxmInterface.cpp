/*
 * Saves a tree of nodes as SXM files, keeping one SxmFile per node path. SxmInterface::save hands
 * each node to a WriteNodeToSxm, whose visit overload for the node's data type picks the channels
 * and passes the chunks on through writeGridChunks. The tables in Channels define which values of
 * a record are written, under which name and in which order, and both the header rows and the
 * images come from them. A save in which samples were present but no file was written ends in an
 * exception.
 */
#include "SxmInterface/SxmInterface.hpp"

#include "CoreNode/SampleRecordFields.hpp"
#include "CoreNode/qvData.hpp"
#include "QVException.hpp"

#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/replace.hpp>

#include <array>
#include <cmath>
#include <iterator>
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

/// A channel of a record type: its name and unit, the field of the list it
/// shows (the list's count for a value made of several fields) and how a
/// sample gives its value.
template <class T> struct RecordChannel {
  SxmChannel channel;
  recordfields::FieldIds<T> field;
  double (*value)(const T&);
};

// Each field gets its own instantiation, so a plain function pointer can stand for the member
// access and the tables can be constexpr. The member is converted to double whatever its own type.
template <auto Id> double fieldValue(const typename recordfields::FieldList<decltype(Id)>::Record& s) {
  return s.*recordfields::RecordField<Id>::member;
}

template <auto Id>
constexpr RecordChannel<typename recordfields::FieldList<decltype(Id)>::Record> fieldChannel(const char* name,
                                                                                            const char* unit) {
  return {{name, unit}, Id, &fieldValue<Id>};
}

// Used for values computed from several fields. The count takes the place of a field identifier,
// as no single field is shown.
template <class T> constexpr RecordChannel<T> derivedChannel(const char* name, const char* unit, double (*value)(const T&)) {
  return {{name, unit}, recordfields::FieldIds<T>::count, value};
}

double demodPhase(const qvDemodSample& s) {
  return std::atan2(s.y, s.x);
}
// Length of the vector (x, y): x = 3 and y = 4 give 5.
double demodAmplitude(const qvDemodSample& s) {
  return std::sqrt(s.x * s.x + s.y * s.y);
}
double impedanceAbsolute(const CoreImpedanceSample& s) {
  return std::sqrt(s.realz * s.realz + s.imagz * s.imagz);
}
double impedancePhase(const CoreImpedanceSample& s) {
  return std::atan2(s.imagz, s.realz);
}

/// The channels of `T` in file order, and the fields it leaves out.
template <class T> struct Channels;

// The order of the entries is the order of the header rows and of the images. A field added to the
// record has to be listed in one of the two arrays, or the static_assert in channelsOf stops the
// build.
template <> struct Channels<qvDemodSample> {
  using F = DemodSampleField;
  static constexpr RecordChannel<qvDemodSample> all[] = {
      fieldChannel<F::auxin0>("auxin0", "V"),
      fieldChannel<F::auxin1>("auxin1", "V"),
      fieldChannel<F::frequency>("freq", "Hz"),
      fieldChannel<F::phase>("phase", "deg"),
      derivedChannel<qvDemodSample>("phi", "deg", demodPhase),
      derivedChannel<qvDemodSample>("r", "-", demodAmplitude),
      fieldChannel<F::x>("x", "-"),
      fieldChannel<F::y>("y", "-")};
  static constexpr F leftOut[] = {F::timestamp, F::dio, F::trigger};
};

// Plain doubles have a single channel, the value itself.
template <> struct Channels<CoreDouble> {
  using F = DoubleValueField;
  static constexpr RecordChannel<CoreDouble> all[] = {fieldChannel<F::value>("val", "-")};
  static constexpr F leftOut[] = {F::timestamp};
};

template <> struct Channels<CoreImpedanceSample> {
  using F = ImpedanceSampleField;
  static constexpr RecordChannel<CoreImpedanceSample> all[] = {
      fieldChannel<F::frequency>("freq", "Hz"),
      fieldChannel<F::phase>("phase", "deg"),
      fieldChannel<F::realz>("real", "ohm"),
      fieldChannel<F::imagz>("image", "ohm"),
      derivedChannel<CoreImpedanceSample>("abs", "ohm", impedanceAbsolute),
      derivedChannel<CoreImpedanceSample>("phi", "deg", impedancePhase),
      fieldChannel<F::param0>("param0", "-"),
      fieldChannel<F::param1>("param1", "-"),
      fieldChannel<F::drive>("drive", "-"),
      fieldChannel<F::bias>("bias", "-")};
  static constexpr F leftOut[] = {F::timestamp, F::flags, F::trigger};
};

// Collects the field of each channel at compile time so that the static_assert can check the
// table. The braces initialise the array, which a constexpr function needs before C++20.
template <class T> constexpr auto fieldsShown() {
  constexpr auto& channels = Channels<T>::all;
  std::array<recordfields::FieldIds<T>, std::size(channels)> fields{};
  for (size_t k = 0; k < fields.size(); ++k) {
    fields[k] = channels[k].field;
  }
  return fields;
}

/// The names and units of `T`'s channels, in file order.
template <class T> const std::vector<SxmChannel>& channelsOf() {
  static_assert(recordfields::coversEveryField(fieldsShown<T>(), Channels<T>::leftOut),
                "the SXM channels of a record show or leave out each of its fields once");
  static const std::vector<SxmChannel> channels = [] {
    std::vector<SxmChannel> result;
    for (const auto& c : Channels<T>::all) {
      result.push_back(c.channel);
    }
    return result;
  }();
  return channels;
}

// Scope waves are not described by a Channels table; this one entry matches the single vector that
// their chunkValues overload returns.
const std::vector<SxmChannel> scopeChannels = {{"val", "-"}};

/// Per channel, the values of every sample of a chunk.
template <class T>
std::vector<std::vector<float>> chunkValues(const std::vector<T>& samples, size_t channels) {
  std::vector<std::vector<float>> values(channels);
  for (size_t k = 0; k < channels; ++k) {
    const auto value = Channels<T>::all[k].value;
    values[k].reserve(samples.size());
    for (const T& sample : samples) {
      values[k].push_back(toFloat(value(sample)));
    }
  }
  return values;
}

// Puts the waves of a chunk end to end in one channel: 3 waves of 100 points give 300 values,
// which the grid then cuts into rows by its column count. The unnamed count lets writeGridChunks
// call both overloads alike.
std::vector<std::vector<float>> chunkValues(const std::vector<qvScopeWave>& waves, size_t) {
  std::vector<std::vector<float>> values(1);
  for (const qvScopeWave& wave : waves) {
    values[0].insert(values[0].end(), wave.waveFloat.begin(), wave.waveFloat.end());
  }
  return values;
}

// Chunks without samples or without a header are passed over, since the image size comes from the
// header. Every other chunk goes to writeChunk, which still skips a grid of size zero.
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

// The files stay in m_files between calls, so a later save of the same path goes on with the same
// SxmFile. Dots in the path are replaced by underscores to form the key.
void SxmInterface::save(const CoreNodeTree& tree) {
  std::vector<std::string> withSamples;
  bool written = false;
  for (const auto& entry : tree) {
    const std::string key = boost::algorithm::replace_all_copy(entry.first, ".", "_");
    // A reference into the map, so the file created below is stored there as well.
    std::shared_ptr<SxmFile>& file = m_files[key];
    if (!file) {
      file = std::make_shared<SxmFile>(key, m_directory, m_name);
    }
    WriteNodeToSxm writer(m_directory, file);
    file->startTree(m_sequence);
    // Read after startTree, so that only a change made during the write counts as a written file.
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

// accept calls back the visit overload for the node's type, and that happens inside writeAndClose.
// The directory therefore has to be set first, and the lambda may capture by reference.
void WriteNodeToSxm::write(qvNode& node) {
  m_file->setDirectory(m_directory);
  m_file->writeAndClose([&] { node.accept(*this); });
}

void WriteNodeToSxm::visit(qvData<qvDemodSample>& node) {
  writeGridChunks(*m_file, node, channelsOf<qvDemodSample>());
}

void WriteNodeToSxm::visit(qvData<CoreDouble>& node) {
  writeGridChunks(*m_file, node, channelsOf<CoreDouble>());
}

void WriteNodeToSxm::visit(qvData<qvScopeWave>& node) {
  writeGridChunks(*m_file, node, scopeChannels);
}

void WriteNodeToSxm::visit(qvData<CoreImpedanceSample>& node) {
  writeGridChunks(*m_file, node, channelsOf<CoreImpedanceSample>());
}

} // namespace vextro
