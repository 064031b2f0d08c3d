/*
 * Scores PID coefficients on the running instrument by the error signal they produce. The
 * constructor subscribes to the error stream and changes its rate; readPidCoefficients() must then
 * record the starting point before trials begin. Each call writes one trial, averages fresh error
 * samples and remembers the cheapest coefficients. finish() writes back the best or the starting
 * set and restores the old rate. The destructor only unsubscribes, so without finish() the last
 * trial and the tuning rate stay in place.
 */
#include "CoreModule/PidAdvisor/Tuner.hpp"

#include "Logger.hpp"
#include "QVEvent.hpp"
#include "QVException.hpp"
#include "QVValueType.hpp"

#include <boost/algorithm/string/case_conv.hpp>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace vextro {
namespace impl {

namespace {

// The coefficient nodes and log labels, in the order of the mode bits.
const char* const kTunerTermNodes[] = {"/$device$/pids/$pid$/p", "/$device$/pids/$pid$/i",
                                       "/$device$/pids/$pid$/d", "/$device$/pids/$pid$/dlimittimeconstant"};
const char* const kTunerTermLabels[] = {" P = ", " I = ", " D = ", " D Limit TC = "};
// Also sets roughly how long a cancel request or a silent stream can go unnoticed in measure().
constexpr uint32_t kTunerPollTimeoutMs = 200;

bool tunerTermEnabled(int64_t mode, int bit) {
  return ((mode >> bit) & 1) != 0;
}

// The j-th value of a stream record: a bare f64 for untimed doubles, else
// the value of a (timestamp, value) record.
double tunerSampleValue(const QVEvent& event, size_t j) {
  double value;
  if (event.valueType == VT_DOUBLE) {
    // Copied bytewise because the event data need not be aligned for a double.
    std::memcpy(&value, event.data + j * sizeof(double), sizeof(double));
  } else {
    // Timed records take 16 bytes with the value after the timestamp, so the value for j = 2
    // starts at byte 40.
    std::memcpy(&value, event.data + j * 2 * sizeof(double) + sizeof(uint64_t), sizeof(double));
  }
  return value;
}

size_t tunerRecordSize(const QVEvent& event) {
  return event.valueType == VT_DOUBLE ? sizeof(double) : sizeof(uint64_t) + sizeof(double);
}

} // namespace

Tuner::Tuner(CoreConnection& connection, const std::string& device, uint64_t index,
             const PidAdvisorSettings& settings, const std::atomic<bool>* cancelFlag)
    : m_connection(connection), m_map("device", device), m_settings(settings), m_cancelFlag(cancelFlag),
      m_event(std::make_shared<QVEvent>()), m_bestCost(std::numeric_limits<double>::infinity()) {
  m_map.set("pid", index);
  // measure() compares event paths in lower case, so this side is folded once here.
  m_errorPath = boost::algorithm::to_lower_copy(path("/$device$/pids/$pid$/stream/error"));
  // Read before the rate is overwritten, because finish() puts this value back.
  m_previousRate = m_connection.getDouble(path("/$device$/pids/$pid$/stream/rate"));
  m_connection.subscribe(path("/$device$/pids/$pid$/stream/error"));
  try {
    m_connection.setDouble(path("/$device$/pids/$pid$/stream/rate"), streamRate);
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the subscription has
    // to be undone here.
    try {
      m_connection.unsubscribe(path("/$device$/pids/$pid$/stream/error"));
    } catch (const QVException&) {
      QV_LOG(warning) << "Could not unsubscribe PID stream.";
    }
    throw;
  }
}

Tuner::~Tuner() {
  try {
    m_connection.unsubscribe(path("/$device$/pids/$pid$/stream/error"));
  } catch (const QVException&) {
    QV_LOG(warning) << "Could not unsubscribe PID stream.";
  }
}

std::string Tuner::path(const char* node) const {
  return m_map.replace(node);
}

// Returns the enabled terms only, in mode-bit order, and makes them both the start and the first
// best. Trials rely on this: with an empty m_start, withinBounds() has nothing to compare and
// accepts everything.
std::vector<double> Tuner::readPidCoefficients() {
  std::vector<double> values;
  for (int bit = 0; bit < 4; ++bit) {
    if (tunerTermEnabled(m_settings.tunerMode, bit)) {
      values.push_back(m_connection.getDouble(path(kTunerTermNodes[bit])));
    }
  }
  m_start = values;
  m_best = values;
  return values;
}

// A value must keep the sign of its start and stay within ten times its size. From a start of -2,
// -20 passes while -20.5 and 0.1 fail; a start of 0 allows only 0.
bool Tuner::withinBounds(const std::vector<double>& values) const {
  for (size_t k = 0; k < values.size() && k < m_start.size(); ++k) {
    const double start = m_start[k];
    const double v = values[k];
    const bool sameSign = start > 0 ? v > 0 : start < 0 ? v < 0 : v == 0;
    if (!sameSign || !(std::abs(v) <= 10 * std::abs(start))) {
      return false;
    }
  }
  return true;
}

void Tuner::writeCoefficients(const std::vector<double>& values, bool logged) {
  std::ostringstream text;
  size_t next = 0;
  for (int bit = 0; bit < 4; ++bit) {
    if (tunerTermEnabled(m_settings.tunerMode, bit)) {
      const double v = values.at(next++);
      m_connection.setDouble(path(kTunerTermNodes[bit]), v);
      text << kTunerTermLabels[bit] << v;
    }
  }
  if (logged) {
    QV_LOG(debug) << text.str();
  }
}

double Tuner::operator()(const std::vector<double>& x) {
  size_t enabled = 0;
  for (int bit = 0; bit < 4; ++bit) {
    enabled += tunerTermEnabled(m_settings.tunerMode, bit);
  }
  // Checked before the first write, so a short vector cannot leave the instrument with half a
  // trial.
  if (x.size() < enabled) {
    throw std::out_of_range("Tuner: fewer coefficients than enabled terms");
  }
  if (!withinBounds(x)) {
    // Rejected without touching the instrument. An infinite cost never beats m_bestCost.
    return std::numeric_limits<double>::infinity();
  }
  // Left true by a trial that fails or is interrupted (finish).
  m_trialOpen = true;
  writeCoefficients(x, true);
  // Drops the error samples that predate the coefficients.
  m_connection.sync();
  // Read back rather than taken from streamRate, so the sample count follows the rate actually in
  // force: 1000 samples per second over 0.25 s gives 250.
  const double rate = m_connection.getDouble(path("/$device$/pids/$pid$/stream/rate"));
  const double wanted = rate * m_settings.tunerAverageTime;
  // At least one sample, also for an averaging time of 0.
  const uint64_t count = wanted >= 1 ? static_cast<uint64_t>(wanted) : 1;
  double mean = 0;
  double m2 = 0;
  measure(count, mean, m2);
  const double variance = m2 / static_cast<double>(count);
  // Penalizes both a lasting offset and noise: a mean of 0.1 and a variance of 0.2 cost 0.01 +
  // 0.04 = 0.05.
  const double cost = mean * mean + variance * variance;
  // On a tie the earlier trial stays best, and a NaN cost never wins.
  if (cost < m_bestCost) {
    m_bestCost = cost;
    m_best = x;
  }
  // Set only once a trial equal to the start has run to its end; finish() depends on it.
  m_startMeasured = m_startMeasured || x == m_start;
  m_trialOpen = false;
  return cost;
}

// Running mean and sum of squared deviations, without storing samples; both must be 0 on entry.
// Samples 1 and 3 give mean 2 and m2 = 2, hence a variance of 1. Throws on cancel or on a silent
// stream, which leaves m_trialOpen set.
void Tuner::measure(uint64_t count, double& mean, double& m2) {
  using Clock = std::chrono::steady_clock;
  QVEvent& event = *m_event;
  uint64_t n = 0;
  Clock::time_point lastSample = Clock::now();
  while (n < count) {
    if (m_cancelFlag != nullptr && m_cancelFlag->load(std::memory_order_relaxed)) {
      QV_THROW(QVInterruptException("Tuner interrupted."));
    }
    if (Clock::now() - lastSample > silenceLimit) {
      QV_LOG(warning) << "PID tuning: no error stream data for "
                      << std::chrono::duration_cast<std::chrono::seconds>(silenceLimit).count() << " s.";
      QV_THROW(QVTimeoutException("No PID error stream data."));
    }
    m_connection.pollEventRaw(event, kTunerPollTimeoutMs);
    if (event.valueType == VT_NONE || event.count == 0) {
      continue;
    }
    // A record whose count claims more samples than it holds is not trusted.
    if (boost::algorithm::to_lower_copy(std::string(event.path)) != m_errorPath ||
        static_cast<uint64_t>(event.count) * tunerRecordSize(event) > event.length) {
      continue;
    }
    // Only accepted error records restart the silence limit, so traffic on other paths cannot hide
    // a dead stream.
    lastSample = Clock::now();
    // Samples of the record beyond count are dropped.
    for (size_t j = 0; j < event.count && n < count; ++j) {
      const double value = tunerSampleValue(event, j);
      ++n;
      const double delta = value - mean;
      mean += delta / static_cast<double>(n);
      m2 += delta * (value - mean);
    }
  }
}

void Tuner::finish() {
  try {
    // A pass cut short before its start was measured never compared its
    // trials with what the instrument had: the start is kept.
    const std::vector<double>& kept = m_trialOpen && !m_startMeasured ? m_start : m_best;
    // Empty when no coefficients were read or no term is enabled; then only the rate is restored.
    if (!kept.empty()) {
      writeCoefficients(kept, false);
    }
    m_connection.setDouble(path("/$device$/pids/$pid$/stream/rate"), m_previousRate);
  } catch (const QVException&) {
    QV_LOG(warning) << "Could not restore the PID after tuning.";
  }
}

} // namespace impl
} // namespace vextro
