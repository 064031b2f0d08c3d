// qvAcquisitionProbe: runs the numeric core of the data acquisition module
// on arrays from pytest, so numpy can be the reference. Reads a JSON array
// of requests from standard input and prints one answer per request,
// {"result": ..., "log": [[severity, text], ...]} or {"error": what(), "log": [...]}:
//
//   {"op": "resample", "node": {...one node as NodeTreeJson.hpp describes...},
//    "signals": [0, 2], "gridOrigin": t, "gridStep": ticks, "cols": n, "mode": 2, "preview": false}
//     -> {"timestamps": [...], "values": [[...], [...]], "onGrid": false, "preview": false,
//         "sampleCount": n, "frequency": f}
//   {"op": "grid", "trigger": t, "delay": s, "duration": s, "timebase": s, "cols": n, "mode": 4}
//     -> {"gridStep": ticks, "gridOrigin": t}
//   {"op": "fft", "jobs": [{"timestamp": t, "rows": {"/path": {"values": [[...]], "preview": false,
//      "sampleCount": n, "signals": {"x": {"sourceIndex": 0, "imagIndex": 0, "complexMode": 0,
//      "window": 1}}}}}]}
//     -> [{"timestamp": t, "rows": {"/path": {"x": {"fftLength": n, "binCount": n, "decimation": d,
//         "amplitudeScale": a, "nenbw": b, "spectrum": [[re, im], ...]}}}}, ...]
//
// The FFT jobs go through a running FFT worker thread and come back in the
// order the worker returned them. NaN travels as null.

#include "CoreModule/DataAcquisition/DataResampler.hpp"
#include "CoreModule/DataAcquisition/FFTCalc.hpp"

#include "ChildExceptionSlot.hpp"
#include "NodeTreeJson.hpp"
#include "ProbeMain.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <thread>

using nlohmann::json;
using namespace vextro;
using namespace vextro::testing;
using namespace vextro::testing::probe;

namespace {

json number(double x) {
  return std::isnan(x) ? json(nullptr) : json(x);
}

double toDouble(const json& j) {
  return j.is_null() ? std::nan("") : j.get<double>();
}

json numbers(const std::vector<double>& values) {
  json list = json::array();
  for (double x : values) {
    list.push_back(number(x));
  }
  return list;
}

json resample(const json& request) {
  const CoreNodeTree tree = nodeTreeFromJson({{"/probe", request.at("node")}});
  const auto signals = request.at("signals").get<std::vector<uint64_t>>();
  const auto cols = request.at("cols").get<uint64_t>();
  NodeTrigMetaData row(signals.size(), cols);
  double frequency = 0.0;
  DataResampler resampler(row, signals, request.at("gridOrigin").get<tickType>(),
                          request.at("gridStep").get<uint64_t>(), cols, request.value("mode", 2), frequency,
                          request.value("preview", false));
  tree.at("/probe")->accept(resampler);
  json values = json::array();
  for (const auto& v : row.values) {
    values.push_back(numbers(v));
  }
  return {{"timestamps", row.timestamps},   {"values", values},
          {"onGrid", row.onGrid},           {"preview", row.preview},
          {"sampleCount", row.sampleCount}, {"frequency", number(frequency)}};
}

json grid(const json& request) {
  const ResampleGrid g = resampleGrid(request.at("trigger").get<tickType>(), toDouble(request.at("delay")),
                                      toDouble(request.at("duration")), toDouble(request.at("timebase")),
                                      request.at("cols").get<uint64_t>(), request.at("mode").get<int32_t>());
  return {{"gridStep", g.gridStep}, {"gridOrigin", g.gridOrigin}};
}

std::shared_ptr<TriggerMetaData> fftJobFromJson(const json& description) {
  auto job = std::make_shared<TriggerMetaData>();
  job->timestamp = description.value("timestamp", tickType(0));
  for (const auto& entry : description.at("rows").items()) {
    const json& r = entry.value();
    std::vector<std::vector<double>> values;
    for (const json& v : r.at("values")) {
      std::vector<double> column;
      for (const json& x : v) {
        column.push_back(toDouble(x));
      }
      values.push_back(std::move(column));
    }
    const size_t cols = r.value("cols", values.empty() ? size_t(0) : values.front().size());
    auto row = std::make_shared<NodeTrigMetaData>(values.size(), cols);
    row->values = std::move(values);
    row->preview = r.value("preview", false);
    row->sampleCount = r.value("sampleCount", uint64_t(cols));
    const json signals = r.value("signals", json::object());
    for (const auto& s : signals.items()) {
      FFTMetaData& f = row->signals[s.key()];
      f.sourceIndex = s.value().value("sourceIndex", uint64_t(0));
      f.imagIndex = s.value().value("imagIndex", uint64_t(0));
      f.complexMode = s.value().value("complexMode", 0);
      f.window = s.value().value("window", 1);
    }
    job->nodes[entry.key()] = row;
  }
  return job;
}

json fftResultJson(const TriggerMetaData& job) {
  json rows = json::object();
  for (const auto& node : job.nodes) {
    json signals = json::object();
    for (const auto& s : node.second->signals) {
      const FFTMetaData& f = s.second;
      json spectrum = json::array();
      for (const auto& v : f.spectrum) {
        spectrum.push_back({number(v.real()), number(v.imag())});
      }
      signals[s.first] = {{"fftLength", f.fftLength},   {"binCount", f.binCount},
                          {"decimation", f.decimation}, {"amplitudeScale", number(f.amplitudeScale)},
                          {"nenbw", number(f.nenbw)},   {"spectrum", spectrum}};
    }
    rows[node.first] = {{"signals", signals}, {"values", node.second->values.size()}};
  }
  return {{"timestamp", job.timestamp}, {"rows", rows}};
}

json fft(const json& request) {
  ChildExceptionSlot slot;
  auto queues = std::make_shared<MetaDataQueues>();
  size_t expected = 0;
  for (const json& description : request.at("jobs")) {
    queues->pushInput(fftJobFromJson(description));
    ++expected;
  }
  FFTCalc worker(&slot, queues);
  worker.start();
  json done = json::array();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (done.size() < expected && std::chrono::steady_clock::now() < deadline &&
         !worker.exceptionOccurred()) {
    if (auto job = queues->popOutput()) {
      done.push_back(fftResultJson(*job));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  worker.stop();
  while (!worker.isFinished()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  slot.rethrowPending();
  return done;
}

const OperationTable& operations() {
  static const OperationTable table = {{"resample", resample}, {"grid", grid}, {"fft", fft}};
  return table;
}

} // namespace

int main() {
  return runProbe(operations());
}
