/*
 * Derives one standard of a trace from other traces, either by copying it from one source or by
 * scaling it as a * b / c with three. The public methods differ only in the rule they hand to
 * deriveCalibTrace, which names the condition, the lists and the flag bits concerned. The checks
 * run before the target is touched, so an illegal call throws and changes nothing.
 */
#include "ImpedanceCalibration/CalibTraces.hpp"

#include "QVException.hpp"

#include <boost/assert/source_location.hpp>
#include <boost/throw_exception.hpp>

#include <utility>

namespace vextro {

namespace {

struct CalibDerivationRule {
  std::pair<double, double> CalibTrace::*condition;
  bool copyFrequency;
  /// The lists taken from the first source; the first one is scaled.
  std::vector<size_t> copiedLists;
  uint32_t copyBit;
  uint32_t scaleBit;
};

// With three sources only the short list is scaled; the common mode list is copied from the first
// source as it is.
const CalibDerivationRule kShort4TRule{
    &CalibTrace::shortRL, true, {CALIB_DATA_SHORT, CALIB_DATA_COMMONMODE}, 0x10, 0x1};
const CalibDerivationRule kOpen4TRule{&CalibTrace::openRC, true, {CALIB_DATA_OPEN}, 0x20, 0x2};
const CalibDerivationRule kLoad4TRule{&CalibTrace::loadRC, true, {CALIB_DATA_LOAD}, 0x40, 0x4};
// A copied two-terminal short carries the bit of a copied two-terminal load.
const CalibDerivationRule kShort2TRule{&CalibTrace::short2TRL, false, {CALIB_DATA_SHORT2PT}, 0x4000, 0x100};
const CalibDerivationRule kLoad2TRule{&CalibTrace::load2TRC, false, {CALIB_DATA_LOAD2PT}, 0x4000, 0x400};

// Takes the location from the public method, so that the exception names the calculation that
// failed instead of this helper.
[[noreturn]] void illegalCalibRule(const boost::source_location& location) {
  boost::throw_exception(QVException("Illegal calculation rule for impedance trace."), location);
}

void deriveCalibTrace(std::vector<CalibTrace>& traces, size_t index, const std::vector<uint64_t>& sources,
                      const CalibDerivationRule& rule, const boost::source_location& location) {
  if (sources.size() != 1 && sources.size() != 3) {
    illegalCalibRule(location);
  }
  if (index >= traces.size()) {
    illegalCalibRule(location);
  }
  for (uint64_t source : sources) {
    if (source >= traces.size()) {
      illegalCalibRule(location);
    }
  }
  const CalibTrace& a = traces[sources[0]];
  const size_t scaled = rule.copiedLists.front();
  // Taken before the copy, which may overwrite one of them.
  std::vector<CalibTrace::Complex> b;
  std::vector<CalibTrace::Complex> c;
  if (sources.size() == 3) {
    b = traces[sources[1]].data[scaled];
    c = traces[sources[2]].data[scaled];
    if (b.size() != a.data[scaled].size() || c.size() != a.data[scaled].size()) {
      illegalCalibRule(location);
    }
  }
  CalibTrace& target = traces[index];
  // With the target as its own first source nothing needs copying; a single source then only sets
  // the flag.
  if (&a != &target) {
    target.*rule.condition = a.*rule.condition;
    // The two-terminal rules keep the target's own frequencies.
    if (rule.copyFrequency) {
      target.frequency = a.frequency;
    }
    for (size_t list : rule.copiedLists) {
      target.data[list] = a.data[list];
    }
  }
  if (sources.size() == 1) {
    target.flags |= rule.copyBit;
    return;
  }
  std::vector<CalibTrace::Complex>& values = target.data[scaled];
  for (size_t j = 0; j < values.size(); ++j) {
    // For example, a = 100, b = 98 and c = 49 give 100 * 98 / 49 = 200.
    values[j] *= b[j] / c[j];
  }
  // Bits are only added; scaling does not set the copy bit, although the first source was copied
  // before.
  target.flags |= rule.scaleBit;
}

} // namespace

void CalibTraces::calculateShort4T(size_t index, const std::vector<uint64_t>& sources) {
  deriveCalibTrace(traces, index, sources, kShort4TRule, BOOST_CURRENT_LOCATION);
}

void CalibTraces::calculateOpen4T(size_t index, const std::vector<uint64_t>& sources) {
  deriveCalibTrace(traces, index, sources, kOpen4TRule, BOOST_CURRENT_LOCATION);
}

void CalibTraces::calculateLoad4T(size_t index, const std::vector<uint64_t>& sources) {
  deriveCalibTrace(traces, index, sources, kLoad4TRule, BOOST_CURRENT_LOCATION);
}

void CalibTraces::calculateShort2T(size_t index, const std::vector<uint64_t>& sources) {
  deriveCalibTrace(traces, index, sources, kShort2TRule, BOOST_CURRENT_LOCATION);
}

void CalibTraces::calculateLoad2T(size_t index, const std::vector<uint64_t>& sources) {
  deriveCalibTrace(traces, index, sources, kLoad2TRule, BOOST_CURRENT_LOCATION);
}

} // namespace vextro
