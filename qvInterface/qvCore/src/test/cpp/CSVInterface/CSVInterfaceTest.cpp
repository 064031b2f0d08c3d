/*
 * Tests for writing node trees as CSV files with a structure.xml and for loading them back. A test
 * saves small sample nodes, closes the sequence with writeStructure, then checks the property tree
 * kept in memory, the files on disk or a tree loaded again. The save has to come first: a
 * structure written before it finds no sequence directory.
 */
#include "CSVInterface/CSVInterface.hpp"
#include "SaveTestSupport.hpp"

#include "CoreNode/qvData.hpp"
#include "LogCapture.hpp"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace vextro;

namespace fs = boost::filesystem;

namespace {

class CSVInterfaceTest : public vextro::testing::SaveDirTest {
protected:
  CSVInterface csv() { return CSVInterface("A", "D", dir(), "N", 0, ";", false); }
};

// Timestamps run from 0 to rows - 1 and each value is 0.5. With 0 rows the loop pushes nothing, so
// the caller gets a node without samples.
std::shared_ptr<qvData<CoreDouble>> doubleNode(size_t rows) {
  auto node = std::make_shared<qvData<CoreDouble>>(true);
  node->grow(1);
  for (size_t i = 0; i < rows; ++i) {
    node->lastDataChunk()->samples.push_back({i, 0.5});
  }
  return node;
}

TEST_F(CSVInterfaceTest, AStructureWithoutASequenceDirectoryIsOnlyLogged) {
  CSVInterface writer = csv();
  vextro::testing::LogCapture log(logging::error);
  writer.writeStructure();
  EXPECT_TRUE(log.contains("Directory to write structure.xml does not exist: " + dir() + "/N_000"));
  EXPECT_FALSE(fs::exists(path("N_000")));
  EXPECT_EQ(writer.structure().get_child("root").size(), 1u);
}

TEST_F(CSVInterfaceTest, CountsStartAgainAfterTheStructureAndANewSequenceKeepsTheFileNames) {
  CSVInterface writer = csv();
  const CoreNodeTree tree = {{"/dev1/v", doubleNode(2)}};
  writer.save(tree, "C");
  EXPECT_EQ(writer.bytesWritten(), fs::file_size(path("N_000/dev1_v_00000.csv")));
  // Besides writing the file, this resets the counters: the byte count drops to 0 and the next
  // save counts its chunks and files from 1 again.
  writer.writeStructure();
  EXPECT_EQ(writer.bytesWritten(), 0u);
  writer.setSequence(1);
  writer.save(tree, "C");
  const auto& node = writer.structure().get_child("root.N_001.node");
  EXPECT_EQ(node.get<std::string>("chunk_count"), "1");
  EXPECT_EQ(node.get<std::string>("file_count"), "1");
  EXPECT_EQ(node.get<std::string>("files"), "dev1_v_00000.csv");
  EXPECT_FALSE(writer.structure().get_child_optional("root.N_000"));
}

TEST_F(CSVInterfaceTest, LoadingKeepsANodeTheTreeAlreadyHolds) {
  CSVInterface writer = csv();
  writer.save({{"/dev1/v", doubleNode(2)}, {"/dev1/w", doubleNode(3)}}, "C");
  writer.writeStructure();
  const auto existing = doubleNode(0);
  CoreNodeTree tree = {{"/dev1/v", existing}};
  writer.load(path("N_000"), tree);
  // Compares pointers, so a replaced node would be noticed even if its contents were equal.
  EXPECT_EQ(tree.at("/dev1/v"), existing);
  EXPECT_EQ(qvData<CoreDouble>::sameType(tree.at("/dev1/w"))->lastDataChunk()->samples.size(), 3u);
}

} // namespace
