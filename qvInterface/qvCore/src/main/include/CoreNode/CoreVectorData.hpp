#pragma once
// One vector value of a vector node. Copies share the byte buffer; the
// assembly state of a transfer in progress belongs to the record that holds
// it (a node's last sample) and is never handed on by copying.

#include "CoreNode/CoreNodeTypes.hpp"

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <vector>

namespace vextro {

/// Header of one block of a vector event.
struct VectorBlockHeader;

/// Collects the blocks of one vector transfer between events.
struct VectorTransferState {
  bool complete = false;
  bool valid = false;
  uint32_t elementType = 0;
  uint32_t nextBlock = 0;
  uint64_t received = 0;
  uint64_t total = 0;
  uint32_t sequence = 0;
  uint64_t timestamp = 0;
  std::vector<uint8_t> bytes;

  /// Advances the state by one block (its element data follows the header);
  /// irregular blocks are logged and drop the transfer.
  void addBlock(const VectorBlockHeader& block);
};

struct CoreVectorData {
  using Bytes_t = std::vector<uint8_t>;

  tickType timestamp = 0;
  /// 0: transfer completed; 2: transfer failed.
  uint8_t flags = 0;
  uint32_t elementType = 0;
  boost::shared_ptr<Bytes_t> vector = boost::make_shared<Bytes_t>();
  VectorTransferState transfer;

  CoreVectorData() = default;
  /// Shares the bytes; the copy starts with a fresh transfer state.
  CoreVectorData(const CoreVectorData& other);
  CoreVectorData(CoreVectorData&& other) noexcept;
  /// Takes timestamp, flags, element type and the shared bytes; keeps this
  /// record's own transfer state.
  CoreVectorData& operator=(const CoreVectorData& other);
  CoreVectorData& operator=(CoreVectorData&& other) noexcept;
};

inline CoreVectorData::CoreVectorData(const CoreVectorData& other)
    : timestamp(other.timestamp), flags(other.flags), elementType(other.elementType), vector(other.vector) {}

inline CoreVectorData::CoreVectorData(CoreVectorData&& other) noexcept
    : timestamp(other.timestamp), flags(other.flags), elementType(other.elementType),
      vector(std::move(other.vector)), transfer(std::move(other.transfer)) {}

inline CoreVectorData& CoreVectorData::operator=(const CoreVectorData& other) {
  timestamp = other.timestamp;
  flags = other.flags;
  elementType = other.elementType;
  vector = other.vector;
  return *this;
}

inline CoreVectorData& CoreVectorData::operator=(CoreVectorData&& other) noexcept {
  timestamp = other.timestamp;
  flags = other.flags;
  elementType = other.elementType;
  vector = std::move(other.vector);
  return *this;
}

} // namespace vextro
