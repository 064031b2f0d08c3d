// The chunk elements of waves and vectors: struct arrays of one element
// per record.

#include "MATInterface/MATInterface.hpp"

#include "Logger.hpp"
#include "MATColumns.hpp"
#include "MATInterface/MATChunkParts.hpp"
#include "MATInterface/MATStruct.hpp"
#include "QVException.hpp"

#include <algorithm>
#include <map>

namespace vextro {

namespace {

using matconv::fill;

MATBase::Ptr_t uint8Quad(const uint8_t (&values)[4]) {
  return matconv::row(mxUINT8_CLASS, HugePageVector<uint8_t>(values, values + 4));
}

/// The samples of a shot as an array of n x c (channels side by side) or
/// c x n (the channels of one sample together). A vector that does not
/// hold n x c values is shaped from its own length and the shape logged.
template <class V, class S>
MATBase::Ptr_t waveArray(const qvScopeWave& wave, const S& samples, MATArrayType_enum arrayClass) {
  uint64_t n = (wave.flags & 8) != 0 ? static_cast<uint32_t>(wave.totalsamples) : wave.samplecount;
  uint64_t c = wave.enabledchannels;
  if (n * c != samples.size()) {
    if (c == 0 || samples.size() % c != 0) {
      c = 1;
    }
    n = samples.size() / c;
    QV_LOG(warning) << "Scope wave of " << wave.enabledchannels << " channels and "
                    << ((wave.flags & 8) != 0 ? wave.totalsamples : wave.samplecount) << " samples holds "
                    << samples.size() << " values; it is written as " << n << " samples of " << c
                    << " channels.";
  }
  const bool interleaved = (wave.sampleformat & 4) != 0;
  HugePageVector<V> values(samples.begin(), samples.end());
  return std::make_shared<MATArray<V>>("", interleaved ? c : n, interleaved ? n : c, arrayClass,
                                       std::move(values));
}

MATBase::Ptr_t scopeWave(const qvScopeWave& wave) {
  switch (wave.sampleformat & 3) {
  case 0:
    return waveArray<int16_t>(wave, wave.wave16, mxINT16_CLASS);
  case 1:
    return waveArray<int32_t>(wave, wave.wave32, mxINT32_CLASS);
  case 2:
    return waveArray<double>(wave, wave.waveFloat, mxDOUBLE_CLASS);
  default:
    QV_THROW(QVException("Not supported scope sample format " + std::to_string(unsigned(wave.sampleformat))));
  }
}

/// The field list of a result wave: its fixed names, then the column names
/// of all records in map order. A column whose name is taken already gets
/// "_column" appended, so every field name of the struct is unique.
class ResultFields {
public:
  explicit ResultFields(std::vector<std::string> fixed) : m_names(std::move(fixed)) {}

  template <class Wave, class Columns> void addColumns(const std::vector<Wave>& records, Columns columns) {
    std::map<std::string, size_t> added;
    for (const auto& record : records) {
      for (const auto& column : columns(record)) {
        added.emplace(column.first, 0);
      }
    }
    for (auto& entry : added) {
      std::string name = entry.first;
      while (std::find(m_names.begin(), m_names.end(), name) != m_names.end()) {
        name += "_column";
      }
      entry.second = m_names.size();
      m_names.push_back(name);
    }
    m_fields.push_back(std::move(added));
  }

  const std::vector<std::string>& names() const { return m_names; }
  /// Field of column `name` of the group added `group`-th.
  size_t field(size_t group, const std::string& name) const { return m_fields[group].at(name); }

private:
  std::vector<std::string> m_names;
  std::vector<std::map<std::string, size_t>> m_fields;
};

template <class Column>
void storeColumns(MATStruct& target, size_t k, const ResultFields& fields, size_t group,
                  const std::map<std::string, Column>& columns, MATArrayType_enum arrayClass) {
  for (const auto& column : columns) {
    HugePageVector<typename Column::value_type> values(column.second.begin(), column.second.end());
    target.set(0, k, fields.field(group, column.first), matconv::row(arrayClass, std::move(values)));
  }
}

} // namespace

MATInterface::MATInterface(const qvDataChunk<qvScopeWave>& chunk, bool timestamped) {
  const auto& records = chunk.samples;
  if (!timestamped) {
    static const char* const fields[] = {"dt", "scopechannel", "triggerchannel", "bwlimit", "wave"};
    auto result = matconv::structArray("", records.size(), fields);
    for (size_t k = 0; k < records.size(); ++k) {
      const qvScopeWave& w = records[k];
      fill(*result, k,
           {createDoubleScalar(w.dt), createUInt8Scalar(w.channelinput[0]), createUInt8Scalar(w.triggerinput),
            createUInt8Scalar(w.channelbwlimit[0]),
            matconv::row(mxINT16_CLASS, HugePageVector<int16_t>(w.wave16.begin(), w.wave16.end()))});
    }
    m_element = result;
    return;
  }
  static const char* const fields[] = {"header",
                                       "wave",
                                       "timestamp",
                                       "triggertimestamp",
                                       "dt",
                                       "channelenable",
                                       "channelinput",
                                       "triggerenable",
                                       "triggerinput",
                                       "channelbwlimit",
                                       "channelmath",
                                       "channelscaling",
                                       "sequencenumber",
                                       "segmentnumber",
                                       "blocknumber",
                                       "totalsamples",
                                       "datatransfermode",
                                       "blockmarker",
                                       "flags",
                                       "sampleformat"};
  auto result = matconv::structArray("", records.size(), fields);
  for (size_t k = 0; k < records.size(); ++k) {
    const qvScopeWave& w = records[k];
    fill(*result, k,
         {createChunkHeaderStruct(*chunk.header),
          scopeWave(w),
          createUInt64Scalar(w.timestamp),
          createUInt64Scalar(w.triggertimestamp),
          createDoubleScalar(w.dt),
          uint8Quad(w.channelenable),
          uint8Quad(w.channelinput),
          createUInt8Scalar(w.triggerenable),
          createUInt8Scalar(w.triggerinput),
          uint8Quad(w.channelbwlimit),
          uint8Quad(w.channelmath),
          matconv::row(mxSINGLE_CLASS, HugePageVector<float>(w.channelscaling, w.channelscaling + 4)),
          createUInt32Scalar(w.sequencenumber),
          createUInt32Scalar(w.segmentnumber),
          createUInt32Scalar(w.blocknumber),
          createUInt64Scalar(w.totalsamples),
          createUInt8Scalar(w.datatransfermode),
          createUInt8Scalar(w.blockmarker),
          createUInt8Scalar(w.flags),
          createUInt8Scalar(w.sampleformat)});
  }
  m_element = result;
}

MATInterface::MATInterface(const qvDataChunk<qvPwaWave>& chunk, bool) {
  static const char* const fields[] = {"timestamp", "samplecount", "inputselect", "oscelect", "harmonic",
                                       "frequency", "type",        "mode",        "overflow", "commensurable",
                                       "binphase",  "x",           "y",           "countbin"};
  const auto& records = chunk.samples;
  auto result = matconv::structArray("", records.size(), fields);
  for (size_t k = 0; k < records.size(); ++k) {
    const qvPwaWave& w = records[k];
    HugePageVector<double> binphase, x, y;
    HugePageVector<uint32_t> countbin;
    for (const auto& bin : w.bins) {
      binphase.push_back(bin.binphase);
      x.push_back(bin.x);
      y.push_back(bin.y);
      countbin.push_back(bin.countbin);
    }
    fill(*result, k,
         {createUInt64Scalar(w.timestamp), createUInt64Scalar(w.samplecount),
          createUInt32Scalar(w.inputselect), createUInt32Scalar(w.oscselect), createUInt32Scalar(w.harmonic),
          createDoubleScalar(w.frequency), createUInt8Scalar(w.type), createUInt8Scalar(w.mode),
          createUInt8Scalar(w.overflow), createUInt8Scalar(w.commensurable),
          matconv::row(mxDOUBLE_CLASS, std::move(binphase)), matconv::row(mxDOUBLE_CLASS, std::move(x)),
          matconv::row(mxDOUBLE_CLASS, std::move(y)), matconv::row(mxUINT32_CLASS, std::move(countbin))});
  }
  m_element = result;
}

MATInterface::MATInterface(const qvDataChunk<CoreVectorData>& chunk, bool) {
  static const char* const fields[] = {"timestamp", "flags", "value"};
  const auto& records = chunk.samples;
  auto result = matconv::structArray("vectordata", records.size(), fields);
  for (size_t k = 0; k < records.size(); ++k) {
    const CoreVectorData& v = records[k];
    fill(*result, k,
         {createUInt64Scalar(v.timestamp), createUInt8Scalar(v.flags),
          v.vector ? createVectorElement(*v.vector, v.elementType) : createEmptyArray()});
  }
  m_element = result;
}

MATInterface::MATInterface(const qvDataChunk<CoreSweeperWave>& chunk, bool) {
  const auto& records = chunk.samples;
  if (records.empty()) {
    m_element = createEmptyArray();
    return;
  }
  ResultFields fields(
      {"header", "timestamp", "samplecount", "flags", "sampleformat", "sweepmode", "bandwidthmode"});
  fields.addColumns(
      records, [](const CoreSweeperWave& w) -> const auto& { return w.doubleColumns; });
  fields.addColumns(
      records, [](const CoreSweeperWave& w) -> const auto& { return w.unsignedColumns; });
  auto result = std::make_shared<MATStruct>("", 1, records.size(), fields.names());
  for (size_t k = 0; k < records.size(); ++k) {
    const CoreSweeperWave& w = records[k];
    fill(*result, k,
         {createChunkHeaderStruct(*chunk.header), createUInt64Scalar(w.timestamp),
          createUInt64Scalar(w.samplecount), createUInt8Scalar(w.flags), createUInt8Scalar(w.sampleformat),
          createUInt8Scalar(w.sweepmode), createUInt8Scalar(w.bandwidthmode)});
    storeColumns(*result, k, fields, 0, w.doubleColumns, mxDOUBLE_CLASS);
    storeColumns(*result, k, fields, 1, w.unsignedColumns, mxUINT64_CLASS);
  }
  m_element = result;
}

MATInterface::MATInterface(const qvDataChunk<CoreSpectrumWave>& chunk, bool) {
  const auto& records = chunk.samples;
  if (records.empty()) {
    m_element = createEmptyArray();
    return;
  }
  ResultFields fields({"timestamp", "samplecount", "flags", "sampleformat", "spectrummode", "window",
                       "bandwidth", "rate", "center", "resolution", "aliasingreject", "nenbw", "overlap"});
  fields.addColumns(
      records, [](const CoreSpectrumWave& w) -> const auto& { return w.doubleColumns; });
  auto result = std::make_shared<MATStruct>("", 1, records.size(), fields.names());
  for (size_t k = 0; k < records.size(); ++k) {
    const CoreSpectrumWave& w = records[k];
    fill(*result, k,
         {createUInt64Scalar(w.timestamp), createUInt64Scalar(w.samplecount), createUInt8Scalar(w.flags),
          createUInt8Scalar(w.sampleformat), createUInt8Scalar(w.spectrummode), createUInt8Scalar(w.window),
          createDoubleScalar(w.bandwidth), createDoubleScalar(w.rate), createDoubleScalar(w.center),
          createDoubleScalar(w.resolution), createDoubleScalar(w.aliasingreject), createDoubleScalar(w.nenbw),
          createDoubleScalar(w.overlap)});
    storeColumns(*result, k, fields, 0, w.doubleColumns, mxDOUBLE_CLASS);
  }
  m_element = result;
}

MATInterface::MATInterface(const qvDataChunk<CoreAdvisorWave>& chunk, bool) {
  const auto& records = chunk.samples;
  if (records.empty()) {
    m_element = createEmptyArray();
    return;
  }
  ResultFields fields({"timestamp", "samplecount", "flags", "sampleformat"});
  fields.addColumns(
      records, [](const CoreAdvisorWave& w) -> const auto& { return w.columns; });
  auto result = std::make_shared<MATStruct>("", 1, records.size(), fields.names());
  for (size_t k = 0; k < records.size(); ++k) {
    const CoreAdvisorWave& w = records[k];
    fill(*result, k,
         {createUInt64Scalar(w.timestamp), createUInt64Scalar(w.samplecount), createUInt8Scalar(w.flags),
          createUInt8Scalar(w.sampleformat)});
    storeColumns(*result, k, fields, 0, w.columns, mxDOUBLE_CLASS);
  }
  m_element = result;
}

} // namespace vextro
