#include "SingleRecordsToPython.hpp"

#include "PythonValues.hpp"

namespace vextro {

boost::python::dict demodSampleToDict(const qvDemodSample& sample) {
  boost::python::dict d;
  d["timestamp"] = uint64ToNumpyArray(sample.timestamp);
  d["x"] = doubleToNumpyArray(sample.x);
  d["y"] = doubleToNumpyArray(sample.y);
  d["frequency"] = doubleToNumpyArray(sample.frequency);
  d["phase"] = doubleToNumpyArray(sample.phase);
  d["dio"] = uint32ToNumpyArray(sample.dio);
  d["trigger"] = uint32ToNumpyArray(sample.trigger);
  d["auxin0"] = doubleToNumpyArray(sample.auxin0);
  d["auxin1"] = doubleToNumpyArray(sample.auxin1);
  return d;
}

boost::python::dict dioSampleToDict(const qvDioSample& sample) {
  boost::python::dict d;
  d["timestamp"] = uint64ToNumpyArray(sample.timestamp);
  d["dio"] = uint32ToNumpyArray(sample.dio);
  return d;
}

boost::python::dict auxInSampleToDict(const qvAuxInSample& sample) {
  boost::python::dict d;
  d["timestamp"] = uint64ToNumpyArray(sample.timestamp);
  d["ch0"] = doubleToNumpyArray(sample.ch0);
  d["ch1"] = doubleToNumpyArray(sample.ch1);
  return d;
}

boost::python::dict discoveryPropertiesToDict(const CoreDiscoveryProperty& p) {
  boost::python::dict d;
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
