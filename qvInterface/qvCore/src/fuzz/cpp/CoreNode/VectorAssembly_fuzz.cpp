// Vector events of several blocks, as a hostile data server could send
// them, assembled into whole vectors by one vector node: the sizes and
// offsets a block announces must never reach past its bytes or the
// transfer, whatever order the blocks come in.
//
// Input: pieces (FuzzPieces) of a block count and an event's data.

#include "CoreNode/CoreNodeFactory.hpp"
#include "CoreNode/TestEvents.hpp"
#include "FuzzTarget.hpp"
#include "QVException.hpp"

using namespace vextro;
using vextro::testing::FuzzPieces;
using vextro::testing::Payload;
using vextro::testing::TestEvent;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TestEvent event;
  const qvNode::Ptr_t node = createEmptyNode(VT_VECTOR_DATA, QV_API_LEVEL6);
  node->resize(1);
  FuzzPieces input(data, size);
  while (!input.empty()) {
    const uint8_t blocks = input.byte();
    const std::vector<uint8_t> bytes = input.piece();
    try {
      node->appendData(event.set(VT_VECTOR_DATA, "/dev4/awgs/0/waveform/waves/0", blocks,
                                 Payload().addBytes(bytes.data(), bytes.size())));
    } catch (const QVException&) {
      // Corrupted events are refused whole.
    }
  }
  return 0;
}

void writeFuzzSeeds(vextro::testing::FuzzSeeds& seeds) {
  using namespace vextro::testing;
  const std::vector<VectorTestBlock> transfer = doubleTransfer(randomDoubles(300), 1000);
  const auto eventOf = [](const std::vector<VectorTestBlock>& blocks) {
    Payload payload;
    for (const VectorTestBlock& b : blocks) {
      addBlock(payload, b);
    }
    return payload.bytes();
  };
  // One event of three blocks; three events of one; a lost middle block.
  std::vector<uint8_t> whole{3};
  FuzzPieces::addPiece(whole, eventOf(transfer));
  seeds.add(whole);
  std::vector<uint8_t> apart;
  std::vector<uint8_t> lost;
  for (size_t i = 0; i < transfer.size(); ++i) {
    apart.push_back(1);
    FuzzPieces::addPiece(apart, eventOf({transfer[i]}));
    if (i != 1) {
      lost.push_back(1);
      FuzzPieces::addPiece(lost, eventOf({transfer[i]}));
    }
  }
  seeds.add(apart);
  seeds.add(lost);
  // A failed transfer and an empty vector of every element type.
  std::vector<uint8_t> others;
  others.push_back(1);
  FuzzPieces::addPiece(others, eventOf({{5, 1, 0, 10, 0, 0, 0x2, 5, {}}}));
  for (uint8_t type = 0; type < 8; ++type) {
    others.push_back(1);
    FuzzPieces::addPiece(others, eventOf({{6, 1, 0, 0, 0, 0, 0x1, type, {}}}));
  }
  seeds.add(others);
}
