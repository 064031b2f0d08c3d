#pragma once
// Push parser that turns the received byte stream, handed over one receive
// buffer at a time, into block records. A block may span buffers; its
// header, path and payload are carried over to the next buffer. Payloads
// that lie within one buffer are handed out in place, others are gathered
// into a temporary buffer.

#include "Proto_CorvaneSession/BlockFormat.hpp"
#include "Proto_CorvaneSession/SessionRaw.hpp"
#include "Proto_CorvaneSession/TemporaryBuffers.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vextro {

/// The bytes of one receive: `data[cursor, received)` is still to be parsed.
struct ReceiveBufferState {
  std::vector<uint8_t> data;
  size_t received = 0;
  size_t cursor = 0;
};

class StateEngineRD_SessionRaw {
public:
  enum class State : uint32_t {
    /// Needs the 12 header bytes of the next block.
    header = 0,
    /// Fewer than 12 header bytes were left in the last buffer; needs the rest.
    splitHeader = 1,
    /// Needs the low byte of the path length.
    pathLengthLow = 2,
    /// Needs the high byte of the path length.
    pathLengthHigh = 3,
    /// Needs the remaining path bytes.
    path = 4,
    /// Needs the remaining payload bytes.
    payload = 5,
  };

  /// Parses `buffer` from its cursor to `received`, appending one record per
  /// completed block to `queue`. `index` is the buffer's index in the
  /// session's pool and goes into the records that point into it. Returns
  /// true when records point into the buffer; otherwise the buffer is reset
  /// (received and cursor 0) and may receive again at once.
  ///
  /// A block whose length cannot be right (below the header size, above
  /// maxReceivedBlockLength, too short for its own path) is logged and ends
  /// the stream with QVIOInternalException: the format cannot resynchronise.
  /// QVIOInternalException "Too many temporary buffers (0x10000)." when
  /// 32768 gathered payloads are still unconsumed.
  bool process(ReceiveBufferState& buffer, SessionRawQueue_t& queue, uint16_t index);

  /// Walks `queue` front to back in runs of records with the same buffer
  /// index; a run whose records are all consumed and none released has its
  /// buffer released (temporary buffers here, receive buffers through
  /// `releaseReceiveBuffer`) and its records marked released. Then removes
  /// released records from the front.
  void releaseConsumed(SessionRawQueue_t& queue, const std::function<void(uint16_t)>& releaseReceiveBuffer);

  /// Payload bytes of the current block that have not arrived yet, once
  /// its payload is being gathered (it did not lie in one buffer); else 0.
  size_t missingPayload() const;
  /// Where the missing payload bytes go in the gathering buffer, so that a
  /// receive can put them there itself; `completePayload` takes them once
  /// all have arrived. Only while `missingPayload` is above 0.
  uint8_t* missingPayloadDestination();
  /// Appends the record of the payload whose missing bytes were received
  /// at `missingPayloadDestination`.
  void completePayload(SessionRawQueue_t& queue);

  State state() const { return m_state; }
  const TemporaryBuffers& temporaryBuffers() const { return m_temporary; }

private:
  void takeHeader(const uint8_t* bytes);
  /// The usual case in one step: the blocks without path that lie wholly
  /// in the buffer with a payload, up to the first other one. False, with
  /// nothing taken, when the next block is not one of them.
  bool takeWholeBlocks(ReceiveBufferState& buffer, SessionRawQueue_t& queue);
  void stepHeader(ReceiveBufferState& buffer, SessionRawQueue_t& queue);
  void stepSplitHeader(ReceiveBufferState& buffer, SessionRawQueue_t& queue);
  void decideAfterHeader(SessionRawQueue_t& queue);
  void stepPathLengthHigh(ReceiveBufferState& buffer, SessionRawQueue_t& queue);
  void stepPath(ReceiveBufferState& buffer, SessionRawQueue_t& queue);
  void stepPayload(ReceiveBufferState& buffer, SessionRawQueue_t& queue);
  uint32_t payloadSize() const;
  void appendRecord(SessionRawQueue_t& queue, const uint8_t* payload, uint32_t length, uint16_t bufferIndex);
  /// The record without its path, which the caller sets where there is
  /// one; inline for the loop over a buffer's pathless blocks.
  SessionRawSeqRD_t& appendPathlessRecord(SessionRawQueue_t& queue, const uint8_t* payload, uint32_t length,
                                          uint16_t bufferIndex);
  void appendGatheredRecord(SessionRawQueue_t& queue);
  void appendRecordInPlace(SessionRawQueue_t& queue, const uint8_t* payload, uint32_t length);
  [[noreturn]] void framingError(const std::string& text);

  State m_state = State::header;
  uint64_t m_accumulated = 0;
  TemporaryBuffers::Payload m_payloadAccumulator;
  std::vector<uint8_t> m_headerAccumulator;
  std::string m_path;
  uint16_t m_pathRemaining = 0;
  TemporaryBuffers m_temporary;
  uint16_t m_bufferIndex = 0;
  bool m_referenced = false;
  uint64_t m_recordCounter = 0;
  BlockHeader m_header;
};

} // namespace vextro
