// Reading elements back: every tag form, per-class reading, compressed
// elements, and inputs that are malformed on purpose.

#include "MATTestSupport.hpp"

#include "CoreNode/qvData.hpp"
#include "LogCapture.hpp"
#include "MATInterface/MATArray.hpp"
#include "MATInterface/MATCell.hpp"
#include "MATInterface/MATElementFactory.hpp"
#include "MATInterface/MATHeaderElements.hpp"
#include "MATInterface/MATInterfaceWrapper.hpp"
#include "MATInterface/MATNumeric.hpp"
#include "MATInterface/MATReader.hpp"
#include "MATInterface/MATString.hpp"
#include "MATInterface/MATStruct.hpp"
#include "QVException.hpp"
#include "ThrownMessage.hpp"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace vextro {
namespace testing {
namespace {

// Feeds hand-built bytes, elements written by the library and a file written by scipy to
// readElement, then checks the values, the stream position, the log lines or the error text. The
// helpers stack up like the format does: u32 makes a tag or a pair of words, padded fills data up,
// arrayHeader and matrix wrap an array, and deflated packs it. Round trips compare the bytes
// written again with the bytes read, which catches details that value checks miss. The last tests
// limit nesting, claimed sizes and inflated bytes.
std::string u32(uint32_t a, uint32_t b) {
  std::string bytes(8, '\0');
  std::memcpy(&bytes[0], &a, 4);
  std::memcpy(&bytes[4], &b, 4);
  return bytes;
}

// Fills with zero bytes up to the next multiple of eight, so 5 bytes become 8. Sizes in tags are
// taken before this step and do not count the padding.
std::string padded(std::string bytes) {
  bytes.resize(bytes.size() + matPadding(bytes.size()), '\0');
  return bytes;
}

/// flags, dimensions and an empty name of an array of `arrayClass`.
std::string arrayHeader(uint32_t flagsWord, int32_t rows, int32_t columns) {
  // These parts take 40 bytes: 16 for the flags with their tag, 16 for the dimensions with theirs,
  // and 8 for the tag of the empty name. Flag bits such as matComplexFlag are combined with the
  // class in the first word.
  return u32(miUINT32, 8) + u32(flagsWord, 0) + u32(miINT32, 8) +
         u32(static_cast<uint32_t>(rows), static_cast<uint32_t>(columns)) + u32(miINT8, 0);
}

// Unlike the tags of plain data, the size here covers the whole content, including the inner tags
// and their padding.
std::string matrix(const std::string& content) {
  return u32(miMATRIX, static_cast<uint32_t>(content.size())) + content;
}

// compressBound gives the worst-case size for the buffer. compress then overwrites size with the
// length really used, and the resize cuts off the rest.
std::string deflated(const std::string& bytes) {
  uLongf size = compressBound(bytes.size());
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(bytes.data()),
           bytes.size());
  out.resize(size);
  return out;
}

// Reads one element from the start of the bytes. The position stored in end shows how much was
// consumed, and tellg gives -1 after a failed read, so a matching end also shows that the reader
// did not run past the data.
MATBase::Ptr_t read(const std::string& bytes, std::streamoff* end = nullptr) {
  std::istringstream in(bytes);
  MATBase::Ptr_t element = readElement(in);
  if (end != nullptr) {
    *end = in.tellg();
  }
  return element;
}

// Gives "no exception" when the read succeeds, so a missing error shows up as a text mismatch.
std::string readError(const std::string& bytes) {
  return thrownMessage([&] { read(bytes); });
}

TEST(MATReader, TagsAreUnpackedAndEveryStepIsLogged) {
  LogCapture log(logging::status);
  // In the small form the first word holds both the size and the type: 0x00040005 has 4 in its
  // upper half and 5, miINT32, in its lower half. The second word is the data itself.
  std::istringstream in(u32(0x00040005, 42));
  MATTag tag;
  tag.deserialize(in);
  EXPECT_TRUE(tag.compressed);
  EXPECT_EQ(tag.type, uint32_t(miINT32));
  EXPECT_EQ(tag.bytes, 4u);
  EXPECT_EQ(tag.data, 42u);
  EXPECT_EQ(log.count("Deserialized MATTag: Type: miINT32, bytes: 4, compressed: 1, zipped: 0."), 1u);

  std::streamoff end = 0;
  // A small element at top level gives no object, but its 8 bytes are still consumed, so a caller
  // can go on with the next element.
  EXPECT_EQ(read(u32(0x00040005, 42) + "rest", &end), nullptr);
  EXPECT_EQ(end, 8);

  log.clear();
  // The logged sequence fixes the reading order of flags, dimensions, name and value. The 48 bytes
  // of the matrix are 40 for the header parts and 8 for the value, because a single byte fits into
  // its own tag.
  read(serialized(*createLogicalScalar(1)));
  EXPECT_EQ(
      log.messages(),
      (std::vector<std::string>{
          "Deserialized MATTag: Type: miMATRIX, bytes: 48, compressed: 0, zipped: 0.",
          "Deserialized MATTag: Type: miUINT32, bytes: 8, compressed: 0, zipped: 0.",
          "Deserialized MATFlags: Type: mxUINT8_CLASS, complex: 0, global: 0, logical: 1.",
          "Deserializing MATArray.", "Deserializing MATDimensions.",
          "Deserialized MATTag: Type: miINT32, bytes: 8, compressed: 0, zipped: 0.", "Deserializing MATName.",
          "Deserialized MATTag: Type: miINT8, bytes: 0, compressed: 0, zipped: 0.",
          "Deserialized MATTag: Type: miUINT8, bytes: 1, compressed: 1, zipped: 0."}));
}

TEST(MATReader, NamesInEveryForm) {
  struct Case {
    std::string bytes;
    std::string name;
    std::streamoff end;
  };
  // The three forms are a normal tag with padded data (8 + 8 = 16 bytes), an empty name that is
  // just a tag, and a small element with its characters in bytes 4 to 6 of the tag. The text
  // "next" must stay unread.
  const Case cases[] = {
      {u32(miINT8, 5) + padded("abcde"), "abcde", 16},
      {u32(miINT8, 0) + "next", "", 8},
      {u32(0x00030001, 0).replace(4, 3, "xyz"), "xyz", 8},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.bytes);
    MATName name;
    name.deserialize(in);
    EXPECT_EQ(name.name, c.name);
    EXPECT_EQ(in.tellg(), c.end) << c.name;
  }
}

TEST(MATReader, NumericElementsAtTopLevel) {
  std::streamoff end = 0;
  // Three int32 values take 12 bytes, padded to 16, and with the tag the element ends at 24. The
  // "x" behind it shows that the padding is skipped, but nothing more.
  auto element = read(u32(miINT32, 12) + padded(u32(1, 2) + u32(3, 0).substr(0, 4)) + "x", &end);
  auto numbers = std::dynamic_pointer_cast<MATNumeric<int32_t>>(element);
  ASSERT_NE(numbers, nullptr);
  EXPECT_EQ(numbers->values, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(end, 24);
  // 12 bytes are one and a half doubles, so the size has to be rejected instead of rounded.
  EXPECT_EQ(readError(u32(miDOUBLE, 12) + padded(std::string(12, '\0'))),
            "MAT data of 12 bytes do not hold whole values of type miDOUBLE.");
}

TEST(MATReader, DoubleArraysStoredInNarrowerTypes) {
  struct Case {
    uint32_t type;
    std::string data;
    std::vector<double> values;
  };
  // The class says double, while the tag of the data says how the numbers are stored. The same six
  // bytes, low byte first, are -1, 1, -32768 as miINT16 and 65535, 1, 32768 as miUINT16, so a
  // mix-up of signed and unsigned reading shows at once.
  const Case cases[] = {
      {miUINT8, std::string("\x00\x7f\xff", 3), {0.0, 127.0, 255.0}},
      {miINT16, std::string("\xff\xff\x01\x00\x00\x80", 6), {-1.0, 1.0, -32768.0}},
      {miUINT16, std::string("\xff\xff\x01\x00\x00\x80", 6), {65535.0, 1.0, 32768.0}},
      {miINT32,
       std::string("\xff\xff\xff\xff\x02\x00\x00\x00\x00\x00\x00\x80", 12),
       {-1.0, 2.0, -2147483648.0}},
  };
  for (const auto& c : cases) {
    const std::string bytes = matrix(arrayHeader(mxDOUBLE_CLASS, 1, 3) +
                                     u32(c.type, static_cast<uint32_t>(c.data.size())) + padded(c.data));
    std::streamoff end = 0;
    auto array = std::dynamic_pointer_cast<MATArray<double>>(read(bytes + "tail", &end));
    ASSERT_NE(array, nullptr) << c.type;
    EXPECT_EQ(array->realValues, c.values) << c.type;
    EXPECT_EQ(end, static_cast<std::streamoff>(bytes.size())) << c.type;
    // The array must keep the stored type and not widen the values to 8 bytes each when it is
    // written. The three miUINT8 bytes must also keep their full tag, although they would fit into
    // a small one.
    EXPECT_EQ(serialized(*array), bytes) << "written back in the stored type " << c.type;
  }
  EXPECT_EQ(readError(matrix(arrayHeader(mxDOUBLE_CLASS, 1, 1) + u32(miSINGLE, 4) + padded("abcd"))),
            "Unsupported compression method of double values.");
}

TEST(MATReader, ComplexArraysReadTheImaginaryPartBehindTheRealPadding) {
  // Each part has its own tag and its own padding. The 2 bytes of the real value are followed by 6
  // zero bytes, and a reader that does not skip them would take zeros for the imaginary tag.
  const std::string bytes =
      matrix(arrayHeader(mxINT16_CLASS | matComplexFlag, 1, 1) + u32(miINT16, 2) +
             padded(std::string("\x05\x00", 2)) + u32(miINT16, 2) + padded(std::string("\x06\x00", 2)));
  auto array = std::dynamic_pointer_cast<MATArray<int16_t>>(read(bytes));
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(array->realValues, std::vector<int16_t>{5});
  EXPECT_EQ(array->imagValues, std::vector<int16_t>{6});
  std::streamoff end = 0;
  // Without the complex flag the element ends at 8 + 40 + 8 + 8 = 64. The tag that follows looks
  // like an imaginary part but belongs to whatever comes next.
  read(matrix(arrayHeader(mxINT16_CLASS, 1, 1) + u32(miINT16, 2) + padded("\x05")) + u32(miINT16, 2), &end);
  EXPECT_EQ(end, 64) << "a real array reads no second part";
}

TEST(MATReader, CellsAndStructsReadTheirValuesInOrder) {
  auto empty = std::dynamic_pointer_cast<MATCell>(read(matrix(arrayHeader(mxCELL_CLASS, 0, 0))));
  ASSERT_NE(empty, nullptr);
  // Even an empty cell holds its three header elements: flags, dimensions and name.
  EXPECT_EQ(empty->elements.size(), 3u);

  MATCell cell("", 2, 3);
  // Cells are stored column by column, so value i goes to row i % 2 and column i / 2.
  for (size_t i = 0; i < 6; ++i) {
    cell.set(i % 2, i / 2, createUInt32Scalar(static_cast<uint32_t>(i)));
  }
  auto cellRead = std::dynamic_pointer_cast<MATCell>(read(serialized(cell)));
  ASSERT_NE(cellRead, nullptr);
  ASSERT_EQ(cellRead->elements.size(), 9u);
  EXPECT_EQ(cellRead->headerCount, 3u);
  // Index 7 is 3 header elements plus 4. Value 4 was set at row 0, column 2, which confirms the
  // column order.
  EXPECT_EQ(std::dynamic_pointer_cast<MATArray<uint32_t>>(cellRead->elements[7])->realValues,
            std::vector<uint32_t>{4});

  MATStruct s("", 2, 1, std::vector<std::string>{"a", "b"});
  // For a struct the fields of one array element stay together: a and b of row 0 come before a and
  // b of row 1.
  for (size_t i = 0; i < 4; ++i) {
    s.set(i / 2, 0, i % 2, createUInt64Scalar(10 + i));
  }
  auto structRead = std::dynamic_pointer_cast<MATStruct>(read(serialized(s)));
  ASSERT_NE(structRead, nullptr);
  ASSERT_EQ(structRead->elements.size(), 9u);
  // A struct has two more header elements than a cell, the field-name length and the field names.
  // Its values therefore start at index 5, and 5 + 2 rows * 2 fields gives the 9 elements.
  EXPECT_EQ(structRead->headerCount, 5u);
  EXPECT_EQ(structRead->fieldNames, (std::vector<std::string>{"a", "b"}));
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(std::dynamic_pointer_cast<MATArray<uint64_t>>(structRead->elements[5 + i])->realValues,
              std::vector<uint64_t>{10 + i});
  }
}

TEST(MATReader, WhatThisLibraryWritesReadsBackByteIdentical) {
  MATStruct root("top", 1, 2, std::vector<std::string>{"header", "value", "name", "z", "flag", "list"});
  root.set(0, 0, 0, createUInt32Scalar(17));
  root.set(0, 0, 1,
           std::make_shared<MATArray<double>>("", 2, 2, mxDOUBLE_CLASS, HugePageVector<double>{0, 0, 0, 0}));
  root.set(0, 0, 2, createStringElement("\xb5s"));
  root.set(0, 0, 3,
           std::make_shared<MATArray<double>>("", 1, 2, mxDOUBLE_CLASS, HugePageVector<double>{1.5, -2},
                                              HugePageVector<double>{0, 0}));
  root.set(0, 0, 4, createLogicalScalar(1));
  // The second column sets just two of the six fields. The ones left unset have to survive the
  // round trip as well.
  root.set(0, 1, 1, createDoubleScalar(0.25));
  auto list = std::make_shared<MATCell>("", 1, 2);
  list->set(0, 0,
            std::make_shared<MATArray<uint8_t>>("", 1, 3, mxUINT8_CLASS, HugePageVector<uint8_t>{1, 2, 3}));
  // A struct without columns has no values, so its field names are the part that can get lost.
  list->set(0, 1, std::make_shared<MATStruct>("", 1, 0, std::vector<std::string>{"action", "name"}));
  root.set(0, 1, 5, list);
  const std::string bytes = serialized(root);
  std::streamoff end = 0;
  auto back = read(bytes, &end);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(end, static_cast<std::streamoff>(bytes.size()));
  // The tree is first written exactly as it was read, and then once more through the test helper.
  // Hex text makes the differing byte readable when the comparison fails.
  std::ostringstream again;
  back->serialize(again);
  EXPECT_EQ(toHex(again.str()), toHex(bytes));
  EXPECT_EQ(serialized(*back), bytes) << "sizes of a read tree are those it was read with";
}

// Puts the samples into a single chunk, like the other node tests, and also gives the chunk header
// a name. That name holds a character reference, so the header text is more than plain letters.
template <class T> qvNode::Ptr_t nodeOf(std::vector<T> samples, bool timestamped = true) {
  auto node = std::make_shared<qvData<T>>(timestamped);
  node->resize(1);
  node->chunks().front()->samples = std::move(samples);
  node->chunks().front()->header->name = "&#956;V";
  return node;
}

TEST(MATReader, EverySavedNodeTypeReadsBackByteIdentical) {
  qvScopeWave scope;
  scope.enabledchannels = 1;
  scope.samplecount = 3;
  scope.wave16 = {1, -2, 3};
  qvPwaWave pwa;
  pwa.bins.resize(2);
  CoreVectorData vector;
  *vector.vector = {1, 2, 3, 4, 5, 6, 7, 8};
  vector.elementType = 5;
  auto multi = std::make_shared<qvData<CoreDouble>>(true);
  multi->setMultiChunk(true);
  // Just the last of the two chunks gets a sample, so an empty chunk next to a filled one is
  // covered too.
  multi->resize(2);
  multi->chunks().back()->samples = {{1, 0.5}};
  // The paths are part of the test: demods has 0 and 2 but no 1, which leaves a placeholder
  // column, and two device names give two top-level variables.
  const CoreNodeTree tree{
      {"/dev1/string", nodeOf(std::vector<CoreString>{{1, "ab"}, {2, ""}})},
      {"/dev1/plain", nodeOf(std::vector<std::string>{"x"}, false)},
      {"/dev1/integer", nodeOf(std::vector<CoreInteger>{{1, -3}})},
      {"/dev1/unsigned", nodeOf(std::vector<unsigned long>{7, 8}, false)},
      {"/dev1/demods/0/sample", nodeOf(std::vector<qvDemodSample>(4))},
      {"/dev1/demods/2/sample", nodeOf(std::vector<qvAuxInSample>(1))},
      {"/dev1/dios/0/input", nodeOf(std::vector<qvDioSample>(2))},
      {"/dev1/double", multi},
      {"/dev1/complex", nodeOf(std::vector<CoreComplex>{{1, 1, 2}})},
      {"/dev1/pwa", nodeOf(std::vector<qvPwaWave>{pwa})},
      {"/dev1/scopes/0/wave", nodeOf(std::vector<qvScopeWave>{scope, scope})},
      {"/dev1/tree", nodeOf(std::vector<qvTreeChanged>{{1, 2, "n"}})},
      {"/dev1/sweep", nodeOf(std::vector<CoreSweeperWave>{CoreSweeperWave(SWEEP_RESULT_DEMOD, 3, 0, 0, 0)})},
      {"/dev1/spectrum", nodeOf(std::vector<CoreSpectrumWave>{CoreSpectrumWave(SPECTRUM_RESULT_ZOOMFFT, 2)})},
      {"/dev1/advisor", nodeOf(std::vector<CoreAdvisorWave>{CoreAdvisorWave(ADVISOR_RESULT_TIME, 2, 0)})},
      {"/dev1/reply", nodeOf(std::vector<CoreAsyncReply>{{1, 2, 3, 4, 5}})},
      {"/dev1/vector", nodeOf(std::vector<CoreVectorData>{vector})},
      {"/dev1/impedance", nodeOf(std::vector<CoreImpedanceSample>(2))},
      {"/dev1/counter", nodeOf(std::vector<CoreCounterSample>{{1, 2, 3}})},
      {"/dev2/trigger", nodeOf(std::vector<CoreTriggerSample>(1))},
  };
  namespace fs = boost::filesystem;
  // The random part of the name keeps test runs at the same time from sharing a directory.
  const fs::path directory = fs::temp_directory_path() / fs::unique_path("qvMatRead%%%%%%%%");
  MATInterfaceWrapper(directory.string(), "r", 0).save(tree);
  std::ifstream in((directory / "r_000/r_00000.mat").string(), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The file is completely in memory by now, so the directory can go before the checks and is not
  // left behind when one of them fails.
  fs::remove_all(directory);
  // A MAT file starts with a 128-byte header that is not an element, so reading begins behind it.
  std::istringstream elements(bytes.substr(128));
  std::ostringstream again;
  size_t count = 0;
  // peek tells whether another element follows without consuming its first byte.
  while (elements.peek() != EOF) {
    readElement(elements)->serialize(again);
    ++count;
  }
  // There is one variable for each first path element, dev1 and dev2.
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(toHex(again.str()), toHex(bytes.substr(128)));
}

TEST(MATReader, CompressedElements) {
  MATArray<double> array("c", 1, 2, mxDOUBLE_CLASS, {1.0, 2.0});
  const std::string inner = serialized(array);
  const std::string packed = deflated(inner);
  // The size in the tag counts the packed bytes alone. The reader has to accept streams with and
  // without padding behind them and, in both cases, stop exactly at the tag that follows.
  for (bool withPadding : {true, false}) {
    const std::string bytes =
        u32(miCOMPRESSED, static_cast<uint32_t>(packed.size())) + (withPadding ? padded(packed) : packed);
    // A new capture in each pass keeps the expected count at one.
    LogCapture log(logging::status);
    std::streamoff end = 0;
    auto element = std::dynamic_pointer_cast<MATArray<double>>(read(bytes + u32(miINT8, 0), &end));
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->realValues, (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(end, static_cast<std::streamoff>(bytes.size())) << withPadding;
    EXPECT_EQ(log.count("Decompressed data from size " + std::to_string(packed.size()) + " to " +
                        std::to_string(inner.size())),
              1u);
  }
  // Packing nothing still gives a valid zlib stream. It inflates to zero bytes, so there is no
  // element to return and no error either.
  const std::string nothing = deflated("");
  EXPECT_EQ(read(u32(miCOMPRESSED, static_cast<uint32_t>(nothing.size())) + nothing), nullptr)
      << "no element inside";
}

TEST(MATReader, ErrorTexts) {
  const std::string packed = deflated(serialized(*createDoubleScalar(1.0)));
  struct Case {
    std::string bytes;
    std::string message;
  };
  // The number in brackets is the zlib code. -5 is a buffer error: the input ends before the
  // stream does, and zlib adds no text of its own. -3 is a data error: a zlib header read as a
  // 16-bit number must be a multiple of 31, but "ga" is 26465, which leaves 22. The other cases
  // have well-formed tags of kinds that the reader does not support.
  const Case cases[] = {
      {u32(miCOMPRESSED, 0), "Error during zlib decompression: (-5) "},
      {u32(miCOMPRESSED, 10) + padded(packed.substr(0, 10)), "Error during zlib decompression: (-5) "},
      {u32(miCOMPRESSED, 8) + "garbage!", "Error during zlib decompression: (-3) incorrect header check"},
      {matrix(arrayHeader(mxSPARSE_CLASS, 1, 1)), "Not yet implemented."},
      {matrix(arrayHeader(mxOBJECT_CLASS, 1, 1)), "Not yet implemented."},
      {u32(miUTF8, 0), "Not yet implemented."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(readError(c.bytes), c.message) << toHex(c.bytes.substr(0, 8));
  }
}

TEST(MATReader, MalformedInputGivesClearErrors) {
  // One innermost cell inside 200 others gives 201 levels, above the limit of 128. Each level is
  // well formed by itself, so the depth is the sole reason for the error.
  std::string deep = matrix(arrayHeader(mxCELL_CLASS, 0, 0));
  for (int i = 0; i < 200; ++i) {
    deep = matrix(arrayHeader(mxCELL_CLASS, 1, 1) + deep);
  }
  struct Case {
    std::string bytes;
    std::string message;
  };
  // The cases claim more than they hold or break the layout. Sizes near the 32-bit limit are
  // followed by three bytes. Dimensions multiply without wrapping: 65535 * 65535 is 4294836225,
  // and -1 counts as 4294967295, whose square is 18446744065119617025. A small element has room
  // for 4 bytes, so 5 is invalid. Field names of length 2 cannot fill 3 bytes evenly, and 12 bytes
  // of dimensions mean three of them.
  const Case cases[] = {
      {std::string("\x0e\x00\x00", 3), "Unexpected end of MAT data."},
      {u32(miCOMPRESSED, 0xffffffff) + "abc", "Unexpected end of MAT data."},
      {u32(miUINT8, 0x7fffffff) + "abc", "Unexpected end of MAT data."},
      {matrix(arrayHeader(mxDOUBLE_CLASS, 65535, 65535) + u32(miDOUBLE, 8) + u32(0, 0)),
       "MAT array of 4294836225 values holds 8 bytes of miDOUBLE."},
      {matrix(arrayHeader(mxUINT8_CLASS, -1, -1) + u32(miUINT8, 1) + padded("a")),
       "MAT array of 18446744065119617025 values holds 1 bytes of miUINT8."},
      {matrix(arrayHeader(mxINT16_CLASS, 1, 1) + u32(miINT32, 4) + padded("abcd")),
       "MAT array values of type miINT16 stored as miINT32 are not supported."},
      {matrix(arrayHeader(mxCELL_CLASS, 0x7fffffff, 0x7fffffff) + u32(miINT8, 0)),
       "MAT cell or struct value is not an array element."},
      {matrix(arrayHeader(mxCELL_CLASS, 1, 1) + u32(0x00040005, 1)),
       "MAT cell or struct value is not an array element."},
      {matrix(arrayHeader(mxSTRUCT_CLASS, 1, 1) + u32(0x00040005, 0) + u32(miINT8, 0)),
       "Invalid MAT field-name length element."},
      {matrix(arrayHeader(mxSTRUCT_CLASS, 1, 1) + u32(0x00040005, 2) + u32(miINT8, 3) + padded("abc")),
       "Invalid MAT field names element."},
      {u32(0x00050005, 0), "Invalid MAT small data element of 5 bytes."},
      {matrix(u32(miUINT32, 4) + u32(6, 0)), "Invalid MAT array flags element."},
      {matrix(u32(miUINT32, 8) + u32(6, 0) + u32(miINT32, 12) + u32(1, 1) + u32(1, 0)),
       "MAT arrays of more than two dimensions are not supported."},
      {matrix(arrayHeader(mxCHAR_CLASS, 1, 3) + u32(miUINT16, 2) + padded("a")),
       "MAT character array of 3 characters holds 1."},
      {deep, "MAT elements nested deeper than 128 levels."},
  };
  for (const auto& c : cases) {
    // The first 16 bytes in hex tell which case failed.
    EXPECT_EQ(readError(c.bytes), c.message) << toHex(c.bytes.substr(0, 16));
  }
}

TEST(MATReader, InflationIsBounded) {
  const std::string zeros(1 << 20, '\0');
  std::vector<char> packed;
  const std::string compressed = deflated(zeros);
  packed.assign(compressed.begin(), compressed.end());
  std::vector<char> out;
  // A megabyte of zeros packs into very little, so the output has to be limited while it is
  // inflated. After the error no partial output may remain.
  EXPECT_EQ(thrownMessage([&] { decompressVector(packed, out, 1000); }),
            "Decompressed MAT data exceed 1000 bytes.");
  EXPECT_TRUE(out.empty());
  // The limit is inclusive: output of exactly that size passes.
  decompressVector(packed, out, zeros.size());
  EXPECT_EQ(out.size(), zeros.size());

  // Compression inside compression cannot multiply the outer budget.
  std::string bomb = serialized(*std::make_shared<MATArray<uint8_t>>("", 1, 1 << 24, mxUINT8_CLASS,
                                                                     HugePageVector<uint8_t>(1 << 24, 0)));
  // Each pass packs the previous element and wraps it in a new compressed element, which gives two
  // layers around 16777216 zero bytes.
  for (int level = 0; level < 2; ++level) {
    const std::string inner = deflated(bomb);
    bomb = u32(miCOMPRESSED, static_cast<uint32_t>(inner.size())) + padded(inner);
  }
  // Deflate expands by a factor of about 1032 at most. The check confirms that even this allowance
  // for the outer element, plus 1024 bytes, is below the size of the array inside. Otherwise the
  // error expected next would prove nothing.
  EXPECT_LT(bomb.size() * 1032 + 1024, 1u << 24);
  // Position 0 means that the message starts with this text. The number behind it is left open.
  EXPECT_EQ(readError(bomb).find("Decompressed MAT data exceed "), 0u);
}

TEST(MATReader, TheCallerBoundsTheInflatedBytes) {
  // The limit counts the inflated element with its tags and header parts, so inner.size() is a
  // little more than the 16777216 values.
  const std::string inner = serialized(*std::make_shared<MATArray<uint8_t>>(
      "", 1, 1 << 24, mxUINT8_CLASS, HugePageVector<uint8_t>(1 << 24, 0)));
  const std::string packed = deflated(inner);
  const std::string element = u32(miCOMPRESSED, static_cast<uint32_t>(packed.size())) + padded(packed);
  struct Case {
    uint64_t limit;
    std::string message;
  };
  // The cases step across the edge: one byte less than the element needs fails and names the
  // limit, while the exact size passes. The default limit has to be large enough for this element
  // too.
  const std::vector<Case> cases = {
      {1 << 20, "Decompressed MAT data exceed 1048576 bytes."},
      {inner.size() - 1, "Decompressed MAT data exceed " + std::to_string(inner.size() - 1) + " bytes."},
      {inner.size(), "no exception"},
      {matDefaultInflateLimit, "no exception"},
  };
  for (const Case& c : cases) {
    std::istringstream in(element);
    EXPECT_EQ(thrownMessage([&] { readElement(in, c.limit); }), c.message) << c.limit;
  }
}

TEST(MATReader, ScipyCompressedFileReadsBackAsNumpyArrays) {
  TemporaryFile file;
  runScipyScript(R"(
c = np.empty((1, 2), dtype=object)
c[0, 0] = np.array([[1.0]])
c[0, 1] = 'ab'
sio.savemat(path, {
  'd': np.arange(6.0).reshape(2, 3) - 2.5,
  'i': np.array([[-7, 300]], dtype=np.int16),
  'u': np.array([2**64 - 1], dtype=np.uint64),
  'f': np.array([[1.5, -0.25]], dtype=np.float32),
  'z': np.array([[1 + 2j, 3 - 4j]]),
  'l': np.array([[True, False, True]]),
  's': 'h\u00e9llo',
  'c': c,
  'st': {'a': np.array([[4.0]]), 'bb': 'x'},
}, do_compression=True)
)",
                 file.path());
  std::ifstream in(file.path(), std::ios::binary);
  // Skips the 128-byte file header, as elements start behind it.
  in.seekg(128);
  std::map<std::string, MATBase::Ptr_t> variables;
  while (in.peek() != EOF) {
    auto element = readElement(in);
    ASSERT_NE(element, nullptr);
    // Element 2 of an array is its name, after flags and dimensions. The map makes the checks
    // independent of the order in which scipy writes the variables.
    variables[static_cast<MATName&>(*element->elements.at(2)).name] = element;
  }
  ASSERT_EQ(variables.size(), 9u);
  auto d = std::dynamic_pointer_cast<MATArray<double>>(variables["d"]);
  ASSERT_NE(d, nullptr);
  // numpy shows the array by rows, -2.5 -1.5 -0.5 and 0.5 1.5 2.5, while MAT data run down the
  // columns. The first column is therefore -2.5, 0.5.
  EXPECT_EQ(d->realValues, (std::vector<double>{-2.5, 0.5, -1.5, 1.5, -0.5, 2.5}));
  EXPECT_EQ(std::dynamic_pointer_cast<MATArray<int16_t>>(variables["i"])->realValues,
            (std::vector<int16_t>{-7, 300}));
  // 2^64 - 1 has no exact double, so a detour through floating point would change it.
  EXPECT_EQ(std::dynamic_pointer_cast<MATArray<uint64_t>>(variables["u"])->realValues,
            std::vector<uint64_t>{18446744073709551615ull});
  EXPECT_EQ(std::dynamic_pointer_cast<MATArray<float>>(variables["f"])->realValues,
            (std::vector<float>{1.5f, -0.25f}));
  auto z = std::dynamic_pointer_cast<MATArray<double>>(variables["z"]);
  // Real and imaginary parts are kept in two lists of the same order: 1 + 2j and 3 - 4j become {1,
  // 3} and {2, -4}.
  EXPECT_EQ(z->realValues, (std::vector<double>{1, 3}));
  EXPECT_EQ(z->imagValues, (std::vector<double>{2, -4}));
  auto l = std::dynamic_pointer_cast<MATArray<uint8_t>>(variables["l"]);
  EXPECT_EQ(l->realValues, (std::vector<uint8_t>{1, 0, 1}));
  // Booleans arrive as uint8 values, and just the logical flag tells them from numbers.
  EXPECT_TRUE(static_cast<MATFlags&>(*l->elements[0]).logical);
  // The accented letter must be one 16-bit character, 0xe9, and not the two bytes of its UTF-8
  // form.
  EXPECT_EQ(std::dynamic_pointer_cast<MATString>(variables["s"])->chars,
            (std::vector<uint16_t>{'h', 0xe9, 'l', 'l', 'o'}));
  auto c = std::dynamic_pointer_cast<MATCell>(variables["c"]);
  // Three header elements and two cells make five, so the values are at 3 and 4.
  ASSERT_EQ(c->elements.size(), 5u);
  EXPECT_EQ(std::dynamic_pointer_cast<MATArray<double>>(c->elements[3])->realValues,
            std::vector<double>{1.0});
  EXPECT_EQ(std::dynamic_pointer_cast<MATString>(c->elements[4])->chars, (std::vector<uint16_t>{'a', 'b'}));
  auto st = std::dynamic_pointer_cast<MATStruct>(variables["st"]);
  EXPECT_EQ(st->fieldNames, (std::vector<std::string>{"a", "bb"}));
  // Behind the five header elements of a struct, the values follow in the order of the field
  // names: a at 5 and bb at 6.
  EXPECT_EQ(std::dynamic_pointer_cast<MATArray<double>>(st->elements[5])->realValues,
            std::vector<double>{4.0});
  EXPECT_EQ(std::dynamic_pointer_cast<MATString>(st->elements[6])->chars, std::vector<uint16_t>{'x'});
}

} // namespace
} // namespace testing
} // namespace vextro
