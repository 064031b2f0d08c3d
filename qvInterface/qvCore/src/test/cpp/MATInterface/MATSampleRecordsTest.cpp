// Chunk elements of streamed samples, plain values and strings.

#include "MATTestSupport.hpp"

#include "LogCapture.hpp"
#include "MATInterface/MATCell.hpp"
#include "MATInterface/MATChunkParts.hpp"
#include "MATInterface/MATInterface.hpp"
#include "MATInterface/MATLogicArray.hpp"
#include "TestCommon.hpp"

#include <gtest/gtest.h>

namespace vextro {
namespace testing {
namespace {

// Checks the MAT elements that MATInterface builds from chunks of numbers, counters, triggers,
// complex values, replies, tree changes and strings. Most tests wrap records with chunkOf, convert
// them in the MATInterface constructor and inspect the element tree through fieldOf, dimsOf and
// valuesOf; the last one writes a tree to a file and lets scipy read it. The samples made here are
// ramps, timestamps 100, 101, 102 with values 0.5, 1.5, 2.5, so a value tells which sample it came
// from. References returned by fieldOf point into the tree, which must stay alive while they are
// used.
std::vector<CoreDouble> doubles(size_t n) {
  std::vector<CoreDouble> samples;
  for (size_t i = 0; i < n; ++i) {
    samples.push_back({100 + i, 0.5 + i});
  }
  return samples;
}

// The header's grid is used only if rows times columns equals the sample count; otherwise the
// samples form one row, as with 4 x 5 = 20 against 6 samples. With no samples the grid is taken as
// it stands, even if just one side is zero.
TEST(MATSampleRecords, GridShapesAndFillOrder) {
  struct Case {
    size_t samples;
    uint32_t gridrows, gridcols;
    std::pair<int32_t, int32_t> dims;
    std::vector<double> values;
  };
  // Samples run along the grid rows, but MAT arrays are stored column by column. In the 2 x 3 case
  // sample 3 (value 3.5) starts the second row, so it is stored second, right after 0.5.
  const Case cases[] = {
      {6, 2, 3, {2, 3}, {0.5, 3.5, 1.5, 4.5, 2.5, 5.5}},
      {6, 3, 2, {3, 2}, {0.5, 2.5, 4.5, 1.5, 3.5, 5.5}},
      {6, 4, 5, {1, 6}, {0.5, 1.5, 2.5, 3.5, 4.5, 5.5}},
      {6, 0, 0, {1, 6}, {0.5, 1.5, 2.5, 3.5, 4.5, 5.5}},
      {6, 6, 1, {6, 1}, {0.5, 1.5, 2.5, 3.5, 4.5, 5.5}},
      {0, 0, 0, {0, 0}, {}},
      {0, 0, 5, {0, 5}, {}},
      {0, 3, 0, {3, 0}, {}},
  };
  for (const auto& c : cases) {
    MATInterface converted(chunkOf(doubles(c.samples), c.gridrows, c.gridcols), true);
    const auto& value = fieldOf(converted.element(), "value");
    EXPECT_EQ(dimsOf(*value), c.dims) << c.gridrows << " x " << c.gridcols;
    EXPECT_EQ(dimsOf(*fieldOf(converted.element(), "timestamp")), c.dims);
    EXPECT_EQ(valuesOf<double>(value), c.values) << c.gridrows << " x " << c.gridcols;
  }
  // A null header is accepted and gives the one-row shape, here 1 x 0.
  EXPECT_EQ(chunkGridShape(ChunkHeader::Ptr_t(), 0), std::make_pair(uint64_t(1), uint64_t(0)));
}

// These sample types ignore the header's grid: the two counter samples come with a 2 x 1 grid that
// would fit them and still become 1 x 2. An empty chunk keeps its fields, each checked one being 1
// x 0 instead of the 0 x 0 that plain doubles get.
TEST(MATSampleRecords, CounterAndTriggerSamplesAreAlwaysRows) {
  MATInterface counters(chunkOf(std::vector<CoreCounterSample>{{1, -5, 2}, {2, 7, 3}}, 2, 1), true);
  EXPECT_EQ(dimsOf(*fieldOf(counters.element(), "counter")), std::make_pair(1, 2));
  EXPECT_EQ(valuesOf<int32_t>(fieldOf(counters.element(), "counter")), (std::vector<int32_t>{-5, 7}));
  MATInterface none(chunkOf(std::vector<CoreCounterSample>{}), true);
  EXPECT_EQ(dimsOf(*fieldOf(none.element(), "trigger")), std::make_pair(1, 0));

  // The members hold 1 to 7 in declaration order, so a swapped pair of fields shows up as a wrong
  // number.
  CoreTriggerSample t{1, 2, 3, 4, 5, 6, 7};
  MATInterface triggers(chunkOf(std::vector<CoreTriggerSample>{t}, 1, 1), true);
  const auto& s = dynamic_cast<const MATStruct&>(*triggers.element());
  EXPECT_EQ(s.fieldNames, (std::vector<std::string>{"header", "timestamp", "sampletick", "trigger",
                                                    "missedtrigger", "awgtrigger", "dio", "sequenceindex"}));
  // The first two members went to timestamp and sampletick, so the uint32 fields start at 3 and
  // count up to 7 for sequenceindex.
  uint32_t expected = 3;
  for (const char* name : {"trigger", "missedtrigger", "awgtrigger", "dio", "sequenceindex"}) {
    EXPECT_EQ(valuesOf<uint32_t>(fieldOf(triggers.element(), name)), std::vector<uint32_t>{expected++})
        << name;
  }
}

// The complex flag depends on whether there are samples, not on their imaginary parts: an empty
// chunk gives a real double array, while a single 2+0i keeps an explicit imaginary part of 0.0.
TEST(MATSampleRecords, ComplexValuesAreComplexOnlyWithSamples) {
  MATInterface empty(chunkOf(std::vector<CoreComplex>{}), true);
  const auto& plain = dynamic_cast<const MATArray<double>&>(*fieldOf(empty.element(), "value"));
  EXPECT_FALSE(plain.complex);
  MATInterface one(chunkOf(std::vector<CoreComplex>{{1, 2.0, 0.0}}), true);
  const auto& complex = dynamic_cast<const MATArray<double>&>(*fieldOf(one.element(), "value"));
  EXPECT_TRUE(complex.complex);
  EXPECT_EQ(complex.realValues, std::vector<double>{2.0});
  EXPECT_EQ(complex.imagValues, std::vector<double>{0.0});
}

// Data loss and an invalid timestamp delta each set a flag in the time struct and log a warning,
// in that order. Block loss sets its flag but logs nothing, which the second half checks with the
// other two flags cleared.
TEST(MATSampleRecords, TimeStructShowsTheLossFlagsAndLogsTheWarnings) {
  const std::string dataLoss = "Data loss detected. Check data loss indicators.";
  const std::string deltaLoss = "Timestamp delta detected. Timestamp data may be invalid.";
  auto chunk = chunkOf(std::vector<qvDemodSample>(3));
  chunk.data_loss = true;
  chunk.invalid_delta = true;
  chunk.trigger = 9;
  chunk.min_delta = 16;
  {
    // The capture has to exist before the conversion, because the warnings are logged while the
    // constructor runs. The block ends it, so the later capture starts without these two messages.
    LogCapture log;
    MATInterface converted(chunk, true);
    EXPECT_EQ(log.messages(), (std::vector<std::string>{dataLoss, deltaLoss}));
    const auto& time = fieldOf(converted.element(), "time");
    EXPECT_EQ(dynamic_cast<const MATStruct&>(*time).fieldNames,
              (std::vector<std::string>{"trigger", "dataloss", "blockloss", "ratechange", "invalidtimestamp",
                                        "mindelta"}));
    // A single logical value is held in the data element's tag itself, so it is read from dataTag
    // and not from a value vector.
    EXPECT_EQ(dynamic_cast<const MATLogicArray<bool>&>(*fieldOf(time, "dataloss")).dataTag.data, 1u);
    EXPECT_EQ(dynamic_cast<const MATLogicArray<bool>&>(*fieldOf(time, "blockloss")).dataTag.data, 0u);
    EXPECT_EQ(dynamic_cast<const MATLogicArray<bool>&>(*fieldOf(time, "invalidtimestamp")).dataTag.data, 1u);
    EXPECT_EQ(valuesOf<uint64_t>(fieldOf(time, "trigger")), std::vector<uint64_t>{9});
    EXPECT_EQ(valuesOf<uint64_t>(fieldOf(time, "mindelta")), std::vector<uint64_t>{16});
  }
  chunk.data_loss = false;
  chunk.invalid_delta = false;
  chunk.block_loss = true;
  LogCapture log;
  MATInterface converted(chunk, true);
  EXPECT_TRUE(log.messages().empty());
  EXPECT_EQ(
      dynamic_cast<const MATLogicArray<bool>&>(*fieldOf(fieldOf(converted.element(), "time"), "blockloss"))
          .dataTag.data,
      1u);
}

// The struct is built directly from a header, without a chunk or MATInterface. The position and
// spelling of moduleFlags are fixed here because readers look fields up by their exact name.
TEST(MATSampleRecords, ChunkHeaderStruct) {
  ChunkHeader header;
  header.moduleflags = 77;
  header.gridreserved = 5;
  header.name = "&#956;s";
  header.bandwidth = 2.5;
  auto s = createChunkHeaderStruct(header);
  const auto& st = dynamic_cast<const MATStruct&>(*s);
  EXPECT_EQ(st.fieldNames.size(), 25u);
  EXPECT_EQ(st.fieldNames[4], "moduleFlags");
  // Elements 0 to 2 are the flags, dimensions and array name; a struct follows them with the
  // length reserved for each field name.
  EXPECT_EQ(dynamic_cast<const MATFieldNameLength&>(*st.elements[3]).length, 17);
  EXPECT_EQ(smallValueOf(fieldOf(s, "moduleFlags")), 77u);
  // The entity &#956; is decoded to the Greek mu, whose UTF-8 bytes are ce and bc. Each byte
  // becomes one 16-bit character, so the two-letter name takes three entries.
  EXPECT_EQ(dynamic_cast<const MATString&>(*fieldOf(s, "name")).chars,
            (std::vector<uint16_t>{0xce, 0xbc, 's'}));
  EXPECT_EQ(valuesOf<double>(fieldOf(s, "bandwidth")), std::vector<double>{2.5});
  // Decoding must work on a copy; the caller's header keeps the entity text.
  EXPECT_EQ(header.name, "&#956;s");
  EXPECT_EQ(dimsOf(*fieldOf(createChunkHeaderStruct(ChunkHeader()), "name")), std::make_pair(1, 0));
}

// Records of these types become one struct array with a column per record, not one struct with
// array fields. The array keeps its name and field list even when the chunk is empty.
TEST(MATSampleRecords, StructArraysOfRepliesAndTreeChanges) {
  CoreAsyncReply reply{5, 6, 65535, 7, 8};
  MATInterface replies(chunkOf(std::vector<CoreAsyncReply>{reply, reply, reply}), true);
  EXPECT_EQ(nameOf(*replies.element()), "asyncreply");
  EXPECT_EQ(dimsOf(*replies.element()), std::make_pair(1, 3));
  // Column 2 is the third reply. The command value 65535 is the largest 16-bit number, so a signed
  // 16-bit conversion on the way would change it.
  EXPECT_EQ(smallValueOf(fieldOf(replies.element(), "command", 2)), 65535u);

  MATInterface none(chunkOf(std::vector<qvTreeChanged>{}), true);
  EXPECT_EQ(nameOf(*none.element()), "treechange");
  EXPECT_EQ(dimsOf(*none.element()), std::make_pair(1, 0));
  EXPECT_EQ(dynamic_cast<const MATStruct&>(*none.element()).fieldNames,
            (std::vector<std::string>{"action", "name"}));
  // With no columns there are no field values, which leaves just the five leading elements of the
  // struct.
  EXPECT_EQ(none.element()->elements.size(), 5u);

  MATInterface changes(chunkOf(std::vector<qvTreeChanged>{{1, 2, "&#65;"}}), true);
  // The entity stays as its five characters, unlike the name in a chunk header, which is decoded.
  EXPECT_EQ(dynamic_cast<const MATString&>(*fieldOf(changes.element(), "name")).chars.size(), 5u)
      << "tree change names are not decoded";
}

// Strings have different lengths, so value and timestamp are cells with one entry per string. The
// text is stored as a row of uint8 bytes, not as a MAT character array, and an empty string is 1 x
// 0.
TEST(MATSampleRecords, StringsAreByteRows) {
  MATInterface strings(chunkOf(std::vector<CoreString>{{1, "ab"}, {2, ""}}), true);
  const auto& values = dynamic_cast<const MATCell&>(*fieldOf(strings.element(), "value"));
  EXPECT_EQ(dimsOf(values), std::make_pair(1, 2));
  // A cell's values start at element 3, after flags, dimensions and name, so elements 3 and 4
  // belong to the first and second string.
  EXPECT_EQ(classOf(*values.elements[3]), mxUINT8_CLASS);
  EXPECT_EQ(valuesOf<uint8_t>(values.elements[3]), (std::vector<uint8_t>{'a', 'b'}));
  EXPECT_EQ(dimsOf(*values.elements[4]), std::make_pair(1, 0));
  const auto& timestamps = dynamic_cast<const MATCell&>(*fieldOf(strings.element(), "timestamp"));
  EXPECT_EQ(valuesOf<uint64_t>(timestamps.elements[4]), std::vector<uint64_t>{2});

  // Strings without timestamps give the cell itself as the element, with no struct around it;
  // plain integers likewise give a bare array.
  MATInterface plain(chunkOf(std::vector<std::string>{"xyz"}), true);
  EXPECT_EQ(classOf(*plain.element()), mxCELL_CLASS);
  MATInterface unsignedValues(chunkOf(std::vector<unsigned long>{3, 4}), true);
  EXPECT_EQ(valuesOf<uint64_t>(unsignedValues.element()), (std::vector<uint64_t>{3, 4}));
}

// Here an independent reader judges the bytes, so wrong sizes, padding or types show up that
// checks on the element tree cannot see.
TEST(MATSampleRecords, ScipyReadsEveryRecordType) {
  std::vector<qvDemodSample> demod(6);
  for (size_t i = 0; i < demod.size(); ++i) {
    demod[i] = {10 + i, 1.0 * i, -1.0 * i, 1e6, 0.5, uint32_t(i), 0, 0.0, 2.0};
  }
  auto demodChunk = chunkOf(demod, 2, 3);
  demodChunk.header->name = "&#956;";
  // The third argument of each set call is the field's index in this list, so the calls and the
  // names must stay in the same order.
  MATStruct root("", 1, 1, std::vector<std::string>{"demod", "aux", "dio", "imp", "int", "trig"});
  root.set(0, 0, 0, MATInterface(demodChunk, true).element());
  root.set(0, 0, 1, MATInterface(chunkOf(std::vector<qvAuxInSample>{{1, 0.25, -0.25}}), true).element());
  root.set(0, 0, 2, MATInterface(chunkOf(std::vector<qvDioSample>{{1, 0xffffffff}}), true).element());
  root.set(0, 0, 3,
           MATInterface(chunkOf(std::vector<CoreImpedanceSample>{{1, 1, -2, 3, 4, 5, 6, 7, 8, 9, 10}}), true)
               .element());
  // The value lies outside the 32-bit range, so it survives only if it is written as a 64-bit
  // integer.
  root.set(0, 0, 4, MATInterface(chunkOf(std::vector<CoreInteger>{{1, -9000000000}}), true).element());
  root.set(0, 0, 5,
           MATInterface(chunkOf(std::vector<CoreTriggerSample>{{1, 2, 3, 4, 5, 6, 7}}), true).element());
  TemporaryFile file(withFileHeader(writtenTopLevel(root)));
  // The script's error output is captured too, so even a Python warning would break the comparison
  // with ok. numpy's reshape fills by rows, which matches the grid order of the samples. The
  // latin1 codec shows the two UTF-8 bytes of the mu as two separate characters.
  EXPECT_EQ(runScipyScript(R"(
m = sio.loadmat(path, uint16_codec='latin1')
d = m['demod'][0, 0]
assert d.dtype.names == ('header', 'timestamp', 'x', 'y', 'frequency', 'phase', 'bits', 'auxin0', 'auxin1', 'time')
assert d['x'].shape == (2, 3) and (d['x'] == np.arange(6.0).reshape(2, 3)).all()
assert d['timestamp'].dtype == np.uint64 and (d['timestamp'] == 10 + np.arange(6).reshape(2, 3)).all()
assert d['bits'].dtype == np.uint32 and (d['bits'] == np.arange(6).reshape(2, 3)).all()
assert (d['auxin0'] == 0).all() and (d['auxin1'] == 2).all()
h = d['header'][0, 0]
assert len(h.dtype.names) == 25 and h['gridrows'][0, 0] == 2 and h['gridcols'][0, 0] == 3
assert h['name'][0] == '\u00ce\u00bc'
t = d['time'][0, 0]
assert t['dataloss'].dtype == np.uint8 and t['dataloss'][0, 0] == 0
a = m['aux'][0, 0]
assert a['ch0'][0, 0] == 0.25 and a['ch1'][0, 0] == -0.25
assert m['dio'][0, 0]['bits'][0, 0] == 0xffffffff
z = m['imp'][0, 0]
assert z['z'][0, 0] == 1 - 2j and z['flags'][0, 0] == 5 and z['bias'][0, 0] == 10
assert m['int'][0, 0]['value'].dtype == np.int64 and m['int'][0, 0]['value'][0, 0] == -9000000000
assert m['trig'][0, 0]['missedtrigger'][0, 0] == 4
print('ok')
)",
                      file.path()),
            "ok\n");
}

} // namespace
} // namespace testing
} // namespace vextro
