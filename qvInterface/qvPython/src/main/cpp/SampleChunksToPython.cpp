// Chunks whose samples become numpy arrays, one per field, in the chunk's
// shape; no Python object is made per sample (CoreString values aside).
// Each record type's table says which fields of its list become arrays, in
// which order and under which keys.

#include "ChunkConversions.hpp"

#include "PythonChunkDict.hpp"
#include "PythonValues.hpp"
#include "SampleColumns.hpp"

#include "CoreNode/SampleRecordFields.hpp"

#include <boost/python/handle.hpp>

#include <array>
#include <tuple>
#include <utility>

namespace vextro {

namespace {

/// What a table leaves at its default: every field in record order, the
/// list's names, no complex fields.
template <class F> struct Defaults {
  static constexpr auto& order = recordfields::FieldList<F>::all;
  static constexpr std::array<std::pair<F, const char*>, 0> names{};
  static constexpr std::array<std::pair<F, F>, 0> complexParts{};
};

/// The table of `T`: `order`, the fields that become arrays, in the order
/// of their keys; `names`, where a key differs from the field's name;
/// `complexParts`, pairs of a real and an imaginary part that become one
/// complex array at the real part's place and key.
template <class T> struct Table;

template <> struct Table<qvDemodSample> : Defaults<DemodSampleField> {};

template <> struct Table<qvAuxInSample> : Defaults<AuxInSampleField> {
  using F = AuxInSampleField;
  static constexpr std::pair<F, const char*> names[] = {{F::ch0, "auxin0"}, {F::ch1, "auxin1"}};
};

template <> struct Table<qvDioSample> : Defaults<DioSampleField> {};

template <> struct Table<CoreImpedanceSample> : Defaults<ImpedanceSampleField> {
  using F = ImpedanceSampleField;
  static constexpr F order[] = {F::timestamp, F::realz,  F::frequency, F::phase, F::flags,
                                F::trigger,   F::param0, F::param1,    F::drive, F::bias};
  static constexpr std::pair<F, const char*> names[] = {{F::realz, "z"}};
  static constexpr std::pair<F, F> complexParts[] = {{F::realz, F::imagz}};
};

template <> struct Table<CoreCounterSample> : Defaults<CounterSampleField> {};

template <> struct Table<CoreTriggerSample> : Defaults<TriggerSampleField> {};

template <> struct Table<CoreComplex> : Defaults<ComplexValueField> {
  using F = ComplexValueField;
  static constexpr F order[] = {F::timestamp, F::real};
  static constexpr std::pair<F, const char*> names[] = {{F::real, "value"}};
  static constexpr std::pair<F, F> complexParts[] = {{F::real, F::imag}};
};

template <> struct Table<CoreDouble> : Defaults<DoubleValueField> {};

template <> struct Table<CoreInteger> : Defaults<IntegerValueField> {};

/// The column of field `Id`, or the complex column of which it is the real part.
template <class T, auto Id> auto columnOf() {
  using recordfields::RecordField;
  constexpr const char* key = recordfields::valueFor(Table<T>::names, Id, RecordField<Id>::name);
  constexpr auto imagPart = recordfields::valueFor(Table<T>::complexParts, Id, Id);
  if constexpr (imagPart != Id) {
    return python::complexColumn(key, RecordField<Id>::member, RecordField<imagPart>::member);
  } else {
    return python::column(key, RecordField<Id>::member);
  }
}

template <class T, size_t... I> auto columnsOf(std::index_sequence<I...>) {
  return std::make_tuple(columnOf<T, Table<T>::order[I]>()...);
}

/// A column per field `T`'s table keeps, in its order.
template <class T> auto columns() {
  static_assert(recordfields::coversEveryField(Table<T>::order, recordfields::valuesOf(Table<T>::complexParts)),
                "the Python table of a record names each of its fields once");
  return columnsOf<T>(std::make_index_sequence<std::size(Table<T>::order)>{});
}

/// The values alone as one array in the chunk's shape; no dictionary.
template <class T, class C> boost::python::object bareArray(const qvDataChunk<T>& chunk, const C& values) {
  return python::columnArrays(chunk.samples, chunkShape(*chunk.header, chunk.samples.size()), values)[0]
      .object();
}

/// The chunk dict with one array per column.
template <class T, class... C>
boost::python::dict columnDict(const qvDataChunk<T>& chunk, const C&... columns) {
  PythonChunkDict d(chunk.header, chunk.samples.size());
  python::addColumns(d.dict, chunk.samples, d.shape, columns...);
  return d.dict;
}

/// The chunk dict with an array per column of `T`'s table.
template <class T> boost::python::dict tableDict(const qvDataChunk<T>& chunk) {
  return std::apply([&](const auto&... c) { return columnDict(chunk, c...); }, columns<T>());
}

/// The chunk dict with an array per column of `T`'s table and the chunk's
/// flags as "time".
template <class T> boost::python::dict tableDictWithTime(const qvDataChunk<T>& chunk) {
  const boost::python::dict time = chunkFlagsToDict(chunk);
  boost::python::dict d = tableDict(chunk);
  d["time"] = time;
  return d;
}

/// Timestamped values as dict with "timestamp" and "value", else bareArray.
template <class T> boost::python::object valueChunkToPython(const qvDataChunk<T>& chunk, bool timestamped) {
  if (!timestamped) {
    using Value = recordfields::RecordField<recordfields::FieldIds<T>::value>;
    return bareArray(chunk, python::column(Value::name, Value::member));
  }
  return tableDict(chunk);
}

} // namespace

boost::python::object demodChunkToPython(const qvDataChunk<qvDemodSample>& chunk, bool) {
  return tableDictWithTime(chunk);
}

boost::python::object auxInChunkToPython(const qvDataChunk<qvAuxInSample>& chunk, bool) {
  return tableDictWithTime(chunk);
}

boost::python::object dioChunkToPython(const qvDataChunk<qvDioSample>& chunk, bool) {
  return tableDictWithTime(chunk);
}

boost::python::object impedanceChunkToPython(const qvDataChunk<CoreImpedanceSample>& chunk, bool) {
  return tableDictWithTime(chunk);
}

boost::python::object counterChunkToPython(const qvDataChunk<CoreCounterSample>& chunk, bool) {
  return tableDict(chunk);
}

boost::python::object triggerChunkToPython(const qvDataChunk<CoreTriggerSample>& chunk, bool) {
  return tableDict(chunk);
}

boost::python::object complexChunkToPython(const qvDataChunk<CoreComplex>& chunk, bool) {
  return tableDict(chunk);
}

// The texts become Python strings one by one, beside the timestamp array.
boost::python::object stringChunkToPython(const qvDataChunk<CoreString>& chunk, bool) {
  using F = StringValueField;
  using Timestamp = recordfields::RecordField<F::timestamp>;
  static_assert(recordfields::fieldCount<F>() == 2, "a string value has a timestamp and a text");
  boost::python::dict d = columnDict(chunk, python::column(Timestamp::name, Timestamp::member));
  python::NumpyArray values(NPY_OBJECT, chunkShape(*chunk.header, chunk.samples.size()));
  PyObject** out = values.data<PyObject*>();
  for (size_t i = 0; i < values.size(); ++i) {
    boost::python::object text =
        i < chunk.samples.size() ? stringToPython(chunk.samples[i].value) : boost::python::object();
    // numpy starts an object array with null items, which it skips when
    // freeing, so a failure half way leaves a valid array.
    out[i] = boost::python::incref(text.ptr());
  }
  d[recordfields::RecordField<F::value>::name] = values.object();
  return d;
}

boost::python::object doubleChunkToPython(const qvDataChunk<CoreDouble>& chunk, bool timestamped) {
  return valueChunkToPython(chunk, timestamped);
}

boost::python::object integerChunkToPython(const qvDataChunk<CoreInteger>& chunk, bool timestamped) {
  return valueChunkToPython(chunk, timestamped);
}

boost::python::object uint64ChunkToPython(const qvDataChunk<unsigned long>& chunk, bool) {
  const python::ElementColumn<unsigned long> values{"value"};
  if ((chunk.header->flags & headerToPythonFlag) == 0) {
    return bareArray(chunk, values);
  }
  return columnDict(chunk, values);
}

} // namespace vextro
