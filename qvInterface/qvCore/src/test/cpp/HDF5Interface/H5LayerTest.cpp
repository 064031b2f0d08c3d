// The RAII layer over the HDF5 C library: paths, groups, datasets,
// attributes and error reporting, read back with h5py.

#include "H5pyOracle.hpp"

#include "HDF5Interface/H5Attribute.hpp"
#include "HDF5Interface/H5Dataset.hpp"
#include "HDF5Interface/H5Error.hpp"
#include "HDF5Interface/H5File.hpp"
#include "HDF5Interface/H5Links.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vextro {
namespace testing {
namespace {

using h5::H5File;
using h5::H5Id;

// The path is built from the directory, so dir has to be declared first. Each test gets its own
// fixture and so starts without a file.
struct LayerFile : ::testing::Test {
  ScratchDirectory dir;
  std::string path = dir.file("layer.h5");
};

TEST_F(LayerFile, LinkExistsWalksThePathOneGroupAtATime) {
  {
    H5File file = H5File::openOrCreate(path);
    h5::ensureGroup(file.id(), "/a/b");
    const double value = 1.0;
    // This dataset lets the cases below send a path through something that is not a group.
    h5::createDataset(file.id(), "/a/data", {1}, &value);
    H5Id a = h5::openGroup(file.id(), "/a");
    struct Case {
      hid_t loc;
      const char* path;
      bool exists;
    };
    // The paths are absolute and relative, with doubled and trailing slashes, and are resolved
    // from the file and from an open group. A missing parent ("/x/y/z") or a dataset in the middle
    // ("/a/data/below") must give false and not an error, although HDF5's own link check fails
    // when an intermediate group is missing.
    for (const Case& c :
         {Case{file.id(), "/a", true}, Case{file.id(), "/a/b", true}, Case{file.id(), "a/b", true},
          Case{file.id(), "/a//b/", true}, Case{file.id(), "/a/x", false}, Case{file.id(), "/x/y/z", false},
          Case{file.id(), "/a/data/below", false}, Case{a.get(), "b", true}, Case{a.get(), "data", true},
          Case{a.get(), "c", false}}) {
      EXPECT_EQ(h5::linkExists(c.loc, c.path), c.exists) << c.path;
    }
    // The group handle has to go first, because closing the file throws while an object in it is
    // open.
    a.reset();
    file.close();
  }
  const auto dump = h5pyDump(path);
  EXPECT_EQ(dump["objects"]["/a/b"]["kind"], "group");
}

TEST_F(LayerFile, EnsureGroupCreatesMissingParentsAndOpensExistingGroups) {
  H5File file = H5File::openOrCreate(path);
  h5::ensureGroup(file.id(), "/000/dev8/demods/0/sample");
  // The second call for the same path must open what the first one created. The root, which always
  // exists, is accepted too and lists just the topmost group.
  EXPECT_TRUE(h5::ensureGroup(file.id(), "/000/dev8/demods/0/sample").valid());
  EXPECT_EQ(h5::memberNames(h5::ensureGroup(file.id(), "/").get()), std::vector<std::string>{"000"});
  H5Id open = h5::openGroup(file.id(), "/000");
  // A refused close leaves the file open, so the same call succeeds once the group handle is
  // released.
  EXPECT_THROW(file.close(), HDF5Exception);
  open.reset();
  file.close();
  EXPECT_EQ(h5pyDump(path)["objects"]["/000/dev8/demods/0/sample"]["kind"], "group");
}

TEST_F(LayerFile, DatasetsKeepShapeTypeAndValues) {
  {
    H5File file = H5File::openOrCreate(path);
    const std::vector<int32_t> matrix{1, 2, 3, 4, 5, 6};
    h5::createDataset(file.id(), "/g/matrix", {2, 3}, matrix.data());
    const std::vector<uint16_t> first{7, 8};
    const std::vector<uint16_t> second{9};
    // Starts with two values in chunks of 100; the append below brings the length to three.
    h5::createExtendibleDataset(file.id(), "/g/grown", first.data(), 2, 100);
    h5::appendToDataset(file.id(), "/g/grown", second.data(), 1);
    const std::vector<std::string> texts{"a", "\xc3\xa9t\xc3\xa9", ""};
    h5::createDataset(file.id(), "/g/texts", {3}, texts.data());
    {
      // The dataset handle lives in a block of its own so that it is released before the file is
      // closed.
      const H5Id grown = h5::openDataset(file.id(), "/g/grown");
      // The values are stored with 16 bits and read as 64-bit integers, so the read has to convert
      // them.
      EXPECT_EQ(h5::readDataset<uint64_t>(grown.get(), "grown"), (std::vector<uint64_t>{7, 8, 9}));
      EXPECT_EQ(h5::datasetDims(grown.get()), (h5::Dims{3}));
    }
    file.close();
  }
  const auto objects = h5pyDump(path)["objects"];
  EXPECT_EQ(objects["/g/matrix"]["dtype"]["str"], "<i4");
  EXPECT_EQ(objects["/g/matrix"]["shape"], (nlohmann::json{2, 3}));
  EXPECT_EQ(objects["/g/matrix"]["value"], (nlohmann::json{{1, 2, 3}, {4, 5, 6}}));
  // No chunks means contiguous storage, which HDF5 cannot extend. The grown dataset below needs
  // chunks for that reason.
  EXPECT_EQ(objects["/g/matrix"]["chunks"], nullptr);
  EXPECT_EQ(objects["/g/grown"]["dtype"]["str"], "<u2");
  // The dump script writes -1 for an unlimited dimension.
  EXPECT_EQ(objects["/g/grown"]["maxshape"], (nlohmann::json{-1}));
  EXPECT_EQ(objects["/g/grown"]["chunks"], (nlohmann::json{100}));
  EXPECT_EQ(objects["/g/grown"]["value"], (nlohmann::json{7, 8, 9}));
  EXPECT_EQ(objects["/g/texts"]["dtype"]["string"]["encoding"], "utf-8");
  // A null length stands for strings of variable length, so no text is padded or cut to a common
  // size.
  EXPECT_EQ(objects["/g/texts"]["dtype"]["string"]["length"], nullptr);
  EXPECT_EQ(objects["/g/texts"]["value"], (nlohmann::json{"a", "\xc3\xa9t\xc3\xa9", ""}));
}

TEST_F(LayerFile, FailuresCarryTheLibrarysReasonAndPrintNothing) {
  H5File file = H5File::openOrCreate(path);
  const double value = 1.0;
  h5::createDataset(file.id(), "/x", {1}, &value);
  ::testing::internal::CaptureStderr();
  // HDF5 prints its error stack to stderr by default. Capturing stderr shows that the layer keeps
  // it quiet and puts the reason into the exception instead.
  try {
    h5::createDataset(file.id(), "/x", {1}, &value);
    ADD_FAILURE() << "no exception";
  } catch (const HDF5Exception& e) {
    const std::string message = e.what();
    // rfind with position 0 matches at the start only, so this tests for a prefix. The size check
    // after it demands that a reason from the library follows the colon.
    EXPECT_EQ(message.rfind("Unable to create the dataset \"/x\": ", 0), 0u) << message;
    EXPECT_GT(message.size(), std::string("Unable to create the dataset \"/x\": ").size());
  }
  // The dataset was created with a fixed size, so it cannot be extended.
  EXPECT_THROW(h5::appendToDataset(file.id(), "/x", &value, 1), HDF5Exception);
  EXPECT_THROW(h5::openGroup(file.id(), "/missing"), HDF5Exception);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(LayerFile, OpeningWhatIsNoHDF5FileFails) {
  { std::ofstream(path) << "not an HDF5 file"; }
  // The file exists but lacks the HDF5 signature, so opening must fail with a message that names
  // the path. A file that does not exist is covered at the end.
  try {
    H5File::openReadOnly(path);
    ADD_FAILURE() << "no exception";
  } catch (const HDF5Exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Unable to open file " + path + ": ", 0), 0u) << e.what();
  }
  EXPECT_THROW(H5File::openReadOnly(dir.file("missing.h5")), HDF5Exception);
}

TEST_F(LayerFile, AttributesHoldOneTextOrNumber) {
  {
    H5File file = H5File::openOrCreate(path);
    H5Id root = h5::openGroup(file.id(), "/");
    EXPECT_FALSE(h5::hasAttribute(root.get(), "name"));
    h5::writeTextAttribute(root.get(), "name", "\xc3\xa9t\xc3\xa9");
    h5::writeDoubleAttribute(root.get(), "number", 2.5e-9);
    EXPECT_TRUE(h5::hasAttribute(root.get(), "name"));
    EXPECT_EQ(h5::readTextAttribute(root.get(), "name"), "\xc3\xa9t\xc3\xa9");
    EXPECT_EQ(h5::readDoubleAttribute(root.get(), "number"), 2.5e-9);
    // Writing an attribute that already exists is refused and does not replace its value; h5py
    // still finds the first text below.
    EXPECT_THROW(h5::writeTextAttribute(root.get(), "name", "again"), HDF5Exception);
    // A number is not turned into text, and a missing attribute throws instead of yielding a
    // default.
    EXPECT_THROW(h5::readTextAttribute(root.get(), "number"), HDF5Exception);
    EXPECT_THROW(h5::readDoubleAttribute(root.get(), "missing"), HDF5Exception);
    root.reset();
    file.close();
  }
  const auto dump = h5pyDump(path);
  EXPECT_EQ(dump["attrs"]["name"], "\xc3\xa9t\xc3\xa9");
  EXPECT_EQ(dump["attrs"]["number"], 2.5e-9);
}

TEST_F(LayerFile, TextAttributesOfOtherWritersAreRead) {
  // h5py stores np.bytes_ as a fixed-length string and a Python str as one of variable length, so
  // the reader has to handle both. The array of two numbers must be refused rather than cut to its
  // first element.
  runHDF5Script("import h5py, numpy as np, sys\n"
                "with h5py.File(sys.argv[1], 'w') as f:\n"
                "    f.attrs['fixed'] = np.bytes_(b'1.5')\n"
                "    f.attrs['variable'] = 'dev'\n"
                "    f.attrs['two'] = np.array([1.0, 2.0])\n",
                path);
  H5File file = H5File::openReadOnly(path);
  const H5Id root = h5::openGroup(file.id(), "/");
  EXPECT_EQ(h5::readTextAttribute(root.get(), "fixed"), "1.5");
  EXPECT_EQ(h5::readTextAttribute(root.get(), "variable"), "dev");
  EXPECT_THROW(h5::readDoubleAttribute(root.get(), "two"), HDF5Exception);
}

} // namespace
} // namespace testing
} // namespace vextro
