/*
 * Writes small hand-made nodes through CSVNodeVisitor into a CSVFile and compares the resulting
 * files, byte for byte or line by line, with the expected text. The cases cover rollover by lines
 * and by bytes, chunk header files, empty chunks, appending, truncation and a failed open. The
 * fixture makes a new visitor for each write, so whatever lasts from one write to the next, such
 * as the running chunk number, is kept by the CSVFile. Files land in "N_000" of the test's
 * directory until startTree() picks another sequence.
 */
#include "CSVInterface/CSVFile.hpp"
#include "CSVInterface/CSVNodeVisitor.hpp"
#include "SaveTestSupport.hpp"

#include "CoreNode/qvData.hpp"
#include "TestCommon.hpp"
#include "ThrownMessage.hpp"

#include <boost/algorithm/string/split.hpp>
#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace vextro;
using vextro::testing::readFile;
using vextro::testing::thrownMessage;

namespace fs = boost::filesystem;

namespace {

/// The lines of a file's text that ends with a line break.
std::vector<std::string> lines(const std::string& text) {
  // Splitting leaves an empty piece after the final line break. Just that one piece is dropped, so
  // an unwanted blank line at the end of a file would still show up in a comparison.
  std::vector<std::string> result = vextro::testing::splitLines(text);
  if (!result.empty() && result.back().empty()) {
    result.pop_back();
  }
  return result;
}

// Builds a node with one chunk per inner vector; an empty inner vector gives a chunk without
// samples, which the empty-chunk tests rely on.
template <class T> std::shared_ptr<qvData<T>> nodeWithChunks(const std::vector<std::vector<T>>& chunks) {
  auto node = std::make_shared<qvData<T>>(true);
  for (const auto& samples : chunks) {
    auto chunk = qvDataChunk<T>::create();
    chunk->samples = samples;
    node->chunks().push_back(chunk);
  }
  return node;
}

std::vector<CoreDouble> doubles(uint64_t first, size_t count) {
  std::vector<CoreDouble> samples;
  for (size_t i = 0; i < count; ++i) {
    // The timestamp runs up from first and the value is half of it: doubles(1000, 2) gives 1000
    // with 500 and 1001 with 500.5, so a row shows which sample it came from.
    samples.push_back({first + i, 0.5 * static_cast<double>(first + i)});
  }
  return samples;
}

class CSVFileTest : public vextro::testing::SaveDirTest {
protected:
  std::shared_ptr<CSVFile> file(const std::string& nodePath = "/dev1/value") {
    auto csv = std::make_shared<CSVFile>(nodePath, dir(), "N");
    // Sets separator and decimal point explicitly, because the expected texts are written with ";"
    // and ".".
    csv->setFormat(";", '.');
    return csv;
  }
  void write(const std::shared_ptr<CSVFile>& csv, qvNode& node) {
    CSVNodeVisitor visitor(dir(), csv);
    visitor.write(node);
  }
};

TEST_F(CSVFileTest, AFileGrownBeyondTheByteLimitEndsAfterTheSampleThatGrewIt) {
  auto csv = file();
  csv->setLimits(1000, 40);
  auto node = nodeWithChunks<CoreDouble>({doubles(1000, 6)});
  write(csv, *node);
  // A header of 22 bytes, rows of 11 and 13: 33, then 46 (beyond 40), then the next file.
  EXPECT_EQ(lines(readFile(path("N_000/dev1_value_00000.csv"))),
            (std::vector<std::string>{"chunk;timestamp;value", "0;1000;500", "0;1001;500.5"}));
  EXPECT_EQ(lines(readFile(path("N_000/dev1_value_00001.csv"))),
            (std::vector<std::string>{"chunk;timestamp;value", "0;1002;501", "0;1003;501.5"}));
  EXPECT_EQ(lines(readFile(path("N_000/dev1_value_00002.csv"))),
            (std::vector<std::string>{"chunk;timestamp;value", "0;1004;502", "0;1005;502.5"}));
  EXPECT_EQ(csv->dataFileList(), "dev1_value_00000.csv dev1_value_00001.csv dev1_value_00002.csv");
  // The third file also ends beyond the limit, yet no fourth appears: a new file waits for a next
  // sample. The byte total includes the header row of each file.
  EXPECT_EQ(csv->fileCount(), 3u);
  EXPECT_EQ(csv->totalBytes(), 3 * 46u);
}

TEST_F(CSVFileTest, ARolloverInsideAChunkKeepsItsNumberAndMovesItsHeaderRowToTheNewHeaderFile) {
  auto csv = file();
  // The line limit counts the column header, so a file takes three samples: the chunks of 2 and 5
  // samples spread as 3, 3 and 1 rows over three files.
  csv->setLimits(4, 1000000);
  auto node = nodeWithChunks<CoreDouble>({doubles(1, 2), doubles(3, 5)});
  node->setMultiChunk(true);
  write(csv, *node);
  EXPECT_EQ(lines(readFile(path("N_000/dev1_value_00000.csv"))),
            (std::vector<std::string>{"chunk;timestamp;value", "0;1;0.5", "0;2;1", "1;3;1.5"}));
  EXPECT_EQ(lines(readFile(path("N_000/dev1_value_00001.csv"))),
            (std::vector<std::string>{"chunk;timestamp;value", "1;4;2", "1;5;2.5", "1;6;3"}));
  EXPECT_EQ(lines(readFile(path("N_000/dev1_value_00002.csv"))),
            (std::vector<std::string>{"chunk;timestamp;value", "1;7;3.5"}));
  const auto first = lines(readFile(path("N_000/dev1_value_header_00000.csv")));
  const auto last = lines(readFile(path("N_000/dev1_value_header_00002.csv")));
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(last.size(), 2u);
  EXPECT_EQ(first[0], last[0]);
  EXPECT_EQ(first[1].substr(0, 4), "0;2;");
  EXPECT_EQ(last[1].substr(0, 4), "1;5;");
  // A chunk's header row goes to the header file with the index of the data file in which the
  // chunk ends. Chunk 0 ends in file 0 and chunk 1 in file 2, so index 1 gets no header file. The
  // size recorded for chunk 1 is its full 5 samples, not the part in the last file.
  EXPECT_FALSE(fs::exists(path("N_000/dev1_value_header_00001.csv")));
  EXPECT_EQ(csv->headerFileList(), "dev1_value_header_00000.csv dev1_value_header_00002.csv");
  EXPECT_EQ(csv->chunkSizeList(), "2 5");
}

TEST_F(CSVFileTest, ChunkHeaderRowsHold36CellsWithOrWithoutAHeader) {
  auto csv = file();
  auto node = nodeWithChunks<CoreDouble>({doubles(1, 1), doubles(2, 3)});
  node->setMultiChunk(true);
  auto& chunks = node->chunks();
  auto& first = *chunks.front();
  first.last_timestamp = 77;
  first.fill_holes = true;
  first.min_delta = 8;
  first.data_loss = true;
  first.invalid_delta = true;
  first.trigger = 9;
  ChunkHeader& header = *first.header;
  header.systemtime = 1558094703000000;
  header.createdtimestamp = 11;
  header.changedtimestamp = 12;
  header.flags = 1;
  header.moduleflags = 2;
  header.chunksizebytes = 3;
  // The name must come out with its character reference decoded (&#65; is "A") and, as it holds
  // the separator, in quotes.
  header.name = "run &#65; 1;2";
  header.status = 4;
  header.groupindex = 5;
  header.color = 6;
  header.activerow = 7;
  header.triggernumber = 13;
  header.gridcols = 3;
  header.gridrows = 2;
  header.gridreserved = 14;
  header.gridmode = 4;
  header.gridoperation = 1;
  header.griddirection = 2;
  header.gridrepetitions = 15;
  header.gridcoldelta = 0.5;
  header.gridcoloffset = -1;
  header.gridrowdelta = 1e-7;
  header.gridrowoffset = 2;
  header.bandwidth = 100;
  header.center = 1234567.891;
  header.nenbw = 1.5;
  // Without a ChunkHeader, the first ten cells still come from the chunk itself and the other 26
  // stay empty, which keeps the columns aligned.
  chunks.back()->header.reset();
  write(csv, *node);

  const auto rows = lines(readFile(path("N_000/dev1_value_header_00000.csv")));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0],
            "chunk_number;chunk_size;last_timestamp;fill_holes;min_delta;data_loss;block_loss;"
            "rate_change;invalid_delta;trigger;system_time;created_timestamp;changed_timestamp;flags;"
            "module_flags;chunk_size_bytes;history_name;history_status;history_group_index;"
            "history_color;history_active_row;sw-trigger_number;grid_columns;grid_rows;grid_reserved;"
            "grid_mode;grid_operation;grid_direction;grid_repetitions;grid_col_delta;grid_col_offset;"
            "grid_row_delta;grid_row_offset;grid_bandwidth;grid_center;grid_nenbw");
  EXPECT_EQ(rows[1], "0;1;77;1;8;1;0;0;1;9;1558094703000000;11;12;1;2;3;\"run A 1;2\";4;5;6;7;13;3;2;14;"
                     "exact;average;bidirectional;15;0.5;-1;1e-07;2;100;1.23457e+06;1.5");
  // last_timestamp is 0 although the samples run from 2 to 4: the cell shows the chunk's own field
  // and is not worked out from the samples.
  EXPECT_EQ(rows[2], "1;3;0;0;0;0;0;0;0;0" + std::string(26, ';'));
}

TEST_F(CSVFileTest, EmptyChunksOfAValueNodeGiveItsLastValueOncePerFile) {
  auto csv = file();
  auto node = nodeWithChunks<CoreDouble>({{}, {}});
  // With no samples in either chunk, the node's last value stands in as a single row. Two chunks
  // and two writes still give one row and a chunk count of 1.
  node->lastSample() = {42, 0.25};
  write(csv, *node);
  write(csv, *node);
  EXPECT_EQ(readFile(path("N_000/dev1_value_00000.csv")), "chunk;timestamp;value\n0;42;0.25\n");
  EXPECT_EQ(csv->chunkSizeList(), "1");
  EXPECT_EQ(csv->chunkCount(), 1u);

  // A demodulator node has no such fallback row: the sequence directory is made but no data file,
  // even though the file list already gives the first name.
  auto demod = file("/dev1/demods/0/sample");
  auto empty = nodeWithChunks<qvDemodSample>({{}});
  write(demod, *empty);
  EXPECT_TRUE(fs::is_directory(path("N_000")));
  EXPECT_FALSE(fs::exists(path("N_000/dev1_demods_0_sample_00000.csv")));
  EXPECT_EQ(demod->chunkCount(), 0u);
  EXPECT_EQ(demod->dataFileList(), "dev1_demods_0_sample_00000.csv");
}

TEST_F(CSVFileTest, WritingAgainIntoTheSameSequenceAppendsAndContinuesTheChunkNumbers) {
  auto csv = file();
  auto node = nodeWithChunks<CoreDouble>({doubles(1, 1)});
  write(csv, *node);
  write(csv, *node);
  // reset() restarts the chunk count and size list, but neither the file nor the chunk number: the
  // third row is appended as chunk 2.
  csv->reset();
  write(csv, *node);
  EXPECT_EQ(readFile(path("N_000/dev1_value_00000.csv")),
            "chunk;timestamp;value\n0;1;0.5\n1;1;0.5\n2;1;0.5\n");
  EXPECT_EQ(csv->chunkCount(), 1u);
  EXPECT_EQ(csv->chunkSizeList(), "1");

  // A new sequence changes the directory and starts again at file index 0, while the chunk number
  // runs on to 3.
  csv->startTree(1);
  write(csv, *node);
  EXPECT_EQ(readFile(path("N_001/dev1_value_00000.csv")), "chunk;timestamp;value\n3;1;0.5\n");
}

TEST_F(CSVFileTest, WritingAgainWithTruncationStartsTheFileAfreshWithItsHeaderRow) {
  auto csv = file();
  csv->setTruncate(true);
  auto node = nodeWithChunks<CoreDouble>({doubles(1, 2)});
  auto value = nodeWithChunks<CoreDouble>({{}});
  write(csv, *node);
  write(csv, *node);
  // Truncation replaces the rows of the first write, but the chunk number still moves on from 0 to
  // 1.
  EXPECT_EQ(readFile(path("N_000/dev1_value_00000.csv")), "chunk;timestamp;value\n1;1;0.5\n1;2;1\n");

  auto last = file("/dev1/last");
  last->setTruncate(true);
  write(last, *value);
  write(last, *value);
  // An untouched last sample prints as timestamp 0 and nan. After two writes its row still has
  // number 0, unlike the chunks with samples above.
  EXPECT_EQ(readFile(path("N_000/dev1_last_00000.csv")), "chunk;timestamp;value\n0;0;nan\n");
}

TEST_F(CSVFileTest, ADataFileThatCannotBeOpenedFailsTheWrite) {
  auto csv = file();
  // A directory under the data file's name makes the open fail with the system's "Is a directory"
  // text, which the message must carry after the path. The chunk that was not written must not be
  // counted.
  fs::create_directories(path("N_000/dev1_value_00000.csv"));
  auto node = nodeWithChunks<CoreDouble>({doubles(1, 1)});
  EXPECT_EQ(thrownMessage([&] { write(csv, *node); }),
            "Failed to open file '" + path("N_000/dev1_value_00000.csv") + "': Is a directory");
  EXPECT_EQ(csv->chunkCount(), 0u);
}

} // namespace
