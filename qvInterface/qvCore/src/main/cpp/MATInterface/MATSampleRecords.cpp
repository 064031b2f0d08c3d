// The chunk elements of streamed samples, plain values and strings. The
// columns of a chunk are gathered in one pass over its samples.

#include "MATInterface/MATInterface.hpp"

#include "MATColumns.hpp"
#include "MATInterface/MATCell.hpp"
#include "MATInterface/MATChunkParts.hpp"
#include "MATInterface/MATStruct.hpp"

namespace vextro {

namespace {

using matconv::array;
using matconv::fill;
using matconv::inFileOrder;
using matconv::Shape;

template <class T> Shape gridOf(const qvDataChunk<T>& chunk) {
  return chunkGridShape(chunk.header, chunk.samples.size());
}

/// header, timestamp and value of the plain value types.
MATBase::Ptr_t valueStruct(const ChunkHeader& header, Shape shape, std::vector<uint64_t> timestamps,
                           MATBase::Ptr_t value) {
  static const char* const fields[] = {"header", "timestamp", "value"};
  auto result = matconv::structArray("", 1, fields);
  fill(*result, 0,
       {createChunkHeaderStruct(header), array(shape, mxUINT64_CLASS, std::move(timestamps)), value});
  return result;
}

} // namespace

MATInterface::MATInterface(const qvDataChunk<CoreDouble>& chunk, bool) {
  const size_t n = chunk.samples.size();
  const Shape shape = gridOf(chunk);
  auto timestamp = matconv::zeros<uint64_t>(n);
  auto value = matconv::zeros<double>(n);
  inFileOrder(chunk.samples, shape, [&](size_t k, const CoreDouble& s) {
    timestamp[k] = s.timestamp;
    value[k] = s.value;
  });
  m_element =
      valueStruct(*chunk.header, shape, std::move(timestamp), array(shape, mxDOUBLE_CLASS, std::move(value)));
}

MATInterface::MATInterface(const qvDataChunk<CoreInteger>& chunk, bool) {
  const size_t n = chunk.samples.size();
  const Shape shape = gridOf(chunk);
  auto timestamp = matconv::zeros<uint64_t>(n);
  auto value = matconv::zeros<int64_t>(n);
  inFileOrder(chunk.samples, shape, [&](size_t k, const CoreInteger& s) {
    timestamp[k] = s.timestamp;
    value[k] = s.value;
  });
  m_element =
      valueStruct(*chunk.header, shape, std::move(timestamp), array(shape, mxINT64_CLASS, std::move(value)));
}

MATInterface::MATInterface(const qvDataChunk<CoreComplex>& chunk, bool) {
  const size_t n = chunk.samples.size();
  const Shape shape = gridOf(chunk);
  auto timestamp = matconv::zeros<uint64_t>(n);
  auto real = matconv::zeros<double>(n);
  auto imag = matconv::zeros<double>(n);
  inFileOrder(chunk.samples, shape, [&](size_t k, const CoreComplex& s) {
    timestamp[k] = s.timestamp;
    real[k] = s.real;
    imag[k] = s.imag;
  });
  m_element = valueStruct(*chunk.header, shape, std::move(timestamp),
                          matconv::complexArray(shape, std::move(real), std::move(imag)));
}

MATInterface::MATInterface(const qvDataChunk<qvDemodSample>& chunk, bool) {
  static const char* const fields[] = {"header", "timestamp", "x",      "y",      "frequency",
                                       "phase",  "bits",      "auxin0", "auxin1", "time"};
  const size_t n = chunk.samples.size();
  const Shape shape = gridOf(chunk);
  auto timestamp = matconv::zeros<uint64_t>(n);
  auto x = matconv::zeros<double>(n);
  auto y = matconv::zeros<double>(n);
  auto frequency = matconv::zeros<double>(n);
  auto phase = matconv::zeros<double>(n);
  auto auxin0 = matconv::zeros<double>(n);
  auto auxin1 = matconv::zeros<double>(n);
  auto bits = matconv::zeros<uint32_t>(n);
  inFileOrder(chunk.samples, shape, [&](size_t k, const qvDemodSample& s) {
    timestamp[k] = s.timestamp;
    x[k] = s.x;
    y[k] = s.y;
    frequency[k] = s.frequency;
    phase[k] = s.phase;
    bits[k] = s.dio;
    auxin0[k] = s.auxin0;
    auxin1[k] = s.auxin1;
  });
  auto result = matconv::structArray("", 1, fields);
  fill(*result, 0,
       {createChunkHeaderStruct(*chunk.header), array(shape, mxUINT64_CLASS, std::move(timestamp)),
        array(shape, mxDOUBLE_CLASS, std::move(x)), array(shape, mxDOUBLE_CLASS, std::move(y)),
        array(shape, mxDOUBLE_CLASS, std::move(frequency)), array(shape, mxDOUBLE_CLASS, std::move(phase)),
        array(shape, mxUINT32_CLASS, std::move(bits)), array(shape, mxDOUBLE_CLASS, std::move(auxin0)),
        array(shape, mxDOUBLE_CLASS, std::move(auxin1)), createChunkTimeStruct(chunk)});
  m_element = result;
}

MATInterface::MATInterface(const qvDataChunk<qvAuxInSample>& chunk, bool) {
  static const char* const fields[] = {"header", "timestamp", "ch0", "ch1", "time"};
  const size_t n = chunk.samples.size();
  const Shape shape = gridOf(chunk);
  auto timestamp = matconv::zeros<uint64_t>(n);
  auto ch0 = matconv::zeros<double>(n);
  auto ch1 = matconv::zeros<double>(n);
  inFileOrder(chunk.samples, shape, [&](size_t k, const qvAuxInSample& s) {
    timestamp[k] = s.timestamp;
    ch0[k] = s.ch0;
    ch1[k] = s.ch1;
  });
  auto result = matconv::structArray("", 1, fields);
  fill(*result, 0,
       {createChunkHeaderStruct(*chunk.header), array(shape, mxUINT64_CLASS, std::move(timestamp)),
        array(shape, mxDOUBLE_CLASS, std::move(ch0)), array(shape, mxDOUBLE_CLASS, std::move(ch1)),
        createChunkTimeStruct(chunk)});
  m_element = result;
}

MATInterface::MATInterface(const qvDataChunk<qvDioSample>& chunk, bool) {
  static const char* const fields[] = {"header", "timestamp", "bits", "time"};
  const size_t n = chunk.samples.size();
  const Shape shape = gridOf(chunk);
  auto timestamp = matconv::zeros<uint64_t>(n);
  auto bits = matconv::zeros<uint32_t>(n);
  inFileOrder(chunk.samples, shape, [&](size_t k, const qvDioSample& s) {
    timestamp[k] = s.timestamp;
    bits[k] = s.dio;
  });
  auto result = matconv::structArray("", 1, fields);
  fill(*result, 0,
       {createChunkHeaderStruct(*chunk.header), array(shape, mxUINT64_CLASS, std::move(timestamp)),
        array(shape, mxUINT32_CLASS, std::move(bits)), createChunkTimeStruct(chunk)});
  m_element = result;
}

MATInterface::MATInterface(const qvDataChunk<CoreImpedanceSample>& chunk, bool) {
  static const char* const fields[] = {"header", "timestamp", "z",     "frequency", "phase", "flags",
                                       "param0", "param1",    "drive", "bias",      "time"};
  const size_t n = chunk.samples.size();
  const Shape shape = gridOf(chunk);
  auto timestamp = matconv::zeros<uint64_t>(n);
  auto realz = matconv::zeros<double>(n);
  auto imagz = matconv::zeros<double>(n);
  auto frequency = matconv::zeros<double>(n);
  auto phase = matconv::zeros<double>(n);
  auto param0 = matconv::zeros<double>(n);
  auto param1 = matconv::zeros<double>(n);
  auto drive = matconv::zeros<double>(n);
  auto bias = matconv::zeros<double>(n);
  auto flags = matconv::zeros<uint32_t>(n);
  inFileOrder(chunk.samples, shape, [&](size_t k, const CoreImpedanceSample& s) {
    timestamp[k] = s.timestamp;
    realz[k] = s.realz;
    imagz[k] = s.imagz;
    frequency[k] = s.frequency;
    phase[k] = s.phase;
    flags[k] = s.flags;
    param0[k] = s.param0;
    param1[k] = s.param1;
    drive[k] = s.drive;
    bias[k] = s.bias;
  });
  auto result = matconv::structArray("", 1, fields);
  fill(*result, 0,
       {createChunkHeaderStruct(*chunk.header), array(shape, mxUINT64_CLASS, std::move(timestamp)),
        matconv::complexArray(shape, std::move(realz), std::move(imagz)),
        array(shape, mxDOUBLE_CLASS, std::move(frequency)), array(shape, mxDOUBLE_CLASS, std::move(phase)),
        array(shape, mxUINT32_CLASS, std::move(flags)), array(shape, mxDOUBLE_CLASS, std::move(param0)),
        array(shape, mxDOUBLE_CLASS, std::move(param1)), array(shape, mxDOUBLE_CLASS, std::move(drive)),
        array(shape, mxDOUBLE_CLASS, std::move(bias)), createChunkTimeStruct(chunk)});
  m_element = result;
}

MATInterface::MATInterface(const qvDataChunk<CoreCounterSample>& chunk, bool) {
  static const char* const fields[] = {"header", "timestamp", "counter", "trigger"};
  const size_t n = chunk.samples.size();
  const Shape shape = matconv::rowShape(n);
  auto timestamp = matconv::zeros<uint64_t>(n);
  auto counter = matconv::zeros<int32_t>(n);
  auto trigger = matconv::zeros<uint32_t>(n);
  inFileOrder(chunk.samples, shape, [&](size_t k, const CoreCounterSample& s) {
    timestamp[k] = s.timestamp;
    counter[k] = s.counter;
    trigger[k] = s.trigger;
  });
  auto result = matconv::structArray("", 1, fields);
  fill(*result, 0,
       {createChunkHeaderStruct(*chunk.header), array(shape, mxUINT64_CLASS, std::move(timestamp)),
        array(shape, mxINT32_CLASS, std::move(counter)), array(shape, mxUINT32_CLASS, std::move(trigger))});
  m_element = result;
}

MATInterface::MATInterface(const qvDataChunk<CoreTriggerSample>& chunk, bool) {
  static const char* const fields[] = {"header",        "timestamp",  "sampletick", "trigger",
                                       "missedtrigger", "awgtrigger", "dio",        "sequenceindex"};
  const size_t n = chunk.samples.size();
  const Shape shape = matconv::rowShape(n);
  auto timestamp = matconv::zeros<uint64_t>(n);
  auto sampletick = matconv::zeros<uint64_t>(n);
  auto trigger = matconv::zeros<uint32_t>(n);
  auto missed = matconv::zeros<uint32_t>(n);
  auto awgtrigger = matconv::zeros<uint32_t>(n);
  auto dio = matconv::zeros<uint32_t>(n);
  auto sequenceindex = matconv::zeros<uint32_t>(n);
  inFileOrder(chunk.samples, shape, [&](size_t k, const CoreTriggerSample& s) {
    timestamp[k] = s.timestamp;
    sampletick[k] = s.sampletick;
    trigger[k] = s.trigger;
    missed[k] = s.missedtriggers;
    awgtrigger[k] = s.awgtrigger;
    dio[k] = s.dio;
    sequenceindex[k] = s.sequenceindex;
  });
  auto result = matconv::structArray("", 1, fields);
  fill(*result, 0,
       {createChunkHeaderStruct(*chunk.header), array(shape, mxUINT64_CLASS, std::move(timestamp)),
        array(shape, mxUINT64_CLASS, std::move(sampletick)), array(shape, mxUINT32_CLASS, std::move(trigger)),
        array(shape, mxUINT32_CLASS, std::move(missed)), array(shape, mxUINT32_CLASS, std::move(awgtrigger)),
        array(shape, mxUINT32_CLASS, std::move(dio)),
        array(shape, mxUINT32_CLASS, std::move(sequenceindex))});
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
