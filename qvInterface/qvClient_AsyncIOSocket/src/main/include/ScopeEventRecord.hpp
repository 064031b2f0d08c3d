#pragma once
// The scope record that one block of a reassembled scope shot becomes in the
// caller's QVEvent. The API level chooses the layout: level 1 the old record
// (value type 4, 24-byte header), level 4 the scope record (35, 88 bytes),
// levels 0, 5 and 6 the extended record (36, 376 bytes). The samples follow
// the header as sample words, channels alternating.

#include "QVEvent.hpp"
#include "QVValueType.hpp"
#include "ScopeFrameHeader.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vextro {

struct ScopeRecordLayout {
  QVValueType_enum valueType;
  size_t headerSize;
};

ScopeRecordLayout scopeRecordLayout(QVAPIVersion_enum level);

/// Sample words one block may hold: the event's data area less the header,
/// divided by the sample width.
size_t scopeBlockCapacity(QVAPIVersion_enum level, ScopeSampleEncoding encoding);

/// First sample word of the record in `event` (right after the header).
uint8_t* scopeSampleArea(QVEvent& event, QVAPIVersion_enum level);

/// Input byte of a channel or the trigger from its 4-bit selector and
/// 4-bit extension.
uint8_t scopeInputByte(unsigned selector, unsigned extension);

/// One block of a shot as the tracker hands it out; its samples already lie
/// in the event's sample area.
struct ScopeBlock {
  ScopeFrameHeader shot;         ///< first frame header of the shot
  uint16_t version = 0;          ///< encoding version of the shot's records
  double clock = 0.0;            ///< scope clock of the shot's records, Hz
  uint32_t blocksDelivered = 0;  ///< blocks delivered before this one
  int64_t lastFrame = -1;        ///< number of the last frame decoded
  uint64_t shotTimestamp = 0;    ///< single-frame shots: lastTS of the frame
  uint64_t samples = 0;          ///< sample words in this block, all channels
  uint64_t samplesDelivered = 0; ///< per channel, this block included
  uint64_t cutOff = 0;           ///< samples cut from the end of the block
  bool noLoss = true;            ///< no padding and no missing frames
  /// A shot of one frame that its trigger placed: handed out as a shot,
  /// not as a frame of a stream.
  bool placedByTrigger = false;
};

enum class ScopeRecordResult {
  Written,   ///< the event holds the record
  NoSamples, ///< nothing to hand out
  Discarded, ///< the block cannot be expressed at this API level (logged)
};

/// Fills path, count 1, value type, length and the record header of `event`
/// for the block. At level 1 only the first block of a shot and no 24-bit
/// data can be delivered; two channels are reduced to channel 1.
ScopeRecordResult writeScopeRecord(QVEvent& event, QVAPIVersion_enum level, std::string_view path,
                                   const ScopeBlock& block);

} // namespace vextro
