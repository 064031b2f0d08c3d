// Loading result files: round trips through the creator, the checks of the
// root attributes, the node readers, and files that are damaged or built to
// harm (edited with h5py).

#include "H5pyOracle.hpp"
#include "HDF5NodeBuilders.hpp"

#include "HDF5Interface/H5Error.hpp"
#include "HDF5Interface/HDF5FileCreator.hpp"
#include "HDF5Interface/HDF5Loader.hpp"
#include "ThrownMessage.hpp"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <iterator>

namespace vextro {
namespace testing {
namespace {

// Saves node trees with HDF5FileCreator, loads them again with loadHDF5file under the device
// "dev3" and checks either the nodes that arrive or the text of the exception. The fixture carries
// the path through the tests: `saved` writes a file, `edited` changes one with a few lines of
// h5py, and `loadMessage` loads it into an empty tree and turns the outcome into a text. That text
// is "no exception" when the load succeeds, so refused and accepted files can share one table of
// cases.
constexpr char versionMessage[] = "Loading supported only for CorvaneHDF5Version 0.000000 to 1.990000";
constexpr char outsideNodes[] = "Cannot load file, found data outside of nodes.";

// The chunk index goes into the timestamp and into the last float sample, which lets a test tell
// from the samples which chunk it is looking at. The second argument is ignored, so all samples of
// a chunk would be equal.
qvScopeWave scopeSample(size_t chunk, size_t) {
  qvScopeWave wave;
  wave.timestamp = 10 + chunk;
  wave.firstsampletimestamp = 11;
  wave.triggertimestamp = 12;
  wave.dt = 1e-9;
  wave.enabledchannels = 2;
  wave.channelenable[0] = 1;
  wave.channelenable[1] = 1;
  wave.channelinput[1] = 3;
  wave.triggerenable = 1;
  wave.triggerinput = 2;
  wave.channelbwlimit[2] = 1;
  wave.channelmath[3] = 4;
  for (size_t c = 0; c < 4; ++c) {
    // Each channel gets its own scaling and offset, so a mixed-up channel order shows: channel 3
    // has 0.5 * 4 = 2.0 as scaling and channel 2 has -2.0 as offset, the two values checked after
    // loading.
    wave.channelscaling[c] = 0.5f * static_cast<float>(c + 1);
    wave.channeloffset[c] = -1.0 * static_cast<double>(c);
  }
  wave.sequencenumber = 5;
  wave.segmentnumber = 6;
  wave.totalsegments = 7;
  wave.blocknumber = 8;
  wave.totalsamples = 4;
  wave.datatransfermode = 1;
  wave.blockmarker = 1;
  wave.flags = 8;
  wave.sampleformat = 2;
  wave.samplecount = 4;
  // The number of values here has to agree with samplecount and totalsamples, both 4.
  wave.waveFloat = {1.0f, 2.0f, 3.0f, static_cast<float>(chunk)};
  return wave;
}

// All three columns have three values to match the sample count given to the constructor. The
// element type decides where a column ends up: "grid" and "value" are doubles, while "count" is
// read back from unsignedColumns.
CoreSweeperWave sweeperSample(size_t, size_t) {
  CoreSweeperWave wave(SWEEP_RESULT_VALUE, 3, 1, 2, 3);
  wave.timestamp = 99;
  wave.setVector("grid", std::vector<double>{1.0, 2.0, 3.0});
  wave.setVector("value", std::vector<double>{4.0, 5.0, 6.0});
  wave.setVector("count", std::vector<unsigned long>{7, 8, 9});
  return wave;
}

struct LoaderTest : ::testing::Test {
  ScratchDirectory dir;

  /// Saves `tree` with the creator (module "scopeModule", device type
  /// "OndraLI") and returns the file.
  std::string saved(const CoreNodeTree& tree) {
    // The counter moves on with each call, so a test that saves several files into its one scratch
    // directory never hands the creator the same number twice.
    HDF5FileCreator creator(dir.path.string(), "run", fileCount++, 0, false, "scopeModule", "OndraLI");
    creator.save(tree);
    return creator.filePath();
  }
  /// A saved file with one double node, edited by the Python statements
  /// `edit` (h5py file `f`, numpy `np`).
  std::string edited(const std::string& edit) {
    const std::string file = saved({{"/dev8/value", doubleNode(true, {5}, 4)}});
    // The edit becomes the body of the Python `with` block, so each of its lines has to be
    // indented by four spaces and end with a newline.
    runHDF5Script("import sys, h5py, numpy as np\nwith h5py.File(sys.argv[1], 'a') as f:\n" + edit,
                  "'" + file + "'");
    return file;
  }
  std::string loadMessage(const std::string& file, const std::string& module = "scopeModule",
                          const std::string& deviceType = "OndraLI") {
    // A new tree for each call keeps nodes of an earlier load from affecting this one.
    CoreNodeTree tree;
    return thrownMessage([&] { loadHDF5file(tree, file, 0, module, "dev3", deviceType); });
  }

  uint64_t fileCount = 0;
};

// The reference points into the node that the tree holds, so it must not be used after that node
// or the tree is gone. A wrong type is reported together with the path.
template <class T> const qvData<T>& typed(const CoreNodeTree& tree, const std::string& path) {
  const auto node = qvData<T>::sameType(tree.at(path));
  EXPECT_TRUE(node) << path;
  return *node;
}

TEST_F(LoaderTest, NodesComeBackUnderTheNewDeviceAsTheyWereSaved) {
  auto scope = nodeWithChunks<qvScopeWave>(true, {40}, 1, scopeSample);
  scope->setTimeBase(2e-9);
  // The loader is expected to treat these three fields differently: the name gets a prefix, the
  // status is reset and the grid size is kept.
  scope->chunks().front()->header->name = "run";
  scope->chunks().front()->header->status = 3;
  scope->chunks().front()->header->gridcols = 17;
  auto sweeper = nodeWithChunks<CoreSweeperWave>(true, {40}, 1, sweeperSample);
  const std::string file = saved({{"/dev8/scopes/0/wave", scope},
                                  {"/dev8/sweeps/sample", sweeper},
                                  {"/dev8/value", doubleNode(true, {40}, 3)}});
  CoreNodeTree tree;
  // The third argument, 1000, is the time from which the loaded chunks are dated; the creation
  // time checked below must lie after it.
  const auto paths = loadHDF5file(tree, file, 1000, "scopeModule", "dev3", "OndraLI");
  EXPECT_EQ(paths, (std::vector<std::string>{"/dev3/scopes/0/wave", "/dev3/sweeps/sample", "/dev3/value"}));
  ASSERT_EQ(tree.size(), 3u);

  const auto& loadedScope = typed<qvScopeWave>(tree, "/dev3/scopes/0/wave");
  EXPECT_TRUE(loadedScope.multiChunk());
  EXPECT_EQ(loadedScope.timeBase(), 2e-9);
  ASSERT_EQ(loadedScope.chunkCount(), 1u);
  const auto& header = *loadedScope.chunks().front()->header;
  EXPECT_EQ(header.name, "loaded run");
  EXPECT_EQ(header.status, 0u);
  EXPECT_EQ(header.gridcols, 17u);
  EXPECT_GT(header.createdtimestamp, 1000u);
  // Both times are set anew on loading, so a loaded chunk counts as unchanged since its creation.
  EXPECT_EQ(header.changedtimestamp, header.createdtimestamp);
  const qvScopeWave& wave = loadedScope.chunks().front()->samples.at(0);
  const qvScopeWave original = scopeSample(0, 0);
  EXPECT_EQ(wave.timestamp, original.timestamp);
  EXPECT_EQ(wave.triggertimestamp, original.triggertimestamp);
  EXPECT_EQ(wave.dt, original.dt);
  // Only channel 1 was given an input, so the 3 must come back at index 1 with zeros around it;
  // channelmath checks the same for the last channel.
  EXPECT_EQ(std::vector<uint8_t>(wave.channelinput, wave.channelinput + 4),
            (std::vector<uint8_t>{0, 3, 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(wave.channelmath, wave.channelmath + 4), (std::vector<uint8_t>{0, 0, 0, 4}));
  EXPECT_EQ(wave.channelscaling[3], 2.0f);
  EXPECT_EQ(wave.channeloffset[2], -2.0);
  EXPECT_EQ(wave.totalsegments, 7u);
  EXPECT_EQ(wave.flags, 8);
  EXPECT_EQ(wave.samplecount, 4u);
  EXPECT_EQ(std::vector<float>(wave.waveFloat.begin(), wave.waveFloat.end()),
            (std::vector<float>{1, 2, 3, 0}));
  // Samples must come back in the float vector alone, as they were saved.
  EXPECT_TRUE(wave.wave16.empty());

  const auto& loadedSweeper = typed<CoreSweeperWave>(tree, "/dev3/sweeps/sample");
  const CoreSweeperWave& sweep = loadedSweeper.chunks().front()->samples.at(0);
  EXPECT_EQ(sweep.timestamp, 99u);
  EXPECT_EQ(sweep.samplecount, 3u);
  EXPECT_EQ(sweep.sweepmode, 2);
  EXPECT_EQ(sweep.bandwidthmode, 3);
  // The columns return under their own names and in the container of their element type.
  EXPECT_EQ(sweep.doubleColumns.at("value"), (std::vector<double>{4, 5, 6}));
  EXPECT_EQ(sweep.unsignedColumns.at("count"), (std::vector<unsigned long>{7, 8, 9}));

  const auto& value = typed<CoreDouble>(tree, "/dev3/value");
  const auto& samples = value.chunks().front()->samples;
  ASSERT_EQ(samples.size(), 3u);
  EXPECT_EQ(samples[2].timestamp, 2u);
  EXPECT_EQ(samples[2].value, 1.0);
}

TEST_F(LoaderTest, ChunkGroupsOfOnePathBecomeChunksInGroupOrder) {
  const std::string file =
      saved({{"/dev8/scopes/0/wave", nodeWithChunks<qvScopeWave>(true, {4, 9}, 1, scopeSample)}});
  CoreNodeTree tree;
  // Both chunks belong to the same node, so its path is returned once and not once for each chunk
  // group.
  EXPECT_EQ(loadHDF5file(tree, file, 500, "scopeModule", "dev3", "OndraLI"),
            std::vector<std::string>{"/dev3/scopes/0/wave"});
  const auto& scope = typed<qvScopeWave>(tree, "/dev3/scopes/0/wave");
  ASSERT_EQ(scope.chunkCount(), 2u);
  const auto first = scope.chunks().front();
  const auto second = scope.chunks().back();
  // The last float sample is the chunk index, so 0 and then 1 shows that the chunks are in the
  // order in which they were saved.
  EXPECT_EQ(first->samples.at(0).waveFloat.back(), 0.0f);
  EXPECT_EQ(second->samples.at(0).waveFloat.back(), 1.0f);
  EXPECT_EQ(second->header->createdtimestamp, first->header->createdtimestamp + 1);

  // Loading the same file again adds to the node already in the tree, which is why the reference
  // `scope` still holds and now counts four chunks.
  loadHDF5file(tree, file, 500, "scopeModule", "dev3", "OndraLI");
  ASSERT_EQ(scope.chunkCount(), 4u);
  // Although the start time is 500 again, the third chunk is dated one after the second. Creation
  // times thus keep rising along the node: t, t + 1, t + 2.
  EXPECT_EQ(std::next(scope.chunks().begin(), 2)->get()->header->createdtimestamp,
            second->header->createdtimestamp + 1);
}

TEST_F(LoaderTest, TheFormatVersionMustLieBetween0And199) {
  struct Case {
    const char* version;
    bool loads;
  };
  // Both limits are included: "0" and "1.99" load, "1.991" and "-1" do not. A text that is no
  // number, such as "abc", is accepted, while "nan" is refused, so a comparison that lets NaN
  // through would fail here.
  for (const Case& c : {Case{"1.0", true}, Case{"1.99", true}, Case{"abc", true}, Case{"0", true},
                        Case{"2.0", false}, Case{"-1", false}, Case{"1.991", false}, Case{"nan", false}}) {
    const std::string file = edited("    del f.attrs['Corvane HDF5 Version']\n"
                                    "    f.attrs['Corvane HDF5 Version'] = '" +
                                    std::string(c.version) + "'\n");
    EXPECT_EQ(loadMessage(file), c.loads ? "no exception" : versionMessage) << c.version;
  }
}

TEST_F(LoaderTest, DeviceTypeAndModuleMustMatch) {
  const std::string file = saved({{"/dev8/value", doubleNode(true, {5})}});
  // The same file serves all three calls; only the last one passes the device type and module that
  // `saved` wrote, and it shows that the two refusals come from the arguments and not from the
  // file.
  EXPECT_EQ(loadMessage(file, "scopeModule", "OndraIA"), "Loading only allowed for same device types");
  EXPECT_EQ(loadMessage(file, "sweep", "OndraLI"), "Loading data from different module.");
  EXPECT_EQ(loadMessage(file), "no exception");
}

TEST_F(LoaderTest, RefusalsOfTheNodeReaders) {
  struct Case {
    const char* what;
    std::string edit;
    std::string message;
  };
  const std::string node = "f['/000/dev8/value']";
  // Each edit breaks one thing in a file that would otherwise load. The node has four values, so
  // three timestamps are one too few, and the 2 by 2 array still holds four values, so that only
  // its rank is wrong.
  const std::vector<Case> cases{
      {"dataset at the root", "    f['stray'] = [1.0]\n", outsideNodes},
      {"dataset in a plain group", "    f['/000/dev8/stray'] = [1.0]\n", outsideNodes},
      {"node type without reader", "    " + node + ".attrs['nodetype'] = 'qvDemodSample'\n",
       "Unknown node type. Cannot load file."},
      {"short timestamps",
       "    del " + node + "['timestamp']\n    " + node + "['timestamp'] = np.arange(3, dtype='u8')\n",
       "Cannot load file, 'timestamp' of '/000/dev8/value' holds fewer values than 'value'."},
      {"two-dimensional value without grid",
       "    del " + node + "['value']\n    " + node + "['value'] = np.zeros((2, 2))\n",
       "Cannot load file, '/000/dev8/value/value' is not one-dimensional."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(loadMessage(edited(c.edit)), c.message) << c.what;
  }
  // Only the start of the message is compared. Searching backwards from position 0 can match
  // nowhere but at the start, so the result is 0 exactly when the message begins with this text.
  EXPECT_EQ(
      loadMessage(edited("    del " + node + "['chunkheader']\n")).rfind("Unable to open the dataset", 0),
      0u);
}

TEST_F(LoaderTest, DoubleNodesWithAGridReadRowsOfColumns) {
  // A gridrows other than zero in the chunk header makes the reader expect two-dimensional data,
  // so the header is changed along with the datasets. The timestamps get five columns against four
  // of the values.
  const std::string file = edited("    g = f['/000/dev8/value']\n"
                                  "    h = g['chunkheader'][()]\n"
                                  "    h['gridrows'] = 3\n"
                                  "    g['chunkheader'][...] = h\n"
                                  "    del g['value'], g['timestamp']\n"
                                  "    g['value'] = np.arange(12.0).reshape(3, 4)\n"
                                  "    g['timestamp'] = np.arange(100, 115, dtype='u8').reshape(3, 5)\n");
  CoreNodeTree tree;
  loadHDF5file(tree, file, 0, "scopeModule", "dev3", "OndraLI");
  const auto& samples = typed<CoreDouble>(tree, "/dev3/value").chunks().front()->samples;
  ASSERT_EQ(samples.size(), 12u);
  // Sample 5 is row 1, column 1. Its value is 1 * 4 + 1 = 5, and its timestamp is 100 + 1 * 5 + 1
  // = 106. Reading the timestamps as one flat run would give 105, so each row has to be taken at
  // its own width.
  EXPECT_EQ(samples[5].value, 5.0);
  EXPECT_EQ(samples[5].timestamp, 106u);
  // The opposite mismatch: the header announces a grid, but the values are still a plain list.
  EXPECT_EQ(loadMessage(edited("    g = f['/000/dev8/value']\n"
                               "    h = g['chunkheader'][()]\n"
                               "    h['gridrows'] = 3\n"
                               "    g['chunkheader'][...] = h\n")),
            "Cannot load file, '/000/dev8/value/value' is not two-dimensional.");
}

TEST_F(LoaderTest, ExtraTimestampsAreIgnored) {
  // Five timestamps stand against four values. The number of values decides how many samples there
  // are, and the surplus timestamp is dropped.
  const std::string file = edited("    g = f['/000/dev8/value']\n"
                                  "    del g['timestamp']\n"
                                  "    g['timestamp'] = np.arange(5, dtype='u8')\n");
  CoreNodeTree tree;
  loadHDF5file(tree, file, 0, "scopeModule", "dev3", "OndraLI");
  EXPECT_EQ(typed<CoreDouble>(tree, "/dev3/value").chunks().front()->samples.size(), 4u);
}

TEST_F(LoaderTest, OnlyFloatScopeWavesLoad) {
  auto scope = nodeWithChunks<qvScopeWave>(true, {3}, 1, [](size_t, size_t) {
    qvScopeWave wave = scopeSample(0, 0);
    wave.waveFloat.clear();
    wave.wave16 = {1, 2, 3};
    return wave;
  });
  // Saving runs before the exception is caught, so the test also needs the creator to accept such
  // a wave; the refusal has to come from the loader.
  EXPECT_EQ(loadMessage(saved({{"/dev8/scopes/0/wave", scope}})), "Loading only supported for float waves.");
}

TEST_F(LoaderTest, ChunkGroupsOfFourDigitsLoad) {
  // Renaming the group is enough to get a fourth digit without saving a thousand chunks.
  const std::string file = edited("    f.move('/000', '/1000')\n");
  CoreNodeTree tree;
  EXPECT_EQ(loadHDF5file(tree, file, 0, "scopeModule", "dev3", "OndraLI"),
            std::vector<std::string>{"/dev3/value"});
}

TEST_F(LoaderTest, APathHoldingAnotherTypeRefusesTheNode) {
  const std::string file = saved({{"/dev8/value", doubleNode(true, {5})}});
  // The integer node sits at the path the double node gets after its device is replaced, so the
  // clash appears only under "dev3". This needs a tree that is already filled, which `loadMessage`
  // cannot offer.
  CoreNodeTree tree{{"/dev3/value", std::make_shared<qvData<CoreInteger>>(true)}};
  EXPECT_EQ(thrownMessage([&] { loadHDF5file(tree, file, 0, "scopeModule", "dev3", "OndraLI"); }),
            "Nodes of different types cannot be transferred.");
}

TEST_F(LoaderTest, HostileFilesAreRefusedWithAReason) {
  struct Case {
    const char* what;
    std::string edit;
    std::string message;
  };
  // Some numbers matter here. The chunked dataset of 2**40 doubles claims 8 TiB but has no chunk
  // written, so the file stays small and only a comparison with the file size reveals it. The 40
  // nested groups exceed the limit of 32. The external data is 32 bytes long, just enough for four
  // doubles, so its length gives no reason to refuse it. The hard link back to '/000' would send a
  // plain walk through the groups round without end.
  const std::vector<Case> cases{
      {"external link at the root", "    f['other'] = h5py.ExternalLink('/etc/passwd.h5', '/')\n",
       "Cannot load file, '/other' is a link to an object that is not stored in this file."},
      {"soft link", "    f['/000/dev8/loop'] = h5py.SoftLink('/000')\n",
       "Cannot load file, '/000/dev8/loop' is a link to an object that is not stored in this file."},
      {"hard link cycle", "    f['/000/dev8/loop'] = f['/000']\n",
       "Cannot load file, the group '/000/dev8/loop' is linked more than once."},
      {"external dataset link",
       "    g = f['/000/dev8/value']\n    del g['value']\n    g['value'] = h5py.ExternalLink('x.h5', '/v')\n",
       "Cannot load file, '/000/dev8/value/value' is a link to an object that is not stored in this file."},
      {"data in another file",
       "    g = f['/000/dev8/value']\n    del g['value']\n"
       "    g.create_dataset('value', shape=(4,), dtype='f8', external=[('/etc/hostname', 0, 32)])\n",
       "Cannot load file, the data of '/000/dev8/value/value' is not stored in this file."},
      {"dataset larger than the file",
       "    g = f['/000/dev8/value']\n    del g['value']\n"
       "    g.create_dataset('value', shape=(2**40,), dtype='f8', chunks=(1000,))\n",
       "Cannot load file, '/000/dev8/value/value' is larger than the file."},
      {"deep groups", "    f.create_group('/000/' + '/'.join(['g'] * 40))\n",
       "Cannot load file, groups are nested deeper than 32 levels."},
      {"two chunk header records",
       "    g = f['/000/dev8/value']\n    h = g['chunkheader'][()]\n    del g['chunkheader']\n"
       "    g['chunkheader'] = np.concatenate([h, h])\n",
       ""},
      {"two time bases", "    g = f['/000/dev8/value']\n    g.attrs['timebase'] = [1.0, 2.0]\n", ""},
      {"time base as a text", "    f['/000/dev8/value'].attrs['timebase'] = 'x'\n",
       "The attribute \"timebase\" does not hold a number."},
      {"time base as a long double", "    f['/000/dev8/value'].attrs['timebase'] = np.longdouble(1)\n",
       "The attribute \"timebase\" does not hold a number."},
      {"time base of rank 2", "    f['/000/dev8/value'].attrs['timebase'] = np.ones((1, 1))\n",
       "The attribute \"timebase\" does not hold exactly one value."},
      {"node type as a number", "    f['/000/dev8/value'].attrs['nodetype'] = 3\n",
       "The attribute \"nodetype\" does not hold a text."},
  };
  for (const Case& c : cases) {
    // Every case starts from a newly saved file, so the edits do not add up.
    const std::string message = loadMessage(edited(c.edit));
    // An empty message in the table means that the load has to fail but its wording is not fixed.
    if (c.message.empty()) {
      EXPECT_NE(message, "no exception") << c.what;
    } else {
      EXPECT_EQ(message, c.message) << c.what;
    }
  }
}

TEST_F(LoaderTest, ASweeperHeaderAnnouncingMoreSamplesThanTheFileHoldsIsRefused) {
  const std::string file =
      saved({{"/dev8/sweep", nodeWithChunks<CoreSweeperWave>(true, {2}, 1, sweeperSample)}});
  // `edited` builds a file with a double node only, so the script is run directly on a file with a
  // sweeper node. 2**62 samples of eight bytes are 2**65 bytes, which wraps to 0 in 64 bits; a
  // check that simply multiplies would let this header pass.
  runHDF5Script(
      "import sys, h5py\nwith h5py.File(sys.argv[1], 'a') as f:\n"
      "    d = f['/000/dev8/sweep/sweeperheader']\n    h = d[()]\n    h['samplecount'] = 2**62\n    "
      "d[...] = h\n",
      "'" + file + "'");
  EXPECT_EQ(loadMessage(file), "Cannot load file, the sweeper header of '/000/dev8/sweep' announces more "
                               "samples than the file holds.");
}

TEST(ReplacePathDevice, ReplacesTheFirstComponent) {
  struct Case {
    const char* path;
    const char* expected;
  };
  // Empty components are dropped and the leading slash is optional, so "//dev8///scopes/0" gives
  // "/dev2/scopes/0". A space separates components just as a slash does, which turns "a b" into
  // "a/b". An empty path has no device to replace and yields the new device alone.
  for (const Case& c :
       {Case{"/dev8/demods/0/sample", "/dev2/demods/0/sample"}, Case{"/dev8", "/dev2"},
        Case{"//dev8///scopes/0", "/dev2/scopes/0"}, Case{"dev8/a b/c", "/dev2/a/b/c"}, Case{"", "/dev2"}}) {
    EXPECT_EQ(replacePathDevice(c.path, "dev2"), c.expected) << c.path;
  }
}

} // namespace
} // namespace testing
} // namespace vextro
