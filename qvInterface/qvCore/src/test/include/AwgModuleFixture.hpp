#pragma once
// An AWG module against a simulator process with AWG devices, paced at a
// millisecond per pause, whose compile step uses a scripted compiler that
// records each core's compilation and writes a small real program image
// (its code words name the core, its version record the minimum bitstream
// revision of the target).

#include "CoreModule/AWG/AwgCompilation.hpp"
#include "CoreModule/AWG/AwgModule.hpp"
#include "CoreModule/AWG/AwgModuleImpl.hpp"

#include "ChildExceptionSlot.hpp"
#include "Compiler/AWGCompilerConfig.hpp"
#include "Elf/ElfWriter.hpp"
#include "QVException.hpp"
#include "SimulatorProcess.hpp"
#include "TempDir.hpp"
#include "VectorTransferCallbacks.hpp"
#include "WaitFor.hpp"

#include <boost/algorithm/string/split.hpp>
#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vextro {
namespace testing {

/// What the scripted compiler does, and what it was asked.
struct ScriptedCompiler {
  struct Compilation {
    AWGCompilerConfig config;
    std::vector<std::string> waveformPaths;
    /// "file" or "string", and the path or the text.
    std::string mode;
    std::string source;
  };

  /// Non-empty: loadWaveforms fails with these messages.
  std::string waveformMessages;
  /// Non-empty: the compilation fails with this exception text...
  std::string failure;
  /// ... and these messages (or, after success, the warnings).
  std::string messages;
  /// The compilation asks its cancel query until it throws.
  bool untilCancelled = false;
  /// How long a compilation takes.
  std::chrono::milliseconds duration{0};

  std::mutex mutex;
  std::vector<Compilation> compilations;
  std::atomic<int> running{0};
  std::atomic<int> mostRunning{0};

  std::vector<Compilation> done() {
    std::lock_guard<std::mutex> lock(mutex);
    return compilations;
  }
};

class ScriptedCompilation : public AwgCompilation {
public:
  ScriptedCompilation(ScriptedCompiler& compiler, const AWGCompilerConfig& config) : m_compiler(compiler) {
    m_record.config = config;
  }
  void setCancelCallback(const std::shared_ptr<CancelCallback>& callback) override { m_cancel = callback; }
  void loadWaveforms(const std::vector<std::string>& paths) override {
    m_record.waveformPaths = paths;
    if (!m_compiler.waveformMessages.empty()) {
      m_messages = m_compiler.waveformMessages;
      QV_THROW(QVAWGCompilerException("Waveform loading failed"));
    }
  }
  void compileFile(const std::string& path) override { run("file", path); }
  void compileString(const std::string& source) override { run("string", source); }
  void writeToFile(const std::string& path) override {
    if (!m_compiled) {
      return;
    }
    const bool vosket = m_record.config.deviceType == DEVICE_TYPE_VOSKET;
    const uint32_t version[4] = {63834, vosket ? 0x6B736F76u : 0x756C6174u, vosket ? 59846u : 38322u, 0};
    ElfWriter writer;
    createElf(writer, 2);
    setElfEntry(writer, m_record.config.baseAddress);
    addElfSection(writer, version, sizeof(version), ".version_bin");
    addElfCodeSection(writer,
                      {0xC0DE0000u + uint32_t(m_record.config.coreIndex), uint32_t(m_record.source.size())});
    if (!saveElf(writer, path)) {
      QV_THROW(QVAWGCompilerException("Could not write to file '" + path + "': invalid path or filename"));
    }
  }
  std::string getMessages() const override { return m_messages; }

private:
  void run(const char* mode, const std::string& source) {
    m_record.mode = mode;
    m_record.source = source;
    {
      std::lock_guard<std::mutex> lock(m_compiler.mutex);
      m_compiler.compilations.push_back(m_record);
    }
    const int running = ++m_compiler.running;
    int most = m_compiler.mostRunning;
    while (running > most && !m_compiler.mostRunning.compare_exchange_weak(most, running)) {
    }
    struct Leave {
      std::atomic<int>& running;
      ~Leave() { --running; }
    } leave{m_compiler.running};
    std::this_thread::sleep_for(m_compiler.duration);
    while (m_compiler.untilCancelled) {
      if (const auto cancel = m_cancel.lock()) {
        cancel->cancel();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    m_messages = m_compiler.messages;
    if (!m_compiler.failure.empty()) {
      QV_THROW(QVAWGCompilerException(m_compiler.failure));
    }
    m_compiled = true;
  }

  ScriptedCompiler& m_compiler;
  ScriptedCompiler::Compilation m_record;
  std::weak_ptr<CancelCallback> m_cancel;
  std::string m_messages;
  bool m_compiled = false;
};

struct AwgModuleFixture : ::testing::Test {
  using Impl = impl::AwgModuleImpl;

  /// `devices` as for the simulator's --devices.
  explicit AwgModuleFixture(
      const std::string& devices = "dev8:Sirel8,dev9:Sirel4,dev10:PellasLI,dev11:OndraLI")
      : simulator(std::vector<std::string>{"--devices", devices}) {}
  ~AwgModuleFixture() override { dropModule(); }

  void dropModule() {
    using namespace std::chrono_literals;
    module.reset();
    waitFor([&] { return implementation.expired(); }, 20s);
  }

  /// A module on the simulator with its folders below `base` (default: the
  /// fixture's folder) and the scripted compiler `compiler`.
  std::unique_ptr<AwgModule> makeModule(ScriptedCompiler& compiler,
                                        const boost::filesystem::path& base = {}) {
    using namespace std::chrono_literals;
    auto created = boost::make_shared<Impl>(&failures, "127.0.0.1", simulator.port(), 6,
                                            (base.empty() ? dir.path() : base).string(), "session");
    Impl::Pace pace;
    pace.statusLine = 1ms;
    pace.idleStep = 1ms;
    pace.masterEnable = 1ms;
    pace.devicePoll = 1ms;
    created->setPace(pace);
    created->setCompilationFactory(
        [&compiler](const AWGCompilerConfig& config) -> std::unique_ptr<AwgCompilation> {
          return std::make_unique<ScriptedCompilation>(compiler, config);
        });
    implementation = created;
    return std::make_unique<AwgModule>(created);
  }
  void makeModule() {
    module = makeModule(compiler);
    session = simulator.waitSession(5.0, 1);
  }

  /// Sets `device` (and `index`), executes, and gives the change its run step.
  void address(const std::string& device, int64_t index = 0) {
    module->set("device", device);
    module->set("index", index);
    module->execute();
  }
  /// Sets a trigger and waits until the run step has put it back to idle.
  void runTrigger(const std::string& path, const std::string& text) {
    module->set(path, text);
    applySets();
    waitIdle(path);
  }
  void runTrigger(const std::string& path, int64_t value) {
    module->set(path, value);
    applySets();
    waitIdle(path);
  }
  /// Until the module thread has applied the sets made so far.
  void applySets() { implementation.lock()->applyPendingSets(); }
  void waitIdle(const std::string& path) {
    using namespace std::chrono_literals;
    ASSERT_TRUE(waitFor(
        [&] {
          return path == "compiler/sourcestring" ? module->getString(path).empty()
                                                 : module->getInt(path) == 0;
        },
        20s))
        << path;
  }
  std::vector<std::string> statusLines() {
    const std::string text = module->getString("compiler/statusstring");
    std::vector<std::string> lines;
    boost::algorithm::split(lines, text, [](char c) { return c == '\n'; });
    return lines;
  }
  boost::filesystem::path elfFolder() const { return dir.path() / "awg" / "elf"; }
  /// The bytes of the simulator's node value (a vector's data).
  std::string deviceImage(const std::string& path) {
    const auto hex = simulator.getNode(path).at("hex").get<std::string>();
    const std::vector<uint8_t> bytes = SimulatorProcess::fromHex(hex);
    return std::string(bytes.begin(), bytes.end());
  }
  /// The module session's sets, each with path, value, mode and time.
  nlohmann::json sets() { return simulator.call("sets", {{"session", session}}); }

  SimulatorProcess simulator;
  TempDir dir;
  ChildExceptionSlot failures;
  ScriptedCompiler compiler;
  std::unique_ptr<AwgModule> module;
  boost::weak_ptr<Impl> implementation;
  int session = 0;
};

} // namespace testing
} // namespace vextro
