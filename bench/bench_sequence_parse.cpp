// Parsing a generated sequencer program of 100,000 lines (declarations,
// assignments, calls, if/else, loops, blocks) into its syntax tree, beside
// CPython's compile() of a Python program of the same statement mix, in an
// embedded interpreter. Both report lines per second and statement mixes
// per second ("mixes"); the Python form needs fewer lines for one mix, as
// it closes no blocks.

#include <Python.h>

#include "FrontEndTestSupport.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

constexpr int sequenceLineTarget = 100000;

// One statement mix in each language, @ standing for the mix's number.
const char* const sequenceMix = R"(var a@ = 1, b@;
a@ = a@ + 2 * b@;
playWave(w, a@);
if (a@ > 3) {
  b@ = b@ - 1;
} else {
  b@ += 2;
}
while (b@ < 10) {
  b@++;
}
for (var i@ = 0; i@ < 4; i@++) {
  wait(i@);
}
repeat (5) {
  setTrigger(1);
}
)";

const char* const pythonMix = R"(a@, b@ = 1, None
a@ = a@ + 2 * b@
playWave(w, a@)
if a@ > 3:
    b@ = b@ - 1
else:
    b@ += 2
while b@ < 10:
    b@ += 1
for i@ in range(0, 4):
    wait(i@)
for _ in range(5):
    setTrigger(1)
)";

struct GeneratedProgram {
  std::string text;
  int64_t lines = 0;
  int64_t mixes = 0;
};

int64_t lineCount(const std::string& text) {
  int64_t lines = 0;
  for (const char c : text) {
    lines += c == '\n';
  }
  return lines;
}

GeneratedProgram generateProgram(const std::string& mix, int mixCount) {
  GeneratedProgram program;
  for (int i = 0; i < mixCount; ++i) {
    const std::string number = std::to_string(i);
    for (const char c : mix) {
      if (c == '@') {
        program.text += number;
      } else {
        program.text += c;
      }
    }
  }
  program.lines = lineCount(program.text);
  program.mixes = mixCount;
  return program;
}

int sequenceMixCount() {
  return static_cast<int>(sequenceLineTarget / lineCount(sequenceMix));
}

void reportRates(benchmark::State& state, const GeneratedProgram& program) {
  state.counters["lines"] =
      benchmark::Counter(static_cast<double>(program.lines), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["mixes"] =
      benchmark::Counter(static_cast<double>(program.mixes), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_SequenceParse(benchmark::State& state) {
  const GeneratedProgram program = generateProgram(sequenceMix, sequenceMixCount());
  for (auto _ : state) {
    const auto parsed = vextro::testing::parseProgram(program.text);
    if (parsed.status != 0) {
      state.SkipWithError("the generated program does not parse");
      break;
    }
    benchmark::DoNotOptimize(parsed.root.get());
  }
  reportRates(state, program);
}
BENCHMARK(BM_SequenceParse)->Unit(benchmark::kMillisecond);

void BM_PythonCompile(benchmark::State& state) {
  const GeneratedProgram program = generateProgram(pythonMix, sequenceMixCount());
  for (auto _ : state) {
    PyObject* code = Py_CompileString(program.text.c_str(), "<bench>", Py_file_input);
    if (!code) {
      PyErr_Print();
      state.SkipWithError("the generated Python program does not compile");
      break;
    }
    Py_DECREF(code);
  }
  reportRates(state, program);
}
BENCHMARK(BM_PythonCompile)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
  Py_Initialize();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
