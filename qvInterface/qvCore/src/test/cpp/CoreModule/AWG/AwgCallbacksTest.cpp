// The AWG module's cancel queries and upload progress, and the checksum of
// an uploaded image.

#include "CoreModule/AWG/AwgCallbacks.hpp"
#include "CoreModule/AWG/ElfChecksum.hpp"

#include "CoreModule/ModuleParam.hpp"
#include "LogCapture.hpp"
#include "QVException.hpp"
#include "ThrownMessage.hpp"

#include <boost/crc.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace vextro {
namespace testing {
namespace {

using namespace std::chrono_literals;

// The expected values are those of a 16-bit CRC with polynomial 0x1021, start value 0xFFFF, no bit
// reflection and no final XOR. Empty input therefore returns the start value itself, while a
// single zero byte still moves the register, from 0xFFFF to 0xE1F0.
TEST(ElfChecksum, IsTheCcittFalseCrc) {
  const std::vector<std::pair<std::string, uint16_t>> cases = {
      {"abc", 0x514A}, {"123456789", 0x29B1}, {"", 0xFFFF}, {std::string(1, '\0'), 0xE1F0}};
  for (const auto& c : cases) {
    EXPECT_EQ(awg::elfChecksum(c.first.data(), c.first.size()), c.second) << c.first;
  }
}

// Every length around the eight-byte slices and every start within one,
// against the byte-at-a-time register.
TEST(ElfChecksum, SlicesGiveTheBytewiseRegisterAtEveryLengthAndStart) {
  // The fixed seed gives the same bytes in each run, so a failing start and length can be
  // reproduced.
  std::mt19937 random(7);
  // The 64 extra bytes cover the longest range: start plus 4096 + 63 - start is 4159 for each
  // start, inside the 4160 bytes.
  std::vector<uint8_t> bytes(4096 + 64);
  for (auto& b : bytes) {
    b = static_cast<uint8_t>(random());
  }
  const auto bytewise = [](const uint8_t* p, size_t n) {
    // Width, polynomial, start value, final XOR, then reflection of input and of output: the same
    // CRC as in the fixed cases above.
    boost::crc_optimal<16, 0x1021, 0xFFFF, 0, false, false> crc;
    crc.process_bytes(p, n);
    return crc.checksum();
  };
  for (size_t start = 0; start < 8; ++start) {
    for (size_t n : {size_t(0), size_t(1), size_t(7), size_t(8), size_t(9), size_t(15), size_t(16), size_t(17),
                     size_t(63), size_t(4096), size_t(4096 + 63 - start)}) {
      EXPECT_EQ(awg::elfChecksum(bytes.data() + start, n), bytewise(bytes.data() + start, n))
          << "start " << start << ", " << n << " bytes";
    }
  }
}

// The callback is built before the flag is raised, so it has to watch the caller's atomic; a copy
// of its value would stay false. An exception of another type escapes the catch and fails the
// test.
template <class Callback> void expectInterruptOnceFlagged(const char* text) {
  std::atomic<bool> interrupted{false};
  const Callback callback(interrupted);
  EXPECT_FALSE(callback.cancel());
  interrupted = true;
  try {
    callback.cancel();
    ADD_FAILURE() << "no interrupt";
  } catch (const QVInterruptException& e) {
    EXPECT_EQ(std::string(e.what()), text);
  }
}

TEST(AwgCancelCallbacks, ThrowTheirInterruptOnceTheFlagIsRaised) {
  LogCapture log(logging::status);
  expectInterruptOnceFlagged<impl::CompilerCancelCallback>("Compiler interrupted.");
  // One line in all: the first query, with the flag still down, logs nothing.
  EXPECT_EQ(log.count("Compiler interrupted"), 1u);
  expectInterruptOnceFlagged<impl::ElfUploadCancelCallback>("File upload interrupted.");
}

TEST(AwgCancelCallbacks, ALongGapBetweenQueriesIsLogged) {
  LogCapture log(logging::debug);
  std::atomic<bool> interrupted{false};
  const impl::ElfUploadCancelCallback callback(interrupted);
  callback.cancel();
  EXPECT_FALSE(log.contains("ElfUploadCancelCallback was not called for"));
  // The text expected below stops after the digit 5, so a sleep that overruns a little still
  // matches.
  std::this_thread::sleep_for(510ms);
  callback.cancel();
  EXPECT_TRUE(log.contains("ElfUploadCancelCallback was not called for 5"));
}

// The mutex is declared before the parameter that is built on it, so it is destroyed after it.
struct UploadProgress : ::testing::Test {
  boost::mutex mutex;
  std::shared_ptr<impl::ModuleParamDouble> progress = std::make_shared<impl::ModuleParamDouble>(
      mutex, "progress", 0.0, std::make_unique<impl::ModuleValueDblRefVoid>(),
      impl::ModuleParamBase::Callback_t(), impl::ModuleParamLimits<double>(),
      impl::ModuleParamBase::flagReadOnly);
};

// The shown value is (done + 0.2 * fraction) / total: for total 2, done 1 and fraction 0.5 that is
// 1.1 / 2 = 0.55. A total of 0 counts as 1, giving 0.1 for half a transfer, and 5 cores done of 1
// is held at 0.98.
TEST_F(UploadProgress, TheTransferFillsTheFirstFifthOfTheCoresShare) {
  struct Case {
    uint64_t total;
    uint64_t done;
    double fraction;
    double shown;
  };
  const std::vector<Case> cases = {
      {2, 0, 1.0, 0.1}, {2, 1, 0.5, 0.55}, {4, 3, 1.0, 0.8},
      {0, 0, 0.5, 0.1}, {1, 0, 0.0, 0.0},  {1, 5, 0.0, 0.98},
  };
  for (const Case& c : cases) {
    impl::ElfUploadProgressCallback callback(progress, c.total, c.done);
    // A report within 101 ms of the construction is dropped, which would leave the value of the
    // preceding case.
    std::this_thread::sleep_for(102ms);
    callback.progress(c.fraction);
    EXPECT_DOUBLE_EQ(progress->value(), c.shown) << c.total << " " << c.done << " " << c.fraction;
  }
}

TEST_F(UploadProgress, ReportsComeAtMostEvery101Milliseconds) {
  impl::ElfUploadProgressCallback callback(progress, 1, 0);
  callback.progress(0.5);
  EXPECT_EQ(progress->value(), 0.0) << "too soon after the start";
  std::this_thread::sleep_for(102ms);
  callback.progress(0.5);
  // This report follows the last one at once and is dropped; taken up, it would show 0.2 in place
  // of 0.1.
  callback.progress(1.0);
  EXPECT_DOUBLE_EQ(progress->value(), 0.1);
}

TEST(UploadProgressBound, StaysBetweenZeroAndTheCeiling) {
  const std::vector<std::pair<double, double>> cases = {{-0.5, 0.0},  {0.0, 0.0},   {0.5, 0.5},
                                                        {0.98, 0.98}, {0.99, 0.98}, {1.0, 0.98}};
  for (const auto& c : cases) {
    // The result is the input or one of the two bounds, without arithmetic, so an exact comparison
    // holds.
    EXPECT_EQ(impl::boundedUploadProgress(c.first), c.second) << c.first;
  }
}

} // namespace
} // namespace testing
} // namespace vextro
