// Chunks whose samples become numpy arrays, one per field, in the chunk's
// shape; no Python object is made per sample (CoreString values aside).

#include "ChunkConversions.hpp"

#include "PythonChunkDict.hpp"
#include "PythonValues.hpp"
#include "SampleColumns.hpp"

#include <boost/python/handle.hpp>

namespace vextro {

using python::column;
using python::complexColumn;

namespace {

template <class T> PythonChunkDict chunkDict(const qvDataChunk<T>& chunk) {
  return PythonChunkDict(chunk.header, chunk.samples.size());
}

/// The values alone as one array in the chunk's shape; no dictionary.
template <class T, class C> boost::python::object bareArray(const qvDataChunk<T>& chunk, const C& values) {
  return python::columnArrays(chunk.samples, chunkShape(*chunk.header, chunk.samples.size()), values)[0].object();
}

/// Timestamped values as dict with "timestamp" and "value", else bareArray.
template <class T, class V>
boost::python::object valueChunkToPython(const qvDataChunk<T>& chunk, bool timestamped, V T::*value) {
  if (!timestamped) {
    return bareArray(chunk, column("value", value));
  }
  PythonChunkDict d = chunkDict(chunk);
  python::addColumns(d.dict, chunk.samples, d.shape, column("timestamp", &T::timestamp), column("value", value));
  return d.dict;
}

} // namespace

boost::python::object demodChunkToPython(const qvDataChunk<qvDemodSample>& chunk, bool) {
  using S = qvDemodSample;
  PythonChunkDict d = chunkDict(chunk);
  const boost::python::dict time = chunkFlagsToDict(chunk);
  python::addColumns(d.dict, chunk.samples, d.shape, column("timestamp", &S::timestamp), column("x", &S::x),
                     column("y", &S::y), column("frequency", &S::frequency), column("phase", &S::phase),
                     column("dio", &S::dio), column("trigger", &S::trigger), column("auxin0", &S::auxin0),
                     column("auxin1", &S::auxin1));
  d.dict["time"] = time;
  return d.dict;
}

boost::python::object auxInChunkToPython(const qvDataChunk<qvAuxInSample>& chunk, bool) {
  using S = qvAuxInSample;
  PythonChunkDict d = chunkDict(chunk);
  const boost::python::dict time = chunkFlagsToDict(chunk);
  python::addColumns(d.dict, chunk.samples, d.shape, column("timestamp", &S::timestamp),
                     column("auxin0", &S::ch0), column("auxin1", &S::ch1));
  d.dict["time"] = time;
  return d.dict;
}

boost::python::object dioChunkToPython(const qvDataChunk<qvDioSample>& chunk, bool) {
  using S = qvDioSample;
  PythonChunkDict d = chunkDict(chunk);
  const boost::python::dict time = chunkFlagsToDict(chunk);
  python::addColumns(d.dict, chunk.samples, d.shape, column("timestamp", &S::timestamp), column("dio", &S::dio));
  d.dict["time"] = time;
  return d.dict;
}

boost::python::object impedanceChunkToPython(const qvDataChunk<CoreImpedanceSample>& chunk, bool) {
  using S = CoreImpedanceSample;
  PythonChunkDict d = chunkDict(chunk);
  const boost::python::dict time = chunkFlagsToDict(chunk);
  python::addColumns(d.dict, chunk.samples, d.shape, column("timestamp", &S::timestamp),
                     complexColumn("z", &S::realz, &S::imagz), column("frequency", &S::frequency),
                     column("phase", &S::phase), column("flags", &S::flags), column("trigger", &S::trigger),
                     column("param0", &S::param0), column("param1", &S::param1), column("drive", &S::drive),
                     column("bias", &S::bias));
  d.dict["time"] = time;
  return d.dict;
}

boost::python::object counterChunkToPython(const qvDataChunk<CoreCounterSample>& chunk, bool) {
  using S = CoreCounterSample;
  PythonChunkDict d = chunkDict(chunk);
  python::addColumns(d.dict, chunk.samples, d.shape, column("timestamp", &S::timestamp),
                     column("counter", &S::counter), column("trigger", &S::trigger));
  return d.dict;
}

boost::python::object triggerChunkToPython(const qvDataChunk<CoreTriggerSample>& chunk, bool) {
  using S = CoreTriggerSample;
  PythonChunkDict d = chunkDict(chunk);
  python::addColumns(d.dict, chunk.samples, d.shape, column("timestamp", &S::timestamp),
                     column("sampletick", &S::sampletick), column("trigger", &S::trigger),
                     column("missedtriggers", &S::missedtriggers), column("awgtrigger", &S::awgtrigger),
                     column("dio", &S::dio), column("sequenceindex", &S::sequenceindex));
  return d.dict;
}

boost::python::object complexChunkToPython(const qvDataChunk<CoreComplex>& chunk, bool) {
  using S = CoreComplex;
  PythonChunkDict d = chunkDict(chunk);
  python::addColumns(d.dict, chunk.samples, d.shape, column("timestamp", &S::timestamp),
                     complexColumn("value", &S::real, &S::imag));
  return d.dict;
}

boost::python::object stringChunkToPython(const qvDataChunk<CoreString>& chunk, bool) {
  PythonChunkDict d = chunkDict(chunk);
  python::addColumns(d.dict, chunk.samples, d.shape, column("timestamp", &CoreString::timestamp));
  python::NumpyArray values(NPY_OBJECT, d.shape);
  PyObject** out = values.data<PyObject*>();
  for (size_t i = 0; i < values.size(); ++i) {
    boost::python::object text = i < chunk.samples.size() ? stringToPython(chunk.samples[i].value)
                                                          : boost::python::object();
    // numpy starts an object array with null items, which it skips when
    // freeing, so a failure half way leaves a valid array.
    out[i] = boost::python::incref(text.ptr());
  }
  d.dict["value"] = values.object();
  return d.dict;
}

boost::python::object doubleChunkToPython(const qvDataChunk<CoreDouble>& chunk, bool timestamped) {
  return valueChunkToPython(chunk, timestamped, &CoreDouble::value);
}

boost::python::object integerChunkToPython(const qvDataChunk<CoreInteger>& chunk, bool timestamped) {
  return valueChunkToPython(chunk, timestamped, &CoreInteger::value);
}

boost::python::object uint64ChunkToPython(const qvDataChunk<unsigned long>& chunk, bool) {
  const python::ElementColumn<unsigned long> values{"value"};
  if ((chunk.header->flags & headerToPythonFlag) == 0) {
    return bareArray(chunk, values);
  }
  PythonChunkDict d = chunkDict(chunk);
  python::addColumns(d.dict, chunk.samples, d.shape, values);
  return d.dict;
}

} // namespace vextro
