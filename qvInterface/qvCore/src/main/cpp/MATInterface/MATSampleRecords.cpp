// The chunk elements of streamed samples, plain values and strings.

#include "MATInterface/MATInterface.hpp"

#include "MATColumns.hpp"
#include "MATInterface/MATCell.hpp"
#include "MATInterface/MATChunkParts.hpp"
#include "MATInterface/MATStruct.hpp"

#include <iterator>

namespace vextro {

namespace {

using matconv::doubleColumn;
using matconv::fill;
using matconv::uint32Column;
using matconv::uint64Column;

template <class T> matconv::Shape gridOf(const qvDataChunk<T>& chunk) {
  return chunkGridShape(chunk.header, chunk.samples.size());
}

const auto timestampOf = [](const auto& s) { return s.timestamp; };

/// header, timestamp and value of the plain value types.
template <class T, class V> MATBase::Ptr_t valueStruct(const qvDataChunk<T>& chunk, V value) {
  static const char* const fields[] = {"header", "timestamp", "value"};
  auto result = matconv::structArray("", 1, fields);
  fill(*result, 0,
       {createChunkHeaderStruct(*chunk.header), uint64Column(chunk.samples, gridOf(chunk), timestampOf),
        value});
  return result;
}

} // namespace

MATInterface::MATInterface(const qvDataChunk<CoreDouble>& chunk, bool) {
  m_element = valueStruct(
      chunk, doubleColumn(chunk.samples, gridOf(chunk), [](const CoreDouble& s) { return s.value; }));
}

MATInterface::MATInterface(const qvDataChunk<CoreInteger>& chunk, bool) {
  const auto shape = gridOf(chunk);
  m_element = valueStruct(
      chunk, matconv::array(shape, mxINT64_CLASS,
                            matconv::gather<int64_t>(chunk.samples, shape,
                                                     [](const CoreInteger& s) { return s.value; })));
}

MATInterface::MATInterface(const qvDataChunk<CoreComplex>& chunk, bool) {
  m_element =
      valueStruct(chunk, matconv::complexColumn(
                             chunk.samples, gridOf(chunk), [](const CoreComplex& s) { return s.real; },
                             [](const CoreComplex& s) { return s.imag; }));
}

MATInterface::MATInterface(const qvDataChunk<qvDemodSample>& chunk, bool) {
  static const char* const fields[] = {"header", "timestamp", "x",      "y",      "frequency",
                                       "phase",  "bits",      "auxin0", "auxin1", "time"};
  const auto& s = chunk.samples;
  const auto shape = gridOf(chunk);
  auto result = matconv::structArray("", 1, fields);
  fill(*result, 0,
       {createChunkHeaderStruct(*chunk.header), uint64Column(s, shape, timestampOf),
        doubleColumn(s, shape, [](const qvDemodSample& d) { return d.x; }),
        doubleColumn(s, shape, [](const qvDemodSample& d) { return d.y; }),
        doubleColumn(s, shape, [](const qvDemodSample& d) { return d.frequency; }),
        doubleColumn(s, shape, [](const qvDemodSample& d) { return d.phase; }),
        uint32Column(s, shape, [](const qvDemodSample& d) { return d.dio; }),
        doubleColumn(s, shape, [](const qvDemodSample& d) { return d.auxin0; }),
        doubleColumn(s, shape, [](const qvDemodSample& d) { return d.auxin1; }),
        createChunkTimeStruct(chunk)});
  m_element = result;
}

MATInterface::MATInterface(const qvDataChunk<qvAuxInSample>& chunk, bool) {
  static const char* const fields[] = {"header", "timestamp", "ch0", "ch1", "time"};
  const auto& s = chunk.samples;
  const auto shape = gridOf(chunk);
  auto result = matconv::structArray("", 1, fields);
  fill(*result, 0,
       {createChunkHeaderStruct(*chunk.header), uint64Column(s, shape, timestampOf),
        doubleColumn(s, shape, [](const qvAuxInSample& a) { return a.ch0; }),
        doubleColumn(s, shape, [](const qvAuxInSample& a) { return a.ch1; }), createChunkTimeStruct(chunk)});
  m_element = result;
}

MATInterface::MATInterface(const qvDataChunk<qvDioSample>& chunk, bool) {
  static const char* const fields[] = {"header", "timestamp", "bits", "time"};
  const auto shape = gridOf(chunk);
  auto result = matconv::structArray("", 1, fields);
  fill(*result, 0,
       {createChunkHeaderStruct(*chunk.header), uint64Column(chunk.samples, shape, timestampOf),
        uint32Column(chunk.samples, shape, [](const qvDioSample& d) { return d.dio; }),
        createChunkTimeStruct(chunk)});
  m_element = result;
}

MATInterface::MATInterface(const qvDataChunk<CoreImpedanceSample>& chunk, bool) {
  static const char* const fields[] = {"header", "timestamp", "z",     "frequency", "phase", "flags",
                                       "param0", "param1",    "drive", "bias",      "time"};
  using I = CoreImpedanceSample;
  const auto& s = chunk.samples;
  const auto shape = gridOf(chunk);
  auto result = matconv::structArray("", 1, fields);
  fill(*result, 0,
       {createChunkHeaderStruct(*chunk.header), uint64Column(s, shape, timestampOf),
        matconv::complexColumn(
            s, shape, [](const I& i) { return i.realz; }, [](const I& i) { return i.imagz; }),
        doubleColumn(s, shape, [](const I& i) { return i.frequency; }),
        doubleColumn(s, shape, [](const I& i) { return i.phase; }),
        uint32Column(s, shape, [](const I& i) { return i.flags; }),
        doubleColumn(s, shape, [](const I& i) { return i.param0; }),
        doubleColumn(s, shape, [](const I& i) { return i.param1; }),
        doubleColumn(s, shape, [](const I& i) { return i.drive; }),
        doubleColumn(s, shape, [](const I& i) { return i.bias; }), createChunkTimeStruct(chunk)});
  m_element = result;
}

MATInterface::MATInterface(const qvDataChunk<CoreCounterSample>& chunk, bool) {
  static const char* const fields[] = {"header", "timestamp", "counter", "trigger"};
  const auto& s = chunk.samples;
  const auto shape = matconv::rowShape(s.size());
  auto result = matconv::structArray("", 1, fields);
  fill(*result, 0,
       {createChunkHeaderStruct(*chunk.header), uint64Column(s, shape, timestampOf),
        matconv::array(
            shape, mxINT32_CLASS,
            matconv::gather<int32_t>(s, shape, [](const CoreCounterSample& c) { return c.counter; })),
        uint32Column(s, shape, [](const CoreCounterSample& c) { return c.trigger; })});
  m_element = result;
}

MATInterface::MATInterface(const qvDataChunk<CoreTriggerSample>& chunk, bool) {
  static const char* const fields[] = {"header",        "timestamp",  "sampletick", "trigger",
                                       "missedtrigger", "awgtrigger", "dio",        "sequenceindex"};
  using T = CoreTriggerSample;
  const auto& s = chunk.samples;
  const auto shape = matconv::rowShape(s.size());
  auto result = matconv::structArray("", 1, fields);
  fill(*result, 0,
       {createChunkHeaderStruct(*chunk.header), uint64Column(s, shape, timestampOf),
        uint64Column(s, shape, [](const T& t) { return t.sampletick; }),
        uint32Column(s, shape, [](const T& t) { return t.trigger; }),
        uint32Column(s, shape, [](const T& t) { return t.missedtriggers; }),
        uint32Column(s, shape, [](const T& t) { return t.awgtrigger; }),
        uint32Column(s, shape, [](const T& t) { return t.dio; }),
        uint32Column(s, shape, [](const T& t) { return t.sequenceindex; })});
  m_element = result;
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
  m_element = matconv::row(mxUINT64_CLASS, std::vector<uint64_t>(chunk.samples.begin(), chunk.samples.end()));
}

} // namespace vextro
