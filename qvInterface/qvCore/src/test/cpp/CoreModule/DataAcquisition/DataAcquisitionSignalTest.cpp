// The data acquisition module's reading of subscribed signal strings: which
// it accepts with which description, and the one log line of each refusal.

#include "CoreModule/DataAcquisition/DataAcquisitionModuleSigInfo.hpp"

#include "LogCapture.hpp"
#include "ThrownMessage.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vextro {
namespace testing {
namespace {

using impl::DataAcquisitionModuleSigInfo;

// One signal string with either its refusal line or its expected description. When a refusal is
// given, the remaining fields are not looked at; the defaults describe a plain signal without FFT,
// average, power or deviation.
struct AcquisitionSignalCase {
  std::string text;
  /// Empty: accepted.
  std::string refusal;
  uint64_t index = 0;
  int32_t mode = impl::SIGNAL_PLAIN;
  int32_t operation = impl::FFT_OPERATION_NONE;
  /// fft, avg, pwr, std.
  std::vector<bool> flags = {false, false, false, false};
};

// The refusal lines are compared in full, so a changed word in the module's message has to be
// changed here too.
const std::string daqFftMessage =
    "The signal selector 'fft' must be followed by a complex selector, one of 'real', "
    "'imag', 'abs', or 'phase'. Signal ignored.";
const std::string daqFilterMessage =
    "The signal selector 'filter' can only be applied to 'abs', 'real', or 'imag' "
    "complex selector of demodulator FFT(X+iY). Signal ignored.";
const std::string daqFilterOutputMessage =
    "No further operations can be applied to the filter output. Signal ignored.";

const std::string daqDemod = "/dev8/demods/0/sample";

// Each string is split into path and signal and then described. A refusal must give no description
// and exactly one log line, while an accepted string must log nothing, even at debug level.
TEST(DataAcquisitionSignal, SignalStringsAreDescribedOrRefusedWithTheirLine) {
  using namespace impl;
  // The order of the words matters: ".r.pwr.avg" is accepted, but after "avg" or "std" nothing may
  // follow, so ".r.avg.pwr" is refused with the remaining 'pwr' in the message. The filter needs a
  // complex pair of a demodulator and 'abs', 'real' or 'imag' before it. Demodulator numbers end
  // at 255, and a number too long for 64 bits is refused like 256.
  const std::vector<AcquisitionSignalCase> cases = {
      {daqDemod + ".r", "", 2},
      {daqDemod + ".x", "", 0},
      {daqDemod + ".df", "", 3, SIGNAL_PHASE_DERIVATIVE},
      {daqDemod + ".theta", "", 3, SIGNAL_ANGLE},
      {daqDemod + ".xiy", "", 0, SIGNAL_COMPLEX_PAIR},
      {daqDemod + ".trigout3", "", 104},
      {daqDemod + ".trigawgseq", "", 118},
      {daqDemod + ".xiy.fft.abs", "", 0, SIGNAL_COMPLEX_PAIR, FFT_OPERATION_ABS, {true, false, false, false}},
      {daqDemod + ".xiy.fft.abs.filter",
       "",
       0,
       SIGNAL_COMPLEX_PAIR,
       FFT_OPERATION_FILTER,
       {true, false, false, false}},
      {daqDemod + ".xiy.fft.abs.avg", "", 0, SIGNAL_COMPLEX_PAIR, FFT_OPERATION_ABS, {true, true, false, false}},
      {daqDemod + ".x.fft.real.pwr.std", "", 0, SIGNAL_PLAIN, FFT_OPERATION_REAL, {true, false, true, true}},
      {daqDemod + ".r.pwr.avg", "", 2, SIGNAL_PLAIN, FFT_OPERATION_NONE, {false, true, true, false}},
      {daqDemod + ".x.fft.abs.filter", daqFilterMessage},
      {daqDemod + ".xiy.fft.phase.filter", daqFilterMessage},
      {daqDemod + ".xiy.fft.abs.filter.avg", daqFilterOutputMessage},
      {daqDemod + ".xiy.fft", daqFftMessage},
      {daqDemod + ".xiy.fft.avg", daqFftMessage},
      {daqDemod + ".r.avg.pwr", "Unsupported signal extensions 'pwr'. Signal ignored."},
      {daqDemod + ".r.avg.std", "Unsupported signal extensions 'std'. Signal ignored."},
      {daqDemod + ".r.avg.x.y", "Unsupported signal extensions 'x.y'. Signal ignored."},
      {daqDemod + ".realz", "Unknown or not supported demod signal 'realz'. Ignored."},
      {daqDemod, "Unknown or not supported demod signal ''. Ignored."},
      {daqDemod + ".avg", "Unknown or not supported demod signal ''. Ignored."},
      {"/dev8/demods/255/sample.r", "", 2},
      {"/dev8/demods/256/sample.r", "Demodulator number of '/dev8/demods/256/sample' out of range. Ignored."},
      {"/dev8/demods/99999999999999999999999/sample.r",
       "Demodulator number of '/dev8/demods/99999999999999999999999/sample' out of range. Ignored."},
      {"/dev8/imps/0/sample.z", "", 0, SIGNAL_COMPLEX_PAIR},
      {"/dev8/imps/0/sample.phasez", "", 3, SIGNAL_ANGLE},
      {"/dev8/imps/0/sample.bias", "", 11},
      {"/dev8/imps/0/sample.trigout4", "", 105},
      {"/dev8/imps/0/sample.z.fft.abs.filter", daqFilterMessage},
      {"/dev8/imps/0/sample", "Node level subscription is not supported for impedance. Ignored."},
      {"/dev8/imps/0/sample.x", "Unknown or not supported impedance signal 'x'. Ignored."},
      {"/dev8/auxins/0/sample.auxin1", "", 1},
      {"/dev8/auxins/0/sample", "Node level subscription is not supported for auxins. Ignored."},
      {"/dev8/auxins/0/sample.auxin2", "Unknown or not supported auxin signal 'auxin2'. Ignored."},
      {"/dev8/cnts/0/sample.value", "", 0},
      {"/dev8/cnts/0/sample.triginlyr8", "", 107},
      {"/dev8/cnts/0/sample.x", "Unknown or not supported counter signal 'x'. Ignored."},
      {"/dev8/triggers/streams/0/sample.trigmiss3", "", 122},
      {"/dev8/triggers/streams/0/sample.trigin1", "", 100},
      {"/dev8/triggers/streams/0/sample.dio", "Unknown or not supported trigger signal 'dio'. Ignored."},
      {"/dev8/pids/0/stream/value.anything", "", 0},
      {"/dev8/oscs/0/freq", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Capturing from debug level on makes an extra line of lower severity fail the case as well.
    LogCapture log(logging::debug);
    const auto info = impl::describeSignal(PathSignalPair(c.text));
    if (!c.refusal.empty()) {
      EXPECT_FALSE(info);
      EXPECT_EQ(log.messages(), std::vector<std::string>{c.refusal});
      continue;
    }
    // The checks below read through the result, so a missing description must end the test here.
    ASSERT_TRUE(info);
    EXPECT_TRUE(log.messages().empty());
    EXPECT_EQ(info->signalName, PathSignalPair(c.text).signal);
    EXPECT_EQ(info->signalIndex, c.index);
    // A complex pair reads its imaginary part from index 1, next to the real part at 0. Other
    // modes leave this index at 0.
    EXPECT_EQ(info->imagIndex, c.mode == SIGNAL_COMPLEX_PAIR ? 1u : 0u);
    EXPECT_EQ(info->complexMode, c.mode);
    EXPECT_EQ(info->fftOperation, c.operation);
    EXPECT_EQ((std::vector<bool>{info->isFft, info->isAverage, info->isPower, info->isStdDev}), c.flags);
  }
}

// An incomplete 'fft' selector is logged as an error, while words left over after "avg" are a
// warning. Both lead to no description.
TEST(DataAcquisitionSignal, RefusalsOtherThanTrailingWordsAreErrors) {
  LogCapture log(logging::debug);
  impl::describeSignal(PathSignalPair(daqDemod + ".xiy.fft"));
  impl::describeSignal(PathSignalPair(daqDemod + ".r.avg.pwr"));
  const auto records = log.records();
  // The records are accessed by position below, in the order of the two calls, so both must be
  // there.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].severity, logging::error);
  EXPECT_EQ(records[1].severity, logging::warning);
}

// ".xiy" adds 0 and 1, ".x" finds 0 already listed, ".r" adds 2, and ".y" and ".r.avg" add nothing
// new. A duplicate would make the node deliver the same values twice under different positions.
TEST(DataAcquisitionSignal, DescriptionsAddTheirIndicesToANodesListOnce) {
  std::vector<uint64_t> items;
  for (const char* signal : {".xiy", ".x", ".r", ".y", ".r.avg"}) {
    impl::describeSignal(PathSignalPair(daqDemod + signal))->addSignalIndices(items);
  }
  EXPECT_EQ(items, (std::vector<uint64_t>{0, 1, 2}));
}

// A subscription starts without a description, and asking for it then is reported by an exception
// instead of a null access. Once one is attached, the same call returns it.
TEST(DataAcquisitionSignal, ASubscriptionWithoutDescriptionIsReported) {
  impl::SignalSubscription signal;
  EXPECT_EQ(thrownMessage([&] { DataAcquisitionModuleSigInfo::get(signal); }),
            "Signal info missing - check subscription.");
  signal.info = std::make_shared<DataAcquisitionModuleSigInfo>("r");
  EXPECT_EQ(DataAcquisitionModuleSigInfo::get(signal).signalName, "r");
}

TEST(DataAcquisitionSignal, DemodulatorSamplePathsAndComplexSelectors) {
  uint64_t index = 7;
  EXPECT_TRUE(impl::isDemodSamplePath("/DEV8/DEMODS/12/SAMPLE", index));
  EXPECT_EQ(index, 12u);
  // This number is 2^64, one more than fits. It is held at the largest value, because wrapping
  // round to 0 would make it look like the first demodulator.
  EXPECT_TRUE(impl::isDemodSamplePath("/dev8/demods/18446744073709551616/sample", index));
  EXPECT_EQ(index, UINT64_MAX);
  // The index is set to 7 again to show that a path that does not match leaves the caller's value
  // untouched. A further path element, another node type, a missing leading slash and an empty
  // path all fail to match.
  index = 7;
  for (const char* other : {"/dev8/demods/1/sample/x", "/dev8/imps/1/sample", "dev8/demods/1/sample", ""}) {
    EXPECT_FALSE(impl::isDemodSamplePath(other, index)) << other;
  }
  EXPECT_EQ(index, 7u);
  // Selector names are compared with case, so "ABS" gives 0 just as an unknown or empty name does.
  // "filter" gives 0 too, since it is no complex selector although it may follow one.
  const std::vector<std::pair<std::string, int32_t>> selectors = {
      {"real", 1}, {"imag", 2}, {"abs", 3}, {"phase", 4}, {"filter", 0}, {"ABS", 0}, {"", 0}};
  for (const auto& [name, selector] : selectors) {
    EXPECT_EQ(impl::complexSelectorFromName(name), selector) << name;
  }
}

} // namespace
} // namespace testing
} // namespace vextro
