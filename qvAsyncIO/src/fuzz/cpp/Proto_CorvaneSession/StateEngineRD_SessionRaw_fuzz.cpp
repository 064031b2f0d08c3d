// The receive state engine fed a byte stream cut into pieces of arbitrary
// sizes, as a data server's bytes arrive. Each piece is a receive buffer of
// its own that is freed as soon as the engine lets go of it, so a record
// pointing into a released buffer is caught when its payload is read.
//
// Input: one control byte per piece (bits 0-6: piece size - 1; bit 7: the
// reader consumes every record and the session releases buffers), then the
// piece's bytes; repeated to the end. A piece that holds all that a gathered
// payload still misses hands those bytes over as the session's direct
// receive does (written in place, then completed); the rest of it is parsed.

#include "BlockBytes.hpp"
#include "FuzzTarget.hpp"
#include "Proto_CorvaneSession/StateEngineRD_SessionRaw.hpp"
#include "QVException.hpp"

#include <algorithm>
#include <map>
#include <memory>

using namespace vextro;

namespace {

/// Reads every byte a live record points at.
uint64_t touchRecords(const SessionRawQueue_t& queue) {
  uint64_t sum = 0;
  for (const SessionRawSeqRD_t& record : queue) {
    if (record.flags & SessionRawSeqRD_t::released) {
      continue;
    }
    for (uint32_t i = 0; i < record.payloadLength; ++i) {
      sum += record.payload[i];
    }
    sum += record.pathText().size();
  }
  return sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StateEngineRD_SessionRaw engine;
  SessionRawQueue_t queue;
  std::map<uint16_t, std::unique_ptr<ReceiveBufferState>> buffers;
  uint16_t nextIndex = 0;
  volatile uint64_t sink = 0;
  size_t at = 0;
  try {
    while (at < size) {
      const uint8_t control = data[at++];
      size_t length = std::min<size_t>((control & 0x7F) + 1, size - at);
      const size_t missing = engine.missingPayload();
      if (missing > 0 && missing <= length) {
        std::copy(data + at, data + at + missing, engine.missingPayloadDestination());
        engine.completePayload(queue);
        at += missing;
        length -= missing;
        sink = sink + touchRecords(queue);
        if (length == 0) {
          continue;
        }
      }
      const uint16_t index = nextIndex;
      nextIndex = static_cast<uint16_t>((nextIndex + 1) % TemporaryBuffers::baseIndex);
      auto buffer = std::make_unique<ReceiveBufferState>();
      buffer->data.assign(data + at, data + at + length);
      buffer->received = length;
      at += length;
      if (engine.process(*buffer, queue, index)) {
        buffers[index] = std::move(buffer);
      }
      sink = sink + touchRecords(queue);
      if (control & 0x80) {
        for (SessionRawSeqRD_t& record : queue) {
          record.markConsumed();
        }
        engine.releaseConsumed(queue, [&buffers](uint16_t released) { buffers.erase(released); });
        sink = sink + touchRecords(queue);
      }
    }
  } catch (const QVIOInternalException&) {
    // A framing error ends the stream; nothing can be parsed after it.
  }
  return 0;
}

void writeFuzzSeeds(vextro::testing::FuzzSeeds& seeds) {
  using vextro::testing::Bytes;
  using vextro::testing::blockBytes;
  using vextro::testing::concat;
  using vextro::testing::patternBytes;
  const Bytes stream =
      concat({blockBytes(1, 7, "", {}), blockBytes(4, 8, "/dev8/demods/0/sample", patternBytes(40)),
              blockBytes(50, 0, "", {1, 2}), blockBytes(15, 0, "/dev8/scopes/0/wave", patternBytes(300, 2)),
              vextro::testing::headerBytes(2, 1, 14), Bytes{0, 0}});
  // The same stream in pieces of 1, 5, 13 and 128 bytes, with and without
  // consuming in between.
  for (const uint8_t pieceSize : {1, 5, 13, 128}) {
    for (const uint8_t consume : {0x00, 0x80}) {
      Bytes input;
      for (size_t at = 0; at < stream.size(); at += pieceSize) {
        const size_t length = std::min<size_t>(pieceSize, stream.size() - at);
        input.push_back(static_cast<uint8_t>((length - 1) | consume));
        input.insert(input.end(), stream.begin() + static_cast<ptrdiff_t>(at),
                     stream.begin() + static_cast<ptrdiff_t>(at + length));
      }
      seeds.add(input);
    }
  }
}
