// The settings document: node kinds written under "nodes", the head, the
// entry lookup in both layouts, and files that are read or written.

#include "CoreNode/CoreVectorData.hpp"
#include "CoreNode/SampleRecords.hpp"
#include "CoreNode/qvData.hpp"
#include "LogCapture.hpp"
#include "Settings/SettingsFile.hpp"
#include "Settings/SettingsNodeWriter.hpp"
#include "Settings/VectorElementTypeText.hpp"
#include "TempDir.hpp"
#include "ThrownMessage.hpp"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>

namespace vextro {
namespace {

namespace pt = boost::property_tree;
using testing::thrownMessage;

// Puts the value in as the single sample of one chunk, whereas the vector helper below sets only
// the stored last value.
qvNode::Ptr_t settingsDoubleNode(double value) {
  auto node = std::make_shared<qvData<CoreDouble>>(true);
  node->grow(1);
  node->lastDataChunk()->samples.push_back({1, value});
  return node;
}

// The element type is passed separately from T, so a test can label bytes with a type that does
// not exist, such as 9. The flags let it mark a sample as a failed transfer.
template <class T> qvNode::Ptr_t settingsVectorNode(uint32_t elementType, const std::vector<T>& elements,
                                                    uint8_t flags = 0) {
  auto node = std::make_shared<qvData<CoreVectorData>>(true);
  CoreVectorData sample;
  sample.elementType = elementType;
  sample.flags = flags;
  // The buffer holds raw bytes, so it is sized by element count times element size: two floats
  // need 8 bytes. It must be resized before the copy.
  sample.vector->resize(elements.size() * sizeof(T));
  // The data pointer of an empty vector may be null, which memcpy does not allow even for zero
  // bytes.
  if (!elements.empty()) {
    std::memcpy(sample.vector->data(), elements.data(), sample.vector->size());
  }
  // No chunk: the stored last value is the newest sample.
  node->lastSample() = sample;
  return node;
}

// Type 6 is text. No terminator is added, so the caller has to include the null byte if the text
// is to count as terminated.
qvNode::Ptr_t settingsTextNode(const std::string& bytes) {
  return settingsVectorNode<char>(6, std::vector<char>(bytes.begin(), bytes.end()));
}

TEST(SettingsFile, ElementTypeNamesRoundTripAndRefuseOthers) {
  // The valid types are 0 to 6, and 7 is the first value refused.
  for (uint32_t type = 0; type <= 6; ++type) {
    EXPECT_EQ(vectorElementTypeTxtToEnum(vectorElementTypeToString(type)), type);
  }
  EXPECT_EQ(thrownMessage([] { vectorElementTypeToString(7); }),
            "Unsupported QVVectorElementType_enum value found while converting to text");
  EXPECT_EQ(thrownMessage([] { vectorElementTypeTxtToEnum("UINT8"); }),
            "Unrecognised text found while converting to QVVectorElementType_enum");
}

TEST(SettingsFile, NodesOfEveryKindBecomeElementsInPathOrder) {
  auto complex = std::make_shared<qvData<CoreComplex>>(true);
  complex->lastSample() = CoreComplex{0, 0.1, -2.0};
  // Sample paths cover each kind the writer tells apart. The text value is built with an explicit
  // length of 4, since a plain literal would end before its null byte.
  const CoreNodeTree tree{
      {"/dev1/sigouts/0/on", settingsDoubleNode(1)},
      {"/dev1/demods/10/rate", settingsDoubleNode(1e-7)},
      {"/dev1/demods/2/rate", settingsDoubleNode(1717)},
      {"/dev1/v/u8", settingsVectorNode<uint8_t>(0, {65, 66})},
      {"/dev1/v/u16", settingsVectorNode<uint16_t>(1, {})},
      {"/dev1/v/u64", settingsVectorNode<uint64_t>(3, {18446744073709551615ull})},
      {"/dev1/v/f", settingsVectorNode<float>(4, {0.5f, 1e10f})},
      {"/dev1/v/d", settingsVectorNode<double>(5, {0.123456789})},
      {"/dev1/v/text", settingsTextNode(std::string("abc\0", 4))},
      {"/dev1/v/unterminated", settingsTextNode("abc")},
      {"/dev1/v/unknown", settingsVectorNode<uint8_t>(9, {1})},
      {"/dev1/v/failed", settingsVectorNode<uint8_t>(0, {7}, 2)},
      {"/dev1/c", complex},
      {"/dev2/demods/0/rate", settingsDoubleNode(5)},
  };
  pt::ptree entry;
  testing::LogCapture log(logging::error);
  writeDeviceNodes(entry, tree, "dev1");

  const pt::ptree& nodes = entry.get_child("nodes");
  std::vector<std::string> order;
  for (const auto& child : nodes.get_child("demods")) {
    order.push_back(child.first);
  }
  // The order is that of the path strings, not of the numbers, so 10 comes before 2. The index 0
  // of dev2 must not appear here either.
  EXPECT_EQ(order, (std::vector<std::string>{"ch10", "ch2"}));
  // Single doubles are written with 17 significant digits, so 1e-7 becomes 9.9999999999999995e-08,
  // while vector elements get six and 0.123456789 becomes 0.123457. The largest 64-bit integer
  // keeps all its digits, and the text loses its null byte.
  const std::map<std::string, std::string> texts{
      {"demods.ch10.rate", "9.9999999999999995e-08"}, {"demods.ch2.rate", "1717"}, {"sigouts.ch0.on", "1"},
      {"v.u8", "65,66"}, {"v.u16", ""}, {"v.u64", "18446744073709551615"}, {"v.f", "0.5,1e+10"},
      {"v.d", "0.123457"}, {"v.text", "abc"}, {"v.failed", "7"}, {"c.real", "0.10000000000000001"},
      {"c.imag", "-2"}};
  for (const auto& [key, text] : texts) {
    EXPECT_EQ(nodes.get<std::string>(key), text) << key;
  }
  EXPECT_EQ(nodes.get<std::string>("v.u16.<xmlattr>.vectortype"), "uint16");
  // Text vectors carry the type as a number, whereas the other vector types carry a name such as
  // uint16.
  EXPECT_EQ(nodes.get<std::string>("v.text.<xmlattr>.vectortype"), "6");
  EXPECT_EQ(nodes.get<std::string>("c.<xmlattr>.complextype"), "double");
  // Unterminated text and unknown types are logged and left out, but a vector with a transfer
  // error is logged and still written, as the value 7 above shows.
  EXPECT_FALSE(nodes.get_child_optional("v.unterminated"));
  EXPECT_FALSE(nodes.get_child_optional("v.unknown"));
  // The four children are c, demods, sigouts and v.
  EXPECT_EQ(nodes.size(), 4u) << "another device's node was written";
  EXPECT_TRUE(log.contains("Ascii vector data is not null-terminated. Setting will not be saved"));
  EXPECT_TRUE(log.contains("Unsupported CoreVectorData type 9 found while saving settings nodes.v.unknown"));
  EXPECT_TRUE(log.contains("Vector transfer error while saving settings. Path: nodes.v.failed"));
}

TEST(SettingsFile, HeaderSortsOptionsAndReplacesOldOnes) {
  pt::ptree entry;
  // An option from an earlier save must disappear instead of being merged with the new ones.
  entry.add("options.option", "OLD");
  writeDeviceHeader(entry, {"PID", "IA", "ME"}, "VLA50", "dev1");
  std::vector<std::string> options;
  for (const auto& option : entry.get_child("options")) {
    options.push_back(option.first + "=" + option.second.data());
  }
  EXPECT_EQ(options, (std::vector<std::string>{"option=IA", "option=ME", "option=PID"}));
  EXPECT_EQ(entry.get<std::string>("<xmlattr>.deviceType"), "VLA50");
  EXPECT_EQ(entry.get<std::string>("<xmlattr>.deviceSerial"), "dev1");
}

TEST(SettingsFile, HeadIsWrittenOnceAndOtherContentStays) {
  pt::ptree tree;
  tree.put("settings.ui.panel", 3);
  // The second pass finds the head already there and must not add another, while the entry pushed
  // by the test itself piles up to two.
  for (int i = 0; i < 2; ++i) {
    pt::ptree& settings = prepareSettingsHead(tree, settingsRevision);
    settings.push_back(pt::ptree::value_type("deviceSettings", pt::ptree()));
  }
  const pt::ptree& settings = tree.get_child("settings");
  EXPECT_EQ(settings.count("head"), 1u);
  EXPECT_EQ(settings.get<int>("head.revision"), 64471);
  EXPECT_EQ(settings.get<int>("<xmlattr>.format"), 6);
  EXPECT_EQ(settings.get<int>("ui.panel"), 3);
  EXPECT_EQ(settings.count("deviceSettings"), 2u);
  // The const reference above names the same subtree, so the counts below see the removal.
  removeDeviceSettings(tree.get_child("settings"));
  EXPECT_EQ(settings.count("deviceSettings"), 0u);
  EXPECT_EQ(settings.count("ui"), 1u);
}

TEST(SettingsFile, EntriesAreFoundByAttributeOrByTheOlderLayout) {
  pt::ptree tree;
  pt::ptree& settings = tree.put("settings", std::string());
  // The empty string stands for an entry without the serial attribute, placed between two that
  // have it.
  for (const char* serial : {"dev1", "", "dev2"}) {
    pt::ptree entry;
    if (*serial != 0) {
      entry.put("<xmlattr>.deviceSerial", serial);
    }
    settings.push_back(pt::ptree::value_type("deviceSettings", entry));
  }
  // The match is the third entry, so the lookup has to go past both the wrong serial and the
  // missing one.
  const pt::ptree* second = findDeviceSettings(tree, "deviceSettings", "deviceSerial", "dev2");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->get<std::string>("<xmlattr>.deviceSerial"), "dev2");
  EXPECT_NE(findDeviceSettings(tree, "deviceSettings", "deviceSerial", "unknown"), nullptr)
      << "an entry without the attribute reads as unknown";
  // No entry has a deviceType, so all of them read as "unknown" and none equals the type asked
  // for.
  EXPECT_EQ(findDeviceSettings(tree, "deviceSettings", "deviceType", "VLA50"), nullptr);

  // In the older layout the entry sits at the root, without a settings element around it. It is
  // returned even though it holds dev7 and dev1 was asked for, and the pointer refers into the
  // tree itself, not to a copy.
  pt::ptree old;
  old.add("deviceSettings.<xmlattr>.deviceSerial", "dev7");
  EXPECT_EQ(findDeviceSettings(old, "deviceSettings", "deviceSerial", "dev1"), &old.front().second);
}

TEST(SettingsFile, WritingReplacesTheFileWholeOrNotAtAll) {
  testing::TempDir dir;
  const std::string file = (dir.path() / "s.xml").string();
  pt::ptree tree;
  tree.put("settings.head.revision", 1);
  ptreeToFile(tree, file);
  // Comparing the whole text fixes the declaration, the two-space indentation and the final
  // newline.
  EXPECT_EQ(testing::fileContents(file),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<settings>\n  <head>\n    <revision>1</revision>\n"
            "  </head>\n</settings>\n");
  pt::ptree read;
  EXPECT_TRUE(readSettingsFile(read, file));
  EXPECT_EQ(read.get<int>("settings.head.revision"), 1);

  // The directory "no" does not exist, so the file can't be written there; the error names the
  // full path.
  const std::string missing = (dir.path() / "no" / "s.xml").string();
  EXPECT_EQ(thrownMessage([&] { ptreeToFile(tree, missing); }), "Unable to write to file " + missing);
  EXPECT_EQ(thrownMessage([&] { ptreeToFile(tree, ""); }), "Unable to write to file ");
  size_t files = 0;
  for (const auto& item : boost::filesystem::directory_iterator(dir.path())) {
    // The file itself adds 1 and any other entry adds 100, so a sum of 1 means that exactly this
    // one file is present.
    files += item.path().filename() == "s.xml" ? 1 : 100;
  }
  EXPECT_EQ(files, 1u) << "a temporary file was left";
}

TEST(SettingsFile, ReadingAnAbsentFileChangesNothingAndABrokenOneFails) {
  testing::TempDir dir;
  pt::ptree tree;
  // The marker shows what reading does to earlier content: an absent file counts as success and
  // leaves it, while a broken one clears the tree.
  tree.put("kept", 1);
  EXPECT_TRUE(readSettingsFile(tree, (dir.path() / "absent.xml").string()));
  EXPECT_EQ(tree.get<int>("kept"), 1);

  const std::string broken = (dir.path() / "broken.xml").string();
  // The head element is never closed, so parsing fails. The temporary stream is destroyed at the
  // end of the statement, which writes the text out before it is read.
  std::ofstream(broken) << "<settings><head></settings>";
  testing::LogCapture log(logging::error);
  EXPECT_FALSE(readSettingsFile(tree, broken));
  EXPECT_TRUE(tree.empty());
  EXPECT_TRUE(log.contains("Error reading settings: "));
}

} // namespace
} // namespace vextro
