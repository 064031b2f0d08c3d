/*
 * Converts a tree of data nodes to JSON and back. Each record type names its fields once, in a
 * forEachField overload, and reading, writing and the check for unknown names all run over that
 * list. Samples travel as columns, one entry per field, instead of one object per sample. When
 * reading, nodeTreeFromJson picks a builder by the node's "type", which fills the node's settings,
 * last sample and chunks. When writing, a visitor finds the node's element type and nodeToJson
 * emits the same layout, so its output can be read again.
 */
#include "NodeTreeJson.hpp"

#include "CoreNode/CoreNodeVisitor.hpp"
#include "CoreNode/qvData.hpp"
#include "CoreNode/qvNodeNone.hpp"

#include <boost/make_shared.hpp>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace vextro {
namespace testing {

using nlohmann::json;

namespace {

// ---- fields of the records, under their member names ----

/// Stands for the bytes of a vector sample, read and written in the
/// sample's element type.
struct VectorBytes {
  // Refers to the whole sample because the conversions need elementType as well as the bytes.
  CoreVectorData& sample;
};

// A bare value has no members, so it gets a single field called "value" and can then pass through
// the same column code as the structures. The overloads take the record by mutable reference
// because the same list serves reading and writing.
template <class F> void forEachField(std::string& s, F&& f) {
  f("value", s);
}
template <class F> void forEachField(unsigned long& s, F&& f) {
  f("value", s);
}
template <class F> void forEachField(CoreString& s, F&& f) {
  f("timestamp", s.timestamp);
  f("value", s.value);
}
template <class F> void forEachField(CoreInteger& s, F&& f) {
  f("timestamp", s.timestamp);
  f("value", s.value);
}
template <class F> void forEachField(CoreDouble& s, F&& f) {
  f("timestamp", s.timestamp);
  f("value", s.value);
}
template <class F> void forEachField(CoreComplex& s, F&& f) {
  f("timestamp", s.timestamp);
  f("real", s.real);
  f("imag", s.imag);
}
template <class F> void forEachField(qvDemodSample& s, F&& f) {
  f("timestamp", s.timestamp);
  f("x", s.x);
  f("y", s.y);
  f("frequency", s.frequency);
  f("phase", s.phase);
  f("dio", s.dio);
  f("trigger", s.trigger);
  f("auxin0", s.auxin0);
  f("auxin1", s.auxin1);
}
template <class F> void forEachField(qvAuxInSample& s, F&& f) {
  f("timestamp", s.timestamp);
  f("ch0", s.ch0);
  f("ch1", s.ch1);
}
template <class F> void forEachField(qvDioSample& s, F&& f) {
  f("timestamp", s.timestamp);
  f("dio", s.dio);
}
template <class F> void forEachField(qvTreeChanged& s, F&& f) {
  f("timestamp", s.timestamp);
  f("action", s.action);
  f("name", s.name);
}
template <class F> void forEachField(CoreAsyncReply& s, F&& f) {
  f("timestamp", s.timestamp);
  f("sampletimestamp", s.sampletimestamp);
  f("command", s.command);
  f("resultcode", s.resultcode);
  f("tag", s.tag);
}
template <class F> void forEachField(CoreImpedanceSample& s, F&& f) {
  f("timestamp", s.timestamp);
  f("realz", s.realz);
  f("imagz", s.imagz);
  f("frequency", s.frequency);
  f("phase", s.phase);
  f("flags", s.flags);
  f("trigger", s.trigger);
  f("param0", s.param0);
  f("param1", s.param1);
  f("drive", s.drive);
  f("bias", s.bias);
}
template <class F> void forEachField(CoreCounterSample& s, F&& f) {
  f("timestamp", s.timestamp);
  f("counter", s.counter);
  f("trigger", s.trigger);
}
template <class F> void forEachField(CoreTriggerSample& s, F&& f) {
  f("timestamp", s.timestamp);
  f("sampletick", s.sampletick);
  f("trigger", s.trigger);
  f("missedtriggers", s.missedtriggers);
  f("awgtrigger", s.awgtrigger);
  f("dio", s.dio);
  f("sequenceindex", s.sequenceindex);
}
template <class F> void forEachField(qvPwaBin& s, F&& f) {
  f("binphase", s.binphase);
  f("x", s.x);
  f("y", s.y);
  f("countbin", s.countbin);
}
template <class F> void forEachField(qvPwaWave& s, F&& f) {
  f("timestamp", s.timestamp);
  f("samplecount", s.samplecount);
  f("frequency", s.frequency);
  f("inputselect", s.inputselect);
  f("oscselect", s.oscselect);
  f("harmonic", s.harmonic);
  f("type", s.type);
  f("mode", s.mode);
  f("overflow", s.overflow);
  f("commensurable", s.commensurable);
  // The bins are records themselves and have their own conversions, so each wave's bins form an
  // object of columns: {"x": [1, 2], "y": [3, 4]} describes two bins.
  f("bins", s.bins);
}
template <class F> void forEachField(qvScopeWave& s, F&& f) {
  f("timestamp", s.timestamp);
  f("firstsampletimestamp", s.firstsampletimestamp);
  f("triggertimestamp", s.triggertimestamp);
  f("dt", s.dt);
  f("enabledchannels", s.enabledchannels);
  f("channelenable", s.channelenable);
  f("channelinput", s.channelinput);
  f("triggerenable", s.triggerenable);
  f("triggerinput", s.triggerinput);
  f("channelbwlimit", s.channelbwlimit);
  f("channelmath", s.channelmath);
  f("channelscaling", s.channelscaling);
  f("channeloffset", s.channeloffset);
  f("sequencenumber", s.sequencenumber);
  f("segmentnumber", s.segmentnumber);
  f("totalsegments", s.totalsegments);
  f("blocknumber", s.blocknumber);
  f("totalsamples", s.totalsamples);
  f("datatransfermode", s.datatransfermode);
  f("blockmarker", s.blockmarker);
  f("flags", s.flags);
  f("sampleformat", s.sampleformat);
  f("samplecount", s.samplecount);
  f("wave16", s.wave16);
  f("wave32", s.wave32);
  f("waveFloat", s.waveFloat);
  f("timebase", s.timebase);
}
template <class F> void forEachField(CoreSweeperWave& s, F&& f) {
  f("timestamp", s.timestamp);
  f("samplecount", s.samplecount);
  f("flags", s.flags);
  f("sampleformat", s.sampleformat);
  f("sweepmode", s.sweepmode);
  f("bandwidthmode", s.bandwidthmode);
  f("doubleColumns", s.doubleColumns);
  f("unsignedColumns", s.unsignedColumns);
}
template <class F> void forEachField(CoreSpectrumWave& s, F&& f) {
  f("timestamp", s.timestamp);
  f("samplecount", s.samplecount);
  f("flags", s.flags);
  f("sampleformat", s.sampleformat);
  f("spectrummode", s.spectrummode);
  f("window", s.window);
  f("bandwidth", s.bandwidth);
  f("rate", s.rate);
  f("center", s.center);
  f("resolution", s.resolution);
  f("aliasingreject", s.aliasingreject);
  f("nenbw", s.nenbw);
  f("overlap", s.overlap);
  f("doubleColumns", s.doubleColumns);
  f("unsignedColumns", s.unsignedColumns);
}
template <class F> void forEachField(CoreAdvisorWave& s, F&& f) {
  f("timestamp", s.timestamp);
  f("samplecount", s.samplecount);
  f("flags", s.flags);
  f("sampleformat", s.sampleformat);
  f("columns", s.columns);
}
// The order matters here: reading "data" depends on elementType, so elementType has to be visited
// first. With the two swapped, the bytes would be converted by the type the sample held before.
// The wrapper is a named variable because the callbacks take their member by non-const reference,
// which cannot bind to a temporary; writing through it changes s.
template <class F> void forEachField(CoreVectorData& s, F&& f) {
  f("timestamp", s.timestamp);
  f("flags", s.flags);
  f("elementType", s.elementType);
  VectorBytes bytes{s};
  f("data", bytes);
}
template <class F> void forEachField(ChunkHeader& h, F&& f) {
  f("systemtime", h.systemtime);
  f("createdtimestamp", h.createdtimestamp);
  f("changedtimestamp", h.changedtimestamp);
  f("flags", h.flags);
  f("moduleflags", h.moduleflags);
  f("chunksizebytes", h.chunksizebytes);
  f("name", h.name);
  f("status", h.status);
  f("groupindex", h.groupindex);
  f("color", h.color);
  f("activerow", h.activerow);
  f("triggernumber", h.triggernumber);
  f("gridrows", h.gridrows);
  f("gridcols", h.gridcols);
  f("gridreserved", h.gridreserved);
  f("gridmode", h.gridmode);
  f("gridoperation", h.gridoperation);
  f("griddirection", h.griddirection);
  f("gridrepetitions", h.gridrepetitions);
  f("gridcoldelta", h.gridcoldelta);
  f("gridcoloffset", h.gridcoloffset);
  f("gridrowdelta", h.gridrowdelta);
  f("gridrowoffset", h.gridrowoffset);
  f("bandwidth", h.bandwidth);
  f("center", h.center);
  f("nenbw", h.nenbw);
}
// Lists only the plain values of a chunk. The samples and the header need other forms, so
// nodeFromJson and nodeToJson handle them beside this list.
template <class T, class F> void forEachField(qvDataChunk<T>& c, F&& f) {
  f("trigger", c.trigger);
  f("last_timestamp", c.last_timestamp);
  f("min_delta", c.min_delta);
  f("fill_holes", c.fill_holes);
  f("data_loss", c.data_loss);
  f("block_loss", c.block_loss);
  f("rate_change", c.rate_change);
  f("invalid_delta", c.invalid_delta);
}

// ---- values from JSON ----

double doubleFrom(const json& value) {
  // The counterpart of doubleTo: null stands for NaN, and the infinities come as strings. The
  // string "nan" is accepted as well, though doubleTo does not write it.
  if (value.is_null()) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  if (value.is_string()) {
    const std::string text = value.get<std::string>();
    if (text == "nan") {
      return std::numeric_limits<double>::quiet_NaN();
    }
    if (text == "inf" || text == "-inf") {
      return text == "inf" ? std::numeric_limits<double>::infinity()
                           : -std::numeric_limits<double>::infinity();
    }
    throw std::runtime_error("not a number: \"" + text + "\"");
  }
  if (!value.is_number()) {
    throw std::runtime_error("not a number: " + value.dump());
  }
  return value.get<double>();
}

template <class T> void fromJson(const json& value, T& member) {
  // Tested before the integers because bool also counts as an integral type; in the next branch a
  // JSON true would be refused as not an integer.
  if constexpr (std::is_same<T, bool>::value) {
    member = value.get<bool>();
  } else if constexpr (std::is_integral<T>::value) {
    // The JSON library keeps 2 and 2.0 apart, so a value written with a decimal point is refused
    // for an integer member, even when it is whole.
    if (!value.is_number_integer()) {
      throw std::runtime_error("not an integer: " + value.dump());
    }
    // Unsigned values are read as such so that those above the signed range survive, for example
    // 18446744073709551615 in a 64-bit member. Negative values take the signed path.
    member = value.is_number_unsigned() ? static_cast<T>(value.get<uint64_t>())
                                        : static_cast<T>(value.get<int64_t>());
  } else {
    // A member of another type stops the build here until it gets a fromJson overload of its own.
    static_assert(std::is_floating_point<T>::value, "no JSON form for this member");
    member = static_cast<T>(doubleFrom(value));
  }
}
void fromJson(const json& value, std::string& member) {
  member = value.get<std::string>();
}
template <class T, size_t N> void fromJson(const json& value, T (&member)[N]) {
  // A fixed array must be given in full: a shorter list would leave old elements behind, and a
  // longer one would not fit.
  if (!value.is_array() || value.size() != N) {
    throw std::runtime_error("expected a list of " + std::to_string(N) + " values: " + value.dump());
  }
  for (size_t i = 0; i < N; ++i) {
    fromJson(value[i], member[i]);
  }
}
template <class T, class A> void fromJson(const json& value, std::vector<T, A>& member) {
  if (!value.is_array()) {
    throw std::runtime_error("expected a list: " + value.dump());
  }
  member.resize(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    fromJson(value[i], member[i]);
  }
}
template <class T, class A> void fromJson(const json& value, std::map<std::string, std::vector<T, A>>& member) {
  // Columns from before are removed, so the map ends up with exactly the columns in the JSON.
  member.clear();
  for (const auto& column : value.items()) {
    fromJson(column.value(), member[column.key()]);
  }
}
// Has to be declared before recordsFromJson. Otherwise the generic vector overload would be chosen
// for bins, and that has no form for a single qvPwaBin.
void fromJson(const json& value, std::vector<qvPwaBin>& bins);
void fromJson(const json& value, VectorBytes& bytes);

// ---- values to JSON ----

json doubleTo(double value) {
  // JSON has no numbers for these values, and the library would print NaN and both infinities
  // alike as null. The strings keep the infinities and their sign apart from NaN.
  if (std::isnan(value)) {
    return nullptr;
  }
  if (std::isinf(value)) {
    return value > 0 ? "inf" : "-inf";
  }
  return value;
}

template <class T> json toJson(const T& member) {
  // Floating-point values go through doubleTo for the non-finite cases; booleans, integers and
  // strings are converted by the library itself.
  if constexpr (std::is_floating_point<T>::value) {
    return doubleTo(member);
  } else {
    return member;
  }
}
template <class T, size_t N> json toJson(const T (&member)[N]) {
  json list = json::array();
  for (const T& value : member) {
    list.push_back(toJson(value));
  }
  return list;
}
template <class T, class A> json toJson(const std::vector<T, A>& member) {
  json list = json::array();
  for (const T& value : member) {
    list.push_back(toJson(value));
  }
  return list;
}
template <class T> json toJson(const std::map<std::string, std::vector<T>>& member) {
  json columns = json::object();
  for (const auto& column : member) {
    columns[column.first] = toJson(column.second);
  }
  return columns;
}
// Declared ahead of recordsToJson for the same reason as the fromJson pair: bins must not fall to
// the generic vector overload. The calls are also mutual, since a wave's column holds bins and
// bins are written as columns.
json toJson(const std::vector<qvPwaBin>& bins);
json toJson(const VectorBytes& bytes);

// Field lists of a run of records: {"field": [value per record], ...}.
template <class R> json recordsToJson(const std::vector<R>& records) {
  json fields = json::object();
  // Visiting an empty record first creates every column, so a run without records still yields
  // {"timestamp": [], "value": []} rather than an empty object. Reading needs such a list to learn
  // that the count is 0.
  R probe{};
  forEachField(probe, [&](const char* name, auto&) { fields[name] = json::array(); });
  for (const R& record : records) {
    // The field lists take mutable records, hence the cast. The callback must only read, as the
    // caller's records are const.
    forEachField(const_cast<R&>(record),
                 [&](const char* name, auto& member) { fields[name].push_back(toJson(member)); });
  }
  return fields;
}

json toJson(const std::vector<qvPwaBin>& bins) {
  return recordsToJson(bins);
}

template <class E> json elementsToJson(const std::vector<uint8_t>& bytes) {
  json list = json::array();
  // Only whole elements are converted: 10 bytes of a 4-byte type give two values, and the last 2
  // bytes are left out. The copy through memcpy avoids reading at an address that may not be
  // aligned for E.
  for (size_t offset = 0; offset + sizeof(E) <= bytes.size(); offset += sizeof(E)) {
    E element;
    std::memcpy(&element, bytes.data() + offset, sizeof(E));
    list.push_back(toJson(element));
  }
  return list;
}

template <class E> void elementsFromJson(const json& value, std::vector<uint8_t>& bytes) {
  // Converting to a typed vector first applies the same checks as for any other list. The bytes
  // then follow in the machine's own byte order: three 16-bit values fill 6 bytes.
  std::vector<E> elements;
  fromJson(value, elements);
  bytes.resize(elements.size() * sizeof(E));
  // An empty vector may return a null data pointer, which memcpy does not allow even for a length
  // of 0.
  if (!elements.empty()) {
    std::memcpy(bytes.data(), elements.data(), bytes.size());
  }
}

// Calls `action` with a value of the C++ type of a vector element type;
// asciiz and unknown types get char.
template <class Action> auto withElementType(uint32_t elementType, Action&& action) {
  // The value passed on is only a carrier for its type, which the action recovers with decltype.
  // Every branch must return the same type, since the return type of this function is deduced from
  // all of them.
  switch (elementType) {
  case 0:
    return action(uint8_t());
  case 1:
    return action(uint16_t());
  case 2:
    return action(uint32_t());
  case 3:
    return action(uint64_t());
  case 4:
    return action(float());
  case 5:
    return action(double());
  default:
    return action(char());
  }
}

json toJson(const VectorBytes& bytes) {
  // The sample must hold a byte vector; the pointer is dereferenced without a test.
  const std::vector<uint8_t>& data = *bytes.sample.vector;
  // The return type is spelled out because the branches yield a string or a list, and
  // withElementType needs one common type.
  return withElementType(bytes.sample.elementType, [&](auto element) -> json {
    using E = decltype(element);
    if constexpr (std::is_same<E, char>::value) {
      return std::string(data.begin(), data.end());
    } else {
      return elementsToJson<E>(data);
    }
  });
}

void fromJson(const json& value, VectorBytes& bytes) {
  // The bytes go into a new buffer that replaces the sample's pointer only after the conversion
  // has succeeded. Anyone else holding the old buffer keeps its contents, and a failure leaves the
  // sample's data as it was.
  auto data = boost::make_shared<CoreVectorData::Bytes_t>();
  withElementType(bytes.sample.elementType, [&](auto element) {
    using E = decltype(element);
    if constexpr (std::is_same<E, char>::value) {
      const std::string text = value.get<std::string>();
      data->assign(text.begin(), text.end());
    } else {
      elementsFromJson<E>(value, *data);
    }
  });
  bytes.sample.vector = data;
}

// ---- per-sample field descriptions ----

/// Number of records a field object describes: "count", else the length of
/// its list fields, which must agree.
size_t recordCount(const json& fields, const json* countValue) {
  // Stays empty until "count" or the first list gives a number; each further list is compared with
  // it. {"x": [1, 2, 3], "y": {"all": 0}} describes 3 records, and adding a "count" of 2 makes it
  // an error.
  std::optional<size_t> count;
  if (countValue != nullptr) {
    count = countValue->get<size_t>();
  }
  for (const auto& field : fields.items()) {
    if (field.value().is_array()) {
      if (count && *count != field.value().size()) {
        throw std::runtime_error("field '" + field.key() + "' holds " + std::to_string(field.value().size()) +
                                 " values where " + std::to_string(*count) + " are expected");
      }
      count = field.value().size();
    }
  }
  // Constants and ramps have no length of their own, so a description made only of them needs a
  // "count". The same holds for an empty object.
  if (!count) {
    throw std::runtime_error("no \"count\" and no list field give the number of samples");
  }
  return *count;
}

/// Value of record `index` from a field description.
json fieldValue(const std::string& name, const json& spec, size_t index) {
  // The index is within the list because recordCount has already compared every list's length with
  // the count.
  if (spec.is_array()) {
    return spec[index];
  }
  if (spec.is_object() && spec.contains("all")) {
    return spec["all"];
  }
  if (spec.is_object() && spec.contains("start")) {
    const json& start = spec["start"];
    const json step = spec.value("step", json(0));
    // Whole numbers are computed as integers, so large timestamps stay exact where a double would
    // round. Start 100 and step 10 give 130 for index 3; without a step every record gets the
    // start value.
    if (start.is_number_integer() && step.is_number_integer()) {
      return start.get<int64_t>() + static_cast<int64_t>(index) * step.get<int64_t>();
    }
    // One fractional operand makes the whole ramp floating point: start 0.5 and step 0.25 give 1.0
    // for index 2. Such a ramp is refused for an integer member, even at records where the value
    // is whole. Multiplying by the index avoids the rounding error a running sum would gather.
    return start.get<double>() + static_cast<double>(index) * step.get<double>();
  }
  // A plain value such as {"x": 5} also ends here; a constant has to be written as {"all": 5}.
  throw std::runtime_error("field '" + name +
                           "' is neither a list, {\"all\": v} nor {\"start\": a, \"step\": b}");
}

template <class R> std::vector<R> recordsFromJson(const json& fields, const json* countValue) {
  const size_t count = recordCount(fields, countValue);
  std::vector<R> records(count);
  std::map<std::string, bool> known;
  R probe{};
  // The names are collected from an empty record and checked before any value is read. The filling
  // loop below looks up only names it knows, so a misspelt one would otherwise go unnoticed.
  forEachField(probe, [&](const char* name, auto&) { known[name] = true; });
  for (const auto& field : fields.items()) {
    if (!known.count(field.key())) {
      throw std::runtime_error("unknown field '" + field.key() + "'");
    }
  }
  for (size_t i = 0; i < count; ++i) {
    // Fields are filled in the order of the forEachField list, whatever their order in the JSON. A
    // field that is absent keeps the value of a newly made record.
    forEachField(records[i], [&](const char* name, auto& member) {
      if (fields.contains(name)) {
        try {
          fromJson(fieldValue(name, fields[name], i), member);
        } catch (const std::exception& e) {
          // Each level puts its own name in front, so an error inside bins reads "field 'bins':
          // field 'x': ..." and leads to the exact place.
          throw std::runtime_error("field '" + std::string(name) + "': " + e.what());
        }
      }
    });
  }
  return records;
}

void fromJson(const json& value, std::vector<qvPwaBin>& bins) {
  // There is no "count" for bins, so at least one column must be a list; {"x": []} gives no bins,
  // while {} is an error.
  bins = recordsFromJson<qvPwaBin>(value, nullptr);
}

/// One record from an object of plain values (the last sample, a header).
template <class R> void recordFromJson(const json& values, R& record) {
  json fields = json::object();
  for (const auto& field : values.items()) {
    // Wrapping each value as a constant lets the column code read a single record. It also keeps a
    // member that is itself a list, such as a fixed array, from being taken for a column with one
    // value per record.
    fields[field.key()] = json{{"all", field.value()}};
  }
  const json one = 1;
  // The record is replaced as a whole: fields missing from the JSON get the defaults of a new
  // record, not the values it held before.
  record = recordsFromJson<R>(fields, &one).front();
}

template <class R> json recordToJson(const R& record) {
  json values = json::object();
  forEachField(const_cast<R&>(record),
               [&](const char* name, auto& member) { values[name] = toJson(member); });
  return values;
}

// ---- nodes ----

template <class T> const char* elementTypeName();
// The name is the type's spelling in QV_NODE_ELEMENT_TYPES. nodeBuilders makes its keys from the
// same list, so a type name written here is found again when read.
#define QV_ELEMENT_TYPE_NAME(T)                                                                              \
  template <> const char* elementTypeName<T>() {                                                             \
    return #T;                                                                                               \
  }
QV_NODE_ELEMENT_TYPES(QV_ELEMENT_TYPE_NAME)
#undef QV_ELEMENT_TYPE_NAME

template <class T> qvNode::Ptr_t nodeFromJson(const json& description) {
  // Every setting may be left out. Whether the node is timestamped then follows from its element
  // type.
  auto node = std::make_shared<qvData<T>>(description.value("timestamped", hasSampleTimestamp<T>));
  node->setTimeBase(description.value("timebase", qvNode::defaultTimeBase));
  node->setMultiChunk(description.value("multichunk", false));
  node->setEquisampled(description.value("equisampled", false));
  if (description.contains("last")) {
    recordFromJson(description["last"], node->lastSample());
  }
  for (const json& chunkDescription : description.value("chunks", json::array())) {
    auto chunk = qvDataChunk<T>::create();
    // Points into the chunk's description, so it is valid only within this pass of the loop. A
    // chunk needs a "count" or a list among its samples; with neither, recordCount throws.
    const json* count = chunkDescription.contains("count") ? &chunkDescription["count"] : nullptr;
    chunk->samples = recordsFromJson<T>(chunkDescription.value("samples", json::object()), count);
    // The chunk's own members are given as plain values, not as columns, so they go straight to
    // fromJson.
    forEachField(*chunk, [&](const char* name, auto& member) {
      if (chunkDescription.contains(name)) {
        fromJson(chunkDescription[name], member);
      }
    });
    if (chunkDescription.contains("header")) {
      // Three cases are told apart: without the key the chunk keeps the header it was created
      // with, null removes it, and an object fills it. The last case relies on create() having
      // supplied a header.
      if (chunkDescription["header"].is_null()) {
        chunk->header.reset();
      } else {
        recordFromJson(chunkDescription["header"], *chunk->header);
      }
    }
    node->chunks().push_back(chunk);
  }
  return node;
}

template <class T> json nodeToJson(const qvData<T>& node) {
  json description = {{"type", elementTypeName<T>()},
                      {"timestamped", node.timestamped()},
                      {"timebase", node.timeBase()},
                      {"multichunk", node.multiChunk()},
                      {"equisampled", node.equisampled()},
                      {"last", recordToJson(node.lastSample())},
                      {"chunks", json::array()}};
  for (const auto& chunk : node.chunks()) {
    // The count equals the length of every column, so recordCount accepts the two together on
    // reading.
    json chunkDescription = {{"count", chunk->samples.size()}, {"samples", recordsToJson(chunk->samples)}};
    forEachField(*chunk, [&](const char* name, auto& member) { chunkDescription[name] = toJson(member); });
    // A missing header is written as null, which nodeFromJson turns back into a chunk without one;
    // leaving the key out would bring back the default header.
    chunkDescription["header"] = chunk->header ? recordToJson(*chunk->header) : json(nullptr);
    description["chunks"].push_back(chunkDescription);
  }
  return description;
}

// Accepting this visitor calls the overload for the node's real element type, which the tree's
// base pointer does not tell. Each visit overwrites result, so it must be read before the visitor
// is used again.
class NodeToJson : public CoreNodeVisitor {
public:
  json result;

  void visit(qvNodeNone& node) override {
    result = {{"type", "qvNodeNone"}, {"timestamped", node.timestamped()}, {"timebase", node.timeBase()}};
  }
#define QV_VISIT_TO_JSON(T)                                                                                  \
  void visit(qvData<T>& node) override {                                                                     \
    result = nodeToJson(node);                                                                               \
  }
  // Generates one overload per element type. A type added to the list therefore also needs a
  // forEachField overload above, or nodeToJson will not compile for it.
  QV_NODE_ELEMENT_TYPES(QV_VISIT_TO_JSON)
#undef QV_VISIT_TO_JSON
};

// This kind of node has no samples or chunks, so only two settings are read; other keys are
// ignored.
qvNode::Ptr_t noneFromJson(const json& description) {
  auto node = std::make_shared<qvNodeNone>(description.value("timestamped", false));
  node->setTimeBase(description.value("timebase", qvNode::defaultTimeBase));
  return node;
}

// Maps each type name to the function that builds its node, filled once at the first call.
// qvNodeNone is entered by hand, as its builder is not a template instance like the others.
const std::map<std::string, std::function<qvNode::Ptr_t(const json&)>>& nodeBuilders() {
  static const std::map<std::string, std::function<qvNode::Ptr_t(const json&)>> builders = {
      {"qvNodeNone", noneFromJson},
#define QV_NODE_BUILDER(T) {#T, nodeFromJson<T>},
      QV_NODE_ELEMENT_TYPES(QV_NODE_BUILDER)
#undef QV_NODE_BUILDER
  };
  return builders;
}

} // namespace

CoreNodeTree nodeTreeFromJson(const json& description) {
  CoreNodeTree tree;
  for (const auto& entry : description.items()) {
    // A node without a "type" gets the empty name, which no builder has, and is reported as an
    // unknown type.
    const std::string type = entry.value().value("type", std::string());
    const auto builder = nodeBuilders().find(type);
    if (builder == nodeBuilders().end()) {
      throw std::runtime_error("node '" + entry.key() + "': unknown type '" + type + "'");
    }
    try {
      tree[entry.key()] = builder->second(entry.value());
    } catch (const std::exception& e) {
      // Adds the node's name to the field errors from below. The tree is local, so after a failure
      // the caller gets the exception and no partly filled tree.
      throw std::runtime_error("node '" + entry.key() + "': " + e.what());
    }
  }
  return tree;
}

json nodeTreeToJson(const CoreNodeTree& tree) {
  json description = json::object();
  for (const auto& entry : tree) {
    NodeToJson visitor;
    // Every entry must hold a node, as the pointer is used without a test. A new visitor for each
    // entry keeps one node's result from reaching the next.
    entry.second->accept(visitor);
    description[entry.first] = visitor.result;
  }
  return description;
}

} // namespace testing
} // namespace vextro
