// Streamed scope records, as a hostile data server could send them, through
// the scope part of the poll: frame decoding, the frame tracker and the
// scope records it builds. Every record must be consumed, every poll must
// end, and a record may add only a bounded number of blocks.
//
// Input: a byte choosing the API level (bits 0-1) and a continuation
// time-out of 0 (bit 2), then pieces (FuzzPieces) of a control byte (bit 0:
// poll until nothing comes before the next record) and a record's payload.

#include "FuzzTarget.hpp"
#include "ScopeFrameTestData.hpp"
#include "ScopeFramesPollHarness.hpp"

#include <cstdlib>

using namespace vextro;
using vextro::testing::FuzzPieces;

namespace {

// One record holds at most 2^26 samples per channel of a shot, which its
// padding, its zero completion and its missing frames each spread over at
// most 128 blocks.
constexpr uint64_t maxBlocksPerRecord = 3 * 128 + 1;

const QVAPIVersion_enum levels[] = {QV_API_LEVEL1, QV_API_LEVEL4, QV_API_LEVEL5, QV_API_LEVEL6};

void pollUntilDry(vextro::testing::PollHarness& harness, QVEvent& event, uint64_t& blocks, uint64_t records) {
  while (harness.poll(event)) {
    if (event.length > QVEvent::maxDataSize || ++blocks > maxBlocksPerRecord * records) {
      std::abort();
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto event = std::make_unique<QVEvent>();
  FuzzPieces input(data, size);
  const uint8_t setup = input.byte();
  vextro::testing::PollHarness harness(levels[setup & 3],
                               (setup & 4) ? std::chrono::nanoseconds(0) : std::chrono::seconds(10));
  uint64_t records = 0;
  uint64_t blocks = 0;
  while (!input.empty()) {
    const uint8_t control = input.byte();
    harness.receive(input.piece());
    ++records;
    if (control & 1) {
      pollUntilDry(harness, *event, blocks, records);
    }
  }
  pollUntilDry(harness, *event, blocks, records);
  return 0;
}

void writeFuzzSeeds(vextro::testing::FuzzSeeds& seeds) {
  using namespace vextro::testing;
  const std::string path = "/dev8/scopes/0/wave";
  // Shots of one and of four frames, each packing, one and two channels,
  // with padding before the trigger.
  for (const uint16_t version : {1, 2, 3, 6}) {
    for (const uint32_t frames : {1u, 4u}) {
      ScopeShotPlan s;
      s.version = version;
      s.control = frames == 1 ? 0x1 : 0x3;
      s.framesPerShot = frames;
      s.samplesPerFrame = 16;
      s.length = frames * 16 / (frames == 1 ? 1 : 2);
      s.preTrigger = static_cast<int32_t>(s.length / 2 + (version == 6 ? 4 : 0));
      s.triggerBeforeLast = s.length / 2 - 1;
      s.raw = sineWords12(s.length, frames == 1 ? 1 : 2);
      for (const uint8_t level : {0, 1, 3}) {
        Bytes input{level};
        for (uint32_t i = 0; i < frames; i += 2) {
          input.push_back(i + 2 >= frames ? 1 : 0);
          FuzzPieces::addPiece(input, shotRecord(path, s, i, std::min(2u, frames - i)));
        }
        seeds.add(input);
      }
    }
  }
}
