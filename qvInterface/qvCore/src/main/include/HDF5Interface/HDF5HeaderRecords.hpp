#pragma once
// The two compound records of a node group: "chunkheader" (192 bytes, the
// chunk header and three chunk flags) and "sweeperheader" (16 bytes, the
// header bytes of a sweeper wave). Both are rank-1 datasets of one record.
// Bytes that no member covers are written as zeros.

#include "CoreNode/ChunkHeader.hpp"
#include "HDF5Interface/H5Id.hpp"

#include <hdf5.h>

#include <cstdint>

namespace vextro {

struct CoreSweeperWave;

/// The chunk fields that "chunkheader" stores beside the header.
struct ChunkRecordFlags {
  bool dataLoss = false;
  bool rateChange = false;
  uint64_t trigger = 0;
};

/// New compound datatypes of the two records.
h5::H5Id chunkHeaderCompoundType();
h5::H5Id sweeperHeaderCompoundType();

/// True when the header carries a creation time: only then a chunk gets a
/// "chunkheader".
bool isChunkHeaderSet(const ChunkHeader& header);

/// Write "chunkheader" / "sweeperheader" into `group` unless it holds one
/// already (the first record written into a group stays).
void writeChunkHeaderRecord(hid_t group, const ChunkHeader& header, const ChunkRecordFlags& flags);
void writeSweeperHeaderRecord(hid_t group, const CoreSweeperWave& wave);

/// Read the one record of an open "chunkheader" / "sweeperheader" dataset.
/// A dataset of another number of records, or one that cannot be converted
/// to the record, throws HDF5Exception. The chunk header comes back with
/// every stored field; the chunk flags are not read. The sweeper header
/// comes back as a wave of the header fields the record stores, without
/// columns.
ChunkHeader readChunkHeaderRecord(hid_t dataset);
CoreSweeperWave readSweeperHeaderRecord(hid_t dataset);

} // namespace vextro
