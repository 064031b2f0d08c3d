#pragma once
// The MAT element of one chunk: one constructor per element type of the
// node containers. Samples become struct fields of one value per sample
// (shaped by the chunk's grid where the type has one), waves and vectors
// struct arrays of one element per record.

#include "CoreNode/qvDataChunk.hpp"
#include "CoreNode/qvDataElementTypes.hpp"
#include "MATInterface/MATBase.hpp"

#include <string>

namespace vextro {

class MATInterface {
public:
  /// `timestamped` is the node's flag; only scope chunks consult it.
  MATInterface(const qvDataChunk<CoreString>& chunk, bool timestamped);
  MATInterface(const qvDataChunk<std::string>& chunk, bool timestamped);
  MATInterface(const qvDataChunk<CoreInteger>& chunk, bool timestamped);
  MATInterface(const qvDataChunk<unsigned long>& chunk, bool timestamped);
  /// Logs the loss warnings of the chunk (createChunkTimeStruct).
  MATInterface(const qvDataChunk<qvDemodSample>& chunk, bool timestamped);
  MATInterface(const qvDataChunk<qvAuxInSample>& chunk, bool timestamped);
  MATInterface(const qvDataChunk<qvDioSample>& chunk, bool timestamped);
  MATInterface(const qvDataChunk<CoreDouble>& chunk, bool timestamped);
  MATInterface(const qvDataChunk<CoreComplex>& chunk, bool timestamped);
  MATInterface(const qvDataChunk<qvPwaWave>& chunk, bool timestamped);
  /// A timestamped scope chunk whose sample format is 3 in bits 0 and 1
  /// throws QVException "Not supported scope sample format <format>".
  MATInterface(const qvDataChunk<qvScopeWave>& chunk, bool timestamped);
  MATInterface(const qvDataChunk<qvTreeChanged>& chunk, bool timestamped);
  MATInterface(const qvDataChunk<CoreSweeperWave>& chunk, bool timestamped);
  MATInterface(const qvDataChunk<CoreSpectrumWave>& chunk, bool timestamped);
  MATInterface(const qvDataChunk<CoreAdvisorWave>& chunk, bool timestamped);
  MATInterface(const qvDataChunk<CoreAsyncReply>& chunk, bool timestamped);
  MATInterface(const qvDataChunk<CoreVectorData>& chunk, bool timestamped);
  MATInterface(const qvDataChunk<CoreImpedanceSample>& chunk, bool timestamped);
  MATInterface(const qvDataChunk<CoreCounterSample>& chunk, bool timestamped);
  MATInterface(const qvDataChunk<CoreTriggerSample>& chunk, bool timestamped);

  /// The element built.
  const MATBase::Ptr_t& element() const { return m_element; }

private:
  MATBase::Ptr_t m_element;
};

} // namespace vextro
