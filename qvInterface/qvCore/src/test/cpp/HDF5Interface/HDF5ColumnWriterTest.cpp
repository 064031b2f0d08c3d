// Column datasets in create and append mode, read back with h5py.

#include "H5pyOracle.hpp"

#include "HDF5Interface/H5Error.hpp"
#include "HDF5Interface/H5File.hpp"
#include "HDF5Interface/H5Links.hpp"
#include "HDF5Interface/HDF5ColumnWriter.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace vextro {
namespace testing {
namespace {

using h5::H5File;
using h5::H5Id;

// Names and value vectors belong together by index. Their counts are not compared here, which lets
// a test pass fewer columns than names.
template <class E>
HDF5Columns<E> columnsOf(std::vector<std::string> names, std::vector<std::vector<E>> values) {
  HDF5Columns<E> columns;
  columns.names = std::move(names);
  columns.values = std::move(values);
  return columns;
}

std::vector<double> ramp(size_t n, double start = 0.0) {
  std::vector<double> values(n);
  std::iota(values.begin(), values.end(), start);
  return values;
}

// Joins the rows of a two-dimensional value, so [[0, 1], [2, 3]] becomes [0, 1, 2, 3], and returns
// anything else unchanged. The check for empty has to precede the access to value[0].
nlohmann::json flat(const nlohmann::json& value) {
  if (!value.is_array() || value.empty() || !value[0].is_array()) {
    return value;
  }
  nlohmann::json out = nlohmann::json::array();
  for (const auto& row : value) {
    for (const auto& v : row) {
      out.push_back(v);
    }
  }
  return out;
}

// Each member is initialised from the ones before it, so their order matters. Destruction runs the
// other way: the group is closed before the file, and the file before its directory is removed.
struct ColumnFile : ::testing::Test {
  ScratchDirectory dir;
  std::string path = dir.file("columns.h5");
  H5File file = H5File::openOrCreate(path);
  H5Id group = h5::ensureGroup(file.id(), "/000/dev8/node");

  // Ends the writing part of a test: h5py reads the file from another process, so the group and
  // then the file are closed first. Other handles into the file must be gone by then, or the close
  // throws.
  nlohmann::json objects() {
    group.reset();
    file.close();
    return h5pyDump(path)["objects"];
  }
};

TEST_F(ColumnFile, CreateModeShapesAColumnByTheGridRowsWhenItFillsWholeRows) {
  struct Case {
    const char* name;
    uint64_t rows;
    size_t count;
    nlohmann::json shape;
  };
  // A column becomes a matrix when its count is a multiple of more than one grid row: 10 values in
  // 5 rows give 5 x 2, and 12 in 3 rows give 3 x 4. It stays flat when a row would be left
  // incomplete (10 in 4 rows), when there are fewer values than rows, and when it is empty,
  // although 0 is divisible by 2.
  const std::vector<Case> cases{
      {"rows1", 1, 10, {10}},  {"rows5", 5, 10, {5, 2}}, {"rows3", 3, 12, {3, 4}}, {"part", 4, 10, {10}},
      {"short", 12, 10, {10}}, {"single", 4, 1, {1}},    {"empty", 2, 0, {0}},
  };
  for (const Case& c : cases) {
    writeColumns(group.get(), columnsOf<double>({c.name}, {ramp(c.count)}), c.rows, false);
  }
  const auto all = objects();
  for (const Case& c : cases) {
    const auto& column = all["/000/dev8/node/" + std::string(c.name)];
    EXPECT_EQ(column["shape"], c.shape) << c.name;
    EXPECT_EQ(column["maxshape"], c.shape) << c.name;
    EXPECT_EQ(column["chunks"], nullptr) << c.name;
    EXPECT_EQ(column["compression"], nullptr) << c.name;
    EXPECT_EQ(flat(column["value"]), nlohmann::json(ramp(c.count))) << c.name;
  }
}

TEST_F(ColumnFile, AppendModeGrowsAnUnlimitedColumnAtItsEnd) {
  // An append of no values still creates the column, with length 0 and room to grow.
  writeColumns(group.get(), columnsOf<uint64_t>({"timestamp"}, {{}}), 4, true);
  std::vector<uint64_t> first(50), second(30);
  std::iota(first.begin(), first.end(), 0);
  std::iota(second.begin(), second.end(), 50);
  {
    // The block releases this group handle before objects() closes the file.
    const H5Id other = h5::ensureGroup(file.id(), "/000/dev8/other");
    writeColumns(other.get(), columnsOf<uint64_t>({"timestamp"}, {first}), 4, true);
    writeColumns(other.get(), columnsOf<uint64_t>({"timestamp"}, {second}), 4, true);
  }
  const auto all = objects();
  const auto& grown = all["/000/dev8/other/timestamp"];
  EXPECT_EQ(grown["dtype"]["str"], "<u8");
  // The two appends of 50 and 30 values end in one column of 80. The chunk length of 100 comes
  // from the first write of 50, raised to the lower bound.
  EXPECT_EQ(grown["shape"], nlohmann::json{80});
  EXPECT_EQ(grown["maxshape"], nlohmann::json{-1});
  EXPECT_EQ(grown["chunks"], nlohmann::json{100});
  EXPECT_EQ(grown["compression"], nullptr);
  std::vector<uint64_t> all80(80);
  std::iota(all80.begin(), all80.end(), 0);
  EXPECT_EQ(grown["value"], nlohmann::json(all80));
  EXPECT_EQ(all["/000/dev8/node/timestamp"]["shape"], nlohmann::json{0});
  EXPECT_EQ(all["/000/dev8/node/timestamp"]["chunks"], nlohmann::json{100});
}

// HDF5 fixes the chunk length when a dataset is created, so the first write decides it for all
// later ones. The lower bound also covers an empty first write, since a chunk length of 0 is not
// allowed.
TEST(AppendChunkLength, IsTheFirstWriteClampedTo100Through100000) {
  for (const auto& c : std::vector<std::pair<hsize_t, hsize_t>>{
           {0, 100}, {30, 100}, {100, 100}, {5000, 5000}, {100000, 100000}, {250000, 100000}}) {
    EXPECT_EQ(appendChunkLength(c.first), c.second) << c.first;
  }
}

TEST_F(ColumnFile, ALargeFirstAppendIsChunkedBy100000) {
  writeColumns(group.get(), columnsOf<float>({"wave"}, {std::vector<float>(250000, 1.5f)}), 1, true);
  const auto wave = objects()["/000/dev8/node/wave"];
  EXPECT_EQ(wave["chunks"], nlohmann::json{100000});
  EXPECT_EQ(wave["dtype"]["str"], "<f4");
}

TEST_F(ColumnFile, CreateModeRefusesAnExistingColumnAfterWritingTheOnesBefore) {
  writeColumns(group.get(), columnsOf<double>({"b"}, {{1.0}}), 1, false);
  // Columns are written in order and not rolled back: "a" is stored, "b" exists and throws, and
  // "c" is never reached. The old "b" keeps 1.0.
  EXPECT_THROW(writeColumns(group.get(), columnsOf<double>({"a", "b", "c"}, {{2.0}, {3.0}, {4.0}}), 1, false),
               HDF5Exception);
  const auto all = objects();
  EXPECT_EQ(all["/000/dev8/node/a"]["value"], nlohmann::json{2.0});
  EXPECT_EQ(all["/000/dev8/node/b"]["value"], nlohmann::json{1.0});
  EXPECT_FALSE(all.contains("/000/dev8/node/c"));
}

TEST_F(ColumnFile, AppendModeCannotGrowAColumnMadeInCreateMode) {
  writeColumns(group.get(), columnsOf<int32_t>({"counter"}, {{1, 2}}), 1, false);
  // A column from create mode has its maximum shape equal to its shape, so there is no room to
  // extend it. The failed append leaves the two values as they were.
  EXPECT_THROW(writeColumns(group.get(), columnsOf<int32_t>({"counter"}, {{3}}), 1, true), HDF5Exception);
  EXPECT_EQ(objects()["/000/dev8/node/counter"]["value"], (nlohmann::json{1, 2}));
}

TEST_F(ColumnFile, FewerColumnsThanNamesFailAtTheFirstMissingColumn) {
  // The missing value vector is noticed when its column's turn comes, so "x" is already in the
  // file when the exception leaves.
  EXPECT_THROW(writeColumns(group.get(), columnsOf<double>({"x", "y"}, {{1.0}}), 1, false),
               std::out_of_range);
  const auto all = objects();
  EXPECT_TRUE(all.contains("/000/dev8/node/x"));
  EXPECT_FALSE(all.contains("/000/dev8/node/y"));
}

TEST_F(ColumnFile, TextColumnsAreUtf8UpToTheirFirstNul) {
  // The first literal is split because a hex escape takes in every hex digit that follows, and "A"
  // is one. The length 7 keeps the NUL inside the second string; without it the constructor would
  // stop at "cut" and the test would prove nothing.
  const std::vector<std::string> texts{"\xce\xbc"
                                       "A",
                                       std::string("cut\0off", 7), "", "plain"};
  writeColumns(group.get(), columnsOf<std::string>({"value"}, {texts}), 1, true);
  writeColumns(group.get(), columnsOf<std::string>({"grid"}, {texts}), 2, false);
  // A slash in a column name makes a subgroup, which the writer has to create along the way.
  writeColumns(group.get(), columnsOf<std::string>({"moduleheader/name"}, {{"x"}}), 1, false);
  const auto all = objects();
  const nlohmann::json expected{"\xce\xbc"
                                "A",
                                "cut", "", "plain"};
  EXPECT_EQ(all["/000/dev8/node/value"]["value"], expected);
  EXPECT_EQ(all["/000/dev8/node/value"]["dtype"]["string"]["encoding"], "utf-8");
  EXPECT_EQ(all["/000/dev8/node/grid"]["shape"], (nlohmann::json{2, 2}));
  EXPECT_EQ(flat(all["/000/dev8/node/grid"]["value"]), expected);
  EXPECT_EQ(all["/000/dev8/node/moduleheader"]["kind"], "group");
  EXPECT_EQ(all["/000/dev8/node/moduleheader/name"]["value"], nlohmann::json{"x"});
}

} // namespace
} // namespace testing
} // namespace vextro
