#pragma once
// Single records as Python dictionaries: the current sample of a
// demodulator, DIO or auxiliary-input node (each value a numpy array of
// shape (1,)) and the discovery record of a device (plain Python values).
// Called with the interpreter lock held; Python errors propagate.

#include <boost/python/dict.hpp>

#include "CoreDiscovery/CoreDiscoveryProperty.hpp"
#include "CoreNode/SampleRecords.hpp"

namespace vextro {

/// "timestamp", "x", "y", "frequency", "phase", "dio", "trigger", "auxin0", "auxin1".
boost::python::dict demodSampleToDict(const qvDemodSample& sample);
/// "timestamp", "dio".
boost::python::dict dioSampleToDict(const qvDioSample& sample);
/// "timestamp", "ch0", "ch1" (chunks of auxiliary-input nodes say "auxin0", "auxin1").
boost::python::dict auxInSampleToDict(const qvAuxInSample& sample);
/// The seventeen fields of the record, texts as str, lists as lists of str.
boost::python::dict discoveryPropertiesToDict(const CoreDiscoveryProperty& properties);

} // namespace vextro
