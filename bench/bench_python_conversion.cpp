// A demodulator chunk of 10^6 samples into the Python dictionary of numpy
// arrays that poll returns, beside the plain numpy way to the same arrays:
// np.frombuffer(bytes, structured dtype) and a copy of each field. Runs an
// embedded interpreter; the ratio of the two times is the figure of merit.

#include <boost/python.hpp>

#include "NumpyImport.hpp"
#include "PythonVisitor.hpp"

#include "CoreNode/qvData.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

namespace bp = boost::python;
using vextro::qvDemodSample;

constexpr size_t sampleCount = 1000000;

// One chunk that both benchmarks read, so they convert the same values. The phase advances 1e-3
// per sample and the timestamps step by 7 from 1000, so sample 2 has 1014.
std::shared_ptr<vextro::qvData<qvDemodSample>> demodNode() {
  auto node = std::make_shared<vextro::qvData<qvDemodSample>>(true);
  node->resize(1);
  auto& samples = node->lastDataChunk()->samples;
  samples.resize(sampleCount);
  for (size_t i = 0; i < sampleCount; ++i) {
    const double phi = 1e-3 * static_cast<double>(i);
    // Positional initialisation: the values must stay in the record's field order, which the numpy
    // dtype in BM_NumpyFrombufferCopy lists again.
    samples[i] = {
        1000 + 7 * i,        std::cos(phi),      std::sin(phi), 1.5e6, phi, static_cast<uint32_t>(i), 0,
        0.5 * std::sin(phi), 0.5 * std::cos(phi)};
  }
  return node;
}

void BM_DemodChunkToPython(benchmark::State& state) {
  auto node = demodNode();
  for (auto _ : state) {
    // The result is released at the end of each pass, so freeing it counts in the time, as in the
    // numpy loop.
    bp::object result = vextro::PythonVisitor(*node).result();
    benchmark::DoNotOptimize(result.ptr());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * sampleCount));
}
BENCHMARK(BM_DemodChunkToPython)->Unit(benchmark::kMillisecond);

void BM_NumpyFrombufferCopy(benchmark::State& state) {
  auto node = demodNode();
  const auto& samples = node->lastDataChunk()->samples;
  bp::object main = bp::import("__main__");
  bp::object scope = main.attr("__dict__");
  // Defined once, outside the timed loop. The dtype has no padding: five 8-byte fields, two of 4
  // and two of 8 make 64 bytes, which must match sizeof(qvDemodSample), or frombuffer misreads the
  // records. Each a[name] is only a strided view, so copy() is what yields separate arrays.
  bp::exec("import numpy as np\n"
           "DEMOD = np.dtype([('timestamp', '<u8'), ('x', '<f8'), ('y', '<f8'), ('frequency', '<f8'),\n"
           "                  ('phase', '<f8'), ('dio', '<u4'), ('trigger', '<u4'),\n"
           "                  ('auxin0', '<f8'), ('auxin1', '<f8')])\n"
           "def fields(buf):\n"
           "    a = np.frombuffer(buf, DEMOD)\n"
           "    return {name: a[name].copy() for name in DEMOD.names}\n",
           scope, scope);
  // The bytes object takes its own copy of the samples before timing starts; the handle owns the
  // new reference.
  bp::object buffer(bp::handle<>(
      PyBytes_FromStringAndSize(reinterpret_cast<const char*>(samples.data()),
                                static_cast<Py_ssize_t>(samples.size() * sizeof(qvDemodSample)))));
  bp::object fields = scope["fields"];
  for (auto _ : state) {
    bp::object result = fields(buffer);
    benchmark::DoNotOptimize(result.ptr());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * sampleCount));
}
BENCHMARK(BM_NumpyFrombufferCopy)->Unit(benchmark::kMillisecond);

} // namespace

// Written out in place of BENCHMARK_MAIN because the interpreter and then the numpy array API must
// be ready before a benchmark runs.
int main(int argc, char** argv) {
  Py_Initialize();
  try {
    vextro::importNumpyArrayApi();
  } catch (const bp::error_already_set&) {
    PyErr_Print();
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
