// Annotations: attached by the created timestamp of a chunk header, found
// and removed by id, oldest chunk first.

#include "NodeTestSupport.hpp"

#include "LogCapture.hpp"
#include "QVException.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace vextro {
namespace testing {
namespace {

// Attaches annotations to chunks of a node and checks how they are found, shared and removed. The
// fixture builds three chunks with created timestamps 100, 200 and 300, oldest first, and add()
// picks the chunk by that number. Lookups and removals go by id alone and walk the chunks from the
// oldest, so the tests depend on both the order of the chunks and the order of the add() calls.
class Annotations : public ::testing::Test {
protected:
  Annotations() : node(std::make_shared<qvData<CoreDouble>>(true)) {
    node->resize(3);
    tickType created = 100;
    for (auto& chunk : node->chunks()) {
      chunk->header->createdtimestamp = created;
      created += 100;
    }
  }

  // Fills the arguments that most tests do not care about with distinct values, so that a mix-up
  // of two strings or integers shows in the first test.
  void add(tickType created, const std::string& id, const std::string& label = "") {
    node->addAnnotation(created, id, 1, 2.0, 3.0, 4.0, "a", "b", "c", -5, 6, label);
  }

  std::shared_ptr<qvData<CoreDouble>> node;
};

// Also covers what add() does not set: the note starts empty and the state at 0.
TEST_F(Annotations, AnAnnotationKeepsItsStringsAndIntegers) {
  add(200, "marker", "last");
  const auto annotation = node->getAnnotation("marker");
  EXPECT_EQ(annotation->id, "marker");
  EXPECT_EQ(annotation->text1, "a");
  EXPECT_EQ(annotation->text2, "b");
  EXPECT_EQ(annotation->text3, "c");
  EXPECT_TRUE(annotation->note.empty());
  EXPECT_EQ(annotation->value1, -5);
  EXPECT_EQ(annotation->value2, 6);
  EXPECT_EQ(annotation->label, "last");
  EXPECT_EQ(annotation->state, 0u);
  // The second chunk is the one created at 200, so the timestamp and not the position of the
  // newest chunk chose it.
  EXPECT_EQ((*std::next(node->chunks().begin()))->annotations.size(), 1u);
  // Both getters hand out the same object, compared by pointer.
  EXPECT_EQ(node->getConstAnnotation("marker"), annotation);
}

// Unlike the origin path of a node, ids keep their case, and a trailing space makes another id.
// The empty string is an id like others.
TEST_F(Annotations, IdsMatchExactly) {
  add(100, "A");
  add(100, "");
  EXPECT_THROW(node->getAnnotation("a"), QVException);
  EXPECT_THROW(node->getAnnotation("A "), QVException);
  EXPECT_EQ(node->getAnnotation("A")->id, "A");
  EXPECT_EQ(node->getAnnotation("")->id, "");
}

// The annotation in chunk 300 is added first but found last, because the age of the chunk counts
// before the order of adding. Within chunk 100 the earlier one wins.
TEST_F(Annotations, TheOldestChunkWinsAndRemovalTakesOneAtATime) {
  add(300, "x", "third");
  add(100, "x", "first");
  add(100, "x", "first again");
  EXPECT_EQ(node->getAnnotation("x")->label, "first");

  node->removeAnnotation("x");
  EXPECT_EQ(node->getAnnotation("x")->label, "first again");
  node->removeAnnotation("x");
  EXPECT_EQ(node->getAnnotation("x")->label, "third");
  node->removeAnnotation("x");
  // Three were added and three removed, so the fourth removal throws instead of doing nothing.
  QV_EXPECT_THROW_MESSAGE(node->removeAnnotation("x"), QVException, "qvData has no Annotation with id 'x'.");
}

TEST_F(Annotations, AMissingIdThrows) {
  QV_EXPECT_THROW_MESSAGE(node->getAnnotation("nosuch"), QVException, "qvData has no Annotation with id 'nosuch'.");
  QV_EXPECT_THROW_MESSAGE(node->getConstAnnotation("nosuch"), QVException,
                          "qvData has no Annotation with id 'nosuch'.");
  // A node without chunks, and of another element type, gives the same message.
  auto empty = std::make_shared<qvData<qvDemodSample>>(true);
  QV_EXPECT_THROW_MESSAGE(empty->getAnnotation("id"), QVException, "qvData has no Annotation with id 'id'.");
}

// Adding to an unknown chunk logs and returns, where looking up an unknown id throws. The largest
// 64-bit value checks that the timestamp is printed unsigned.
TEST_F(Annotations, AnUnknownCreatedTimestampIsLoggedAndChangesNothing) {
  LogCapture cap(logging::trace);
  add(18446744073709551615ull, "lost");
  EXPECT_EQ(cap.count("Unable to create annotation 'lost'. Cannot find Chunk with created TS "
                      "18446744073709551615."),
            1u);
  for (const auto& chunk : node->chunks()) {
    EXPECT_TRUE(chunk->annotations.empty());
  }
  auto empty = std::make_shared<qvData<CoreDouble>>(true);
  empty->addAnnotation(0, "none", 0, 0, 0, 0, "", "", "", 0, 0, "");
  EXPECT_EQ(cap.count("Unable to create annotation 'none'. Cannot find Chunk with created TS 0."), 1u);
}

TEST_F(Annotations, ChunksWithTheSameCreatedTimestampGiveItToTheOldest) {
  // The two new chunks have created timestamp 0 and come after the three of the fixture. The first
  // of them has index 3 and takes the annotation.
  node->grow(2);
  add(0, "fresh");
  EXPECT_EQ((*std::next(node->chunks().begin(), 3))->annotations.size(), 1u);
  EXPECT_TRUE(node->chunks().back()->annotations.empty());
}

// The caller shares the annotation with the node: an edit is seen by the next lookup, and the
// object stays valid for as long as the caller holds it.
TEST_F(Annotations, HandedOutAnnotationsAreSharedAndOutliveRemoval) {
  add(100, "shared");
  auto annotation = node->getAnnotation("shared");
  annotation->note = "edited";
  EXPECT_EQ(node->getAnnotation("shared")->note, "edited");
  node->removeAnnotation("shared");
  EXPECT_EQ(annotation->note, "edited");
  EXPECT_THROW(node->getAnnotation("shared"), QVException);
}

TEST_F(Annotations, DroppingAChunkDropsItsAnnotations) {
  add(100, "old");
  // Shrinking from three chunks to two drops the oldest, created at 100, which holds the
  // annotation.
  node->resize(2);
  EXPECT_THROW(node->getAnnotation("old"), QVException);
}

} // namespace
} // namespace testing
} // namespace vextro
