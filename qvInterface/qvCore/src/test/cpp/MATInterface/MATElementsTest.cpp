// The element model: framing, names, sizes and the top-level form.

#include "MATTestSupport.hpp"

#include "MATInterface/MATArray.hpp"
#include "MATInterface/MATCell.hpp"
#include "MATInterface/MATElementFactory.hpp"
#include "MATInterface/MATHeaderElements.hpp"
#include "MATInterface/MATNumeric.hpp"
#include "MATInterface/MATStruct.hpp"
#include "QVException.hpp"
#include "ThrownMessage.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace vextro {
namespace testing {
namespace {

// Compares the serialized bytes of elements with spelled-out bytes, and their computed sizes with
// the bytes written. The first tests fix the frame of a single array: outer tag, flags,
// dimensions, name and data, each padded to 8 bytes. Later ones nest elements in cells and
// structs, where a slot holds a shared pointer but is written out in full. The last ones cover
// what is refused: unknown types, a missing name child, and dimensions or sizes beyond what the
// fields of the format can count.
TEST(MATElements, DoubleNamedXIsTheSeventyTwoBytesOfTheFormat) {
  MATArray<double> x("x", 1, 1, mxDOUBLE_CLASS, {1.0});
  // The outer tag counts what follows it: 16 bytes each for flags, dimensions, name and data make
  // 64, or 40 in hex, and 72 with the tag itself. The expected text goes through fromHex and toHex
  // because the joined literals have no space between them.
  EXPECT_EQ(toHex(serialized(x)), toHex(fromHex("0e 00 00 00 40 00 00 00"
                                                "06 00 00 00 08 00 00 00 06 00 00 00 00 00 00 00"
                                                "05 00 00 00 08 00 00 00 01 00 00 00 01 00 00 00"
                                                "01 00 00 00 01 00 00 00 78 00 00 00 00 00 00 00"
                                                "09 00 00 00 08 00 00 00 00 00 00 00 00 00 f0 3f")));
  EXPECT_EQ(x.elementSize(), 72u);
}

TEST(MATElements, UInt32ScalarIsASmallElementOfFiftySixBytes) {
  auto scalar = createUInt32Scalar(7);
  EXPECT_EQ(toHex(serialized(*scalar)), toHex(fromHex("0e 00 00 00 30 00 00 00"
                                                      "06 00 00 00 08 00 00 00 0d 00 00 00 00 00 00 00"
                                                      "05 00 00 00 08 00 00 00 01 00 00 00 01 00 00 00"
                                                      "01 00 00 00 00 00 00 00"
                                                      "06 00 04 00 07 00 00 00")));
  // The size includes the packed tag: 4 bytes of type and count plus 4 of value.
  EXPECT_EQ(scalar->dataSize(), 8u);
}

TEST(MATElements, EmptyPlaceholderIsFiftySixBytes) {
  // The default constructor gives a 0 x 0 uint8 array whose data is a tag with count 0. Unset cell
  // slots take up the same 56 bytes.
  MATArray<uint8_t> empty;
  EXPECT_EQ(toHex(serialized(empty)), toHex(fromHex("0e 00 00 00 30 00 00 00"
                                                    "06 00 00 00 08 00 00 00 09 00 00 00 00 00 00 00"
                                                    "05 00 00 00 08 00 00 00 00 00 00 00 00 00 00 00"
                                                    "01 00 00 00 00 00 00 00"
                                                    "02 00 00 00 00 00 00 00")));
}

TEST(MATElements, NamesArePaddedToEightBytesAndDotsBecomeUnderscores) {
  struct Case {
    std::string name;
    std::string hex;
  };
  // The count in the tag is the real length, without padding: eight characters need none, and nine
  // are filled up to 16 bytes. A dot becomes 5f, an underscore, so the length does not change.
  const Case cases[] = {
      {"", "01 00 00 00 00 00 00 00"},
      {"abcdefgh", "01 00 00 00 08 00 00 00 61 62 63 64 65 66 67 68"},
      {"abcdefghi", "01 00 00 00 09 00 00 00 61 62 63 64 65 66 67 68 69 00 00 00 00 00 00 00"},
      {"a.b", "01 00 00 00 03 00 00 00 61 5f 62 00 00 00 00 00"},
  };
  for (const auto& c : cases) {
    MATName name(c.name);
    EXPECT_EQ(toHex(serialized(name)), toHex(fromHex(c.hex))) << c.name;
    EXPECT_EQ(name.elementSize(), fromHex(c.hex).size()) << c.name;
  }
}

TEST(MATElements, ComplexArrayWritesItsImaginaryPartBehindTheRealPadding) {
  MATArray<int16_t> z("", 1, 1, mxINT16_CLASS, {1}, {-1});
  const std::string bytes = serialized(z);
  // 0a is the int16 class and 08 the complex bit in the byte above it.
  EXPECT_EQ(toHex(bytes.substr(8, 16)), toHex(fromHex("06 00 00 00 08 00 00 00 0a 08 00 00 00 00 00 00")));
  // Each part has its own tag and its own padding: 2 bytes of data and 6 of fill. The imaginary
  // part therefore starts 16 bytes behind the real one.
  EXPECT_EQ(toHex(bytes.substr(48)), toHex(fromHex("03 00 00 00 02 00 00 00 01 00 00 00 00 00 00 00"
                                                   "03 00 00 00 02 00 00 00 ff ff 00 00 00 00 00 00")));
  EXPECT_EQ(bytes.size(), z.elementSize());

  MATArray<int16_t> real("", 1, 1, mxINT16_CLASS, {1});
  // Filling in the tag by hand must not matter, since the complex flag decides whether an
  // imaginary part is written: 48 + 16 = 64 bytes.
  real.imagTag = MATTag(miINT16, 2);
  EXPECT_EQ(serialized(real).size(), 64u) << "a real array writes no imaginary part";
}

TEST(MATElements, TopLevelStructWritesItsFieldsAsNamedVariables) {
  MATStruct empty("", 1, 1, std::vector<std::string>{});
  EXPECT_EQ(writtenTopLevel(empty), "");

  MATStruct root("", 1, 1, std::vector<std::string>{"a", "b"});
  auto inner = std::make_shared<MATStruct>("", 1, 1, std::vector<std::string>{"c"});
  inner->set(0, 0, 0, createDoubleScalar(2.0));
  root.set(0, 0, 0, createDoubleScalar(1.0));
  root.set(0, 0, 1, inner);
  const std::string bytes = writtenTopLevel(root);
  // Index 5 is the first field, behind the five header children of a struct.
  const std::string a = serialized(*root.elements[5]);
  const std::string b = serialized(*inner);
  // The root leaves no bytes of its own, neither tag nor field names; the file gets its fields one
  // after the other.
  EXPECT_EQ(bytes, a + b);
  EXPECT_EQ(toHex(a.substr(40, 16)), toHex(fromHex("01 00 00 00 01 00 00 00 61 00 00 00 00 00 00 00")));
  // Offset 40 is the name, behind tag, flags and dimensions. The search that follows looks for a
  // name element with count 1. The list of field names also contains the letter c, but with count
  // 2 because of the NUL, so it cannot match by accident.
  EXPECT_EQ(toHex(b.substr(40, 16)), toHex(fromHex("01 00 00 00 01 00 00 00 62 00 00 00 00 00 00 00")));
  // c is one level deeper: written without its name.
  EXPECT_EQ(b.find(fromHex("01 00 00 00 01 00 00 00 63")), std::string::npos);

  // With three columns each field has three values, so the struct cannot be split into variables
  // and is written whole under its own name.
  MATStruct row("r", 1, 3, std::vector<std::string>{"a"});
  const std::string whole = writtenTopLevel(row);
  EXPECT_EQ(whole, serialized(row));
  EXPECT_EQ(whole.size(), row.elementSize());
}

TEST(MATElements, SizesAreStableAndSharedElementsAreWrittenPerSlot) {
  MATCell cell("c", 1, 3);
  auto shared = createDoubleScalar(3.5);
  // Slots 0 and 2 share one element and slot 1 keeps the placeholder.
  cell.set(0, 0, shared);
  cell.set(0, 2, shared);
  const std::string once = serialized(cell);
  // Writing again must give the same bytes: sizes are worked out anew and do not add up from one
  // pass to the next.
  const std::string twice = serialized(cell);
  EXPECT_EQ(once, twice);
  EXPECT_EQ(once.size(), cell.elementSize());
  const std::string scalar = serialized(*shared);
  EXPECT_EQ(once.substr(once.size() - scalar.size()), scalar);
  // Counted from the end there are two full copies of the scalar with the 56-byte placeholder
  // between them, so sharing in memory does not shorten the output.
  EXPECT_EQ(once.find(scalar), once.size() - 56 - 2 * scalar.size());
}

TEST(MATElements, ValueSizesAndTypeNames) {
  const std::pair<uint32_t, size_t> sizes[] = {{miINT8, 1},  {miUINT8, 1},  {miINT16, 2},  {miUINT16, 2},
                                               {miINT32, 4}, {miUINT32, 4}, {miSINGLE, 4}, {miDOUBLE, 8},
                                               {miINT64, 8}, {miUINT64, 8}};
  for (const auto& s : sizes) {
    EXPECT_EQ(MATTag(s.first, 0).valueSize(), s.second) << s.first;
  }
  // These type numbers have no fixed value size. Throwing keeps a caller from calculating with a
  // size of zero.
  for (uint32_t type : {0u, 8u, 10u, 11u, 14u, 15u, 16u, 19u}) {
    EXPECT_EQ(thrownMessage([&] { MATTag(type, 0).valueSize(); }),
              "Not supported data type for numeric element.")
        << type;
  }
  std::ostringstream names;
  // Printing is more lenient than valueSize: a number without a type gives a text and no
  // exception, so it can be used in messages.
  names << miINT8 << ' ' << miUTF32 << ' ' << static_cast<MATDataType_enum>(8) << ' ' << mxCELL_CLASS << ' '
        << mxUINT64_CLASS << ' ' << static_cast<MATArrayType_enum>(16);
  EXPECT_EQ(names.str(), "miINT8 miUTF32 Illegal type mxCELL_CLASS mxUINT64_CLASS Illegal type");
}

TEST(MATElements, RenamingNeedsANameAsThirdChild) {
  MATCell cell("c", 1, 1);
  // The name is looked up by position, as the child behind flags and dimensions. A child of
  // another type there is reported as such, and after the resize to two children the access itself
  // throws.
  cell.elements[2] = std::make_shared<MATDimension>(1, 1);
  EXPECT_EQ(thrownMessage([&] { cell.updateName("x"); }), "Element is not of type MATName.");
  cell.elements.resize(2);
  EXPECT_THROW(cell.updateName("x"), std::out_of_range);
}

TEST(MATElements, LimitsOfTheFormatAreRefusedNotWrapped) {
  // Dimensions are stored as signed 32-bit numbers, and 0x80000000 is one more than the largest of
  // them.
  EXPECT_EQ(thrownMessage([] { MATDimension(0x80000000ull, 1); }),
            "MAT array dimension 2147483648 exceeds the format's limit of 2147483647.");
  // 100000 x 1000 slots with a placeholder of 56 bytes each make 5600000000 bytes, so the
  // constructor already refuses the cell.
  EXPECT_EQ(thrownMessage([] { MATCell("c", 100000, 1000); }),
            "MAT element of 5600000000 bytes exceeds the format's limit of 4294967295 bytes.");

  // One 64 MiB array in 65 cells is more than a tag can count.
  auto big = std::make_shared<MATArray<uint8_t>>("", 1, 64u << 20, mxUINT8_CLASS,
                                                 HugePageVector<uint8_t>(64u << 20, 1));
  MATCell cell("c", 1, 65);
  // The slots share one array, so the test needs memory for 64 MiB while the written form would
  // need 65 x 64 MiB = 4160 MiB, more than the 4096 MiB a 32-bit count can reach.
  for (size_t i = 0; i < 65; ++i) {
    cell.set(0, i, big);
  }
  const std::string message = thrownMessage([&] { cell.updateSizes(); });
  // The 48 bytes are flags, dimensions and the name "c", 16 each. The outer tag is left out,
  // because the limit applies to the count it stores.
  EXPECT_EQ(message, "MAT element of " + std::to_string(cell.elements[3]->elementSize() * 65 + 48) +
                         " bytes exceeds the format's limit of 4294967295 bytes.");
}

} // namespace
} // namespace testing
} // namespace vextro
