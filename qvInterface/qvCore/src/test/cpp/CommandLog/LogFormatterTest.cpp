// The four command-log syntaxes: fixed texts, command names, quoting of
// paths and texts (escaped so that a script reads back the bytes logged),
// complex values, headers and the module texts.

#include "CommandLog/CommandLogCodes.hpp"
#include "CommandLog/LogFormatters.hpp"
#include "LogCapture.hpp"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <regex>
#include <string>

namespace vextro {
namespace testing {
namespace {

// The values serve as indexes into formatters() and into each PerSyntax row, so all three must
// keep the same order. A plain enum is used as it converts to the int of the loops.
enum Syntax { Telnet, Matlab, Python, Net };

// Builds a new set for each test. This matters because moduleStart changes a formatter's state,
// which would otherwise carry over from one test to the next.
std::array<std::unique_ptr<LogFormatter>, 4> formatters() {
  return {std::make_unique<LogFormatterTelnet>(), std::make_unique<LogFormatterMatlab>(),
          std::make_unique<LogFormatterPython>(), std::make_unique<LogFormatterNet>()};
}

/// One expected text per syntax.
using PerSyntax = std::array<std::string, 4>;

// These are the pieces from which the writer's entries are put together. MATLAB opens its
// arguments with a comma because the command name is itself the first argument of qvDAQ; in Python
// and .NET the name already ends in the opening parenthesis.
TEST(LogFormatter, FixedTexts) {
  const auto f = formatters();
  const std::array<std::pair<const char*, PerSyntax>, 5> table = {{
      {"valueSeparator", {" ", ", ", ", ", ", "}},
      {"argumentsOpen", {" ", ", ", "", ""}},
      {"itemSeparator", {" ", ", ", ",", ","}},
      {"commandClose", {"", ");", ")", ");"}},
      {"list", {"[]         ", "[]         ", "[]         ", "[]         "}},
  }};
  for (int s = Telnet; s <= Net; ++s) {
    const LogFormatter& x = *f[s];
    // The entry brackets and the indent are joined into one text, which saves two table rows: "[",
    // "]" and nine blanks give the "list" row.
    const std::array<std::string, 5> got = {x.valueSeparator(), x.argumentsOpen(), x.itemSeparator(),
                                            x.commandClose(),
                                            x.listEntryOpen() + x.listEntryClose() + x.listIndent()};
    for (size_t i = 0; i < table.size(); ++i) {
      EXPECT_EQ(got[i], table[i].second[s]) << table[i].first << " in syntax " << s;
    }
    EXPECT_EQ(x.emptyText(), "");
    // True before any module was started, so the read loop is the default and has to be switched
    // off by a module type.
    EXPECT_TRUE(x.readLoopHint());
  }
}

// A name includes all that comes before the arguments, with the parenthesis left open for
// commandClose. Telnet folds the typed getters into "?" and puts commands it lacks behind "#".
// .NET has its own names for some samples, such as getDemodSample for getSample.
TEST(LogFormatter, CommandNames) {
  const auto f = formatters();
  // The transaction codes are known to Python alone; the others answer with a comment, where .NET
  // prints the code in decimal, 0x40000000 as 1073741824. The last row, 0x80000000, is unknown to
  // all four and shows the fallback of Python too.
  const std::array<std::pair<uint32_t, PerSyntax>, 12> table = {{
      {LOG_SET_DOUBLE, {"set", "qvDAQ('setDouble'", "daq.setDouble(", "daq.setDouble("}},
      {LOG_SYNC_SET_STRING, {"syncSet", "qvDAQ('syncSetString'", "daq.syncSetString(", "daq.syncSetString("}},
      {LOG_GET_DEMOD, {"?", "qvDAQ('getSample'", "daq.getSample(", "daq.getDemodSample("}},
      {LOG_GET_DIO, {"?", "qvDAQ('getDIO'", "daq.getDIO(", "daq.getDIOSample("}},
      {LOG_LISTNODES, {"ls", "qvDAQ('listNodes'", "daq.listNodes(", "daq.listNodes("}},
      {LOG_GET_AS_EVENT, {"# getAsEvent", "qvDAQ('getAsEvent'", "daq.getAsEvent(", "daq.getAsEvent("}},
      {LOG_POLL, {"# poll", "qvDAQ('poll'", "daq.poll(", "daq.poll("}},
      {LOG_SET_VECTOR, {"set", "qvDAQ('setVector'", "daq.setVector(", "daq.setVector("}},
      {LOG_TRANSACTION_BEGIN,
       {"# unknown", "% Unknown command code for qvDAQ('nnn'", "daq.set([", "// Unknown command code 1073741824"}},
      {LOG_TRANSACTION_END,
       {"# unknown", "% Unknown command code for qvDAQ('nnn'", "]", "// Unknown command code 1073741825"}},
      {LOG_TRANSACTION_SET,
       {"# unknown", "% Unknown command code for qvDAQ('nnn'", "", "// Unknown command code 1073741826"}},
      {0x80000000u,
       {"# unknown", "% Unknown command code for qvDAQ('nnn'", "# Unknown command code 2147483648",
        "// Unknown command code 2147483648"}},
  }};
  for (const auto& row : table) {
    for (int s = Telnet; s <= Net; ++s) {
      EXPECT_EQ(f[s]->commandName(row.first), row.second[s]) << std::hex << row.first << " in syntax " << s;
    }
  }
  // Continued list entries line up under the first one in a Python log.
  EXPECT_EQ(f[Python]->commandName(LOG_TRANSACTION_BEGIN).size(), f[Python]->listIndent().size());
}

// Each syntax has its own rule. Telnet adds no quotes and writes control bytes as \x and two hex
// digits. MATLAB doubles single quotes and joins pieces in brackets once a control byte occurs.
// Python and .NET use backslash escapes, each escaping only the kind of quote it puts around the
// text.
TEST(LogFormatter, QuotedTexts) {
  const auto f = formatters();
  // The length is passed because a constructor from a plain literal would stop at the zero byte
  // and leave just "a".
  const std::string nul("a\0b", 3);
  // The rows with UTF-8 text show that valid characters pass unchanged, except that .NET escapes
  // U+2028 and U+0085, which C# treats as line ends inside a literal. In the last row 0xff can
  // start no character and 0xc3 lacks its second byte, so Python and .NET escape both. MATLAB,
  // given a leading line feed, starts with char(10) and has no empty string in front.
  const std::array<std::pair<std::string, PerSyntax>, 11> table = {{
      {"/dev8/x", {"/dev8/x", "'/dev8/x'", "'/dev8/x'", "\"/dev8/x\""}},
      {"", {"", "''", "''", "\"\""}},
      {"C:\\data\\run", {"C:\\data\\run", "'C:\\data\\run'", "'C:\\\\data\\\\run'", "\"C:\\\\data\\\\run\""}},
      {"it's \"x\"", {"it's \"x\"", "'it''s \"x\"'", "'it\\'s \"x\"'", "\"it's \\\"x\\\"\""}},
      {"a\nb", {"a\\x0ab", "['a' char(10) 'b']", "'a\\nb'", "\"a\\nb\""}},
      {nul, {"a\\x00b", "['a' char(0) 'b']", "'a\\x00b'", "\"a\\u0000b\""}},
      {"\r\t\x1b\x7f", {"\\x0d\\x09\\x1b\\x7f", "[char(13) char(9) char(27) char(127)]", "'\\r\\t\\x1b\\x7f'",
                        "\"\\r\\t\\u001b\\u007f\""}},
      {"\nx'", {"\\x0ax'", "[char(10) 'x''']", "'\\nx\\''", "\"\\nx'\""}},
      {"\xc2\xb5V \xe2\x80\xa8", {"\xc2\xb5V \xe2\x80\xa8", "'\xc2\xb5V \xe2\x80\xa8'", "'\xc2\xb5V \xe2\x80\xa8'",
                                  "\"\xc2\xb5V \\u2028\""}},
      {"\xc2\x85", {"\xc2\x85", "'\xc2\x85'", "'\xc2\x85'", "\"\\u0085\""}},
      // Bytes that are no UTF-8 character.
      {"\xff\xc3", {"\xff\xc3", "'\xff\xc3'", "'\\xff\\xc3'", "\"\\u00ff\\u00c3\""}},
  }};
  for (const auto& row : table) {
    for (int s = Telnet; s <= Net; ++s) {
      EXPECT_EQ(f[s]->quote(row.first), row.second[s]) << "syntax " << s;
    }
  }
}

// The plus sign is fixed and the imaginary part brings its own sign, so 1 and -2 give "1 + -2i",
// which MATLAB and Python (with j) can evaluate. Values have six significant digits here: 1234567
// is written as 1.23457e+06.
TEST(LogFormatter, ComplexValues) {
  const auto f = formatters();
  const std::array<std::pair<std::array<double, 2>, PerSyntax>, 3> table = {{
      {{1.0, -2.0}, {"1 + -2i", "1 + -2i", "1 + -2j", "new Complex(1, -2)"}},
      {{0.5, 1234567.0}, {"0.5 + 1.23457e+06i", "0.5 + 1.23457e+06i", "0.5 + 1.23457e+06j",
                          "new Complex(0.5, 1.23457e+06)"}},
      {{-0.0001, 0.0}, {"-0.0001 + 0i", "-0.0001 + 0i", "-0.0001 + 0j", "new Complex(-0.0001, 0)"}},
  }};
  for (const auto& row : table) {
    for (int s = Telnet; s <= Net; ++s) {
      EXPECT_EQ(f[s]->complexValue(row.first[0], row.first[1]), row.second[s]) << "syntax " << s;
    }
  }
}

// The date differs from run to run, so the first three headers are matched against a pattern.
// regex_match has to cover the whole text, which makes the final line feed part of the check.
TEST(LogFormatter, HeadersCarryTheDateButNetHasNoneAndNoFinalLineFeed) {
  const std::string date = "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}";
  EXPECT_TRUE(std::regex_match(LogFormatterTelnet().header(), std::regex("# Log sequence recorded on " + date + "\n")));
  EXPECT_TRUE(std::regex_match(
      LogFormatterMatlab().header(),
      std::regex("function duDudu\\(host, port\\)\n% Log sequence recorded on " + date +
                 "\ndevice_id = lower\\(qvDAQ\\('discoveryFind', dev\\)\\);\n"
                 "device_props = qvDAQ\\('discoveryGet', device_id\\);\n"
                 "qvDAQ\\('connect', device_props.serveraddress, device_props.serverport, "
                 "device_props.apilevel\\);\n")));
  EXPECT_TRUE(std::regex_match(
      LogFormatterPython().header(),
      std::regex("#import time\nimport vextro.qvPython as qv\n# Log sequence recorded on " + date +
                 "\ndiscovery = qv.qvDiscovery\\(\\)\ndevice_id = discovery.find\\(dev\\)\n"
                 "device_props = discovery.get\\(device_id\\)\n"
                 "daq = qv.qvDAQServer\\(device_props\\['serveraddress'\\], device_props\\['serverport'\\], "
                 "device_props\\['apilevel'\\]\\)\n")));
  // Without a date the text is fixed and can be compared exactly, including its end without a line
  // feed.
  EXPECT_EQ(LogFormatterNet().header(),
            "qvDotNET daq = new qvDotNET();\n"
            "String device_id = daq.discoveryFind(dev);\n"
            "String interface_type = daq.discoveryGetValueS(device_id, \"connected\");\n"
            "String host = daq.discoveryGetValueS(device_id, \"serveraddress\");\n"
            "long port = daq.discoveryGetValueI(device_id, \"serverport\");\n"
            "long api = daq.discoveryGetValueI(device_id, \"apilevel\");\n"
            "daq.init(host, Convert.ToUInt16(port), (QVAPIVersion_enum)api);\n"
            "daq.connectDevice(device_id, interface_type, \"\");");
}

// The handle "h" is assigned from the function that creates the module, and that name may differ
// from the module type. "trigger" becomes record in MATLAB and Python but swTrigger in .NET, and
// "zoomFFT" becomes spectrum in .NET. Telnet has no modules and writes just the comment.
TEST(LogFormatter, ModuleStartNamesTheCreatingFunction) {
  // Ten characters of date, a blank and eight of time; the match is replaced by "D" to make the
  // texts comparable.
  const std::string date = "[0-9/]{10} [0-9:]{8}";
  const std::array<std::pair<std::string, PerSyntax>, 3> table = {{
      {"trigger",
       {"# Starting module trigger on D", "% Starting module trigger on D\nh = qvDAQ('record');",
        "# Starting module trigger on D\nh = daq.record()", "// Starting module trigger on D\nh = daq.swTrigger()"}},
      {"zoomFFT",
       {"# Starting module zoomFFT on D", "% Starting module zoomFFT on D\nh = qvDAQ('zoomFFT');",
        "# Starting module zoomFFT on D\nh = daq.zoomFFT()", "// Starting module zoomFFT on D\nh = daq.spectrum()"}},
      {"scopeModule",
       {"# Starting module scopeModule on D", "% Starting module scopeModule on D\nh = qvDAQ('scopeModule');",
        "# Starting module scopeModule on D\nh = daq.scopeModule()",
        "// Starting module scopeModule on D\nh = daq.scopeModule()"}},
  }};
  auto f = formatters();
  for (const auto& row : table) {
    for (int s = Telnet; s <= Net; ++s) {
      const std::string text = std::regex_replace(f[s]->moduleStart("h", row.first), std::regex(date), "D");
      EXPECT_EQ(text, row.second[s]) << "syntax " << s;
    }
  }
  // The 25 characters reach up to the blank after "sweep", which leaves the date out. The comment
  // keeps the module type as given, while the call below it uses the function name sweeper.
  EXPECT_EQ(LogFormatterNet().moduleStart("h", "sweep").substr(0, 25), "// Starting module sweep ");
  EXPECT_TRUE(std::regex_search(LogFormatterNet().moduleStart("h", "sweep"), std::regex("\nh = daq.sweeper\\(\\)$")));
}

// An unknown type is no exception: the function name is empty and a warning is logged. The count
// is taken before moduleStart gets the same unknown name, so it covers just the direct call.
TEST(LogFormatter, UnknownModuleTypeIsWarnedAndNamesNoFunction) {
  LogCapture log(logging::warning);
  EXPECT_EQ(LogFormatter::moduleFunctionName("fooModule"), "");
  EXPECT_EQ(log.count("Unknown module name for 'fooModule'."), 1u);
  EXPECT_TRUE(std::regex_search(LogFormatterPython().moduleStart("h", "fooModule"), std::regex("\nh = daq.\\(\\)$")));
  EXPECT_EQ(LogFormatter::moduleFunctionName("dataAcquisitionModule"), "dataAcquisitionModule");
}

// The handle's place depends on the syntax: MATLAB passes it as the second argument, Python and
// .NET call a method on it, and telnet leaves it out. MATLAB and Python use one set for all types,
// whereas .NET names the type, as in setDouble. 0x800 is no known code and is reported as 2048.
TEST(LogFormatter, ModuleCommandNames) {
  const auto f = formatters();
  const std::array<std::pair<uint32_t, PerSyntax>, 5> table = {{
      {MODULE_SET_DOUBLE, {"# module set", "qvDAQ('set', h", "h.set(", "h.setDouble("}},
      {MODULE_GET_INT, {"# module get", "qvDAQ('getInt', h", "h.getInt(", "h.getInt("}},
      {MODULE_PROGRESS, {"# module progress", "qvDAQ('progress', h", "h.progress(", "h.progress("}},
      {MODULE_SET_COMPLEX, {"# module set", "qvDAQ('set', h", "h.set(", "h.setComplex("}},
      {0x800, {"# module unknown", "% Unknown command code for qvDAQ('nnn', h", "# Unknown command code 2048",
               "// Unknown command code 2048"}},
  }};
  for (const auto& row : table) {
    for (int s = Telnet; s <= Net; ++s) {
      EXPECT_EQ(f[s]->moduleCommandName(row.first, "h"), row.second[s]) << std::hex << row.first << " " << s;
    }
  }
}

// The tail is a commented-out polling loop added behind an execute entry. It begins with a line
// feed, to leave the entry's own line, and has none at its end. Telnet has no tail, and neither
// has a command such as read.
TEST(LogFormatter, ReadLoopAfterExecuteUnlessTheModuleDeliversNothing) {
  auto f = formatters();
  // No module has been started on these formatters yet, so the loops below come from the default
  // state of the hint.
  EXPECT_EQ(f[Telnet]->moduleTail(MODULE_EXECUTE), "");
  EXPECT_EQ(f[Python]->moduleTail(MODULE_READ), "");
  EXPECT_EQ(f[Matlab]->moduleTail(MODULE_EXECUTE),
            "\n%result = [];\n%while ~qvDAQ('finished', h)\n  %pause(1);\n  %result = qvDAQ('read', h);\n"
            "  %fprintf('Progress %0.0f%%\\n', qvDAQ('progress', h) * 100);\n"
            "  % Using intermediate reads you can plot an ongoing function.\n%end");
  EXPECT_EQ(f[Python]->moduleTail(MODULE_EXECUTE),
            "\n#result = 0\n#while not h.finished():\n  #time.sleep(1);\n  #result = h.read()\n"
            "  #print \"Progress %.2f%%\\r\" %(h.progress() * 100)\n"
            "  # Using intermediate reads you can plot an ongoing function.");
  EXPECT_EQ(f[Net]->moduleTail(MODULE_EXECUTE),
            "\n// while (!h.finished())\n// {\n//   System.Threading.Thread.Sleep(100);\n"
            "//   double progress = h.progress() * 100;\n"
            "//   System.Diagnostics.Trace.WriteLine(progress, \"Progress\");\n"
            "//   // Using intermediate reads you can plot an ongoing function.\n// }");
  // moduleStart stores whether the module delivers data, and moduleTail reads that later. These
  // two types turn the hint off. Starting a sweep on the same formatter must turn it on again, or
  // a later module would lose its loop.
  for (const char* type : {"awgModule", "multiDeviceSyncModule"}) {
    for (int s = Telnet; s <= Net; ++s) {
      f[s]->moduleStart("h", type);
      EXPECT_FALSE(f[s]->readLoopHint());
      EXPECT_EQ(f[s]->moduleTail(MODULE_EXECUTE), "");
      f[s]->moduleStart("h", "sweep");
      EXPECT_TRUE(f[s]->readLoopHint());
    }
  }
}

} // namespace
} // namespace testing
} // namespace vextro
