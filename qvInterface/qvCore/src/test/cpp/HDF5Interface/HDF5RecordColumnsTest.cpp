// The columns of every record type: names per element type in writing order,
// and the values each record adds.

#include "HDF5Interface/HDF5RecordColumns.hpp"

#include "CoreNode/qvDataElementTypes.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace vextro {
namespace testing {
namespace {

// Turns sample records into typed column sets and checks which columns appear, in what order, and
// which values they receive. columnsOf lets the first record name the columns and then appends the
// values of each record. From that set, layoutOf keeps the non-empty groups as an element type
// label with its column names, while column fetches the values of one column. Names are thus fixed
// before the first value goes in, and the later tests rely on this: a following record can
// lengthen a column but not introduce one.
template <class E> const char* label();
// The primary template has no body, so an element type added to the column set without its own
// specialization here stops the build instead of getting a wrong label.
template <> const char* label<float>() {
  return "float32";
}
template <> const char* label<double>() {
  return "float64";
}
template <> const char* label<uint8_t>() {
  return "uint8";
}
template <> const char* label<uint16_t>() {
  return "uint16";
}
template <> const char* label<uint32_t>() {
  return "uint32";
}
template <> const char* label<uint64_t>() {
  return "uint64";
}
template <> const char* label<int16_t>() {
  return "int16";
}
template <> const char* label<int32_t>() {
  return "int32";
}
template <> const char* label<int64_t>() {
  return "int64";
}
template <> const char* label<std::string>() {
  return "string";
}

using Layout = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Needs at least one record, because front() on an empty vector is undefined.
template <class R> HDF5ColumnSet columnsOf(const std::vector<R>& records) {
  HDF5ColumnSet set;
  // Naming comes before the loop and happens once. The first record is then visited again inside
  // the loop, since this call adds names and no values.
  appendColumnNames(records.front(), set);
  for (const R& record : records) {
    appendSampleToColumns(record, set);
  }
  return set;
}

// Takes one record, so the result shows what that record alone declares. The element type E is
// recovered from the group's values, a vector of columns that are themselves vectors of E, and
// picks the label. The groups keep the order in which forEachGroup visits them, which the expected
// layouts depend on.
template <class R> Layout layoutOf(const R& record) {
  Layout layout;
  columnsOf(std::vector<R>{record}).forEachGroup([&layout](const auto& group) {
    using E = typename std::decay_t<decltype(group.values)>::value_type::value_type;
    // A group without names belongs to an element type the record does not use. Skipping it lets
    // the expected layouts list just the groups in use.
    if (!group.names.empty()) {
      layout.emplace_back(label<E>(), group.names);
    }
  });
  return layout;
}

// Returns a reference into the set, so the set must outlive it; the tests keep theirs in a local
// variable for that reason.
template <class E> const std::vector<E>& column(const HDF5ColumnSet& set, const std::string& name) {
  const auto& group = set.columns<E>();
  const int position = group.find(name);
  // A missing name gives -1. This check reports the name but does not stop, and the cast then
  // turns -1 into a huge index, so at() throws instead of reading outside the vector.
  EXPECT_GE(position, 0) << name;
  return group.values.at(static_cast<size_t>(position));
}

// The filled vector decides the element type of the wave column; sampleformat keeps its default
// here. Callers fill at most one of the three.
qvScopeWave scopeWave(size_t floats, size_t ints32, size_t ints16) {
  qvScopeWave wave;
  wave.waveFloat.assign(floats, 0.5f);
  wave.wave32.assign(ints32, 7);
  wave.wave16.assign(ints16, -3);
  return wave;
}

// The second argument is the number of sweep points, here 2.
CoreSweeperWave sweeperWave() {
  return CoreSweeperWave(SWEEP_RESULT_DEMOD, 2, 0, 0, 0);
}

// Writes through data.vector straight after default construction, so it relies on the constructor
// having allocated the vector. The byte value is arbitrary, as the tests look at lengths and not
// at contents.
CoreVectorData vectorData(size_t bytes, uint8_t flags) {
  CoreVectorData data;
  data.flags = flags;
  data.vector->assign(bytes, 0xAB);
  return data;
}

// Outer order is that of the element types: floating point, unsigned, signed, then string. Inner
// order is the writing order within one type. Most records here are default constructed, which
// shows that names do not depend on content: a qvPwaWave without bins still declares its bin
// columns, and a CoreVectorData without bytes still declares "vector".
TEST(RecordColumns, EveryRecordTypeHasItsColumnsInWritingOrder) {
  const std::vector<std::string> demodDoubles{"x", "y", "frequency", "phase", "auxin0", "auxin1"};
  std::vector<std::string> sweeperDoubles = CoreSweeperWave::getNames(SWEEP_RESULT_DEMOD, 0.0);
  // Sweeper columns are expected in alphabetical order, whatever order getNames returns them in.
  std::sort(sweeperDoubles.begin(), sweeperDoubles.end());
  CoreSpectrumWave spectrum(SPECTRUM_RESULT_ZOOMFFT, 3);
  struct Case {
    const char* type;
    Layout actual;
    Layout expected;
  };
  // An element type can be wider than the record's field: dio and trigger of a demodulator sample
  // are expected under uint64. Moving a field to another type changes the group it is listed in,
  // and so its place in the layout.
  const std::vector<Case> table{
      {"CoreString", layoutOf(CoreString{}), {{"uint64", {"timestamp"}}, {"string", {"value"}}}},
      {"std::string", layoutOf(std::string{}), {{"string", {"value"}}}},
      {"CoreInteger", layoutOf(CoreInteger{}), {{"uint64", {"timestamp"}}, {"int64", {"value"}}}},
      {"unsigned long", layoutOf(0ul), {{"uint64", {"value"}}}},
      {"qvDemodSample",
       layoutOf(qvDemodSample{}),
       {{"float64", demodDoubles}, {"uint64", {"timestamp", "dio", "trigger"}}}},
      {"qvAuxInSample",
       layoutOf(qvAuxInSample{}),
       {{"float64", {"auxin0", "auxin1"}}, {"uint64", {"timestamp"}}}},
      {"qvDioSample", layoutOf(qvDioSample{}), {{"uint64", {"timestamp", "dio"}}}},
      {"CoreDouble", layoutOf(CoreDouble{}), {{"float64", {"value"}}, {"uint64", {"timestamp"}}}},
      {"CoreComplex", layoutOf(CoreComplex{}), {{"float64", {"real", "imag"}}, {"uint64", {"timestamp"}}}},
      {"qvPwaWave",
       layoutOf(qvPwaWave{}),
       {{"float64", {"frequency", "binphase", "x", "y"}},
        {"uint8", {"type", "mode", "overflow", "commensurable"}},
        {"uint32", {"inputselect", "oscselect", "harmonic", "countbin"}},
        {"uint64", {"timestamp", "samplecount"}}}},
      {"qvScopeWave float",
       layoutOf(scopeWave(3, 0, 0)),
       {{"float32", {"channelscaling", "wave"}},
        {"float64", {"dt", "channeloffset"}},
        {"uint8",
         {"channelenable", "channelinput", "triggerenable", "triggerinput", "channelbwlimit", "channelmath",
          "datatransfermode", "blockmarker", "flags", "sampleformat"}},
        {"uint32", {"enabledchannels", "sequencenumber", "segmentnumber", "totalsegments", "blocknumber"}},
        {"uint64",
         {"timestamp", "firstsampletimestamp", "triggertimestamp", "totalsamples", "samplecount"}}}},
      {"qvTreeChanged",
       layoutOf(qvTreeChanged{}),
       {{"uint64", {"timestamp", "action"}}, {"string", {"name"}}}},
      {"CoreSweeperWave",
       layoutOf(sweeperWave()),
       {{"float64", sweeperDoubles}, {"uint64", {"timestamp", "count", "nexttimestamp", "settimestamp"}}}},
      {"CoreSpectrumWave",
       layoutOf(spectrum),
       {{"float64",
         {"moduleheader/bandwidth", "moduleheader/rate", "moduleheader/center", "moduleheader/resolution",
          "moduleheader/aliasingreject", "moduleheader/nenbw", "moduleheader/overlap", "filter", "grid", "r",
          "x", "y"}},
        {"uint8",
         {"moduleheader/flags", "moduleheader/sampleformat", "moduleheader/spectrummode",
          "moduleheader/window"}},
        {"uint64", {"timestamp", "moduleheader/samplecount"}}}},
      {"CoreAdvisorWave",
       layoutOf(CoreAdvisorWave()),
       {{"float64", {"grid", "x", "y"}},
        {"uint8", {"moduleheader/flags", "moduleheader/sampleformat"}},
        {"uint64", {"timestamp", "moduleheader/samplecount"}}}},
      {"CoreAsyncReply",
       layoutOf(CoreAsyncReply{}),
       {{"uint16", {"command"}},
        {"uint32", {"resultcode", "tag"}},
        {"uint64", {"timestamp", "sampletimestamp"}}}},
      {"CoreVectorData",
       layoutOf(CoreVectorData{}),
       {{"uint8", {"flags", "vector"}}, {"uint64", {"timestamp", "vectorlength"}}}},
      {"CoreImpedanceSample",
       layoutOf(CoreImpedanceSample{}),
       {{"float64", {"real", "imag", "frequency", "phase", "param0", "param1", "drive", "bias"}},
        {"uint32", {"flags", "trigger"}},
        {"uint64", {"timestamp"}}}},
      {"CoreCounterSample",
       layoutOf(CoreCounterSample{}),
       {{"uint32", {"trigger"}}, {"uint64", {"timestamp"}}, {"int32", {"counter"}}}},
      {"CoreTriggerSample",
       layoutOf(CoreTriggerSample{}),
       {{"uint64",
         {"timestamp", "sampletick", "trigger", "missedtriggers", "awgtrigger", "dio", "sequenceindex"}}}},
  };
  for (const Case& c : table) {
    EXPECT_EQ(c.actual, c.expected) << c.type;
  }
}

// Each case fills one of the three sample vectors and expects "wave" in the group of that type and
// in no other. The float32 group is present in each case, because channelscaling lives there.
TEST(RecordColumns, TheScopeWaveColumnFollowsTheFirstWavesSampleFormat) {
  struct Case {
    qvScopeWave wave;
    const char* group;
  };
  for (const auto& c : {Case{scopeWave(4, 0, 0), "float32"}, Case{scopeWave(0, 4, 0), "int32"},
                        Case{scopeWave(0, 0, 4), "int16"}}) {
    // The loop below sees just the groups that exist. If the expected group were missing
    // altogether, each comparison would still hold as false == false, so the count is what proves
    // that one wave column was found.
    size_t waves = 0;
    for (const auto& group : layoutOf(c.wave)) {
      const bool hasWave = std::find(group.second.begin(), group.second.end(), "wave") != group.second.end();
      waves += hasWave ? 1 : 0;
      EXPECT_EQ(hasWave, group.first == c.group) << group.first;
    }
    EXPECT_EQ(waves, 1u) << c.group;
  }
  // Without samples there is no wave column at all. Index 0 is the float32 group, which comes
  // first and still holds channelscaling.
  EXPECT_EQ(layoutOf(scopeWave(0, 0, 0))[0], (Layout::value_type{"float32", {"channelscaling"}}));
}

TEST(RecordColumns, ValuesOfSeveralRecordsLieOneAfterAnother) {
  qvDemodSample demod;
  // With the top bit set, a widening through a signed 32-bit type would give 18446744073709551615
  // instead of 4294967295.
  demod.dio = 0xFFFFFFFFu;
  demod.trigger = 3;
  demod.timestamp = 10;
  demod.x = 1.5;
  const auto demodSet = columnsOf(std::vector<qvDemodSample>{demod, demod});
  EXPECT_EQ(column<uint64_t>(demodSet, "dio"), (std::vector<uint64_t>{4294967295u, 4294967295u}));
  EXPECT_EQ(column<double>(demodSet, "x"), (std::vector<double>{1.5, 1.5}));

  // Mixes fields held once per record with fields held once per bin: three bins give three values
  // of x, binphase and countbin, but one of frequency and harmonic. Columns of one set may
  // therefore differ in length.
  qvPwaWave pwa;
  pwa.frequency = 5.0;
  pwa.bins.resize(3);
  for (size_t i = 0; i < 3; ++i) {
    pwa.bins[i].x = 1.0 * i;
    pwa.bins[i].countbin = static_cast<uint32_t>(10 + i);
  }
  const auto pwaSet = columnsOf(std::vector<qvPwaWave>{pwa});
  EXPECT_EQ(column<double>(pwaSet, "frequency").size(), 1u);
  EXPECT_EQ(column<double>(pwaSet, "x"), (std::vector<double>{0.0, 1.0, 2.0}));
  EXPECT_EQ(column<double>(pwaSet, "binphase").size(), 3u);
  EXPECT_EQ(column<uint32_t>(pwaSet, "countbin"), (std::vector<uint32_t>{10, 11, 12}));
  EXPECT_EQ(column<uint32_t>(pwaSet, "harmonic").size(), 1u);

  // Channel fields add four values per wave. Channel 0 of the first wave lands at index 0 and
  // channel 3 of the second at 4 + 3 = 7, and three waves give 12 values. The wave column grows by
  // the sample count instead: 2 + 3 + 0 = 5.
  auto first = scopeWave(2, 0, 0);
  first.channelenable[0] = 1;
  auto second = scopeWave(3, 0, 0);
  second.channelenable[3] = 1;
  const auto scopeSet = columnsOf(std::vector<qvScopeWave>{first, second, scopeWave(0, 0, 0)});
  EXPECT_EQ(column<uint8_t>(scopeSet, "channelenable"),
            (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}));
  EXPECT_EQ(column<float>(scopeSet, "channelscaling").size(), 12u);
  EXPECT_EQ(column<float>(scopeSet, "wave").size(), 5u);
  EXPECT_EQ(column<double>(scopeSet, "channeloffset").size(), 12u);
}

// The first record fixes the columns, so data of a later record that has no matching column is
// dropped without an error.
TEST(RecordColumns, ALaterRecordAddsNothingToAColumnTheFirstOneLacks) {
  // The second wave holds int32 samples, but the first declared a float32 column. Its five samples
  // go nowhere, while its timestamp is still added, so the number of timestamps no longer tells
  // how many waves have samples.
  const auto scopeSet = columnsOf(std::vector<qvScopeWave>{scopeWave(2, 0, 0), scopeWave(0, 5, 0)});
  EXPECT_TRUE(scopeSet.columns<int32_t>().names.empty());
  EXPECT_EQ(column<float>(scopeSet, "wave").size(), 2u);
  EXPECT_EQ(column<uint64_t>(scopeSet, "timestamp").size(), 2u);

  CoreSweeperWave first(SWEEP_RESULT_VALUE, 2, 0, 0, 0);
  first.setVector("grid", std::vector<double>{0.0, 0.0});
  CoreSweeperWave second(SWEEP_RESULT_VALUE, 3, 0, 0, 0);
  // "extra" is unknown to the first sweep and gets no column. The "grid" set next exists in both
  // sweeps and is appended in full, giving 2 + 3 = 5 values.
  second.setVector("extra", std::vector<double>{1.0});
  second.setVector("grid", std::vector<double>{7.0, 8.0, 9.0});
  const auto sweeperSet = columnsOf(std::vector<CoreSweeperWave>{first, second});
  EXPECT_EQ(sweeperSet.columns<double>().find("extra"), -1);
  EXPECT_EQ(column<double>(sweeperSet, "grid"), (std::vector<double>{0.0, 0.0, 7.0, 8.0, 9.0}));
  // count has as many entries as there are grid points, 2 + 3, and not one per sweep.
  EXPECT_EQ(column<uint64_t>(sweeperSet, "count").size(), 5u);
}

// The bytes of the records are joined without separators, so vectorlength is what divides them
// again: with lengths 3 and 5, the second record covers bytes 3 to 7 of the 8.
TEST(RecordColumns, VectorDataKeepsEveryRecordsBytesWithTheirLengths) {
  const auto set = columnsOf(std::vector<CoreVectorData>{vectorData(3, 2), vectorData(5, 2)});
  EXPECT_EQ(column<uint8_t>(set, "flags"), (std::vector<uint8_t>{2, 2}));
  EXPECT_EQ(column<uint8_t>(set, "vector").size(), 8u);
  EXPECT_EQ(column<uint64_t>(set, "vectorlength"), (std::vector<uint64_t>{3, 5}));
  EXPECT_EQ(column<uint64_t>(set, "timestamp").size(), 2u);
}

// EXPECT_STREQ compares the text and not the pointers, and a null pointer would fail against the
// literals. A type without a name must therefore still return a valid string.
TEST(RecordColumns, NodeTypeNamesOfTheFiveTypesThatCarryOne) {
  EXPECT_STREQ(hdf5NodeTypeName<qvDemodSample>(), "qvDemodSample");
  EXPECT_STREQ(hdf5NodeTypeName<CoreDouble>(), "CoreDouble");
  EXPECT_STREQ(hdf5NodeTypeName<qvPwaWave>(), "qvPwaWave");
  EXPECT_STREQ(hdf5NodeTypeName<qvScopeWave>(), "qvScopeWave");
  EXPECT_STREQ(hdf5NodeTypeName<CoreSweeperWave>(), "CoreSweeperWave");
  EXPECT_STREQ(hdf5NodeTypeName<CoreComplex>(), "");
  EXPECT_STREQ(hdf5NodeTypeName<std::string>(), "");
}

} // namespace
} // namespace testing
} // namespace vextro
