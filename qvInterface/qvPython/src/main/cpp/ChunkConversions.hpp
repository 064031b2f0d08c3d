#pragma once
// What one chunk of each element type becomes in Python. Each conversion
// takes the chunk and the node's timestamped flag (only the double, integer
// and scope conversions look at it) and returns a new object.

#include <boost/python/object.hpp>

#include "CoreNode/qvDataChunk.hpp"
#include "CoreNode/qvDataElementTypes.hpp"

#include <string>

namespace vextro {

// Arrays of sample fields (SampleChunksToPython.cpp).
boost::python::object demodChunkToPython(const qvDataChunk<qvDemodSample>& chunk, bool timestamped);
boost::python::object auxInChunkToPython(const qvDataChunk<qvAuxInSample>& chunk, bool timestamped);
boost::python::object dioChunkToPython(const qvDataChunk<qvDioSample>& chunk, bool timestamped);
boost::python::object impedanceChunkToPython(const qvDataChunk<CoreImpedanceSample>& chunk, bool timestamped);
boost::python::object counterChunkToPython(const qvDataChunk<CoreCounterSample>& chunk, bool timestamped);
boost::python::object triggerChunkToPython(const qvDataChunk<CoreTriggerSample>& chunk, bool timestamped);
boost::python::object complexChunkToPython(const qvDataChunk<CoreComplex>& chunk, bool timestamped);
boost::python::object stringChunkToPython(const qvDataChunk<CoreString>& chunk, bool timestamped);
boost::python::object doubleChunkToPython(const qvDataChunk<CoreDouble>& chunk, bool timestamped);
boost::python::object integerChunkToPython(const qvDataChunk<CoreInteger>& chunk, bool timestamped);
boost::python::object uint64ChunkToPython(const qvDataChunk<unsigned long>& chunk, bool timestamped);

// Lists with one entry per record (RecordChunksToPython.cpp).
boost::python::object byteArrayChunkToPython(const qvDataChunk<std::string>& chunk, bool timestamped);
boost::python::object treeChangedChunkToPython(const qvDataChunk<qvTreeChanged>& chunk, bool timestamped);
boost::python::object asyncReplyChunkToPython(const qvDataChunk<CoreAsyncReply>& chunk, bool timestamped);
boost::python::object vectorDataChunkToPython(const qvDataChunk<CoreVectorData>& chunk, bool timestamped);

// Lists with one dict per wave (WavesToPython.cpp, ScopeWaveToPython.cpp).
boost::python::object pwaChunkToPython(const qvDataChunk<qvPwaWave>& chunk, bool timestamped);
boost::python::object scopeChunkToPython(const qvDataChunk<qvScopeWave>& chunk, bool timestamped);
boost::python::object sweeperChunkToPython(const qvDataChunk<CoreSweeperWave>& chunk, bool timestamped);
boost::python::object spectrumChunkToPython(const qvDataChunk<CoreSpectrumWave>& chunk, bool timestamped);
boost::python::object advisorChunkToPython(const qvDataChunk<CoreAdvisorWave>& chunk, bool timestamped);

} // namespace vextro
