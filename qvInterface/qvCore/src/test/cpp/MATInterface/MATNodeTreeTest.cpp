// Node trees as nested structs: path splitting, struct arrays, collisions,
// and the chunk rules of every node.

#include "MATTestSupport.hpp"

#include "CoreNode/qvNodeNone.hpp"
#include "LogCapture.hpp"
#include "MATInterface/MATCell.hpp"
#include "MATInterface/MATNodeTree.hpp"
#include "MATInterface/MATVisitor.hpp"
#include "QVException.hpp"
#include "ThrownMessage.hpp"

#include <gtest/gtest.h>

namespace vextro {
namespace testing {
namespace {

// Builds small node trees, converts them with coreNodeTreeToMat or nodeToMat, and checks the
// shape, field names and values of the resulting MAT elements. Paths become nested structs,
// numbers in a path become columns of a struct array, and the chunks of a node decide between a
// struct, a cell and the empty array. The helpers build one-chunk nodes and look into results
// through the accessors of the test support header. Each test builds its own nodes, so the tests
// share no state.
template <class T> std::shared_ptr<qvData<T>> nodeWith(std::vector<T> samples) {
  auto node = std::make_shared<qvData<T>>(true);
  node->resize(1);
  node->chunks().front()->samples = std::move(samples);
  return node;
}

qvNode::Ptr_t matDoubleNode(double value) {
  return nodeWith(std::vector<CoreDouble>{{1, value}});
}

double doubleValue(const MATBase::Ptr_t& element) {
  return valuesOf<double>(fieldOf(element, "value"))[0];
}

// Places without data are expected as a uint8 array of 0 x 0, so both class and dimensions are
// compared.
bool isEmptyArray(const MATBase::Ptr_t& element) {
  return classOf(*element) == mxUINT8_CLASS && dimsOf(*element) == std::make_pair(0, 0);
}

std::vector<std::string> fieldsOf(const MATBase::Ptr_t& element) {
  return dynamic_cast<const MATStruct&>(*element).fieldNames;
}

TEST(MATNodeTree, EmptyTreeIsTheEmptyArray) {
  EXPECT_TRUE(isEmptyArray(coreNodeTreeToMat({})));
}

TEST(MATNodeTree, NumericPathElementsAreStructArrayColumns) {
  // The number in the path is the zero-based column: demods/0 and demods/1 give one 1 x 2 struct
  // array instead of fields named "0" and "1".
  auto root = coreNodeTreeToMat(
      {{"/dev123/demods/0/sample", matDoubleNode(1)}, {"/dev123/demods/1/sample", matDoubleNode(2)}});
  EXPECT_EQ(fieldsOf(root), std::vector<std::string>{"dev123"});
  const auto& demods = fieldOf(fieldOf(root, "dev123"), "demods");
  EXPECT_EQ(dimsOf(*demods), std::make_pair(1, 2));
  EXPECT_EQ(fieldsOf(demods), std::vector<std::string>{"sample"});
  EXPECT_EQ(doubleValue(fieldOf(demods, "sample", 0)), 1.0);
  EXPECT_EQ(doubleValue(fieldOf(demods, "sample", 1)), 2.0);

  // The highest index sets the width. With demods/1 alone there are still two columns, and column
  // 0 holds the empty array as a placeholder.
  auto second = coreNodeTreeToMat({{"/dev123/demods/1/sample", matDoubleNode(2)}});
  const auto& alone = fieldOf(fieldOf(second, "dev123"), "demods");
  EXPECT_EQ(dimsOf(*alone), std::make_pair(1, 2));
  EXPECT_TRUE(isEmptyArray(fieldOf(alone, "sample", 0)));

  // A path that ends in a number leaves no name for the node, so it is stored in a field called
  // "value" of that column. doubleValue then reads the "value" field inside the node's own struct.
  // Index 2 gives three columns.
  auto waves = coreNodeTreeToMat({{"/dev123/awgs/0/waveform/waves/2", matDoubleNode(3)}});
  const auto& list = fieldOf(fieldOf(fieldOf(fieldOf(waves, "dev123"), "awgs"), "waveform"), "waves");
  EXPECT_EQ(dimsOf(*list), std::make_pair(1, 3));
  EXPECT_EQ(fieldsOf(list), std::vector<std::string>{"value"});
  EXPECT_TRUE(isEmptyArray(fieldOf(list, "value", 1)));
  EXPECT_EQ(doubleValue(fieldOf(list, "value", 2)), 3.0);

  // Of two numbers in a row the later one counts: 0 is dropped and 1 selects the second of two
  // columns.
  auto superseded = coreNodeTreeToMat({{"/a/0/1/b", matDoubleNode(4)}});
  EXPECT_EQ(dimsOf(*fieldOf(superseded, "a")), std::make_pair(1, 2));
  EXPECT_EQ(doubleValue(fieldOf(fieldOf(superseded, "a"), "b", 1)), 4.0);

  // A number at the start of the path turns the root itself into a struct array.
  auto leading = coreNodeTreeToMat({{"/2/x", matDoubleNode(5)}});
  EXPECT_EQ(dimsOf(*leading), std::make_pair(1, 3));
  EXPECT_EQ(doubleValue(fieldOf(leading, "x", 2)), 5.0);

  // Leading zeros do not count towards the size of the index, so this long number is column 1. The
  // two numbers below must throw: 18446744073709551616 is 2^64 and does not fit 64 bits, and 65536
  // would demand too many columns.
  auto zeros = coreNodeTreeToMat({{"/a/0000000000000000000000001/b", matDoubleNode(6)}});
  EXPECT_EQ(doubleValue(fieldOf(fieldOf(zeros, "a"), "b", 1)), 6.0);
  EXPECT_THROW(coreNodeTreeToMat({{"/a/18446744073709551616/b", matDoubleNode(7)}}), QVException);
  EXPECT_THROW(coreNodeTreeToMat({{"/a/65536/b", matDoubleNode(7)}}), QVException) << "no billions of cells";
}

TEST(MATNodeTree, SlashesDotsAndFieldOrder) {
  const std::string plain = serialized(*coreNodeTreeToMat({{"/dev123/demods/0/sample", matDoubleNode(1)}}));
  // Doubled and trailing slashes add no level, so the output must match the plain path byte for
  // byte.
  EXPECT_EQ(serialized(*coreNodeTreeToMat({{"/dev123//demods/0/sample/", matDoubleNode(1)}})), plain);
  auto dotted = coreNodeTreeToMat({{"/dev123/demods/0/sample.x", matDoubleNode(1)}});
  EXPECT_EQ(fieldsOf(fieldOf(fieldOf(dotted, "dev123"), "demods")), std::vector<std::string>{"sample_x"});
  // Fields come out sorted by name, although zeta is listed first here.
  auto ordered = coreNodeTreeToMat({{"/zeta", matDoubleNode(1)}, {"/alpha", matDoubleNode(2)}});
  EXPECT_EQ(fieldsOf(ordered), (std::vector<std::string>{"alpha", "zeta"}));
}

TEST(MATNodeTree, CollisionsKeepOneNodeAndLogTheLoss) {
  // The capture has to exist before the conversion, since the lost nodes are reported through the
  // log while the tree is built.
  LogCapture log;
  // The dot is replaced by an underscore, so both paths end at field a_b. The second node wins,
  // and the message names both.
  auto same = coreNodeTreeToMat({{"/a.b", matDoubleNode(1)}, {"/a_b", matDoubleNode(2)}});
  EXPECT_EQ(doubleValue(fieldOf(same, "a_b")), 2.0);
  EXPECT_EQ(log.messages(),
            std::vector<std::string>{"Nodes '/a.b' and '/a_b' are saved at the same place of the "
                                     "MAT file; only '/a_b' is written."});
  log.clear();
  // Here /a/b is a node and also the parent of /a/b/c. A struct cannot be both, so the deeper node
  // stays and the upper one is reported.
  auto beneath = coreNodeTreeToMat({{"/a/b", matDoubleNode(1)}, {"/a/b/c", matDoubleNode(2)}});
  EXPECT_EQ(fieldsOf(fieldOf(fieldOf(beneath, "a"), "b")), std::vector<std::string>{"c"});
  EXPECT_EQ(log.messages(),
            std::vector<std::string>{"Node '/a/b' is not written to the MAT file because other "
                                     "nodes are saved beneath it."});
}

TEST(MATNodeTree, MultiChunkNodesBecomeCellsOfChunks) {
  auto node = std::make_shared<qvData<CoreDouble>>(true);
  node->setMultiChunk(true);
  node->resize(3);
  double value = 1;
  for (auto& chunk : node->chunks()) {
    chunk->samples = {{1, value++}};
  }
  auto cells = nodeToMat(*node, true);
  EXPECT_EQ(classOf(*cells), mxCELL_CLASS);
  EXPECT_EQ(dimsOf(*cells), std::make_pair(1, 3));
  // The elements of a cell start with flags, dimensions and name, so the first chunk is at index 3
  // and the third at index 5.
  EXPECT_EQ(doubleValue(cells->elements[3]), 1.0);
  EXPECT_EQ(doubleValue(cells->elements[5]), 3.0);

  // The multi-chunk setting, not the number of chunks, asks for a cell: one chunk with a sample
  // gives 1 x 1. Once that chunk is emptied, the cell shrinks to 0 x 0 but stays a cell.
  node->resize(1);
  EXPECT_EQ(dimsOf(*nodeToMat(*node, true)), std::make_pair(1, 1));
  node->chunks().front()->samples.clear();
  auto empty = nodeToMat(*node, true);
  EXPECT_EQ(classOf(*empty), mxCELL_CLASS);
  EXPECT_EQ(dimsOf(*empty), std::make_pair(0, 0));
}

TEST(MATNodeTree, EmptyLastChunksAndEmptyNodes) {
  auto doubles = nodeWith(std::vector<CoreDouble>{});
  // The chunk has no samples, so the value and timestamp must come from the last sample kept by
  // the node.
  doubles->lastSample() = {77, 2.5};
  auto fromLast = nodeToMat(*doubles, true);
  EXPECT_EQ(valuesOf<double>(fieldOf(fromLast, "value")), std::vector<double>{2.5});
  EXPECT_EQ(valuesOf<uint64_t>(fieldOf(fromLast, "timestamp")), std::vector<uint64_t>{77});

  auto demods = nodeWith(std::vector<qvDemodSample>{});
  // One visitor serves several nodes, and each accept replaces its result. A demod node without
  // samples gives empty fields, while the double node falls back to its last value.
  MATVisitor visitor;
  demods->accept(visitor);
  EXPECT_EQ(dimsOf(*fieldOf(visitor.result, "x")), std::make_pair(0, 0));
  doubles->accept(visitor);
  EXPECT_EQ(dimsOf(*fieldOf(visitor.result, "value")), std::make_pair(1, 1)) << "doubles use the last value";

  qvNodeNone none;
  none.accept(visitor);
  EXPECT_TRUE(isEmptyArray(visitor.result));
  // A node without chunks still gets its field in the tree, filled with the empty array.
  auto noChunks = std::make_shared<qvData<CoreDouble>>(true);
  EXPECT_TRUE(isEmptyArray(nodeToMat(*noChunks, true)));
  EXPECT_TRUE(isEmptyArray(fieldOf(coreNodeTreeToMat({{"/x", noChunks}}), "x")));
}

} // namespace
} // namespace testing
} // namespace vextro
