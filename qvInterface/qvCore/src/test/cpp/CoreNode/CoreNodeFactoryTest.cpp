// The container made for each data-record value type.

#include "NodeTestSupport.hpp"

#include "CoreNode/CoreNodeFactory.hpp"
#include "CoreNode/NodeErrors.hpp"
#include "QVEvent.hpp"
#include "QVException.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace vextro {
namespace testing {
namespace {

// Checks which container the factory picks for a value type, and the texts of the node error
// throwers. The factory returns nodes through a common interface, so the tests recognise the
// element type by the position a visitor reports and compare it with that of Element<T>. Each
// table row pairs a value type with that position and with whether the node counts as timestamped.
struct Made {
  uint32_t valueType;
  int visitorPosition;
  bool timestamped;
};

TEST(createEmptyNode, MakesTheContainerOfEachValueType) {
  // The value types are plain numbers, so renumbering the enum makes rows fail. Several types can
  // share an element: 1 and 32 both give CoreDouble and differ only in the timestamped flag, and
  // 4, 35 and 36 all give qvScopeWave.
  const Made table[] = {
      {1, Element<CoreDouble>::visitorPosition, false},
      {2, Element<CoreInteger>::visitorPosition, false},
      {3, Element<qvDemodSample>::visitorPosition, true},
      {4, Element<qvScopeWave>::visitorPosition, false},
      {5, Element<qvAuxInSample>::visitorPosition, true},
      {6, Element<qvDioSample>::visitorPosition, true},
      {7, Element<std::string>::visitorPosition, false},
      {8, Element<qvPwaWave>::visitorPosition, true},
      {16, Element<qvTreeChanged>::visitorPosition, false},
      {32, Element<CoreDouble>::visitorPosition, true},
      {33, Element<CoreInteger>::visitorPosition, true},
      {34, Element<CoreComplex>::visitorPosition, true},
      {35, Element<qvScopeWave>::visitorPosition, true},
      {36, Element<qvScopeWave>::visitorPosition, true},
      {38, Element<CoreString>::visitorPosition, true},
      {46, Element<CoreCounterSample>::visitorPosition, true},
      {47, Element<CoreTriggerSample>::visitorPosition, true},
      {48, Element<qvTreeChanged>::visitorPosition, true},
      {50, Element<CoreAsyncReply>::visitorPosition, true},
      {67, Element<CoreVectorData>::visitorPosition, true},
      {68, Element<CoreImpedanceSample>::visitorPosition, true},
  };
  for (const auto& made : table) {
    // Names the value type in a failure message, since all rows share the same checks.
    SCOPED_TRACE(made.valueType);
    auto node = createEmptyNode(static_cast<QVValueType_enum>(made.valueType), QV_API_LEVEL6);
    ASSERT_TRUE(node);
    EXPECT_EQ(visitorPosition(*node), made.visitorPosition);
    EXPECT_EQ(node->timestamped(), made.timestamped);
    EXPECT_TRUE(node->empty());
  }
}

TEST(createEmptyNode, TimestampedByteArraysBecomeCoreStringFromApiLevel6) {
  // The levels below 6 give a plain std::string element, yet the node is timestamped there too.
  for (auto level : {QV_API_LEVEL0, QV_API_LEVEL1, QV_API_LEVEL4, QV_API_LEVEL5}) {
    SCOPED_TRACE(level);
    auto node = createEmptyNode(VT_BYTE_ARRAY_TS, level);
    EXPECT_EQ(visitorPosition(*node), Element<std::string>::visitorPosition);
    EXPECT_TRUE(node->timestamped());
  }
  auto node = createEmptyNode(VT_BYTE_ARRAY_TS, QV_API_LEVEL6);
  EXPECT_EQ(visitorPosition(*node), Element<CoreString>::visitorPosition);
}

TEST(createEmptyNode, ValueTypesWithoutContainerThrow) {
  // Zero, the largest 32-bit value and numbers next to valid ones, such as 9 after 8 and 37
  // between 36 and 38.
  for (uint32_t valueType : {0u, 9u, 37u, 49u, 64u, 65u, 66u, 69u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(valueType);
    QV_EXPECT_THROW_MESSAGE(createEmptyNode(static_cast<QVValueType_enum>(valueType), QV_API_LEVEL6), QVException,
                            "QVException");
  }
}

TEST(createNodeWithChunk, GivesTheNodeOneChunk) {
  auto event = std::make_unique<QVEvent>();
  // Only the type is filled in; the chunk must be there even though no samples were put into the
  // event.
  event->valueType = VT_DEMOD_SAMPLE;
  auto node = createNodeWithChunk(*event, QV_API_LEVEL6);
  EXPECT_EQ(node->chunkCount(), 1u);
  EXPECT_EQ(visitorPosition(*node), Element<qvDemodSample>::visitorPosition);
}

TEST(NodeErrors, TheThrowersCarryTheirTexts) {
  QV_EXPECT_THROW_MESSAGE(throwExceptionIllegalIndex(7), QVAPIException, "Illegal signal index 7.");
  // The largest 64-bit index must be printed unsigned and in full, not as -1.
  QV_EXPECT_THROW_MESSAGE(throwExceptionIllegalIndex(18446744073709551615ul), QVAPIException,
                          "Illegal signal index 18446744073709551615.");
  QV_EXPECT_THROW_MESSAGE(throwLastDataChunkNotFound(), QVAPIException,
                          "Accessing last data chunk on empty data.");
}

} // namespace
} // namespace testing
} // namespace vextro
