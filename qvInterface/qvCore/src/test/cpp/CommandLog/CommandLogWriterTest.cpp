// The command-log writer: entry lines in the four syntaxes, the filter
// (mask by highest bit, suspension, bad stream), the header written once,
// transaction lists and the lines written without a mask test.

#include "CommandLog/CommandLogCodes.hpp"
#include "CommandLog/CommandLogWriter.hpp"
#include "LogCapture.hpp"
#include "TempDir.hpp"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>

namespace vextro {
namespace testing {
namespace {

/// What `calls` write after the header, in `style` under `mask`.
std::string entries(uint32_t style, uint32_t mask, const std::function<void(CommandLogWriter&)>& calls) {
  // The result holds entry text alone, because the header is forced out and dropped before the
  // calls run. The writer keeps references to both local objects' contents only for this one call,
  // so each use starts with a fresh writer.
  std::ostringstream stream;
  std::string last;
  CommandLogWriter writer(stream, last);
  writer.setStyle(style);
  writer.setMask(LOG_ALL);
  // The header goes out with the first output under a mask that is not 0, so this empty line is
  // written under LOG_ALL. Setting the mask under test earlier could leave the header to appear
  // among the entries.
  writer.writeLine("");
  stream.str("");
  writer.setMask(mask);
  calls(writer);
  return stream.str();
}

std::string python(const std::function<void(CommandLogWriter&)>& calls) {
  return entries(LOG_STYLE_PYTHON, LOG_ALL, calls);
}

// Covers the value formats one by one in a single syntax, so that a failure points to the kind of
// entry and not to the syntax.
TEST(CommandLogWriter, PythonLines) {
  EXPECT_EQ(python([](CommandLogWriter& w) { w.logDouble(LOG_SET_DOUBLE, "/dev8/x", 0.1); }),
            "daq.setDouble('/dev8/x', 0.1)\n");
  // Flags are printed like a floating value with nine significant digits. 1073741824 has ten
  // digits and becomes 1.07374182e+09, while a flag such as 16777216 fits and stays a plain
  // integer.
  EXPECT_EQ(python([](CommandLogWriter& w) { w.logPathFlags(LOG_LISTNODES, "/dev8/*", 1073741824u); }),
            "daq.listNodes('/dev8/*', 1.07374182e+09)\n");
  // The duration has nine decimals and is padded to 14 characters, which explains the three blanks
  // before 1.500000000. The time-out after it is a plain integer.
  EXPECT_EQ(python([](CommandLogWriter& w) { w.logPoll(LOG_POLL, 1.5, 500); }), "daq.poll(   1.500000000, 500)\n");
  // The four calls build one statement. The first entry follows "daq.set([" directly, the next one
  // is preceded by a separator, a line feed and the indent, and the end command adds the closing
  // brackets and the line end.
  EXPECT_EQ(python([](CommandLogWriter& w) {
              w.beginList(LOG_TRANSACTION_BEGIN);
              w.logListInteger(LOG_TRANSACTION_SET, "/dev8/a", 1);
              w.logListDouble(LOG_TRANSACTION_SET, "/dev8/b", 2.5);
              w.logCommand(LOG_TRANSACTION_END);
            }),
            "daq.set([['/dev8/a', 1], \n         ['/dev8/b', 2.5]])\n");
  EXPECT_EQ(python([](CommandLogWriter& w) { w.logPath(LOG_GET_DEMOD, "/dev8/demods/0/sample"); }),
            "daq.getSample('/dev8/demods/0/sample')\n");
  EXPECT_EQ(python([](CommandLogWriter& w) { w.logNumber(LOG_POLL_EVENT, 250); }), "daq.pollEvent(250)\n");
  EXPECT_EQ(python([](CommandLogWriter& w) { w.logCommand(LOG_UPDATE); }), "daq.update()\n");
  // A vector is logged as a name made of its element type and count, not by its values. Type 5
  // gives vector_double_1000, type 6 gives vector_char_3, and a type without a name, such as 7,
  // still yields an entry with "unknown".
  EXPECT_EQ(python([](CommandLogWriter& w) { w.logVector(LOG_SET_VECTOR, "/dev8/v", 5, 1000); }),
            "daq.setVector('/dev8/v', vector_double_1000)\n");
  EXPECT_EQ(python([](CommandLogWriter& w) { w.logVector(LOG_SET_VECTOR, "/dev8/v", 6, 3); }),
            "daq.setVector('/dev8/v', vector_char_3)\n");
  EXPECT_EQ(python([](CommandLogWriter& w) { w.logVector(LOG_SET_VECTOR, "/dev8/v", 7, 3); }),
            "daq.setVector('/dev8/v', vector_unknown_3)\n");
}

// One list of calls is replayed in each style. It shows where the syntaxes part: telnet puts poll
// behind a comment sign for want of a command, Python and .NET double the backslashes, and only
// .NET builds a Complex object.
TEST(CommandLogWriter, SameCallsInEverySyntax) {
  const auto calls = [](CommandLogWriter& w) {
    w.logDouble(LOG_SET_DOUBLE, "/dev8/a", 0.1);
    w.logDouble(LOG_SYNC_SET_DOUBLE, "/dev8/a", 1.23456789012);
    w.logDouble(LOG_SET_DOUBLE, "/dev8/a", 1e10);
    w.logInteger(LOG_SET_INT, "/dev8/i", -5);
    w.logComplex(LOG_SET_COMPLEX, "/dev8/c", 1, -2);
    w.logStringEntry(LOG_SET_STRING, "/dev8/s", "C:\\data\\x");
    w.logPathFlags(LOG_LISTNODES, "/dev8", 16777216u);
    w.logPathFlags(LOG_GET, "/dev8", 1073741824u);
    w.logPath(LOG_GET_INT, "/dev8/i");
    w.logPoll(LOG_POLL, 0.25, 100);
  };
  // The texts are indexed by style number, so their order has to be telnet, MATLAB, Python, .NET.
  // Doubles keep nine significant digits: 1.23456789012 becomes 1.23456789.
  const std::array<std::string, 4> expected = {
      "set /dev8/a 0.1\n"
      "syncSet /dev8/a 1.23456789\n"
      "set /dev8/a 1e+10\n"
      "set /dev8/i -5\n"
      "set /dev8/c 1 + -2i\n"
      "set /dev8/s C:\\data\\x\n"
      "ls /dev8 16777216\n"
      "? /dev8 1.07374182e+09\n"
      "? /dev8/i\n"
      "# poll    0.250000000 100\n",

      "qvDAQ('setDouble', '/dev8/a', 0.1);\n"
      "qvDAQ('syncSetDouble', '/dev8/a', 1.23456789);\n"
      "qvDAQ('setDouble', '/dev8/a', 1e+10);\n"
      "qvDAQ('setInt', '/dev8/i', -5);\n"
      "qvDAQ('setComplex', '/dev8/c', 1 + -2i);\n"
      "qvDAQ('setString', '/dev8/s', 'C:\\data\\x');\n"
      "qvDAQ('listNodes', '/dev8', 16777216);\n"
      "qvDAQ('get', '/dev8', 1.07374182e+09);\n"
      "qvDAQ('getInt', '/dev8/i');\n"
      "qvDAQ('poll',    0.250000000, 100);\n",

      "daq.setDouble('/dev8/a', 0.1)\n"
      "daq.syncSetDouble('/dev8/a', 1.23456789)\n"
      "daq.setDouble('/dev8/a', 1e+10)\n"
      "daq.setInt('/dev8/i', -5)\n"
      "daq.setComplex('/dev8/c', 1 + -2j)\n"
      "daq.setString('/dev8/s', 'C:\\\\data\\\\x')\n"
      "daq.listNodes('/dev8', 16777216)\n"
      "daq.get('/dev8', 1.07374182e+09)\n"
      "daq.getInt('/dev8/i')\n"
      "daq.poll(   0.250000000, 100)\n",

      "daq.setDouble(\"/dev8/a\", 0.1);\n"
      "daq.syncSetDouble(\"/dev8/a\", 1.23456789);\n"
      "daq.setDouble(\"/dev8/a\", 1e+10);\n"
      "daq.setInt(\"/dev8/i\", -5);\n"
      "daq.setComplex(\"/dev8/c\", new Complex(1, -2));\n"
      "daq.setString(\"/dev8/s\", \"C:\\\\data\\\\x\");\n"
      "daq.listNodes(\"/dev8\", 16777216);\n"
      "daq.get(\"/dev8\", 1.07374182e+09);\n"
      "daq.getInt(\"/dev8/i\");\n"
      "daq.poll(   0.250000000, 100);\n",
  };
  // Relies on the style constants being consecutive from LOG_STYLE_TELNET to LOG_STYLE_NET and on
  // their values being valid indexes into the four texts.
  for (uint32_t style = LOG_STYLE_TELNET; style <= LOG_STYLE_NET; ++style) {
    EXPECT_EQ(entries(style, LOG_ALL, calls), expected[style]) << "style " << style;
  }
}

TEST(CommandLogWriter, ByteValuesAreEscapedLikeTexts) {
  // The zero byte sits in the middle on purpose: the 'b' after it shows that the length of the
  // vector counts and that the text does not end at the zero. The quote checks escaping next to
  // control bytes; MATLAB closes the string, inserts char(10) and char(0), and opens it again with
  // the quote doubled.
  const std::vector<uint8_t> bytes = {'a', '\n', 0, '\'', 'b'};
  EXPECT_EQ(python([&](CommandLogWriter& w) { w.logBytesEntry(LOG_SYNC_SET_BYTE, "/dev8/b", bytes); }),
            "daq.syncSetByte('/dev8/b', 'a\\n\\x00\\'b')\n");
  EXPECT_EQ(entries(LOG_STYLE_MATLAB, LOG_ALL,
                    [&](CommandLogWriter& w) { w.logBytesEntry(LOG_SET_BYTE, "/dev8/b", bytes); }),
            "qvDAQ('setByte', '/dev8/b', ['a' char(10) char(0) '''b']);\n");
}

// No style is set, so the entry also shows that a new writer uses the telnet syntax.
TEST(CommandLogWriter, TheLastEntryHoldsTheTextWithoutLineEnd) {
  std::ostringstream stream;
  std::string last;
  CommandLogWriter writer(stream, last);
  writer.setMask(LOG_ALL);
  writer.logPath(LOG_SUBSCRIBE, "/dev8/demods/0/sample");
  EXPECT_EQ(last, "subs /dev8/demods/0/sample");
  // This mask does not select LOG_GET_DOUBLE. The rejected entry must leave the last text alone,
  // since that text stands for what was really logged.
  writer.setMask(LOG_SET_DOUBLE);
  writer.logPath(LOG_GET_DOUBLE, "/dev8/x");
  EXPECT_EQ(last, "subs /dev8/demods/0/sample");
}

// writeLine passes without a mask test, yet under mask 0 it does not bring the header along. The
// stream therefore holds just the line, while the last entry gets the same text without its line
// feed.
TEST(CommandLogWriter, MaskZeroWritesNothingNotEvenTheHeader) {
  std::ostringstream stream;
  std::string last;
  CommandLogWriter writer(stream, last);
  writer.setMask(LOG_NONE);
  writer.logDouble(LOG_SET_DOUBLE, "/dev8/x", 1);
  writer.logCommand(LOG_SYNC);
  writer.writeLine("a line");
  EXPECT_EQ(stream.str(), "a line\n");
  EXPECT_EQ(last, "a line");
}

// The sync entry is logged twice so that a header or an empty line repeated before the second one
// would show up in the comparison.
TEST(CommandLogWriter, HeaderOnceThenAnEmptyLineButNotInNet) {
  for (uint32_t style = LOG_STYLE_TELNET; style <= LOG_STYLE_NET; ++style) {
    std::ostringstream stream;
    std::string last;
    CommandLogWriter writer(stream, last);
    writer.setStyle(style);
    writer.setMask(LOG_ALL);
    writer.logCommand(LOG_SYNC);
    writer.logCommand(LOG_SYNC);
    const std::string header = writer.formatter().header();
    const std::string text = stream.str();
    ASSERT_EQ(text.substr(0, header.size()), header) << style;
    const std::string sync = writer.formatter().commandName(LOG_SYNC) + writer.formatter().commandClose();
    const std::string gap = style == LOG_STYLE_NET ? "\n" : "\n\n";
    // Telnet, MATLAB and Python headers end in a line feed, so the comparison starts one character
    // early and expects that line feed plus an empty line. The .NET header has none; its
    // comparison starts right behind the header, where a single line feed just ends the last
    // header line.
    EXPECT_EQ(text.substr(header.size() - (style == LOG_STYLE_NET ? 0 : 1)), gap + sync + "\n" + sync + "\n")
        << style;
  }
}

// Whether the header has been written is remembered by the writer and not per file. The first file
// starts with it, and the second, opened on the same stream object, holds only its entry.
TEST(CommandLogWriter, AFileOpenedLaterGetsNoSecondHeader) {
  TempDir dir;
  std::ofstream file;
  std::string last;
  CommandLogWriter writer(file, last);
  writer.setStyle(LOG_STYLE_PYTHON);
  writer.setMask(LOG_ALL);
  // Opened after the mask was set. The header still lands in the file, which shows that it is
  // written with the first entry and not by setMask.
  file.open((dir.path() / "a.py").string(), std::ios::trunc);
  writer.logCommand(LOG_SYNC);
  file.close();
  // Entries while the file is closed fail at the stream and are then skipped.
  writer.logCommand(LOG_UPDATE);
  EXPECT_TRUE(file.bad());
  writer.logCommand(LOG_UPDATE);
  file.open((dir.path() / "b.py").string(), std::ios::trunc);
  // The writer skips entries while the stream is bad, so the subscribe entry needs a good state to
  // get through.
  file.clear();
  writer.logPath(LOG_SUBSCRIBE, "/dev8/x");
  file.close();
  EXPECT_TRUE(std::regex_search(fileContents(dir.path() / "a.py"), std::regex("^#import time\n(.|\n)*\n\ndaq.sync\\(\\)\n$")));
  EXPECT_EQ(fileContents(dir.path() / "b.py"), "daq.subscribe('/dev8/x')\n");
}

// Suspensions are counted: after two suspend calls a single resume keeps the writer silent. Even
// writeLine, which ignores the mask, is held back, and the last entry stays empty. Only the second
// resume lets the sync entry out.
TEST(CommandLogWriter, SuspendedCallsLeaveNoTrace) {
  std::ostringstream stream;
  std::string last;
  CommandLogWriter writer(stream, last);
  writer.setMask(LOG_ALL);
  writer.suspend();
  writer.suspend();
  writer.logStringEntry(LOG_SET_STRING, "/QV/RAW/SYSTEM/USAGEEVENT", "{}");
  writer.resume();
  writer.logPathFlags(LOG_LISTNODES, "/QV/RAW/SYSTEM/USAGEEVENT", 7);
  writer.writeLine("line");
  EXPECT_EQ(stream.str(), "");
  EXPECT_EQ(last, "");
  writer.resume();
  writer.logCommand(LOG_SYNC);
  EXPECT_NE(stream.str(), "");
}

// Each code is tried with mask 0x007FFFFF, which covers bits 0 to 22, and again with LOG_ALL. The
// second check proves that the mask caused the silence and that the call can produce output at
// all.
TEST(CommandLogWriter, DocumentedMaskBitsNeverSelectTheReservedCalls) {
  const uint32_t documented = 0x007FFFFF;
  const uint32_t reserved[] = {LOG_CONNECT_DEVICE, LOG_DISCONNECT_DEVICE, LOG_SYNC, LOG_ECHO_DEVICE, LOG_GET,
                               LOG_SET_COMPLEX, LOG_SET_VECTOR, LOG_TRANSACTION_BEGIN, LOG_TRANSACTION_END,
                               LOG_TRANSACTION_SET};
  for (const uint32_t code : reserved) {
    // Sends the code both as a plain command and as a list entry, so the mask test of either path
    // would be caught if it let the code through.
    const auto call = [code](CommandLogWriter& w) {
      w.logCommand(code);
      w.logListDouble(code, "/dev8/x", 1);
    };
    EXPECT_EQ(entries(LOG_STYLE_TELNET, documented, call), "") << std::hex << code;
    EXPECT_NE(entries(LOG_STYLE_TELNET, LOG_ALL, call), "") << std::hex << code;
  }
  // The mask looks at the highest bit only: 0x40000000 selects all three
  // transaction codes, and the low bits of a code select nothing.
  EXPECT_NE(entries(LOG_STYLE_PYTHON, 0x40000000, [](CommandLogWriter& w) { w.logCommand(LOG_TRANSACTION_END); }),
            "");
  // The end code is 1073741825, which is 0x40000001. It shares bit 0 with the mask 0x3, but its
  // highest bit is 0x40000000, so the entry is rejected.
  EXPECT_EQ(entries(LOG_STYLE_PYTHON, 0x3, [](CommandLogWriter& w) { w.logCommand(LOG_TRANSACTION_END); }), "");
}

// Telnet and .NET have no text for transactions, so the begin and end codes come out as their
// unknown-command comments. The entries between them keep the list layout, with the values written
// in the respective syntax. Element type 0 appears as uint8 in the vector name.
TEST(CommandLogWriter, ListLineInTheOtherSyntaxes) {
  const auto transaction = [](CommandLogWriter& w) {
    w.beginList(LOG_TRANSACTION_BEGIN);
    w.logListComplex(LOG_TRANSACTION_SET, "/dev8/c", 1, 2);
    w.logListString(LOG_TRANSACTION_SET, "/dev8/s", "x");
    w.logListVector(LOG_TRANSACTION_SET, "/dev8/v", 0, 4);
    w.logCommand(LOG_TRANSACTION_END);
  };
  EXPECT_EQ(entries(LOG_STYLE_TELNET, LOG_ALL, transaction),
            "# unknown[/dev8/c 1 + 2i] \n         [/dev8/s x] \n         [/dev8/v vector_uint8_4]# unknown\n");
  EXPECT_EQ(entries(LOG_STYLE_NET, LOG_ALL, transaction),
            "// Unknown command code 1073741824[\"/dev8/c\", new Complex(1, 2)], \n"
            "         [\"/dev8/s\", \"x\"], \n         [\"/dev8/v\", vector_uint8_4]"
            "// Unknown command code 1073741825);\n");
}

// An open list has neither closing brackets nor a line feed, because these come from the end
// command. The second case runs two complete lists in a row: the end must also reset the list
// state, or the entry for /dev8/b would begin with a separator and an indent.
TEST(CommandLogWriter, AListWithoutEndStaysOpenAndUnflushedEntriesContinueIt) {
  EXPECT_EQ(python([](CommandLogWriter& w) {
              w.beginList(LOG_TRANSACTION_BEGIN);
              w.logListInteger(LOG_TRANSACTION_SET, "/dev8/a", 1);
            }),
            "daq.set([['/dev8/a', 1]");
  EXPECT_EQ(python([](CommandLogWriter& w) {
              w.beginList(LOG_TRANSACTION_BEGIN);
              w.logListInteger(LOG_TRANSACTION_SET, "/dev8/a", 1);
              w.logCommand(LOG_TRANSACTION_END);
              w.beginList(LOG_TRANSACTION_BEGIN);
              w.logListInteger(LOG_TRANSACTION_SET, "/dev8/b", 2);
              w.logCommand(LOG_TRANSACTION_END);
            }),
            "daq.set([['/dev8/a', 1]])\ndaq.set([['/dev8/b', 2]])\n");
}

// Style 7 lies outside the four known styles. The helper sets the style once, so exactly one error
// is expected, and the entry is still written.
TEST(CommandLogWriter, UnknownStyleFallsBackToTelnet) {
  LogCapture log(logging::error);
  EXPECT_EQ(entries(7, LOG_ALL, [](CommandLogWriter& w) { w.logPath(LOG_GET_DOUBLE, "/dev8/x"); }), "? /dev8/x\n");
  EXPECT_EQ(log.count("Unknown format type for logger. Will fall back to default."), 1u);
}

} // namespace
} // namespace testing
} // namespace vextro
