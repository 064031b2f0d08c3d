// The chunk elements of streamed samples, plain values and strings. The
// columns of a chunk are gathered in one pass over its samples; each record
// type's table says which fields of its list a chunk keeps, in which order
// and under which names.

#include "MATInterface/MATInterface.hpp"

#include "CoreNode/SampleRecordFields.hpp"
#include "MATColumns.hpp"
#include "MATInterface/MATCell.hpp"
#include "MATInterface/MATChunkParts.hpp"
#include "MATInterface/MATStruct.hpp"

#include <array>
#include <tuple>
#include <type_traits>
#include <utility>

namespace vextro {

namespace {

using matconv::array;
using matconv::inFileOrder;
using matconv::Shape;

template <class T> Shape gridOf(const qvDataChunk<T>& chunk) {
  return chunkGridShape(chunk.header, chunk.samples.size());
}

template <class P> struct MemberOf;
template <class T, class M> struct MemberOf<M T::*> {
  using Record = T;
  using Type = M;
};

/// A field of every sample as one array of the field's own type.
template <auto member> struct Field {
  using T = typename MemberOf<decltype(member)>::Record;
  using M = typename MemberOf<decltype(member)>::Type;
  const char* name;
  HugePageVector<M> values{};

  void start(size_t n) { values = matconv::zeros<M>(n); }
  void store(size_t k, const T& s) { values[k] = s.*member; }
  MATBase::Ptr_t take(Shape shape) { return array(shape, matconv::classOf<M>(), std::move(values)); }
};

/// Two fields of every sample as the parts of one complex array.
template <auto realPart, auto imagPart> struct ComplexField {
  using T = typename MemberOf<decltype(realPart)>::Record;
  const char* name;
  HugePageVector<double> real{};
  HugePageVector<double> imag{};

  void start(size_t n) {
    real = matconv::zeros<double>(n);
    imag = matconv::zeros<double>(n);
  }
  void store(size_t k, const T& s) {
    real[k] = s.*realPart;
    imag[k] = s.*imagPart;
  }
  MATBase::Ptr_t take(Shape shape) { return matconv::complexArray(shape, std::move(real), std::move(imag)); }
};

/// What a table leaves at its default: no field left out, the list's
/// names, no complex fields.
template <class F> struct Defaults {
  static constexpr std::array<F, 0> leftOut{};
  static constexpr std::array<std::pair<F, const char*>, 0> names{};
  static constexpr std::array<std::pair<F, F>, 0> complexParts{};
  static constexpr std::array<F, 0> widened{};
};

/// The MAT table of `T`: `order`, the fields a chunk keeps in file order;
/// `leftOut`, those it does not keep; `names`, where MAT names a field
/// otherwise; `complexParts`, pairs of a real and an imaginary part kept as
/// one complex field under the real part's place and name; `widened`, the
/// unsigned fields stored as 32-bit scalars.
template <class T> struct Table;

template <> struct Table<CoreDouble> : Defaults<DoubleValueField> {
  static constexpr auto& order = recordfields::FieldList<DoubleValueField>::all;
};

template <> struct Table<CoreInteger> : Defaults<IntegerValueField> {
  static constexpr auto& order = recordfields::FieldList<IntegerValueField>::all;
};

template <> struct Table<CoreComplex> : Defaults<ComplexValueField> {
  using F = ComplexValueField;
  static constexpr F order[] = {F::timestamp, F::real};
  static constexpr std::pair<F, const char*> names[] = {{F::real, "value"}};
  static constexpr std::pair<F, F> complexParts[] = {{F::real, F::imag}};
};

template <> struct Table<qvDemodSample> : Defaults<DemodSampleField> {
  using F = DemodSampleField;
  static constexpr F order[] = {F::timestamp, F::x, F::y, F::frequency, F::phase, F::dio, F::auxin0, F::auxin1};
  static constexpr F leftOut[] = {F::trigger};
  static constexpr std::pair<F, const char*> names[] = {{F::dio, "bits"}};
};

template <> struct Table<qvAuxInSample> : Defaults<AuxInSampleField> {
  static constexpr auto& order = recordfields::FieldList<AuxInSampleField>::all;
};

template <> struct Table<qvDioSample> : Defaults<DioSampleField> {
  using F = DioSampleField;
  static constexpr auto& order = recordfields::FieldList<F>::all;
  static constexpr std::pair<F, const char*> names[] = {{F::dio, "bits"}};
};

template <> struct Table<CoreImpedanceSample> : Defaults<ImpedanceSampleField> {
  using F = ImpedanceSampleField;
  static constexpr F order[] = {F::timestamp, F::realz,  F::frequency, F::phase, F::flags,
                                F::param0,    F::param1, F::drive,     F::bias};
  static constexpr F leftOut[] = {F::trigger};
  static constexpr std::pair<F, const char*> names[] = {{F::realz, "z"}};
  static constexpr std::pair<F, F> complexParts[] = {{F::realz, F::imagz}};
};

template <> struct Table<CoreCounterSample> : Defaults<CounterSampleField> {
  static constexpr auto& order = recordfields::FieldList<CounterSampleField>::all;
};

template <> struct Table<CoreTriggerSample> : Defaults<TriggerSampleField> {
  using F = TriggerSampleField;
  static constexpr auto& order = recordfields::FieldList<F>::all;
  static constexpr std::pair<F, const char*> names[] = {{F::missedtriggers, "missedtrigger"}};
};

template <> struct Table<qvTreeChanged> : Defaults<TreeChangeField> {
  using F = TreeChangeField;
  static constexpr F order[] = {F::action, F::name};
  static constexpr F leftOut[] = {F::timestamp};
};

template <> struct Table<CoreAsyncReply> : Defaults<AsyncReplyField> {
  using F = AsyncReplyField;
  static constexpr auto& order = recordfields::FieldList<F>::all;
  static constexpr F widened[] = {F::command};
};

template <> struct Table<CoreString> : Defaults<StringValueField> {
  static constexpr auto& order = recordfields::FieldList<StringValueField>::all;
};

template <class T> constexpr bool tableCoversEveryField() {
  return recordfields::coversEveryField(Table<T>::order, Table<T>::leftOut,
                                        recordfields::valuesOf(Table<T>::complexParts));
}

template <class T, auto Id> constexpr const char* nameOf() {
  return recordfields::valueFor(Table<T>::names, Id, recordfields::RecordField<Id>::name);
}

/// The column of field `Id`, or of the complex field it is the real part of.
template <class T, auto Id> auto columnOf() {
  using recordfields::RecordField;
  constexpr auto imagPart = recordfields::valueFor(Table<T>::complexParts, Id, Id);
  if constexpr (imagPart != Id) {
    return ComplexField<RecordField<Id>::member, RecordField<imagPart>::member>{nameOf<T, Id>()};
  } else {
    return Field<RecordField<Id>::member>{nameOf<T, Id>()};
  }
}

template <class T, size_t... I> auto columnsOf(std::index_sequence<I...>) {
  return std::make_tuple(columnOf<T, Table<T>::order[I]>()...);
}

/// A column per field `T`'s table keeps, in its order.
template <class T> auto columns() {
  static_assert(tableCoversEveryField<T>(), "the MAT table of a record names each of its fields once");
  return columnsOf<T>(std::make_index_sequence<std::size(Table<T>::order)>{});
}

/// The names of the fields `T`'s table keeps, in its order.
template <class T> const std::array<const char*, std::size(Table<T>::order)>& fieldNames() {
  static_assert(tableCoversEveryField<T>(), "the MAT table of a record names each of its fields once");
  static const auto names = [] {
    std::array<const char*, std::size(Table<T>::order)> names{};
    size_t field = 0;
    recordfields::forEachField<Table<T>::order>([&](auto f) { names[field++] = nameOf<T, f.id>(); });
    return names;
  }();
  return names;
}

/// A struct array `name` with one element per record, a scalar per field.
template <class T> MATBase::Ptr_t recordStructArray(const char* name, const qvDataChunk<T>& chunk) {
  const auto& fields = fieldNames<T>();
  auto result = matconv::structArray(name, chunk.samples.size(), fields);
  for (size_t i = 0; i < chunk.samples.size(); ++i) {
    size_t field = 0;
    recordfields::forEachField<Table<T>::order>([&](auto f) {
      const auto& value = chunk.samples[i].*f.member;
      if constexpr (recordfields::names(Table<T>::widened, f.id)) {
        result->set(0, i, field++, matconv::fieldValue(uint32_t{value}));
      } else {
        result->set(0, i, field++, matconv::fieldValue(value));
      }
    });
  }
  return result;
}

enum class ChunkTime { without, with };

/// The struct of a chunk: its header, a column per field and, with
/// ChunkTime::with, the chunk's time.
template <ChunkTime time, class T, class... F>
MATBase::Ptr_t sampleStruct(const qvDataChunk<T>& chunk, Shape shape, F... fields) {
  const char* const names[] = {"header", fields.name..., "time"};
  constexpr size_t count = sizeof...(F) + (time == ChunkTime::with ? 2 : 1);
  (fields.start(chunk.samples.size()), ...);
  inFileOrder(chunk.samples, shape, [&](size_t k, const T& s) { (fields.store(k, s), ...); });
  auto result = std::make_shared<MATStruct>("", 1, 1, count, names);
  size_t index = 0;
  result->set(0, 0, index++, createChunkHeaderStruct(*chunk.header));
  (result->set(0, 0, index++, fields.take(shape)), ...);
  if constexpr (time == ChunkTime::with) {
    result->set(0, 0, index, createChunkTimeStruct(chunk));
  }
  return result;
}

/// The struct of a chunk of `T`, with the columns of its table.
template <ChunkTime time, class T> MATBase::Ptr_t sampleStruct(const qvDataChunk<T>& chunk, Shape shape) {
  return std::apply([&](auto... fields) { return sampleStruct<time>(chunk, shape, fields...); }, columns<T>());
}

} // namespace

MATInterface::MATInterface(const qvDataChunk<CoreDouble>& chunk, bool) {
  m_element = sampleStruct<ChunkTime::without>(chunk, gridOf(chunk));
}

MATInterface::MATInterface(const qvDataChunk<CoreInteger>& chunk, bool) {
  m_element = sampleStruct<ChunkTime::without>(chunk, gridOf(chunk));
}

MATInterface::MATInterface(const qvDataChunk<CoreComplex>& chunk, bool) {
  m_element = sampleStruct<ChunkTime::without>(chunk, gridOf(chunk));
}

MATInterface::MATInterface(const qvDataChunk<qvDemodSample>& chunk, bool) {
  m_element = sampleStruct<ChunkTime::with>(chunk, gridOf(chunk));
}

MATInterface::MATInterface(const qvDataChunk<qvAuxInSample>& chunk, bool) {
  m_element = sampleStruct<ChunkTime::with>(chunk, gridOf(chunk));
}

MATInterface::MATInterface(const qvDataChunk<qvDioSample>& chunk, bool) {
  m_element = sampleStruct<ChunkTime::with>(chunk, gridOf(chunk));
}

MATInterface::MATInterface(const qvDataChunk<CoreImpedanceSample>& chunk, bool) {
  m_element = sampleStruct<ChunkTime::with>(chunk, gridOf(chunk));
}

// Counter and trigger samples keep a row of the chunk's samples, not its grid.
MATInterface::MATInterface(const qvDataChunk<CoreCounterSample>& chunk, bool) {
  m_element = sampleStruct<ChunkTime::without>(chunk, matconv::rowShape(chunk.samples.size()));
}

MATInterface::MATInterface(const qvDataChunk<CoreTriggerSample>& chunk, bool) {
  m_element = sampleStruct<ChunkTime::without>(chunk, matconv::rowShape(chunk.samples.size()));
}

MATInterface::MATInterface(const qvDataChunk<qvTreeChanged>& chunk, bool) {
  m_element = recordStructArray("treechange", chunk);
}

MATInterface::MATInterface(const qvDataChunk<CoreAsyncReply>& chunk, bool) {
  m_element = recordStructArray("asyncreply", chunk);
}

// One struct whose fields are cells with an element per sample; the texts
// as rows of bytes.
MATInterface::MATInterface(const qvDataChunk<CoreString>& chunk, bool) {
  using T = CoreString;
  const auto& fields = fieldNames<T>();
  const size_t n = chunk.samples.size();
  auto result = matconv::structArray("", 1, fields);
  size_t field = 0;
  recordfields::forEachField<Table<T>::order>([&](auto f) {
    auto cell = std::make_shared<MATCell>("", 1, n);
    for (size_t i = 0; i < n; ++i) {
      const auto& value = chunk.samples[i].*f.member;
      if constexpr (std::is_same<typename decltype(f)::Type, std::string>::value) {
        cell->set(0, i, matconv::byteRow(value));
      } else {
        cell->set(0, i, matconv::fieldValue(value));
      }
    }
    result->set(0, 0, field++, cell);
  });
  m_element = result;
}

MATInterface::MATInterface(const qvDataChunk<std::string>& chunk, bool) {
  auto result = std::make_shared<MATCell>("", 1, chunk.samples.size());
  for (size_t i = 0; i < chunk.samples.size(); ++i) {
    result->set(0, i, matconv::byteRow(chunk.samples[i]));
  }
  m_element = result;
}

MATInterface::MATInterface(const qvDataChunk<unsigned long>& chunk, bool) {
  m_element =
      matconv::row(mxUINT64_CLASS, HugePageVector<uint64_t>(chunk.samples.begin(), chunk.samples.end()));
}

} // namespace vextro
