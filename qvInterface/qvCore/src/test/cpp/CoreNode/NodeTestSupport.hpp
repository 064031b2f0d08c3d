/*
 * Ties each sample type to the number of its visitor overload and builds small buffer nodes from
 * plain vectors, so tests can check dispatch and work on known data. The numbers stand in two
 * places, the Element specialisations and RecordingVisitor, and have to be changed together.
 * visitorPosition sends a fresh RecordingVisitor through a node's accept and returns the one
 * number it recorded, which a typed test can hold against Element's. bufferNode is independent of
 * this and makes one chunk per given vector.
 */
#pragma once
// Helpers shared by the node container tests: the element types with their
// visitor positions, a visitor that records which overload ran, buffer nodes
// made of given chunks, and a check for the message of a thrown exception.

#include "CoreNode/CoreNodeVisitor.hpp"
#include "CoreNode/qvData.hpp"
#include "CoreNode/qvNodeNone.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vextro {
namespace testing {

/// Position of the visitor overload for each element type (0 is qvNodeNone).
template <class T> struct Element;
// Specialises Element for one type. The primary template is only declared, so using a type without
// an entry fails to compile instead of yielding a wrong position.
#define QV_TEST_ELEMENT(T, position, label)                                                                  \
  template <> struct Element<T> {                                                                            \
    static constexpr int visitorPosition = position;                                                         \
    static std::string name() { return label; }                                                             \
  };
// A new element type needs an entry here, a place in AllElementTypes and an overload in
// RecordingVisitor with the same number. Labels become parts of test names, where googletest wants
// letters, digits and underscores, hence "StdString" without colons and "UnsignedLong" without a
// space.
QV_TEST_ELEMENT(CoreString, 1, "CoreString")
QV_TEST_ELEMENT(std::string, 2, "StdString")
QV_TEST_ELEMENT(CoreInteger, 3, "CoreInteger")
QV_TEST_ELEMENT(unsigned long, 4, "UnsignedLong")
QV_TEST_ELEMENT(qvDemodSample, 5, "qvDemodSample")
QV_TEST_ELEMENT(qvAuxInSample, 6, "qvAuxInSample")
QV_TEST_ELEMENT(qvDioSample, 7, "qvDioSample")
QV_TEST_ELEMENT(CoreDouble, 8, "CoreDouble")
QV_TEST_ELEMENT(CoreComplex, 9, "CoreComplex")
QV_TEST_ELEMENT(qvPwaWave, 10, "qvPwaWave")
QV_TEST_ELEMENT(qvScopeWave, 11, "qvScopeWave")
QV_TEST_ELEMENT(qvTreeChanged, 12, "qvTreeChanged")
QV_TEST_ELEMENT(CoreSweeperWave, 13, "CoreSweeperWave")
QV_TEST_ELEMENT(CoreSpectrumWave, 14, "CoreSpectrumWave")
QV_TEST_ELEMENT(CoreAdvisorWave, 15, "CoreAdvisorWave")
QV_TEST_ELEMENT(CoreAsyncReply, 16, "CoreAsyncReply")
QV_TEST_ELEMENT(CoreVectorData, 17, "CoreVectorData")
QV_TEST_ELEMENT(CoreImpedanceSample, 18, "CoreImpedanceSample")
QV_TEST_ELEMENT(CoreCounterSample, 19, "CoreCounterSample")
QV_TEST_ELEMENT(CoreTriggerSample, 20, "CoreTriggerSample")
#undef QV_TEST_ELEMENT

using AllElementTypes =
    ::testing::Types<CoreString, std::string, CoreInteger, unsigned long, qvDemodSample, qvAuxInSample, qvDioSample,
                     CoreDouble, CoreComplex, qvPwaWave, qvScopeWave, qvTreeChanged, CoreSweeperWave,
                     CoreSpectrumWave, CoreAdvisorWave, CoreAsyncReply, CoreVectorData, CoreImpedanceSample,
                     CoreCounterSample, CoreTriggerSample>;

// Name generator in the form googletest takes for typed suites. It ignores the index, so a test is
// named after its type and keeps that name when the type list is reordered.
struct ElementNames {
  template <class T> static std::string GetName(int) { return Element<T>::name(); }
};

/// Records the position of every overload that ran.
class RecordingVisitor : public CoreNodeVisitor {
public:
  // Grows by one entry per overload run and is not reset, so one visitor can record the order of
  // several accept calls.
  std::vector<int> calls;

  // The literals are written out rather than taken from Element, so a mistake in either place
  // shows up as a mismatch. Each override also makes the compiler check that the base class has
  // that overload.
  void visit(qvNodeNone&) override { calls.push_back(0); }
  void visit(qvData<CoreString>&) override { calls.push_back(1); }
  void visit(qvData<std::string>&) override { calls.push_back(2); }
  void visit(qvData<CoreInteger>&) override { calls.push_back(3); }
  void visit(qvData<unsigned long>&) override { calls.push_back(4); }
  void visit(qvData<qvDemodSample>&) override { calls.push_back(5); }
  void visit(qvData<qvAuxInSample>&) override { calls.push_back(6); }
  void visit(qvData<qvDioSample>&) override { calls.push_back(7); }
  void visit(qvData<CoreDouble>&) override { calls.push_back(8); }
  void visit(qvData<CoreComplex>&) override { calls.push_back(9); }
  void visit(qvData<qvPwaWave>&) override { calls.push_back(10); }
  void visit(qvData<qvScopeWave>&) override { calls.push_back(11); }
  void visit(qvData<qvTreeChanged>&) override { calls.push_back(12); }
  void visit(qvData<CoreSweeperWave>&) override { calls.push_back(13); }
  void visit(qvData<CoreSpectrumWave>&) override { calls.push_back(14); }
  void visit(qvData<CoreAdvisorWave>&) override { calls.push_back(15); }
  void visit(qvData<CoreAsyncReply>&) override { calls.push_back(16); }
  void visit(qvData<CoreVectorData>&) override { calls.push_back(17); }
  void visit(qvData<CoreImpedanceSample>&) override { calls.push_back(18); }
  void visit(qvData<CoreCounterSample>&) override { calls.push_back(19); }
  void visit(qvData<CoreTriggerSample>&) override { calls.push_back(20); }
};

/// A buffer node as recording leaves it: chunks in time order, the newest one
/// with its spacing (`minDelta`, 0: not known) and every chunk with its last
/// timestamp.
template <class T>
std::shared_ptr<qvData<T>> bufferNode(const std::vector<std::vector<T>>& chunks, uint64_t minDelta) {
  // Works for element types with a timestamp member only, since the last sample's timestamp is
  // read below.
  auto node = std::make_shared<qvData<T>>(true);
  for (const auto& samples : chunks) {
    auto chunk = qvDataChunk<T>::create();
    // Copies the samples, so the caller's vectors stay unchanged and can serve as the expected
    // data.
    chunk->samples = samples;
    // An empty chunk has no last sample to ask, and back() on it would be undefined, so it gets 0.
    chunk->last_timestamp = samples.empty() ? 0 : samples.back().timestamp;
    node->chunks().push_back(chunk);
  }
  // A node made from no chunks has no last chunk to write to. Otherwise only the newest chunk gets
  // the spacing; earlier ones keep what create() gave them.
  if (!node->empty()) {
    node->lastDataChunk()->min_delta = minDelta;
  }
  return node;
}

/// Position of the overload that `node` dispatches to.
inline int visitorPosition(qvNode& node) {
  // A fresh visitor per call keeps earlier records out of the count.
  RecordingVisitor visitor;
  node.accept(visitor);
  // Exactly one overload must have run. None at all, or more than one, gives -1, which matches no
  // valid position, as those start at 0.
  return visitor.calls.size() == 1 ? visitor.calls.front() : -1;
}

/// Runs `call` and expects an exception of type E with exactly `message`.
#define QV_EXPECT_THROW_MESSAGE(call, E, message)                                                            \
  do {                                                                                                       \
    try {                                                                                                    \
      call;                                                                                                  \
      ADD_FAILURE() << "no exception from " #call;                                                           \
    } catch (const E& e) {                                                                                   \
      EXPECT_EQ(std::string(e.what()), std::string(message)) << #call;                                       \
    }                                                                                                        \
  } while (false)

} // namespace testing
} // namespace vextro
