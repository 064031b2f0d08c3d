// Sequencer programs as a user could type them, compiled through the facade
// from text to image for both targets, as the AWG module does. Whatever the
// text, the compilation either ends in an image or fails with
// QVAWGCompilerException; nothing else may leave it. Each compilation has a
// time budget through the cancel callback, so a long unrolled loop is
// stopped as a user would stop it, and runs as on a machine of 256 MiB: an
// allocation beyond that fails with std::bad_alloc, which the facade passes
// on as the system allocator's (a long waveform a device image can hold may
// well need more than the fuzzer allows). Long waveform columns are
// mappings of their own, past operator new, and count against it too.

#include "Compiler/AWGCompiler.hpp"
#include "Compiler/AWGCompilerConfig.hpp"
#include "FuzzTarget.hpp"
#include "HugePageAllocator.hpp"
#include "ProgramTestSupport.hpp"
#include "QVException.hpp"
#include "VectorTransferCallbacks.hpp"

#include <boost/filesystem.hpp>

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

using namespace vextro;

namespace {

constexpr size_t memoryBudget = size_t(1) << 28;
std::atomic<size_t> liveBytes{0};

void* allocateWithinBudget(size_t size) {
  if (size > memoryBudget || liveBytes.load() > memoryBudget - size) {
    throw std::bad_alloc();
  }
  void* block = std::malloc(size == 0 ? 1 : size);
  if (!block) {
    throw std::bad_alloc();
  }
  liveBytes += malloc_usable_size(block);
  return block;
}

void release(void* block) {
  if (block) {
    liveBytes -= malloc_usable_size(block);
    std::free(block);
  }
}

void chargeMapping(std::ptrdiff_t bytes) {
  if (bytes < 0) {
    liveBytes -= static_cast<size_t>(-bytes);
    return;
  }
  const size_t size = static_cast<size_t>(bytes);
  if (size > memoryBudget || liveBytes.load() > memoryBudget - size) {
    throw std::bad_alloc();
  }
  liveBytes += size;
}

class CompileBudget : public CancelCallback {
public:
  bool cancel() const override { return std::chrono::steady_clock::now() > m_deadline; }

private:
  std::chrono::steady_clock::time_point m_deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(1);
};

const std::string& imageFuzzPath() {
  static const std::string path =
      (boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("awg-fuzz-%%%%-%%%%.elf"))
          .string();
  return path;
}

} // namespace

void* operator new(size_t size) {
  return allocateWithinBudget(size);
}
void* operator new[](size_t size) {
  return allocateWithinBudget(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocateWithinBudget(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocateWithinBudget(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
  release(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  release(block);
}
void operator delete(void* block) noexcept {
  release(block);
}
void operator delete[](void* block) noexcept {
  release(block);
}
void operator delete(void* block, size_t) noexcept {
  release(block);
}
void operator delete[](void* block, size_t) noexcept {
  release(block);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setHugePageAccounting(chargeMapping);
  const std::string program(reinterpret_cast<const char*>(data), size);
  for (DeviceType deviceType : {DEVICE_TYPE_TALUMBO, DEVICE_TYPE_VOSKET}) {
    const AWGCompilerConfig config = vextro::testing::moduleConfig(deviceType);
    AWGCompiler compiler(config);
    const auto budget = std::make_shared<CompileBudget>();
    compiler.setCancelCallback(budget);
    try {
      compiler.compileString(program);
      compiler.writeToFile(imageFuzzPath());
    } catch (const QVAWGCompilerException&) {
    } catch (const std::bad_alloc&) {
    } catch (const QVInterruptException&) {
      // The budget's own cancellation; any other is a finding.
      if (!budget->cancel()) {
        throw;
      }
    }
    compiler.getMessages();
  }
  boost::system::error_code error;
  boost::filesystem::remove(imageFuzzPath(), error);
  return 0;
}

void writeFuzzSeeds(vextro::testing::FuzzSeeds& seeds) {
  for (const char* program : {
           "wave w = gauss(128, 64, 16);\nplayWave(1, w);\nwaitWave();\n",
           "var n = getUserReg(0);\nrepeat (n) { playZero(64); }\nwhile (true) { setUserReg(1, 2); }\n",
           "cvar i;\nfor (i = 0; i < 4; i++) { wave s = sine(64, 1.0, 0, i + 1); playWave(s); }\n",
           "const a = 0x10 + 0b11 * 2;\nswitch (a) { case 22: setDouble(\"sigouts/0/offset\", 0.5); default: "
           "}\n",
           "void f(var x) { if (x > 1) { wait(x); } else { waitDigTrigger(1); } }\nf(3);\n",
           "wave a = zeros(64);\nwave b = ones(64);\nwave c = join(a, b);\nwave d = a + b * "
           "0.5;\nplayWave(1, c, 2, "
           "d);\n",
           "wave m = marker(64, 1);\nwave r = randomUniform(64);\nplayWave(interleave(m, r));\nrepeat (3) { "
           "playWave(m); }\n",
           "repeat(s);",
           "repeat (s) { setUserReg(1, 1); }",
           "wave w = zeros(1073741824);",
           "var x = 0b11111111111111111111111111111111111111111111111111111111111111111;",
       }) {
    seeds.add(std::string(program));
  }
}
