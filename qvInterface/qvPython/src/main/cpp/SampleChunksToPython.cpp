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

/// The chunk dict with one array per column and the chunk's flags as "time".
template <class T, class... C>
boost::python::dict columnDictWithTime(const qvDataChunk<T>& chunk, const C&... columns) {
  PythonChunkDict d(chunk.header, chunk.samples.size());
  const boost::python::dict time = chunkFlagsToDict(chunk);
  python::addColumns(d.dict, chunk.samples, d.shape, columns...);
  d.dict["time"] = time;
  return d.dict;
}

/// Timestamped values as dict with "timestamp" and "value", else bareArray.
template <class T, class V>
boost::python::object valueChunkToPython(const qvDataChunk<T>& chunk, bool timestamped, V T::*value) {
  if (!timestamped) {
    return bareArray(chunk, column("value", value));
  }
  return columnDict(chunk, column("timestamp", &T::timestamp), column("value", value));
}

} // namespace

boost::python::object demodChunkToPython(const qvDataChunk<qvDemodSample>& chunk, bool) {
  using S = qvDemodSample;
  return columnDictWithTime(chunk, column("timestamp", &S::timestamp), column("x", &S::x), column("y", &S::y),
                            column("frequency", &S::frequency), column("phase", &S::phase),
                            column("dio", &S::dio), column("trigger", &S::trigger),
                            column("auxin0", &S::auxin0), column("auxin1", &S::auxin1));
}

boost::python::object auxInChunkToPython(const qvDataChunk<qvAuxInSample>& chunk, bool) {
  using S = qvAuxInSample;
  return columnDictWithTime(chunk, column("timestamp", &S::timestamp), column("auxin0", &S::ch0),
                            column("auxin1", &S::ch1));
}

boost::python::object dioChunkToPython(const qvDataChunk<qvDioSample>& chunk, bool) {
  using S = qvDioSample;
  return columnDictWithTime(chunk, column("timestamp", &S::timestamp), column("dio", &S::dio));
}

boost::python::object impedanceChunkToPython(const qvDataChunk<CoreImpedanceSample>& chunk, bool) {
  using S = CoreImpedanceSample;
  return columnDictWithTime(
      chunk, column("timestamp", &S::timestamp), complexColumn("z", &S::realz, &S::imagz),
      column("frequency", &S::frequency), column("phase", &S::phase), column("flags", &S::flags),
      column("trigger", &S::trigger), column("param0", &S::param0), column("param1", &S::param1),
      column("drive", &S::drive), column("bias", &S::bias));
}

boost::python::object counterChunkToPython(const qvDataChunk<CoreCounterSample>& chunk, bool) {
  using S = CoreCounterSample;
  return columnDict(chunk, column("timestamp", &S::timestamp), column("counter", &S::counter),
                    column("trigger", &S::trigger));
}

boost::python::object triggerChunkToPython(const qvDataChunk<CoreTriggerSample>& chunk, bool) {
  using S = CoreTriggerSample;
  return columnDict(chunk, column("timestamp", &S::timestamp), column("sampletick", &S::sampletick),
                    column("trigger", &S::trigger), column("missedtriggers", &S::missedtriggers),
                    column("awgtrigger", &S::awgtrigger), column("dio", &S::dio),
                    column("sequenceindex", &S::sequenceindex));
}

boost::python::object complexChunkToPython(const qvDataChunk<CoreComplex>& chunk, bool) {
  return columnDict(chunk, column("timestamp", &CoreComplex::timestamp),
                    complexColumn("value", &CoreComplex::real, &CoreComplex::imag));
}

boost::python::object stringChunkToPython(const qvDataChunk<CoreString>& chunk, bool) {
  boost::python::dict d = columnDict(chunk, column("timestamp", &CoreString::timestamp));
  python::NumpyArray values(NPY_OBJECT, chunkShape(*chunk.header, chunk.samples.size()));
  PyObject** out = values.data<PyObject*>();
  for (size_t i = 0; i < values.size(); ++i) {
    boost::python::object text =
        i < chunk.samples.size() ? stringToPython(chunk.samples[i].value) : boost::python::object();
    // numpy starts an object array with null items, which it skips when
    // freeing, so a failure half way leaves a valid array.
    out[i] = boost::python::incref(text.ptr());
  }
  d["value"] = values.object();
  return d;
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
  return columnDict(chunk, values);
}

} // namespace vextro
