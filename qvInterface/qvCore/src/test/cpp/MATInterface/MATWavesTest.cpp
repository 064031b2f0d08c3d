// Chunk elements of scope shots, analyser results, vectors and result waves.

#include "MATTestSupport.hpp"

#include "LogCapture.hpp"
#include "MATInterface/MATChunkParts.hpp"
#include "MATInterface/MATInterface.hpp"
#include "TestCommon.hpp"
#include "ThrownMessage.hpp"
#include "VectorTransferItem.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace vextro {
namespace testing {
namespace {

// Checks the MAT elements built from scope shots, analyser results, typed vectors and the sweeper,
// spectrum and advisor waves. Records go through chunkOf into MATInterface, whose second argument
// tells whether the node has timestamps and so selects between two layouts for scope shots;
// createVectorElement is also called directly. The shots made here fill the 16-bit, 32-bit and
// float buffers with ramps of different scale, i, 1000 * i and 0.5 * i, so any sample format finds
// data and a value tells which buffer it was read from. The last test writes a tree to a file and
// reads it back with scipy.
qvScopeWave shot(uint8_t sampleformat, uint32_t channels = 2, uint32_t samples = 1000) {
  qvScopeWave wave;
  wave.enabledchannels = channels;
  wave.samplecount = samples;
  wave.sampleformat = sampleformat;
  wave.dt = 1e-6;
  wave.channelinput[0] = 3;
  wave.channelbwlimit[0] = 1;
  wave.triggerinput = 7;
  for (uint32_t i = 0; i < channels * samples; ++i) {
    wave.wave16.push_back(static_cast<int16_t>(i));
    wave.wave32.push_back(static_cast<int32_t>(i) * 1000);
    wave.waveFloat.push_back(0.5f * i);
  }
  return wave;
}

// The low two bits of the sample format choose the type: 0 is int16, 1 is int32 and 2 is float,
// which is stored as double. Adding 4 swaps the shape from samples x channels to channels x
// samples, so 6 is a swapped float wave.
TEST(MATWaves, ScopeWaveShapeFollowsTheSampleFormat) {
  struct Case {
    uint8_t sampleformat;
    std::pair<int32_t, int32_t> dims;
    MATArrayType_enum arrayClass;
  };
  const Case cases[] = {
      {0, {1000, 2}, mxINT16_CLASS},  {4, {2, 1000}, mxINT16_CLASS},  {1, {1000, 2}, mxINT32_CLASS},
      {2, {1000, 2}, mxDOUBLE_CLASS}, {6, {2, 1000}, mxDOUBLE_CLASS},
  };
  for (const auto& c : cases) {
    MATInterface converted(chunkOf(std::vector<qvScopeWave>{shot(c.sampleformat)}), true);
    const auto& wave = fieldOf(converted.element(), "wave");
    EXPECT_EQ(dimsOf(*wave), c.dims) << int(c.sampleformat);
    EXPECT_EQ(classOf(*wave), c.arrayClass) << int(c.sampleformat);
  }
  MATInterface floats(chunkOf(std::vector<qvScopeWave>{shot(2)}), true);
  // Entry 3 of the float ramp is 0.5 * 3 = 1.5, which shows that the values come from waveFloat.
  EXPECT_EQ(valuesOf<double>(fieldOf(floats.element(), "wave"))[3], 1.5);

  // This shot carries 4096 values but a samplecount of 17. With flags 8 and totalsamples 4096 the
  // wave has 4096 rows and is not cut to 17.
  auto total = shot(0, 1, 4096);
  total.samplecount = 17;
  total.flags = 8;
  total.totalsamples = 4096;
  MATInterface byTotal(chunkOf(std::vector<qvScopeWave>{total}), true);
  EXPECT_EQ(dimsOf(*fieldOf(byTotal.element(), "wave")), std::make_pair(4096, 1));
}

// Two shots give a 1 x 2 struct array with a header in each column. Field names are compared as a
// whole list, so adding, renaming or moving a field fails here.
TEST(MATWaves, ScopeRecordsOfTimestampedNodes) {
  MATInterface converted(chunkOf(std::vector<qvScopeWave>{shot(0), shot(0)}), true);
  const auto& s = dynamic_cast<const MATStruct&>(*converted.element());
  EXPECT_EQ(dimsOf(s), std::make_pair(1, 2));
  EXPECT_EQ(s.fieldNames, (std::vector<std::string>{"header",
                                                    "wave",
                                                    "timestamp",
                                                    "triggertimestamp",
                                                    "dt",
                                                    "channelenable",
                                                    "channelinput",
                                                    "triggerenable",
                                                    "triggerinput",
                                                    "channelbwlimit",
                                                    "channelmath",
                                                    "channelscaling",
                                                    "sequencenumber",
                                                    "segmentnumber",
                                                    "blocknumber",
                                                    "totalsamples",
                                                    "datatransfermode",
                                                    "blockmarker",
                                                    "flags",
                                                    "sampleformat"}));
  // This compares pointers: each record owns its own header element, although both write the same
  // bytes.
  EXPECT_NE(fieldOf(converted.element(), "header", 0), fieldOf(converted.element(), "header", 1));
  EXPECT_EQ(serialized(*fieldOf(converted.element(), "header", 0)),
            serialized(*fieldOf(converted.element(), "header", 1)));
  EXPECT_EQ(dimsOf(*fieldOf(converted.element(), "channelscaling")), std::make_pair(1, 4));
  EXPECT_EQ(classOf(*fieldOf(converted.element(), "channelscaling")), mxSINGLE_CLASS);
  // The shot sets only the first of four inputs; the whole array is stored, with zeros for the
  // unset ones.
  EXPECT_EQ(valuesOf<uint8_t>(fieldOf(converted.element(), "channelinput")),
            (std::vector<uint8_t>{3, 0, 0, 0}));

  // The low two bits are 3 in both formats, with and without the swap by 4, and no sample type
  // belongs to that value. The exception comes out of the constructor, so no half-built element is
  // left to use.
  for (uint8_t format : {3, 7}) {
    EXPECT_EQ(thrownMessage([&] { MATInterface(chunkOf(std::vector<qvScopeWave>{shot(format)}), true); }),
              "Not supported scope sample format " + std::to_string(format));
  }
}

// Without timestamps the record has five fields, and the wave is a single int16 row of 2 * 1000 =
// 2000 values. The sample format is not consulted: 3 is accepted here, though it throws for
// timestamped nodes.
TEST(MATWaves, ScopeRecordsOfNodesWithoutTimestamps) {
  MATInterface converted(chunkOf(std::vector<qvScopeWave>{shot(3)}), false);
  const auto& s = dynamic_cast<const MATStruct&>(*converted.element());
  EXPECT_EQ(s.fieldNames,
            (std::vector<std::string>{"dt", "scopechannel", "triggerchannel", "bwlimit", "wave"}));
  EXPECT_EQ(dimsOf(*fieldOf(converted.element(), "wave")), std::make_pair(1, 2000));
  EXPECT_EQ(classOf(*fieldOf(converted.element(), "wave")), mxINT16_CLASS);
  // The scope channel comes from the first entry of channelinput and the trigger channel from
  // triggerinput, set to 3 and 7 in the shot.
  EXPECT_EQ(smallValueOf<uint8_t>(fieldOf(converted.element(), "scopechannel")), 3u);
  EXPECT_EQ(smallValueOf<uint8_t>(fieldOf(converted.element(), "triggerchannel")), 7u);
}

// If the values do not match channels times samples, their real count decides the shape and a
// message is logged. 1500 values on 2 channels give 750 rows; 1501 cannot be split evenly and
// become one column.
TEST(MATWaves, ScopeVectorsOfAnotherLengthAreShapedFromTheirValues) {
  struct Case {
    uint32_t channels;
    uint32_t samples;
    size_t values;
    std::pair<int32_t, int32_t> dims;
  };
  const Case cases[] = {
      {2, 1000, 1500, {750, 2}},
      {2, 1000, 1501, {1501, 1}},
      {0, 1000, 10, {10, 1}},
  };
  for (const auto& c : cases) {
    auto wave = shot(0, c.channels, c.samples);
    // The resize cuts the ramp, or pads it with zeros for the shot without channels, while the
    // counts in the record stay as they were.
    wave.wave16.resize(c.values);
    LogCapture log;
    MATInterface converted(chunkOf(std::vector<qvScopeWave>{wave}), true);
    EXPECT_EQ(dimsOf(*fieldOf(converted.element(), "wave")), c.dims) << c.values;
    EXPECT_TRUE(log.contains("Scope wave of " + std::to_string(c.channels) + " channels")) << c.values;
  }
}

// An empty chunk of scope, analyser or vector records still gives a struct array of no columns,
// and for scope shots all 20 field names are kept. The three result wave types give a plain 0 x 0
// uint8 array instead, so code reading them cannot expect a struct.
TEST(MATWaves, EmptyChunks) {
  MATInterface scope(chunkOf(std::vector<qvScopeWave>{}), true);
  EXPECT_EQ(dimsOf(*scope.element()), std::make_pair(1, 0));
  EXPECT_EQ(dynamic_cast<const MATStruct&>(*scope.element()).fieldNames.size(), 20u);
  MATInterface pwa(chunkOf(std::vector<qvPwaWave>{}), true);
  EXPECT_EQ(dimsOf(*pwa.element()), std::make_pair(1, 0));
  MATInterface vectors(chunkOf(std::vector<CoreVectorData>{}), true);
  EXPECT_EQ(dimsOf(*vectors.element()), std::make_pair(1, 0));
  EXPECT_EQ(nameOf(*vectors.element()), "vectordata");
  for (const auto& element : {MATInterface(chunkOf(std::vector<CoreSweeperWave>{}), true).element(),
                              MATInterface(chunkOf(std::vector<CoreSpectrumWave>{}), true).element(),
                              MATInterface(chunkOf(std::vector<CoreAdvisorWave>{}), true).element()}) {
    EXPECT_EQ(dimsOf(*element), std::make_pair(0, 0));
    EXPECT_EQ(classOf(*element), mxUINT8_CLASS);
  }
}

// The bins are an array of records, but the element holds one array per bin member: the third and
// fourth numbers of both bins end up as y = {2, 5} and countbin = {3, 6}. The struct array itself
// has an empty name, unlike vectors, which are named vectordata.
TEST(MATWaves, AnalyserResults) {
  qvPwaWave wave;
  wave.oscselect = 2;
  wave.bins = {{0.1, 1, 2, 3}, {0.2, 4, 5, 6}};
  MATInterface converted(chunkOf(std::vector<qvPwaWave>{wave}), true);
  EXPECT_EQ(nameOf(*converted.element()), "");
  EXPECT_EQ(dynamic_cast<const MATStruct&>(*converted.element()).fieldNames,
            (std::vector<std::string>{"timestamp", "samplecount", "inputselect", "oscelect", "harmonic",
                                      "frequency", "type", "mode", "overflow", "commensurable", "binphase",
                                      "x", "y", "countbin"}));
  EXPECT_EQ(smallValueOf(fieldOf(converted.element(), "oscelect")), 2u);
  EXPECT_EQ(valuesOf<double>(fieldOf(converted.element(), "y")), (std::vector<double>{2, 5}));
  EXPECT_EQ(valuesOf<uint32_t>(fieldOf(converted.element(), "countbin")), (std::vector<uint32_t>{3, 6}));
}

// The byte count is divided by the element size and a remainder is dropped: 5 bytes of uint16 give
// 2 values, 6 bytes of uint32 give 1. Bytes too few for one value, or an element type the function
// does not know, give an empty 0 x 0 uint8 array. Text is the exception: zero bytes still give a 1
// x 0 character array.
TEST(MATWaves, VectorElementsByElementType) {
  struct Case {
    uint32_t type;
    size_t bytes;
    std::pair<int32_t, int32_t> dims;
    MATArrayType_enum arrayClass;
  };
  const Case cases[] = {
      {VECTOR_ELEMENT_UINT8, 3, {1, 3}, mxUINT8_CLASS},
      {VECTOR_ELEMENT_UINT16, 5, {1, 2}, mxUINT16_CLASS},
      {VECTOR_ELEMENT_UINT32, 6, {1, 1}, mxUINT32_CLASS},
      {VECTOR_ELEMENT_UINT32, 3, {0, 0}, mxUINT8_CLASS},
      {VECTOR_ELEMENT_UINT64, 16, {1, 2}, mxUINT64_CLASS},
      {VECTOR_ELEMENT_FLOAT, 8, {1, 2}, mxSINGLE_CLASS},
      {VECTOR_ELEMENT_DOUBLE, 7, {0, 0}, mxUINT8_CLASS},
      {VECTOR_ELEMENT_ASCIIZ, 0, {1, 0}, mxCHAR_CLASS},
      {7, 8, {0, 0}, mxUINT8_CLASS},
  };
  for (const auto& c : cases) {
    auto element = createVectorElement(std::vector<uint8_t>(c.bytes, 1), c.type);
    EXPECT_EQ(dimsOf(*element), c.dims) << c.type << " " << c.bytes;
    EXPECT_EQ(classOf(*element), c.arrayClass) << c.type << " " << c.bytes;
  }
  // The terminating zero is kept as a character, so three letters give four entries.
  const std::vector<uint8_t> text{'a', 'b', 'c', 0};
  auto chars = createVectorElement(text, VECTOR_ELEMENT_ASCIIZ);
  EXPECT_EQ(dynamic_cast<const MATString&>(*chars).chars, (std::vector<uint16_t>{'a', 'b', 'c', 0}));
  std::vector<uint8_t> doubleBytes(8);
  const double value = -2.5;
  // Copying the bytes gives the double's memory layout on the host without reading a byte buffer
  // through a double pointer.
  std::memcpy(doubleBytes.data(), &value, 8);
  EXPECT_EQ(valuesOf<double>(createVectorElement(doubleBytes, VECTOR_ELEMENT_DOUBLE)),
            std::vector<double>{-2.5});
}

// After the fixed fields come the double columns sorted by name, then the unsigned columns sorted
// by name. That is why count follows xstddev: the two groups are not merged.
TEST(MATWaves, ResultWaveColumnsInNameOrder) {
  CoreAdvisorWave advisor(ADVISOR_RESULT_FREQUENCY, 0, {1, 2, 3}, {4, 5, 6}, {7, 8, 9});
  MATInterface converted(chunkOf(std::vector<CoreAdvisorWave>{advisor}), true);
  EXPECT_EQ(
      dynamic_cast<const MATStruct&>(*converted.element()).fieldNames,
      (std::vector<std::string>{"timestamp", "samplecount", "flags", "sampleformat", "grid", "x", "y"}));
  EXPECT_EQ(dimsOf(*fieldOf(converted.element(), "x")), std::make_pair(1, 3));

  CoreSweeperWave sweep;
  // The columns are listed out of order on purpose of the check: xpwr must come before xstddev,
  // and auxin0 before both.
  sweep.doubleColumns = {{"xstddev", {1}}, {"auxin0", {2}}, {"x", {3}}, {"bandwidth", {4}}, {"xpwr", {5}}};
  sweep.unsignedColumns = {{"settimestamp", {6}}, {"count", {7}}};
  MATInterface sweeps(chunkOf(std::vector<CoreSweeperWave>{sweep}), true);
  EXPECT_EQ(dynamic_cast<const MATStruct&>(*sweeps.element()).fieldNames,
            (std::vector<std::string>{"header", "timestamp", "samplecount", "flags", "sampleformat",
                                      "sweepmode", "bandwidthmode", "auxin0", "bandwidth", "x", "xpwr",
                                      "xstddev", "count", "settimestamp"}));
  EXPECT_EQ(valuesOf<uint64_t>(fieldOf(sweeps.element(), "count")), std::vector<uint64_t>{7});

  CoreSpectrumWave spectrum(SPECTRUM_RESULT_ZOOMFFT, 2);
  // A column that does not belong to the result type is left out of the struct without an error;
  // the other 18 fields remain.
  spectrum.unsignedColumns["hidden"] = {1, 2};
  MATInterface spectra(chunkOf(std::vector<CoreSpectrumWave>{spectrum}), true);
  const auto& names = dynamic_cast<const MATStruct&>(*spectra.element()).fieldNames;
  EXPECT_EQ(names.size(), 18u);
  EXPECT_EQ(std::find(names.begin(), names.end(), "hidden"), names.end());
}

// The records of one chunk can have different columns. The struct array then has the fields of
// both, and each value is placed by its column name.
TEST(MATWaves, ResultWaveColumnsAreStoredByName) {
  CoreSweeperWave first;
  first.doubleColumns = {{"grid", {1, 2}}, {"x", {3, 4}}};
  CoreSweeperWave second;
  // In the first record x is the second column, here it is the third. Placing by position would
  // put the 6 of r into x.
  second.doubleColumns = {{"grid", {5}}, {"r", {6}}, {"x", {7}}};
  MATInterface converted(chunkOf(std::vector<CoreSweeperWave>{first, second}), true);
  EXPECT_EQ(valuesOf<double>(fieldOf(converted.element(), "x", 1)), std::vector<double>{7});
  EXPECT_EQ(valuesOf<double>(fieldOf(converted.element(), "r", 1)), std::vector<double>{6});
  // The first record has no r, so its place in the struct array is filled with an empty 0 x 0
  // array.
  EXPECT_EQ(dimsOf(*fieldOf(converted.element(), "r", 0)), std::make_pair(0, 0));

  // The per-point flags of an impedance sweep beside the record's flags.
  CoreSweeperWave impedance(SWEEP_RESULT_IMPEDANCE, 2, 1, 0, 0);
  // Both the record and its columns have something called flags. The record's single value keeps
  // the name, and the column with one entry for each of the two points becomes flags_column.
  MATInterface withFlags(chunkOf(std::vector<CoreSweeperWave>{impedance}), true);
  EXPECT_EQ(smallValueOf<uint8_t>(fieldOf(withFlags.element(), "flags")), 1u);
  EXPECT_EQ(dimsOf(*fieldOf(withFlags.element(), "flags_column")), std::make_pair(1, 2));
}

// This sends a swapped wave, a text vector and a two-record sweep through the written file format.
TEST(MATWaves, ScipyReadsWavesAndVectors) {
  CoreVectorData vector;
  vector.elementType = VECTOR_ELEMENT_ASCIIZ;
  *vector.vector = {'a', 'b', 'c', 0};
  MATStruct root("", 1, 1, std::vector<std::string>{"scope", "vec", "sweep"});
  root.set(0, 0, 0, MATInterface(chunkOf(std::vector<qvScopeWave>{shot(4, 2, 3)}), true).element());
  root.set(0, 0, 1, MATInterface(chunkOf(std::vector<CoreVectorData>{vector}), true).element());
  CoreSweeperWave impedance(SWEEP_RESULT_IMPEDANCE, 2, 1, 0, 0);
  root.set(0, 0, 2,
           MATInterface(chunkOf(std::vector<CoreSweeperWave>{impedance, impedance}), true).element());
  TemporaryFile file(withFileHeader(writtenTopLevel(root)));
  // The swapped wave of 2 channels and 3 samples reads as rows 0, 2, 4 and 1, 3, 5, so the buffer
  // is interleaved by channel. Reading the vector with chars_as_strings=False keeps the single
  // characters, so the shape shows all four; numpy drops the trailing zero of a string, which is
  // why the joined text is just abc.
  EXPECT_EQ(runScipyScript(R"(
m = sio.loadmat(path)
w = m['scope'][0, 0]['wave']
assert w.dtype == np.int16 and w.shape == (2, 3) and (w == np.arange(6).reshape(3, 2).T).all()
v = sio.loadmat(path, chars_as_strings=False)['vec'][0, 0]['value']
assert v.shape == (1, 4) and ''.join(v[0]) == 'abc', repr(v)
s = m['sweep']
assert s.shape == (1, 2) and 'flags_column' in s.dtype.names and s[0, 1]['flags_column'].shape == (1, 2)
print('ok')
)",
                      file.path()),
            "ok\n");
}

} // namespace
} // namespace testing
} // namespace vextro
