// Building elements: the zero rule, small scalars, character arrays, the
// column-major slots of cells and structs, and the reader's factories.

#include "MATTestSupport.hpp"

#include "MATInterface/MATArray.hpp"
#include "MATInterface/MATCell.hpp"
#include "MATInterface/MATElementFactory.hpp"
#include "MATInterface/MATHeaderElements.hpp"
#include "MATInterface/MATNumeric.hpp"
#include "MATInterface/MATString.hpp"
#include "MATInterface/MATStruct.hpp"
#include "QVException.hpp"
#include "ThrownMessage.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vextro {
namespace testing {
namespace {

/// The bytes behind the 48 bytes of tag, flags, dimensions and empty name.
std::string dataPart(MATBase& element) {
  // 48 is the sum of 8 bytes of outer tag, 16 of flags, 16 of two dimensions and 8 of a name tag
  // without characters. A name of one to eight characters would push the data back by another 8
  // bytes, so this helper suits unnamed elements only.
  return toHex(serialized(element).substr(48));
}

// Doubles that all compare equal to zero are written as one byte each (type 02), and a single
// other value keeps the whole array in 8-byte doubles (type 09).
TEST(MATConstruction, ZeroRuleStoresAllZeroDoublesAsBytes) {
  struct Case {
    HugePageVector<double> values;
    std::string data;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Three zeros become a count of 3 and three bytes, padded to 8. {0, 1, 0} stays at 3 x 8 = 24
  // bytes, the 18 in its tag. -0.0 equals zero and loses its sign, while NaN equals nothing and so
  // keeps its array in doubles. No values leave a bare tag with count 0.
  const Case cases[] = {
      {{0.0}, "02 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00"},
      {{-0.0}, "02 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00"},
      {{0.0, 0.0, 0.0}, "02 00 00 00 03 00 00 00 00 00 00 00 00 00 00 00"},
      {{0.0, 1.0, 0.0},
       "09 00 00 00 18 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 f0 3f 00 00 00 00 00 00 00 00"},
      {{nan, 0.0}, "09 00 00 00 10 00 00 00 00 00 00 00 00 00 f8 7f 00 00 00 00 00 00 00 00"},
      {{}, "02 00 00 00 00 00 00 00"},
  };
  for (const auto& c : cases) {
    MATArray<double> array("", 1, c.values.size(), mxDOUBLE_CLASS, c.values);
    EXPECT_EQ(dataPart(array), toHex(fromHex(c.data))) << c.values.size();
    // The size computed beforehand must match the bytes written even when the zero rule changes
    // the storage type, because enclosing elements put such sizes into their tags.
    EXPECT_EQ(serialized(array).size(), array.elementSize());
  }
  EXPECT_EQ(serialized(*createDoubleScalar(0.0)), serialized(*createDoubleScalar(-0.0)));
}

TEST(MATConstruction, ComplexDoublesWithZeroImaginaryPartStayComplex) {
  // The imaginary part holds nothing but zeros, yet passing it at all is what makes the array
  // complex.
  MATArray<double> z("", 1, 2, mxDOUBLE_CLASS, {1.0, 2.0}, {0.0, 0.0});
  EXPECT_TRUE(z.complex);
  // 0x806 is class 6, double, in the low byte plus the complex bit 0x800.
  EXPECT_EQ(static_cast<MATFlags&>(*z.elements[0]).flagsWord, 0x806u);
  // 47 characters are the last 16 bytes as hex: 32 digits and 15 spaces. They show the zero rule
  // applied to the imaginary part on its own, as two bytes of type 02.
  EXPECT_EQ(dataPart(z).substr(dataPart(z).size() - 47),
            toHex(fromHex("02 00 00 00 02 00 00 00 00 00 00 00 00 00 00 00")));
}

TEST(MATConstruction, SmallScalars) {
  auto logical = createLogicalScalar(1);
  const std::string bytes = serialized(*logical);
  // A value of up to four bytes shares 8 bytes with its tag, so the scalar takes 48 + 8 = 56
  // bytes.
  EXPECT_EQ(bytes.size(), 56u);
  // Offset 16 is the flags word, behind two 8-byte tags: 09 is the uint8 class and 02 the logical
  // bit. A logical is thus a uint8 array with one more flag.
  EXPECT_EQ(toHex(bytes.substr(16, 4)), "09 02 00 00");
  // In the small form the first two bytes are the type, the next two the byte count, and the value
  // follows in the remaining four.
  EXPECT_EQ(toHex(bytes.substr(48)), "02 00 01 00 01 00 00 00");
  // An argument wider than a byte keeps its low 8 bits: 0x1ff becomes ff.
  EXPECT_EQ(dataPart(*createUInt8Scalar(0x1ff)), "02 00 01 00 ff 00 00 00");
  // Eight bytes do not fit the small form, so this one has a full tag followed by its data.
  EXPECT_EQ(dataPart(*createUInt64Scalar(1)), "0d 00 00 00 08 00 00 00 01 00 00 00 00 00 00 00");
}

TEST(MATConstruction, CharacterArraysHoldOneCodeUnitPerByte) {
  MATString empty("", "");
  // Offset 24 is the dimension element, behind 8 bytes of tag and 16 of flags. It reads 1 x 0.
  EXPECT_EQ(toHex(serialized(empty).substr(24, 16)),
            toHex(fromHex("05 00 00 00 08 00 00 00 01 00 00 00 00 00 00 00")));
  EXPECT_EQ(dataPart(empty), "04 00 00 00 00 00 00 00");
  // The literal is split because \xe9a would be read as one longer hex escape. The explicit length
  // keeps the trailing NUL, which a plain C string would drop.
  MATString text("", std::string("\xe9"
                                 "a\0",
                                 3));
  // Three bytes become three 16-bit units, 6 bytes plus 2 of padding. e9 turns into e9 00, so the
  // input is widened byte by byte and not decoded as UTF-8.
  EXPECT_EQ(dataPart(text), toHex(fromHex("04 00 00 00 06 00 00 00 e9 00 61 00 00 00 00 00")));
}

TEST(MATConstruction, StructFieldNamesGetNulTerminatedSlots) {
  MATStruct s("", 1, 1, std::vector<std::string>{"timestamp", "value"});
  const std::string bytes = serialized(s);
  // The slot length is that of the longest name plus its NUL: "timestamp" has 9 characters, which
  // gives 0a. Shorter names are filled up with NULs to the same length.
  EXPECT_EQ(toHex(bytes.substr(48, 8)), "05 00 04 00 0a 00 00 00");
  // Two slots of 10 bytes make 20, the 14 in the tag, and are padded to 24.
  EXPECT_EQ(toHex(bytes.substr(56, 32)), toHex(fromHex("01 00 00 00 14 00 00 00"
                                                       "74 69 6d 65 73 74 61 6d 70 00"
                                                       "76 61 6c 75 65 00 00 00 00 00"
                                                       "00 00 00 00")));
  MATStruct none("", 1, 1, std::vector<std::string>{});
  // Without fields the slot length is still 1, and the list of names is empty.
  EXPECT_EQ(toHex(serialized(none).substr(48)), "05 00 04 00 01 00 00 00 01 00 00 00 00 00 00 00");
}

TEST(MATConstruction, SlotsFollowColumnMajorOrder) {
  MATStruct s("s", 1, 2, std::vector<std::string>{"a", "b"});
  auto e = createDoubleScalar(5.0);
  // A struct has five children before its slots: flags, dimensions, name, slot length and field
  // names. Fields vary fastest, then rows, then columns, so row 0, column 1, field 1 is 5 + 1 * 2
  // + 1 = 8.
  s.set(0, 1, 1, e);
  EXPECT_EQ(s.elements.size(), 9u);
  EXPECT_EQ(s.elements[8], e);
  // Setting a struct slot renames the element to its field.
  EXPECT_EQ(static_cast<MATName&>(*e->elements[2]).name, "b");
  EXPECT_EQ(s.elements[5], s.elements[7]) << "unset slots share one placeholder";

  MATCell c("c", 2, 2);
  auto f = createDoubleScalar(6.0);
  // A cell has three children before its slots: row 1, column 0 is 3 + 1 = 4, and row 0, column 1
  // is 3 + 2 = 5.
  c.set(1, 0, e);
  c.set(0, 1, f);
  EXPECT_EQ(c.elements[4], e);
  EXPECT_EQ(c.elements[5], f);
  EXPECT_EQ(static_cast<MATName&>(*e->elements[2]).name, "b") << "a cell keeps the name";

  // Each index is checked against its own range. A check of the final position alone would let row
  // 2 of the cell pass as slot 5, and field 2 of the struct as slot 7, which belongs to the next
  // column.
  EXPECT_THROW(c.set(2, 0, e), std::out_of_range);
  EXPECT_THROW(s.set(0, 2, 0, e), std::out_of_range);
  EXPECT_THROW(s.set(0, 0, 2, e), std::out_of_range);
  EXPECT_NE(s.elements[5], e);
}

TEST(MATConstruction, ArraysRefuseClassesWithoutNumericDataAndWrongCounts) {
  // mxUINT8_CLASS is a numeric class but does not match the element type double, so the class has
  // to fit the template argument as well.
  for (auto arrayClass :
       {mxCELL_CLASS, mxSTRUCT_CLASS, mxOBJECT_CLASS, mxSPARSE_CLASS, static_cast<MATArrayType_enum>(0),
        static_cast<MATArrayType_enum>(16), mxUINT8_CLASS}) {
    EXPECT_EQ(thrownMessage([&] { MATArray<double>("", 1, 1, arrayClass, {1.0}); }),
              "Not supported data type for matrix.")
        << arrayClass;
  }
  EXPECT_EQ(thrownMessage([] { MATArray<double>("", 2, 3, mxDOUBLE_CLASS, {1.0}); }),
            "MAT array of 2 x 3 cannot hold 1 values.");
}

TEST(MATConstruction, FactoriesOfTheReader) {
  EXPECT_NE(std::dynamic_pointer_cast<MATNumeric<int16_t>>(createElement(MATTag(miINT16, 0))), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<MATNumeric<uint64_t>>(createElement(MATTag(miUINT64, 0))), nullptr);
  // A tag by itself yields only plain numeric data. 14 is the type of a whole array, which is
  // chosen from its flags instead.
  for (uint32_t type : {0u, 8u, 14u, 15u, 16u}) {
    EXPECT_EQ(thrownMessage([&] { createElement(MATTag(type, 0)); }), "Not yet implemented.") << type;
  }
  auto cell = createElement(MATFlags(mxCELL_CLASS, 0));
  // Made from flags alone, the cell counts a single header child.
  EXPECT_EQ(std::dynamic_pointer_cast<MATCell>(cell)->headerCount, 1u);
  auto complex =
      std::dynamic_pointer_cast<MATArray<float>>(createElement(MATFlags(mxSINGLE_CLASS, matComplexFlag)));
  ASSERT_NE(complex, nullptr);
  EXPECT_TRUE(complex->complex);
  // The global flag has no influence on which type is created.
  EXPECT_NE(std::dynamic_pointer_cast<MATString>(createElement(MATFlags(mxCHAR_CLASS, matGlobalFlag))),
            nullptr);
  for (uint32_t arrayClass : {0u, 3u, 5u, 16u}) {
    EXPECT_EQ(thrownMessage([&] { createElement(MATFlags(static_cast<MATArrayType_enum>(arrayClass), 0)); }),
              "Not yet implemented.")
        << arrayClass;
  }
}

TEST(MATConstruction, ScipyReadsEveryKindOfElement) {
  MATStruct root("", 1, 1, std::vector<std::string>{"cells", "d", "l", "s", "st", "u32", "z"});
  // The values are in column-major order, so the rows are 1, 3, 5 and 2, 4, 6; the script builds
  // the same matrix by transposing a 3 x 2 one.
  root.set(
      0, 0, 1,
      std::make_shared<MATArray<double>>("", 2, 3, mxDOUBLE_CLASS, HugePageVector<double>{1, 2, 3, 4, 5, 6}));
  root.set(0, 0, 2, createLogicalScalar(1));
  root.set(0, 0, 3, createStringElement("h\xe9llo"));
  root.set(0, 0, 5, createUInt32Scalar(4000000000u));
  root.set(0, 0, 6,
           std::make_shared<MATArray<int32_t>>("", 1, 2, mxINT32_CLASS, HugePageVector<int32_t>{1, -2},
                                               HugePageVector<int32_t>{3, 0}));
  auto cells = std::make_shared<MATCell>("", 1, 2);
  // Slot 0 stays unset on purpose: the script expects its placeholder as a 0 x 0 array.
  cells->set(0, 1, createUInt8Scalar(9));
  root.set(0, 0, 0, cells);
  auto st = std::make_shared<MATStruct>("", 1, 2, std::vector<std::string>{"a"});
  // A zero goes through the zero rule and must still read back as 0.
  st->set(0, 0, 0, createDoubleScalar(0.0));
  // The largest uint64 has no exact double, so a detour through floating point would show here.
  st->set(0, 1, 0, createUInt64Scalar(18446744073709551615ull));
  root.set(0, 0, 4, st);
  TemporaryFile file(withFileHeader(writtenTopLevel(root)));
  const std::string printed = runScipyScript(R"(
# Characters are written one byte per code unit; latin1 gives the bytes back.
m = sio.loadmat(path, uint16_codec='latin1')
assert sorted(k for k in m if not k.startswith('__')) == ['cells', 'd', 'l', 's', 'st', 'u32', 'z']
assert m['d'].dtype == np.float64 and (m['d'] == np.arange(1, 7).reshape(3, 2).T).all()
assert m['l'].dtype == np.uint8 and m['l'][0, 0] == 1
assert m['s'][0] == 'h\u00e9llo'
assert m['u32'].dtype == np.uint32 and m['u32'][0, 0] == 4000000000
assert m['z'].dtype == np.complex64 or m['z'].dtype == np.complex128
assert (m['z'] == np.array([[1 + 3j, -2]])).all()
assert m['cells'].shape == (1, 2) and m['cells'][0, 0].shape == (0, 0) and m['cells'][0, 1][0, 0] == 9
assert m['st'].shape == (1, 2) and m['st'][0, 1]['a'][0, 0] == 18446744073709551615
assert m['st'][0, 0]['a'][0, 0] == 0
print('ok')
)",
                                        file.path());
  // The script prints ok after its last assertion, so one failed assertion already changes the
  // output.
  EXPECT_EQ(printed, "ok\n");
}

} // namespace
} // namespace testing
} // namespace vextro
