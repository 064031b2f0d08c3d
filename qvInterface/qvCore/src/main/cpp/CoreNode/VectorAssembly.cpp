// Assembly of vector transfers that the device sends in several blocks.
// Every irregular block is logged and drops the transfer in progress; the
// sizes announced by a block are trusted only as far as the payload and the
// announced total allow, and memory follows the bytes that arrive.

#include "CoreNode/CoreVectorData.hpp"
#include "CoreNode/VectorBlock.hpp"
#include "Logger.hpp"
#include "Proto_CorvaneSession/SessionRaw.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>

namespace vextro {

namespace {

// The data server announces a vector's length as a 32-bit byte count, so
// nothing larger can be a real transfer.
constexpr uint64_t maxVectorBytes = std::numeric_limits<uint32_t>::max();

} // namespace

size_t readVectorBlock(const uint8_t* item, size_t available, VectorBlockHeader& block) {
  if (available < VectorBlockHeader::wireSize) {
    reportCorruptedData();
  }
  QVVectorItem header;
  std::memcpy(&header, item, sizeof header);
  block.timestamp = header.timestamp;
  block.sequence = header.sequenceNumber;
  block.blockIndex = header.blockIndex;
  block.totalElements = header.totalElements;
  block.blockOffset = header.blockOffset;
  block.blockElements = header.blockElements;
  block.flags = header.flags;
  block.elementType = header.elementType;

  const size_t elementSize = vectorElementSize(block.elementType);
  if (elementSize == 0) {
    block.elements = nullptr;
    block.elementBytes = 0;
    return available;
  }
  const uint64_t bytes = uint64_t{block.blockElements} * elementSize;
  if (bytes > available - VectorBlockHeader::wireSize) {
    reportCorruptedData();
  }
  block.elements = item + VectorBlockHeader::wireSize;
  block.elementBytes = bytes;
  return VectorBlockHeader::wireSize + static_cast<size_t>(bytes);
}

void VectorTransferState::addBlock(const VectorBlockHeader& block) {
  if (block.blockIndex == 0) {
    timestamp = block.timestamp;
    if ((block.flags & VectorBlockHeader::failedFlag) != 0) {
      QV_LOG(error) << "Vector transfer: transfer from device failed with flags " << unsigned{block.flags};
      valid = false;
      complete = true;
      return;
    }
    if (block.blockOffset != 0) {
      QV_LOG(error) << "Vector transfer: invalid block offset " << block.blockOffset
                    << " for the first block";
      valid = false;
      return;
    }
    elementType = block.elementType;
    const uint64_t elementSize = vectorElementSize(elementType);
    if (elementSize == 0) {
      QV_LOG(error) << "Vector transfer: invalid vector element type " << elementType;
      valid = false;
      return;
    }
    if (block.totalElements > maxVectorBytes / elementSize) {
      QV_LOG(error) << "Vector transfer: total of " << block.totalElements
                    << " elements exceeds the limit of " << maxVectorBytes << " bytes";
      valid = false;
      return;
    }
    nextBlock = 0;
    received = 0;
    sequence = block.sequence;
    total = block.totalElements;
    // The buffer of a transfer that broke off goes with it.
    std::vector<uint8_t>().swap(bytes);
    valid = true;
  } else {
    if (!valid) {
      QV_LOG(error) << "Vector transfer: skipped block " << block.blockIndex << " due to previous errors";
      return;
    }
    if (block.sequence != sequence) {
      QV_LOG(error) << "Vector transfer: sequence number has changed during transfer: " << sequence << "->"
                    << block.sequence;
      valid = false;
      return;
    }
    if (block.elementType != elementType) {
      QV_LOG(error) << "Vector transfer: element type has changed during transfer: " << elementType << "->"
                    << unsigned{block.elementType};
      valid = false;
      return;
    }
    if (block.blockIndex != nextBlock) {
      QV_LOG(error) << "Vector transfer: lost block(s) " << nextBlock << " - " << (block.blockIndex - 1);
      valid = false;
      return;
    }
    if (block.blockOffset != received) {
      QV_LOG(error) << "Vector transfer: block offset inconsistency " << received
                    << " != " << block.blockOffset;
      valid = false;
      return;
    }
    if (block.totalElements != total) {
      QV_LOG(error) << "Vector transfer: total elements inconsistency " << total
                    << " != " << block.totalElements;
      valid = false;
      return;
    }
  }

  // Blocks never add up past the announced total, so the buffer stays
  // within what the first block announced.
  if (block.blockElements > total - received) {
    QV_LOG(error) << "Vector transfer: block " << block.blockIndex << " exceeds the total of " << total
                  << " elements";
    valid = false;
    return;
  }
  if (block.elementBytes > 0) {
    // The room doubles as blocks arrive, up to the announced total: a
    // transfer costs memory and copies in proportion to the bytes received,
    // however much it announces, and a whole vector has no spare room.
    const uint64_t needed = bytes.size() + block.elementBytes;
    if (needed > bytes.capacity()) {
      const uint64_t announced = total * vectorElementSize(elementType);
      bytes.reserve(static_cast<size_t>(std::min(announced, std::max(needed, uint64_t{2} * bytes.capacity()))));
    }
    bytes.insert(bytes.end(), block.elements, block.elements + block.elementBytes);
  }
  ++nextBlock;
  received += block.blockElements;
  if (received == total) {
    complete = true;
  }
}

} // namespace vextro
