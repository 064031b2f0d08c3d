// The chunk elements of streamed samples, plain values and strings. The
// columns of a chunk are gathered in one pass over its samples.

#include "MATInterface/MATInterface.hpp"

#include "MATColumns.hpp"
#include "MATInterface/MATCell.hpp"
#include "MATInterface/MATChunkParts.hpp"
#include "MATInterface/MATStruct.hpp"

#include <type_traits>

namespace vextro {

namespace {

using matconv::array;
using matconv::fill;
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

template <auto member> Field<member> field(const char* name) {
  return {name};
}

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

template <auto realPart, auto imagPart> ComplexField<realPart, imagPart> complexField(const char* name) {
  return {name};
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

} // namespace

MATInterface::MATInterface(const qvDataChunk<CoreDouble>& chunk, bool) {
  using S = CoreDouble;
  m_element = sampleStruct<ChunkTime::without>(chunk, gridOf(chunk), field<&S::timestamp>("timestamp"),
                                               field<&S::value>("value"));
}

MATInterface::MATInterface(const qvDataChunk<CoreInteger>& chunk, bool) {
  using S = CoreInteger;
  m_element = sampleStruct<ChunkTime::without>(chunk, gridOf(chunk), field<&S::timestamp>("timestamp"),
                                               field<&S::value>("value"));
}

MATInterface::MATInterface(const qvDataChunk<CoreComplex>& chunk, bool) {
  using S = CoreComplex;
  m_element = sampleStruct<ChunkTime::without>(chunk, gridOf(chunk), field<&S::timestamp>("timestamp"),
                                               complexField<&S::real, &S::imag>("value"));
}

MATInterface::MATInterface(const qvDataChunk<qvDemodSample>& chunk, bool) {
  using S = qvDemodSample;
  m_element = sampleStruct<ChunkTime::with>(
      chunk, gridOf(chunk), field<&S::timestamp>("timestamp"), field<&S::x>("x"), field<&S::y>("y"),
      field<&S::frequency>("frequency"), field<&S::phase>("phase"), field<&S::dio>("bits"),
      field<&S::auxin0>("auxin0"), field<&S::auxin1>("auxin1"));
}

MATInterface::MATInterface(const qvDataChunk<qvAuxInSample>& chunk, bool) {
  using S = qvAuxInSample;
  m_element = sampleStruct<ChunkTime::with>(chunk, gridOf(chunk), field<&S::timestamp>("timestamp"),
                                            field<&S::ch0>("ch0"), field<&S::ch1>("ch1"));
}

MATInterface::MATInterface(const qvDataChunk<qvDioSample>& chunk, bool) {
  using S = qvDioSample;
  m_element = sampleStruct<ChunkTime::with>(chunk, gridOf(chunk), field<&S::timestamp>("timestamp"),
                                            field<&S::dio>("bits"));
}

MATInterface::MATInterface(const qvDataChunk<CoreImpedanceSample>& chunk, bool) {
  using S = CoreImpedanceSample;
  m_element = sampleStruct<ChunkTime::with>(
      chunk, gridOf(chunk), field<&S::timestamp>("timestamp"), complexField<&S::realz, &S::imagz>("z"),
      field<&S::frequency>("frequency"), field<&S::phase>("phase"), field<&S::flags>("flags"),
      field<&S::param0>("param0"), field<&S::param1>("param1"), field<&S::drive>("drive"),
      field<&S::bias>("bias"));
}

// Counter and trigger samples keep a row of the chunk's samples, not its grid.
MATInterface::MATInterface(const qvDataChunk<CoreCounterSample>& chunk, bool) {
  using S = CoreCounterSample;
  m_element = sampleStruct<ChunkTime::without>(chunk, matconv::rowShape(chunk.samples.size()),
                                               field<&S::timestamp>("timestamp"),
                                               field<&S::counter>("counter"), field<&S::trigger>("trigger"));
}

MATInterface::MATInterface(const qvDataChunk<CoreTriggerSample>& chunk, bool) {
  using S = CoreTriggerSample;
  m_element = sampleStruct<ChunkTime::without>(
      chunk, matconv::rowShape(chunk.samples.size()), field<&S::timestamp>("timestamp"),
      field<&S::sampletick>("sampletick"), field<&S::trigger>("trigger"),
      field<&S::missedtriggers>("missedtrigger"), field<&S::awgtrigger>("awgtrigger"), field<&S::dio>("dio"),
      field<&S::sequenceindex>("sequenceindex"));
}

MATInterface::MATInterface(const qvDataChunk<qvTreeChanged>& chunk, bool) {
  static const char* const fields[] = {"action", "name"};
  auto result = matconv::structArray("treechange", chunk.samples.size(), fields);
  for (size_t i = 0; i < chunk.samples.size(); ++i) {
    fill(*result, i,
         {createUInt32Scalar(chunk.samples[i].action), createStringElement(chunk.samples[i].name)});
  }
  m_element = result;
}

MATInterface::MATInterface(const qvDataChunk<CoreAsyncReply>& chunk, bool) {
  static const char* const fields[] = {"timestamp", "sampletimestamp", "command", "resultcode", "tag"};
  auto result = matconv::structArray("asyncreply", chunk.samples.size(), fields);
  for (size_t i = 0; i < chunk.samples.size(); ++i) {
    const CoreAsyncReply& r = chunk.samples[i];
    fill(*result, i,
         {createUInt64Scalar(r.timestamp), createUInt64Scalar(r.sampletimestamp),
          createUInt32Scalar(r.command), createUInt32Scalar(r.resultcode), createUInt32Scalar(r.tag)});
  }
  m_element = result;
}

MATInterface::MATInterface(const qvDataChunk<CoreString>& chunk, bool) {
  static const char* const fields[] = {"timestamp", "value"};
  const size_t n = chunk.samples.size();
  auto timestamps = std::make_shared<MATCell>("", 1, n);
  auto values = std::make_shared<MATCell>("", 1, n);
  for (size_t i = 0; i < n; ++i) {
    timestamps->set(0, i, createUInt64Scalar(chunk.samples[i].timestamp));
    values->set(0, i, matconv::byteRow(chunk.samples[i].value));
  }
  auto result = matconv::structArray("", 1, fields);
  fill(*result, 0, {timestamps, values});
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
