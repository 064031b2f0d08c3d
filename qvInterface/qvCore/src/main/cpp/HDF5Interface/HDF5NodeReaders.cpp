// The node readers of the loader: one node of one chunk per node group, read
// from the group's datasets. Every dataset is checked before it is read: a
// hard link to a dataset stored in this file, contiguous, chunked or compact,
// and no larger than the file holds.

#include "CoreNode/ResultWaveFields.hpp"
#include "CoreNode/SampleRecordFields.hpp"
#include "CoreNode/ScopeWaveFields.hpp"
#include "CoreNode/qvData.hpp"
#include "HDF5Interface/H5Dataset.hpp"
#include "HDF5Interface/H5Error.hpp"
#include "HDF5Interface/HDF5HeaderRecords.hpp"
#include "HDF5LoaderImpl.hpp"
#include "QVException.hpp"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <array>
#include <iterator>
#include <memory>
#include <type_traits>

namespace vextro {

namespace {

// The initializers reach the new chunk through chunks().front(), so it has to be in place before
// the first sample is added.
template <class T> std::shared_ptr<qvData<T>> nodeWithOneChunk() {
  auto node = std::make_shared<qvData<T>>(true);
  node->chunks().push_back(qvDataChunk<T>::create());
  return node;
}

} // namespace

// Starts from the stored record and replaces what belongs to this load. Both timestamps become
// m_tick + m_groupCounter, so a tick of 1000 and a counter of 2 give 1002. Status and gridreserved
// are reset, whatever the file holds.
ChunkHeader HDF5Loader::readChunkHeader() {
  ChunkHeader header = readChunkHeaderRecord(openNodeDataset("chunkheader").get());
  header.createdtimestamp = m_tick + m_groupCounter;
  header.changedtimestamp = m_tick + m_groupCounter;
  header.name = "loaded " + header.name;
  header.status = 0;
  header.gridreserved = 0;
  return header;
}

// The chunk header decides the shape of the datasets: with fewer than 2 grid rows both are
// vectors, otherwise both are matrices. Either way the result is one flat list of samples in a
// single chunk.
template <> qvNode::Ptr_t HDF5Loader::initializeNode<CoreDouble>() {
  using Value = recordfields::RecordField<DoubleValueField::value>;
  using Timestamp = recordfields::RecordField<DoubleValueField::timestamp>;
  static_assert(recordfields::fieldCount<DoubleValueField>() == 2, "a double value has a timestamp and a value");
  const std::string tooFew = std::string("'") + Timestamp::name + "' of '" + m_groupPath +
                             "' holds fewer values than '" + Value::name + "'.";
  auto node = nodeWithOneChunk<CoreDouble>();
  auto& samples = node->chunks().front()->samples;
  if (readChunkHeaderRecord(openNodeDataset("chunkheader").get()).gridrows < 2) {
    const auto values = readVector<Value::Type>(Value::name);
    const auto timestamps = readVector<Timestamp::Type>(Timestamp::name);
    // The loop indexes the timestamps with the position of the value, so too few would be read
    // past their end. Surplus timestamps are ignored: 5 timestamps and 3 values give 3 samples.
    if (timestamps.size() < values.size()) {
      refuse(tooFew);
    }
    for (size_t i = 0; i < values.size(); ++i) {
      samples.push_back({timestamps[i], values[i]});
    }
  } else {
    const Matrix<Value::Type> values = readMatrix<Value::Type>(Value::name);
    const Matrix<Timestamp::Type> timestamps = readMatrix<Timestamp::Type>(Timestamp::name);
    // Rows and columns are compared separately because equal totals are not enough: 2 x 6
    // timestamps are as many as 3 x 4 values, but have no third row.
    if (timestamps.rows < values.rows || timestamps.columns < values.columns) {
      refuse(tooFew);
    }
    // Flattens row by row: a 2 x 3 matrix gives the three samples of row 0, then those of row 1.
    for (hsize_t row = 0; row < values.rows; ++row) {
      for (hsize_t column = 0; column < values.columns; ++column) {
        samples.push_back({timestamps.at(row, column), values.at(row, column)});
      }
    }
  }
  return node;
}

// Each scope field comes from the dataset of the same name, converted according to the member's
// type, and the samples come last from "wave".
template <> qvNode::Ptr_t HDF5Loader::initializeNode<qvScopeWave>() {
  qvScopeWave wave;
  recordfields::forEachField<allScopeFields>([&](auto f) {
    using Type = typename decltype(f)::Type;
    auto& target = wave.*f.member;
    // Has to be tested before the general array case, which would match this type too.
    if constexpr (std::is_same<Type, uint8_t[4]>::value) {
      const std::array<uint8_t, 4> values = readByteArray(f.name);
      std::copy(values.begin(), values.end(), target);
    } else if constexpr (std::is_array<Type>::value) {
      // The target is a fixed array inside the record, so the dataset may hold more values than
      // it, which are ignored, but not fewer.
      const auto values = readVector<std::remove_extent_t<Type>>(f.name);
      if (values.size() < std::size(target)) {
        refuse("the channel scalings or offsets of '" + m_groupPath + "' hold fewer than 4 values.");
      }
      std::copy_n(values.begin(), std::size(target), target);
    } else {
      target = readScalar<Type>(f.name);
    }
  });
  {
    // The stored type is checked first because a read as float could convert other numeric types
    // without notice.
    const h5::H5Id dataset = openNodeDataset("wave");
    const h5::H5Id type(h5::check(H5Dget_type(dataset.get()), "Unable to get the datatype of wave"));
    // H5Tequal gives 0 for different types and a negative number on failure, so both are refused.
    // A float stored in another byte order also counts as different.
    if (H5Tequal(type.get(), H5T_NATIVE_FLOAT) <= 0) {
      QV_THROW(QVException("Loading only supported for float waves."));
    }
  }
  const auto samples = readVector<float>("wave");
  wave.waveFloat.assign(samples.begin(), samples.end());
  auto node = nodeWithOneChunk<qvScopeWave>();
  node->chunks().front()->samples.push_back(std::move(wave));
  return node;
}

// The header record is read first because the later steps depend on it: samplecount is checked
// against the file size, and sampleformat selects the names of the vectors to read.
template <> qvNode::Ptr_t HDF5Loader::initializeNode<CoreSweeperWave>() {
  CoreSweeperWave wave = readSweeperHeaderRecord(openNodeDataset("sweeperheader").get());
  // Every sample takes at least eight bytes in the file ("grid" alone).
  if (wave.samplecount > m_fileSize / sizeof(double)) {
    refuse("the sweeper header of '" + m_groupPath + "' announces more samples than the file holds.");
  }
  const auto type = static_cast<SweepResultType_enum>(wave.sampleformat);
  // Refuses an unknown kind before anything else is read.
  CoreSweeperWave::getNames(type, double{});
  // These fields have scalar datasets of their own, whose values replace anything the header
  // record put in the same members.
  recordfields::forEachField<hdf5SweeperColumnFields>(
      [&](auto f) { wave.*f.member = readScalar<typename decltype(f)::Type>(f.name); });
  readSweeperVectors<double>(wave, type);
  readSweeperVectors<unsigned long>(wave, type);
  auto node = nodeWithOneChunk<CoreSweeperWave>();
  node->chunks().front()->samples.push_back(std::move(wave));
  return node;
}

// Maps the stored type name to a reader; a name without a branch throws. The chunk header is
// attached only after the samples were read, so a failed read returns no node.
qvNode::Ptr_t HDF5Loader::nodeFactory(const std::string& typeName) {
  qvNode::Ptr_t node;
  if (typeName == "qvScopeWave") {
    node = initializeNode<qvScopeWave>();
  } else if (typeName == "CoreSweeperWave") {
    node = initializeNode<CoreSweeperWave>();
  } else if (typeName == "CoreDouble") {
    node = initializeNode<CoreDouble>();
  } else {
    QV_THROW(QVException("Unknown node type. Cannot load file."));
  }
  node->setLastChunkHeader(boost::make_shared<ChunkHeader>(readChunkHeader()));
  return node;
}

// The value E{} only tells getNames which element type is wanted; each name it returns is both the
// dataset to read and the key in the wave.
template <class E> void HDF5Loader::readSweeperVectors(CoreSweeperWave& wave, SweepResultType_enum type) {
  for (const std::string& name : CoreSweeperWave::getNames(type, E{})) {
    wave.setVector(name, readVector<E>(name));
  }
}

std::array<uint8_t, 4> HDF5Loader::readByteArray(const std::string& name) {
  const auto values = readVector<uint8_t>(name);
  if (values.size() < 4) {
    refuse("'" + name + "' of '" + m_groupPath + "' holds fewer than 4 values.");
  }
  return {values[0], values[1], values[2], values[3]};
}

// Every reader here opens its datasets through this method, so the checks on link, storage and
// size apply before any values are read.
h5::H5Id HDF5Loader::openNodeDataset(const std::string& name) {
  const std::string path = m_groupPath + "/" + name;
  H5L_info_t link;
  // Asks about the link itself, without following it. Opening first would already have followed a
  // soft or external link to its target.
  if (H5Lget_info(m_group, name.c_str(), &link, H5P_DEFAULT) < 0) {
    h5::throwLastError("Unable to open the dataset \"" + path + "\"");
  }
  if (link.type != H5L_TYPE_HARD) {
    refuse("'" + path + "' is a link to an object that is not stored in this file.");
  }
  h5::H5Id dataset = h5::openDataset(m_group, name);
  const h5::H5Id creation(
      h5::check(H5Dget_create_plist(dataset.get()), "Unable to read the properties of " + path));
  const H5D_layout_t layout = H5Pget_layout(creation.get());
  // A virtual layout is refused because it can map to other files. External storage needs its own
  // test, since such a dataset reports a contiguous layout; a negative count, meaning failure, is
  // refused as well.
  if ((layout != H5D_CONTIGUOUS && layout != H5D_CHUNKED && layout != H5D_COMPACT) ||
      H5Pget_external_count(creation.get()) != 0) {
    refuse("the data of '" + path + "' is not stored in this file.");
  }
  const h5::H5Id type(h5::check(H5Dget_type(dataset.get()), "Unable to get the datatype of " + path));
  const size_t elementSize = H5Tget_size(type.get());
  const hsize_t count = h5::datasetElementCount(dataset.get());
  // Dividing the file size avoids the product count * elementSize, which could overflow. A file of
  // 1000 bytes allows at most 125 elements of 8 bytes.
  if (elementSize == 0 || count > m_fileSize / elementSize) {
    refuse("'" + path + "' is larger than the file.");
  }
  return dataset;
}

template <class E> std::vector<E> HDF5Loader::readValues(hid_t dataset, const std::string& name) {
  return h5::readDataset<E>(dataset, m_groupPath + "/" + name);
}

// The rank is checked before the read, so a matrix is refused instead of being returned as a flat
// list.
template <class E> std::vector<E> HDF5Loader::readVector(const std::string& name) {
  const h5::H5Id dataset = openNodeDataset(name);
  if (h5::datasetDims(dataset.get()).size() != 1) {
    refuse("'" + m_groupPath + "/" + name + "' is not one-dimensional.");
  }
  return readValues<E>(dataset.get(), name);
}

// The first dimension is the rows and the second the columns; the values stay in one flat vector,
// in the row-major order of HDF5.
template <class E> HDF5Loader::Matrix<E> HDF5Loader::readMatrix(const std::string& name) {
  const h5::H5Id dataset = openNodeDataset(name);
  const h5::Dims dims = h5::datasetDims(dataset.get());
  if (dims.size() != 2) {
    refuse("'" + m_groupPath + "/" + name + "' is not two-dimensional.");
  }
  return {dims[0], dims[1], readValues<E>(dataset.get(), name)};
}

// The rank is not restricted, only the number of values: shapes {1} and {1, 1} both pass, while an
// empty dataset or one of two values is refused.
template <class E> E HDF5Loader::readScalar(const std::string& name) {
  const h5::H5Id dataset = openNodeDataset(name);
  const std::vector<E> values = readValues<E>(dataset.get(), name);
  if (values.size() != 1) {
    refuse("'" + m_groupPath + "/" + name + "' does not hold exactly one value.");
  }
  return values.front();
}

} // namespace vextro
