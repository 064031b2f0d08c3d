#pragma once
// The cost that tune minimises on the running instrument: each trial set of
// coefficients is written to the PID, and the cost is the squared mean plus
// the squared variance of the PID's error stream measured afterwards.
//
// A tuner lives for one tuning pass. It keeps the best trial it measured and
// the stream rate it found, so that finish() leaves the instrument with the
// best coefficients and the stream as it was, however the pass ended; a pass
// cut short before its start was measured leaves the start.

#include "CoreConnection/CoreConnection.hpp"
#include "CoreModule/PidAdvisor/PidAdvisorSettings.hpp"
#include "PlaceholderMap.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vextro {

struct QVEvent;

namespace impl {

class Tuner {
public:
  /// The error stream's rate while tuning, Hz.
  static constexpr double streamRate = 220000.0;
  /// A pass fails when the error stream stays silent this long.
  static constexpr std::chrono::milliseconds silenceLimit{2000};

  /// Reads the stream rate, subscribes the error stream of PID `index` and
  /// sets its rate; failures propagate (the error stream is then
  /// unsubscribed again if it was subscribed).
  Tuner(CoreConnection& connection, const std::string& device, uint64_t index,
        const PidAdvisorSettings& settings, const std::atomic<bool>* cancelFlag);
  /// Unsubscribes the error stream; a failure is logged, never thrown.
  ~Tuner();
  Tuner(const Tuner&) = delete;
  Tuner& operator=(const Tuner&) = delete;

  /// The instrument's coefficients of the tuner/mode terms, in the order P,
  /// I, D, D limit; they bound the trials and are the best vertex until a
  /// trial measures better. Empty when tuner/mode is 0.
  std::vector<double> readPidCoefficients();

  /// The measured cost of the coefficients `x`. A trial that leaves the sign
  /// of its start value or exceeds 10 times its magnitude costs +inf and is
  /// not written. A shorter `x` throws std::out_of_range; a raised cancel
  /// flag QVInterruptException; a silent error stream QVTimeoutException.
  double operator()(const std::vector<double>& x);

  /// Writes the best vertex measured (nothing before the start was read),
  /// or the start when a trial failed or was interrupted before the start
  /// itself was measured, and restores the stream rate; a device failure is
  /// logged, never thrown.
  void finish();

private:
  bool withinBounds(const std::vector<double>& values) const;
  void writeCoefficients(const std::vector<double>& values, bool logged);
  /// Running mean and squared deviations of `count` error samples.
  void measure(uint64_t count, double& mean, double& m2);
  std::string path(const char* node) const;

  CoreConnection& m_connection;
  PlaceholderMap m_map;
  PidAdvisorSettings m_settings;
  const std::atomic<bool>* m_cancelFlag;
  std::shared_ptr<QVEvent> m_event;
  std::string m_errorPath;
  double m_previousRate = 0;
  std::vector<double> m_start;
  std::vector<double> m_best;
  double m_bestCost;
  bool m_startMeasured = false;
  bool m_trialOpen = false;
};

} // namespace impl
} // namespace vextro
