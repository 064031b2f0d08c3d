// The "chunkheader" and "sweeperheader" records: layout as h5py sees it,
// values, zeroed gap bytes, first record kept, and reading them back.

#include "H5pyOracle.hpp"

#include "CoreNode/CoreSweeperWave.hpp"
#include "CoreNode/ResultWaveFields.hpp"
#include "HDF5Interface/H5Dataset.hpp"
#include "HDF5Interface/H5Error.hpp"
#include "HDF5Interface/H5File.hpp"
#include "HDF5Interface/H5Links.hpp"
#include "HDF5Interface/HDF5HeaderRecords.hpp"

#include <gtest/gtest.h>

namespace vextro {
namespace testing {
namespace {

using h5::H5File;
using h5::H5Id;

// Writes chunk header and sweeper header records into groups of a scratch HDF5 file and checks
// them from two sides. Tests of the stored bytes and layout write through HeaderFile::inGroup,
// which closes the file before Python opens it; the read-back tests keep the file open and use the
// project's own readers. The sample header gives each field it sets a different value, so two
// fields swapped on the way to the file or back show up as a wrong number.
ChunkHeader sampleHeader() {
  ChunkHeader header;
  header.systemtime = 1;
  header.createdtimestamp = 2;
  header.changedtimestamp = 3;
  header.flags = 4;
  header.moduleflags = 5;
  header.chunksizebytes = 6;
  header.name = "run";
  header.status = 7;
  header.groupindex = 8;
  header.color = 9;
  header.activerow = 10;
  header.triggernumber = 11;
  header.gridrows = 12;
  header.gridcols = 13;
  header.gridreserved = 14;
  header.gridmode = 15;
  header.gridoperation = 16;
  header.griddirection = 17;
  header.gridrepetitions = 18;
  header.gridcoldelta = 19.5;
  header.gridcoloffset = 20.5;
  header.gridrowdelta = 21.5;
  header.gridrowoffset = 22.5;
  header.bandwidth = 23.5;
  header.center = 24.5;
  header.nenbw = 25.5;
  return header;
}

// `path` is built from `dir`, and members are initialised in the order they are declared, so `dir`
// has to stay first.
struct HeaderFile : ::testing::Test {
  ScratchDirectory dir;
  std::string path = dir.file("headers.h5");

  /// Runs `write` on the group `group` of a new file, then closes the file.
  template <class Write> void inGroup(const std::string& group, Write write) {
    H5File file = H5File::openOrCreate(path);
    // The group handle is a temporary that lives until the end of this statement, so `write` may
    // use the id it is given but must not keep it.
    write(h5::ensureGroup(file.id(), group).get());
    // HDF5 may hold back data until a file is closed, so the file has to be closed here before
    // Python looks at it.
    file.close();
  }
};

TEST_F(HeaderFile, ChunkHeaderHasTheFixedLayoutAndTheHeadersValues) {
  inGroup("/000/dev8/node", [](hid_t group) {
    writeChunkHeaderRecord(group, sampleHeader(), {true, false, 99});
    // The second write goes to the same group with another name and the opposite flags. Had it
    // replaced the first record, the dump would show "second", dataloss 0, ratechange 1 and
    // trigger 1 instead of "run", 1, 0 and 99.
    ChunkHeader other = sampleHeader();
    other.name = "second";
    writeChunkHeaderRecord(group, other, {false, true, 1});
  });
  const auto record = h5pyDump(path)["objects"]["/000/dev8/node/chunkheader"];
  EXPECT_EQ(record["shape"], nlohmann::json{1});
  // h5py reports no chunk shape for a dataset that is not split into HDF5 chunks;
  // GapBytesOfTheRecordsAreZeroInTheFile needs this too, as it reads the record at a single file
  // offset.
  EXPECT_EQ(record["chunks"], nullptr);
  EXPECT_EQ(record["dtype"]["itemsize"], 192);
  // Members are in alphabetical order and aligned to their size, which leaves gaps: dataloss takes
  // byte 64 alone and flags starts at 68. gridreserved has no member here.
  const nlohmann::json layout{
      {"activerow", {{"offset", 0}, {"str", "<u4"}}},
      {"bandwidth", {{"offset", 8}, {"str", "<f8"}}},
      {"center", {{"offset", 24}, {"str", "<f8"}}},
      {"changedtimestamp", {{"offset", 32}, {"str", "<u8"}}},
      {"chunksizebytes", {{"offset", 40}, {"str", "<u8"}}},
      {"color", {{"offset", 48}, {"str", "<u4"}}},
      {"createdtimestamp", {{"offset", 56}, {"str", "<u8"}}},
      {"dataloss", {{"offset", 64}, {"str", "|i1"}}},
      {"flags", {{"offset", 68}, {"str", "<u4"}}},
      {"gridcoldelta", {{"offset", 72}, {"str", "<f8"}}},
      {"gridcoloffset", {{"offset", 80}, {"str", "<f8"}}},
      {"gridcols", {{"offset", 88}, {"str", "<u4"}}},
      {"griddirection", {{"offset", 92}, {"str", "<u4"}}},
      {"gridmode", {{"offset", 96}, {"str", "<u4"}}},
      {"gridoperation", {{"offset", 100}, {"str", "<u4"}}},
      {"gridrepetitions", {{"offset", 104}, {"str", "<u4"}}},
      {"gridrowdelta", {{"offset", 112}, {"str", "<f8"}}},
      {"gridrowoffset", {{"offset", 120}, {"str", "<f8"}}},
      {"gridrows", {{"offset", 128}, {"str", "<u4"}}},
      {"groupindex", {{"offset", 132}, {"str", "<u4"}}},
      {"moduleflags", {{"offset", 136}, {"str", "<u4"}}},
      {"name", {{"offset", 144}, {"str", "|O"}}},
      {"nenbw", {{"offset", 152}, {"str", "<f8"}}},
      {"ratechange", {{"offset", 160}, {"str", "|i1"}}},
      {"status", {{"offset", 164}, {"str", "<u4"}}},
      {"systemtime", {{"offset", 168}, {"str", "<u8"}}},
      {"trigger", {{"offset", 176}, {"str", "<u8"}}},
      {"triggernumber", {{"offset", 184}, {"str", "<u8"}}},
  };
  EXPECT_EQ(record["dtype"]["fields"], layout);
  const nlohmann::json values{
      {"activerow", 10},       {"bandwidth", 23.5},     {"center", 24.5},
      {"changedtimestamp", 3}, {"chunksizebytes", 6},   {"color", 9},
      {"createdtimestamp", 2}, {"dataloss", 1},         {"flags", 4},
      {"gridcoldelta", 19.5},  {"gridcoloffset", 20.5}, {"gridcols", 13},
      {"griddirection", 17},   {"gridmode", 15},        {"gridoperation", 16},
      {"gridrepetitions", 18}, {"gridrowdelta", 21.5},  {"gridrowoffset", 22.5},
      {"gridrows", 12},        {"groupindex", 8},       {"moduleflags", 5},
      {"name", "run"},         {"nenbw", 25.5},         {"ratechange", 0},
      {"status", 7},           {"systemtime", 1},       {"trigger", 99},
      {"triggernumber", 11},
  };
  EXPECT_EQ(record["value"], nlohmann::json::array({values}));
}

TEST_F(HeaderFile, GapBytesOfTheRecordsAreZeroInTheFile) {
  inGroup("/000/node", [](hid_t group) {
    writeChunkHeaderRecord(group, sampleHeader(), {true, true, 1});
    // The one-byte members are filled with 0xFF right up to bandwidthmode at offset 11, so a value
    // that spills into the gap from byte 12 on would show as digits other than zero.
    writeSweeperHeaderRecord(group, CoreSweeperWave(SWEEP_RESULT_VALUE, 2, 0xFF, 0xFF, 0xFF));
  });
  // h5py hides padding when it reads a record, so the script asks only for the offset of the raw
  // data and then cuts the gap bytes out of the plain file.
  const std::string gaps = runHDF5Script(
      "import h5py, sys\n"
      "with h5py.File(sys.argv[1], 'r') as f:\n"
      "    spans = [('chunkheader', 192, [(4, 8), (16, 24), (65, 68), (161, 164)]),\n"
      "             ('sweeperheader', 16, [(12, 16)])]\n"
      "    offsets = [(f['/000/node/' + n].id.get_offset(), size, gaps) for n, size, gaps in spans]\n"
      "data = open(sys.argv[1], 'rb').read()\n"
      "for offset, size, gaps in offsets:\n"
      "    record = data[offset:offset + size]\n"
      "    print(''.join(record[a:b].hex() for a, b in gaps))\n",
      path);
  // Each byte prints as two hex digits. The chunk header gaps listed are 4 + 8 + 3 + 3 = 18 bytes,
  // hence 36 zeros, and the sweeper header gap is 4 bytes, hence 8 zeros.
  EXPECT_EQ(gaps, std::string(2 * 18, '0') + "\n" + std::string(8, '0') + "\n");
}

TEST_F(HeaderFile, SweeperHeaderHoldsTheWavesHeaderBytes) {
  inGroup("/000/sweep", [](hid_t group) {
    writeSweeperHeaderRecord(group, CoreSweeperWave(SWEEP_RESULT_IMPEDANCE, 7, 1, 2, 3));
  });
  const auto record = h5pyDump(path)["objects"]["/000/sweep/sweeperheader"];
  // Eight bytes of samplecount and four one-byte members make 12; the record is padded to 16 so
  // that its size stays a multiple of eight.
  EXPECT_EQ(record["dtype"]["itemsize"], 16);
  EXPECT_EQ(record["dtype"]["fields"]["samplecount"]["offset"], 0);
  EXPECT_EQ(record["dtype"]["fields"]["bandwidthmode"]["offset"], 11);
  EXPECT_EQ(
      record["value"][0],
      (nlohmann::json{
          {"samplecount", 7}, {"flags", 1}, {"sampleformat", 2}, {"sweepmode", 2}, {"bandwidthmode", 3}}));
}

TEST_F(HeaderFile, RecordsReadBackAsWritten) {
  H5File file = H5File::openOrCreate(path);
  const H5Id group = h5::ensureGroup(file.id(), "/000/node");
  writeChunkHeaderRecord(group.get(), sampleHeader(), {});
  writeSweeperHeaderRecord(group.get(), CoreSweeperWave(SWEEP_RESULT_DEMOD, 5, 1, 3, 4));
  const ChunkHeader header = readChunkHeaderRecord(h5::openDataset(group.get(), "chunkheader").get());
  ChunkHeader expected = sampleHeader();
  expected.gridreserved = 0;
  EXPECT_EQ(header.name, expected.name);
  EXPECT_EQ(header.createdtimestamp, expected.createdtimestamp);
  EXPECT_EQ(header.gridrows, expected.gridrows);
  EXPECT_EQ(header.nenbw, expected.nenbw);
  EXPECT_EQ(header.triggernumber, expected.triggernumber);
  EXPECT_EQ(header.status, expected.status);
  // The record does not store gridreserved, so the 14 from sampleHeader is lost and the reader
  // leaves 0.
  EXPECT_EQ(header.gridreserved, 0u);
  const CoreSweeperWave sweeper =
      readSweeperHeaderRecord(h5::openDataset(group.get(), "sweeperheader").get());
  EXPECT_EQ(sweeper.samplecount, 5u);
  EXPECT_EQ(sweeper.sampleformat, SWEEP_RESULT_DEMOD);
  EXPECT_EQ(sweeper.sweepmode, 3);
  EXPECT_EQ(sweeper.bandwidthmode, 4);
}

// Each header field of its own value, past a byte for the wide one: a
// member laid over another or read as another type shows by name.
TEST_F(HeaderFile, SweeperHeaderReadsBackEveryFieldItStoresAndNoOther) {
  CoreSweeperWave written;
  // Each step drops the lowest byte and adds 7, so the fields get 0x1234567890, 0x1234567F,
  // 0x12345D and so on, and a one-byte field keeps just the low byte: 0x90, 0x7F, 0x5D. From the
  // sixth field on the value stays at 7, which is still not zero.
  uint64_t next = 0x1234567890;
  recordfields::forEachField<allSweeperFields>([&](auto f) {
    written.*f.member = static_cast<typename decltype(f)::Type>(next);
    next = next / 256 + 7;
  });
  H5File file = H5File::openOrCreate(path);
  const H5Id group = h5::ensureGroup(file.id(), "/000/node");
  writeSweeperHeaderRecord(group.get(), written);
  const CoreSweeperWave read = readSweeperHeaderRecord(h5::openDataset(group.get(), "sweeperheader").get());
  recordfields::forEachField<hdf5SweeperHeaderFields>(
      [&](auto f) { EXPECT_EQ(read.*f.member, written.*f.member) << f.name; });
  // These fields were given values other than zero above, so a 0 here proves that the record did
  // not carry them.
  recordfields::forEachField<hdf5SweeperColumnFields>(
      [&](auto f) { EXPECT_EQ(read.*f.member, 0u) << f.name << " is a column, not a header member"; });
  EXPECT_TRUE(read.doubleColumns.empty() && read.unsignedColumns.empty());
}

TEST_F(HeaderFile, ARecordDatasetOfSeveralRecordsIsRefused) {
  H5File file = H5File::openOrCreate(path);
  const std::vector<double> two{1.0, 2.0};
  // The dataset has two elements and they are plain doubles, so it differs from a header record in
  // both count and type. The test asks only for the exception type, not for its text.
  h5::createDataset(file.id(), "/chunkheader", {2}, two.data());
  EXPECT_THROW(readChunkHeaderRecord(h5::openDataset(file.id(), "/chunkheader").get()), HDF5Exception);
}

TEST(ChunkHeaderSet, OnlyWithACreationTime) {
  ChunkHeader header;
  EXPECT_FALSE(isChunkHeaderSet(header));
  // The creation time is the only field changed between the two checks, so it alone turns the
  // answer from false to true.
  header.createdtimestamp = 1;
  EXPECT_TRUE(isChunkHeaderSet(header));
}

} // namespace
} // namespace testing
} // namespace vextro
