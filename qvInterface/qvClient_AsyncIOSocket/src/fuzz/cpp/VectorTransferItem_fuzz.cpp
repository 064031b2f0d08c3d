// Vector frames, the element data of value-type-67 records as a hostile
// data server could send them, decoded one after the other into the vector
// item of an event: no frame may be read past its bytes, and the item must
// never announce more element data than the event holds.

#include "FuzzTarget.hpp"
#include "QVException.hpp"
#include "VectorFrameBytes.hpp"
#include "VectorTransferItem.hpp"

#include <cstdlib>
#include <memory>

using namespace vextro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto event = std::make_unique<QVEvent>();
  // The frames' own allocation, so that reading past them is caught.
  const std::unique_ptr<uint8_t[]> bytes(new uint8_t[size]);
  std::copy(data, data + size, bytes.get());
  const uint8_t* cursor = bytes.get();
  const uint8_t* const end = bytes.get() + size;
  try {
    while (cursor < end) {
      fillEventVectorData(cursor, end, *event);
      const QVVectorItem item = readVectorItem(*event);
      const size_t elementSize = vectorElementSize(item.elementType);
      if (cursor > end || event->length > QVEvent::maxDataSize ||
          uint64_t(item.blockElements) * elementSize > event->length - vectorItemDataOffset) {
        std::abort();
      }
    }
  } catch (const QVException&) {
    // Frames shorter than their header or data, or of unknown types.
  }
  return 0;
}

void writeFuzzSeeds(vextro::testing::FuzzSeeds& seeds) {
  using namespace vextro::testing;
  FramePlan first;
  first.data = Bytes(16, 0x11);
  FramePlan second;
  second.blockIndex = 1;
  second.wordOffset = 4;
  second.extraWords = 2;
  second.data = Bytes(32, 0x22);
  FramePlan text;
  text.elementType = VECTOR_ELEMENT_ASCIIZ;
  text.blockCount = 1;
  text.totalBytes = 6;
  text.data = {'h', 'e', 'l', 'l', 'o', 0};
  Bytes both = frameOf(first);
  const Bytes next = frameOf(second);
  both.insert(both.end(), next.begin(), next.end());
  seeds.add(frameOf(first));
  seeds.add(both);
  seeds.add(frameOf(text));
  seeds.add(errorFrame(5, 3));
  seeds.add(errorFrame(5, std::nullopt));
}
