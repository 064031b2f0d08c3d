/*
 * Builds the Python dictionary for a chunk of samples and works out the shape of its arrays. The
 * header, if there is one, decides between a vector and a grid and may be added to the dictionary
 * itself. Loss and timing flags are converted separately and also logged when they put the data in
 * doubt.
 */
#include "PythonChunkDict.hpp"

#include "PythonValues.hpp"

#include "CoreNode/qvDataElementTypes.hpp"
#include "Logger.hpp"

namespace vextro {

// Without a header the shape stays a vector of count elements and no "header" entry is made.
PythonChunkDict::PythonChunkDict(const ChunkHeader::Ptr_t& header, uint64_t count)
    : count(count), shape(python::ArrayShape::vector(count)) {
  if (header) {
    applyHeader(*header);
  }
}

void PythonChunkDict::applyHeader(const ChunkHeader& header) {
  // The shape follows the header even when the flag below keeps the header out of the dictionary.
  shape = chunkShape(header, count);
  if ((header.flags & headerToPythonFlag) != 0) {
    dict["header"] = chunkHeaderToDict(header);
  }
}

python::ArrayShape chunkShape(const ChunkHeader& header, uint64_t count) {
  // One non-zero extent is enough for a grid, so 4 rows and 0 columns give an empty matrix. For a
  // grid the shape comes from the header alone: 3 rows and 4 columns give 3 by 4 whatever count
  // is.
  if (header.gridrows != 0 || header.gridcols != 0) {
    return python::ArrayShape::matrix(header.gridrows, header.gridcols);
  }
  return python::ArrayShape::vector(count);
}

// The keys are what Python code looks up, so renaming one breaks its users. Numbers go through the
// numpy helpers; only the name becomes a string.
boost::python::dict chunkHeaderToDict(const ChunkHeader& header) {
  boost::python::dict d;
  d["systemtime"] = uint64ToNumpyArray(header.systemtime);
  d["createdtimestamp"] = uint64ToNumpyArray(header.createdtimestamp);
  d["changedtimestamp"] = uint64ToNumpyArray(header.changedtimestamp);
  d["flags"] = uint32ToNumpyArray(header.flags);
  d["moduleflags"] = uint32ToNumpyArray(header.moduleflags);
  d["chunksizebytes"] = uint64ToNumpyArray(header.chunksizebytes);
  d["name"] = stringToPython(header.name);
  d["status"] = uint32ToNumpyArray(header.status);
  d["groupindex"] = uint32ToNumpyArray(header.groupindex);
  d["color"] = uint32ToNumpyArray(header.color);
  d["activerow"] = uint32ToNumpyArray(header.activerow);
  d["triggernumber"] = uint64ToNumpyArray(header.triggernumber);
  d["gridrows"] = uint32ToNumpyArray(header.gridrows);
  d["gridcols"] = uint32ToNumpyArray(header.gridcols);
  d["gridmode"] = uint32ToNumpyArray(header.gridmode);
  d["gridoperation"] = uint32ToNumpyArray(header.gridoperation);
  d["griddirection"] = uint32ToNumpyArray(header.griddirection);
  d["gridrepetitions"] = uint32ToNumpyArray(header.gridrepetitions);
  d["gridcoldelta"] = doubleToNumpyArray(header.gridcoldelta);
  d["gridcoloffset"] = doubleToNumpyArray(header.gridcoloffset);
  d["gridrowdelta"] = doubleToNumpyArray(header.gridrowdelta);
  d["gridrowoffset"] = doubleToNumpyArray(header.gridrowoffset);
  d["bandwidth"] = doubleToNumpyArray(header.bandwidth);
  d["center"] = doubleToNumpyArray(header.center);
  d["nenbw"] = doubleToNumpyArray(header.nenbw);
  return d;
}

// Some keys differ from the field names: invalid_delta, for instance, appears as
// "invalidtimestamp". Only data loss and an invalid delta are logged, once per call.
template <class T> boost::python::dict chunkFlagsToDict(const qvDataChunk<T>& chunk) {
  boost::python::dict d;
  d["trigger"] = chunk.trigger;
  d["dataloss"] = chunk.data_loss;
  d["blockloss"] = chunk.block_loss;
  d["ratechange"] = chunk.rate_change;
  d["invalidtimestamp"] = chunk.invalid_delta;
  d["mindelta"] = chunk.min_delta;
  if (chunk.data_loss) {
    QV_LOG(warning) << "Data loss detected. Check data loss indicators.";
  }
  if (chunk.invalid_delta) {
    QV_LOG(warning) << "Timestamp delta detected. Timestamp data may be invalid.";
  }
  return d;
}

// The template body is visible only in this source file, so each sample type used elsewhere needs
// an explicit instantiation here or linking fails.
template boost::python::dict chunkFlagsToDict(const qvDataChunk<qvDemodSample>&);
template boost::python::dict chunkFlagsToDict(const qvDataChunk<qvAuxInSample>&);
template boost::python::dict chunkFlagsToDict(const qvDataChunk<qvDioSample>&);
template boost::python::dict chunkFlagsToDict(const qvDataChunk<CoreImpedanceSample>&);

} // namespace vextro
