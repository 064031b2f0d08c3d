// Tune: one pass of the simplex over the instrument's own coefficients,
// measured on the PID's error stream.

#include "CoreModule/PidAdvisor/PidAdvisorImpl.hpp"

#include "Logger.hpp"
#include "NelderMead.hpp"
#include "CoreModule/PidAdvisor/Tuner.hpp"
#include "QVException.hpp"

#include <exception>

namespace vextro {
namespace impl {

namespace {

constexpr uint64_t kTuneIterations = 100000;
constexpr double kTuneTolerance = 2.220446049250313e-08;

} // namespace

bool PidAdvisorImpl::tune() {
  if ((m_settings.tunerMode & 0xF) == 0) {
    QV_LOG(warning) << "PID Advisor: tuner/mode selects no coefficient - nothing to tune";
    return false;
  }
  try {
    QV_LOG(status) << "PID tuning ...";
    getDeviceParams();
    Tuner tuner(connection(), m_deviceParam->value(), static_cast<uint64_t>(m_indexParam->value()),
                m_settings, &interruptFlag());
    // However the pass ends, the instrument keeps the best trial it measured.
    std::exception_ptr failure;
    try {
      const std::vector<double> start = tuner.readPidCoefficients();
      control::nelderMead(tuner, start, {}, kTuneIterations, {}, kTuneTolerance);
    } catch (...) {
      failure = std::current_exception();
    }
    tuner.finish();
    if (failure) {
      std::rethrow_exception(failure);
    }
    return true;
  } catch (const QVInterruptException&) {
    QV_LOG(debug) << "PID Advisor: tuning interrupted";
  } catch (...) {
    QV_LOG(warning) << "PID Advisor: calculation was incomplete - tuning aborted";
  }
  return false;
}

} // namespace impl
} // namespace vextro
