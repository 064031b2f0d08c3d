/*
 * Turns single records into Python dicts. The three sample converters share one template that
 * walks the record type's compile-time field list, whereas discovery properties are copied key by
 * key. Python objects are created throughout, so callers must hold the interpreter lock.
 */
#include "SingleRecordsToPython.hpp"

#include "PythonValues.hpp"

#include "CoreNode/SampleRecordFields.hpp"

namespace vextro {

namespace {

// The member's type picks the overload. An int32_t field would convert equally well to all three
// and so fail to compile as ambiguous, needing an overload of its own.
boost::python::object numpyScalar(uint64_t value) {
  return uint64ToNumpyArray(value);
}
boost::python::object numpyScalar(uint32_t value) {
  return uint32ToNumpyArray(value);
}
boost::python::object numpyScalar(double value) {
  return doubleToNumpyArray(value);
}

/// A dict with every field of the sample, in record order, under its name.
template <class T> boost::python::dict recordToDict(const T& sample) {
  boost::python::dict d;
  // Keys come from the field list, so a field added there appears in the dict without a change
  // here.
  recordfields::forEachField<recordfields::FieldList<recordfields::FieldIds<T>>::all>(
      [&](auto f) { d[f.name] = numpyScalar(sample.*f.member); });
  return d;
}

} // namespace

boost::python::dict demodSampleToDict(const qvDemodSample& sample) {
  return recordToDict(sample);
}

boost::python::dict dioSampleToDict(const qvDioSample& sample) {
  return recordToDict(sample);
}

boost::python::dict auxInSampleToDict(const qvAuxInSample& sample) {
  return recordToDict(sample);
}

boost::python::dict discoveryPropertiesToDict(const CoreDiscoveryProperty& p) {
  boost::python::dict d;
  // Numbers and flags go through Boost.Python's own conversion rather than numpyScalar. Keys are
  // spelled by hand and can differ from the member, as "firmwarerev" does for firmwareRevision.
  d["timestamp"] = p.timestamp;
  d["deviceid"] = stringToPython(p.deviceId);
  d["devicetype"] = stringToPython(p.deviceType);
  d["serveraddress"] = stringToPython(p.serverAddress);
  d["serverport"] = p.serverPort;
  d["apilevel"] = p.apiLevel;
  d["serverversion"] = stringToPython(p.serverVersion);
  d["minclientrev"] = p.minClientRevision;
  d["discoverable"] = p.discoverable;
  d["interfaces"] = stringVectorToPythonList(p.interfaces);
  d["connected"] = stringToPython(p.connected);
  d["available"] = p.available;
  d["owner"] = stringToPython(p.owner);
  d["status"] = stringToPython(p.status);
  d["options"] = stringVectorToPythonList(p.options);
  d["firmwarerev"] = p.firmwareRevision;
  d["minserverrev"] = p.minServerRevision;
  return d;
}

} // namespace vextro
