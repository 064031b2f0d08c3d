// The chunk elements of waves and vectors: struct arrays of one element
// per record.

#include "MATInterface/MATInterface.hpp"

#include "CoreNode/PwaWaveFields.hpp"
#include "CoreNode/ResultWaveFields.hpp"
#include "CoreNode/ScopeWaveFields.hpp"
#include "Logger.hpp"
#include "MATColumns.hpp"
#include "MATInterface/MATChunkParts.hpp"
#include "MATInterface/MATStruct.hpp"
#include "QVException.hpp"

#include <algorithm>
#include <array>
#include <map>

namespace vextro {

namespace {

using matconv::fieldValue;
using matconv::fill;

/// Sets the fields of `Order` of `record` into element `k` from struct
/// field `field` on; answers the struct field after them.
template <const auto& Order, class Record>
size_t setFields(MATStruct& target, size_t k, size_t field, const Record& record) {
  // The fold over Order visits the fields in sequence, and field advances once per member. The
  // struct's names must therefore have been built from the same Order, or values land under wrong
  // names.
  recordfields::forEachField<Order>([&](auto f) { target.set(0, k, field++, fieldValue(record.*f.member)); });
  return field;
}

/// The names of the fields of `Order`, after `first`.
template <const auto& Order> std::vector<std::string> fieldNames(std::vector<std::string> first) {
  // first is taken by value and extended, so the fixed names keep the lowest indices.
  recordfields::forEachField<Order>([&](auto f) { first.emplace_back(f.name); });
  return first;
}

/// The samples of a shot as an array of n x c (channels side by side) or
/// c x n (the channels of one sample together). A vector that does not
/// hold n x c values is shaped from its own length and the shape logged.
template <class V, class S>
MATBase::Ptr_t waveArray(const qvScopeWave& wave, const S& samples, MATArrayType_enum arrayClass) {
  // Bit 3 of flags selects totalsamples instead of samplecount as the expected number of samples
  // per channel.
  uint64_t n = (wave.flags & 8) != 0 ? static_cast<uint32_t>(wave.totalsamples) : wave.samplecount;
  uint64_t c = wave.enabledchannels;
  // The dimensions must multiply to the number of values. With 2 channels of 100 samples but 150
  // values, n becomes 75; with 151 values the channels do not divide evenly, so the shape falls
  // back to 151 samples of one channel.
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
  // Elements are stored column by column, so interleaved samples need the channels as rows. The
  // values are copied in their given order either way; just the dimensions swap.
  const bool interleaved = (wave.sampleformat & 4) != 0;
  HugePageVector<V> values(samples.begin(), samples.end());
  return std::make_shared<MATArray<V>>("", interleaved ? c : n, interleaved ? n : c, arrayClass,
                                       std::move(values));
}

MATBase::Ptr_t scopeWave(const qvScopeWave& wave) {
  // The low two bits choose the sample vector and its class, while bit 2 affects the layout alone.
  // Format 5, for example, is wave32 with interleaved channels; a low part of 3 throws.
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

  // Adds one group of columns, numbered by the order of the calls. The columns of all records are
  // gathered, so a column found in a single record still gets a field, and the other records keep
  // their placeholder there.
  template <class Wave, class Columns> void addColumns(const std::vector<Wave>& records, Columns columns) {
    // The map removes duplicates across records and sorts the names, which makes the field order
    // independent of the record order.
    std::map<std::string, size_t> added;
    for (const auto& record : records) {
      for (const auto& column : columns(record)) {
        added.emplace(column.first, 0);
      }
    }
    for (auto& entry : added) {
      std::string name = entry.first;
      // The check repeats because the longer name can be taken too: if both "x" and "x_column"
      // exist, the new field becomes "x_column_column".
      while (std::find(m_names.begin(), m_names.end(), name) != m_names.end()) {
        name += "_column";
      }
      // The index is taken before the push, so it is that of the new name. The map key stays the
      // original column name, which lets storeColumns look up a renamed field by it.
      entry.second = m_names.size();
      m_names.push_back(name);
    }
    m_fields.push_back(std::move(added));
  }

  // To be read after the last addColumns call, since the struct gets its fixed number of fields
  // from this list.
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
  // Fields of columns this record lacks are not touched. A column that was never passed to
  // addColumns for this group makes the lookup throw.
  for (const auto& column : columns) {
    HugePageVector<typename Column::value_type> values(column.second.begin(), column.second.end());
    target.set(0, k, fields.field(group, column.first), matconv::row(arrayClass, std::move(values)));
  }
}

} // namespace

// Writes scope records in one of two layouts: without timestamps the older field set with the wave
// last, otherwise the chunk header and wave first, followed by the scope fields.
MATInterface::MATInterface(const qvDataChunk<qvScopeWave>& chunk, bool timestamped) {
  const auto& records = chunk.samples;
  if (!timestamped) {
    // The name table is built once, on first use, and shared by later calls. It walks
    // matOldScopeFields just as the value loop below does, so name and value indices agree.
    static const auto fields = [] {
      std::array<const char*, std::size(matOldScopeFields) + 1> names{};
      size_t field = 0;
      recordfields::forEachField<matOldScopeFields>(
          [&](auto f) { names[field++] = recordfields::valueFor(oldScopeNames, f.id, f.name); });
      names[field] = "wave";
      return names;
    }();
    auto result = std::make_shared<MATStruct>("", 1, records.size(), fields.size(), fields.data());
    for (size_t k = 0; k < records.size(); ++k) {
      const qvScopeWave& w = records[k];
      size_t field = 0;
      recordfields::forEachField<matOldScopeFields>(
          [&](auto f) { result->set(0, k, field++, fieldValue(oldScopeValue(w.*f.member))); });
      // After the loop field equals the number of old scope fields, which is the index of "wave".
      // This layout takes wave16 as a row whatever sampleformat says.
      result->set(0, k, field,
                  matconv::row(mxINT16_CLASS, HugePageVector<int16_t>(w.wave16.begin(), w.wave16.end())));
    }
    m_element = result;
    return;
  }
  static const auto fields = [] {
    // Indices 0 and 1 are reserved here, so the scope fields start at 2, both in this table and in
    // the setFields call below.
    std::array<const char*, 2 + std::size(matScopeFields)> names{"header", "wave"};
    size_t field = 2;
    recordfields::forEachField<matScopeFields>([&](auto f) { names[field++] = f.name; });
    return names;
  }();
  auto result = std::make_shared<MATStruct>("", 1, records.size(), fields.size(), fields.data());
  for (size_t k = 0; k < records.size(); ++k) {
    const qvScopeWave& w = records[k];
    // The chunk has one header, repeated in every record. It must be present whenever there are
    // records.
    result->set(0, k, 0, createChunkHeaderStruct(*chunk.header));
    result->set(0, k, 1, scopeWave(w));
    setFields<matScopeFields>(*result, k, 2, w);
  }
  m_element = result;
}

// The flag for timestamps has no influence on this layout. The fields of the wave come first, then
// one field per bin member, holding that member's values over all bins.
MATInterface::MATInterface(const qvDataChunk<qvPwaWave>& chunk, bool) {
  static const auto fields = [] {
    std::array<const char*, std::size(pwaHeaderOrder) + std::size(pwaBinFields)> names{};
    size_t field = 0;
    recordfields::forEachField<pwaHeaderOrder>(
        [&](auto f) { names[field++] = recordfields::valueFor(matPwaNames, f.id, f.name); });
    recordfields::forEachField<pwaBinFields>([&](auto f) { names[field++] = f.name; });
    return names;
  }();
  const auto& records = chunk.samples;
  auto result = std::make_shared<MATStruct>("", 1, records.size(), fields.size(), fields.data());
  for (size_t k = 0; k < records.size(); ++k) {
    const qvPwaWave& w = records[k];
    // The returned index is that of the first bin field, matching the order in which the names
    // were filled in.
    size_t field = setFields<pwaHeaderOrder>(*result, k, 0, w);
    // Turns the list of bins into one row per member: three bins give a row of three values in
    // each bin field. The element class follows the type of the member, and a wave without bins
    // gives empty rows.
    recordfields::forEachField<pwaBinFields>([&](auto f) {
      using Type = typename decltype(f)::Type;
      HugePageVector<Type> values;
      values.reserve(w.bins.size());
      for (const qvPwaBin& bin : w.bins) {
        values.push_back(bin.*f.member);
      }
      result->set(0, k, field++, matconv::row(matconv::classOf<Type>(), std::move(values)));
    });
  }
  m_element = result;
}

MATInterface::MATInterface(const qvDataChunk<CoreVectorData>& chunk, bool) {
  static const char* const fields[] = {"timestamp", "flags", "value"};
  const auto& records = chunk.samples;
  auto result = matconv::structArray("vectordata", records.size(), fields);
  for (size_t k = 0; k < records.size(); ++k) {
    const CoreVectorData& v = records[k];
    // The values must stand in the order of the names in fields. A record without a vector gets an
    // empty array as its value, so its timestamp and flags are still kept.
    fill(*result, k,
         {createUInt64Scalar(v.timestamp), createUInt8Scalar(v.flags),
          v.vector ? createVectorElement(*v.vector, v.elementType) : createEmptyArray()});
  }
  m_element = result;
}

MATInterface::MATInterface(const qvDataChunk<CoreSweeperWave>& chunk, bool) {
  const auto& records = chunk.samples;
  // An empty chunk becomes an empty array, unlike the scope and PWA chunks, which give a struct
  // array of no elements with its field names.
  if (records.empty()) {
    m_element = createEmptyArray();
    return;
  }
  ResultFields fields(fieldNames<allSweeperFields>({"header"}));
  // This call makes the double columns group 0 and the next one makes the unsigned columns group
  // 1; storeColumns below uses these numbers. An unsigned column that shares its name with a
  // double column gets the "_column" suffix.
  fields.addColumns(
      records, [](const CoreSweeperWave& w) -> const auto& { return w.doubleColumns; });
  fields.addColumns(
      records, [](const CoreSweeperWave& w) -> const auto& { return w.unsignedColumns; });
  auto result = std::make_shared<MATStruct>("", 1, records.size(), fields.names());
  for (size_t k = 0; k < records.size(); ++k) {
    const CoreSweeperWave& w = records[k];
    result->set(0, k, 0, createChunkHeaderStruct(*chunk.header));
    // Index 0 holds the header, so the fixed fields start at 1.
    setFields<allSweeperFields>(*result, k, 1, w);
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
  // There is no header field here, so the fixed fields start at 0 and the column fields follow
  // them.
  ResultFields fields(fieldNames<allSpectrumFields>({}));
  fields.addColumns(
      records, [](const CoreSpectrumWave& w) -> const auto& { return w.doubleColumns; });
  auto result = std::make_shared<MATStruct>("", 1, records.size(), fields.names());
  for (size_t k = 0; k < records.size(); ++k) {
    const CoreSpectrumWave& w = records[k];
    setFields<allSpectrumFields>(*result, k, 0, w);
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
  // The field list covers the columns of all records, so it has to be complete before the struct
  // is created.
  ResultFields fields(fieldNames<allAdvisorFields>({}));
  fields.addColumns(
      records, [](const CoreAdvisorWave& w) -> const auto& { return w.columns; });
  auto result = std::make_shared<MATStruct>("", 1, records.size(), fields.names());
  for (size_t k = 0; k < records.size(); ++k) {
    const CoreAdvisorWave& w = records[k];
    setFields<allAdvisorFields>(*result, k, 0, w);
    storeColumns(*result, k, fields, 0, w.columns, mxDOUBLE_CLASS);
  }
  m_element = result;
}

} // namespace vextro
