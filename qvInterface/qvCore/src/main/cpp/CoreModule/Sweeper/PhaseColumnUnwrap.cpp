/*
 * Keeps a column of phases unwrapped while its points are measured in any order. The raw phases
 * and the whole turns added to them are stored apart. A new point takes its turns from the nearest
 * measured point before it, and the measured points after it are shifted if that changes their
 * turns. m_first and m_last bracket the measured points and are both none when nothing is
 * measured.
 */
#include "CoreModule/Sweeper/PhaseColumnUnwrap.hpp"

#include <boost/math/constants/constants.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vextro {

namespace {

int64_t nextTurns(int64_t turns, double previousRaw, double raw) {
  const double step = raw - previousRaw;
  if (step < -boost::math::double_constants::pi) {
    return turns + 1;
  }
  if (step > boost::math::double_constants::pi) {
    return turns - 1;
  }
  return turns;
}

} // namespace

constexpr size_t PhaseColumnUnwrap::none;

// NaN marks a point as unmeasured. update calls this when the column size changes, so a new column
// of equal size needs an explicit call to drop the old turns.
void PhaseColumnUnwrap::reset(size_t pointCount) {
  m_raw.assign(pointCount, std::numeric_limits<double>::quiet_NaN());
  m_turns.assign(pointCount, 0);
  m_first = m_last = none;
}

size_t PhaseColumnUnwrap::measuredBefore(size_t index) const {
  if (m_first == none || index <= m_first) {
    return none;
  }
  // i is lowered before the body runs: with index 5 and measured points 2 to 3 the loop starts
  // from 4 and looks at 3, then 2.
  for (size_t i = std::min(index, m_last + 1); i-- > m_first;) {
    if (!std::isnan(m_raw[i])) {
      return i;
    }
  }
  return none;
}

size_t PhaseColumnUnwrap::measuredAfter(size_t index) const {
  if (m_first == none || index >= m_last) {
    return none;
  }
  for (size_t i = std::max(index + 1, m_first); i <= m_last; ++i) {
    if (!std::isnan(m_raw[i])) {
      return i;
    }
  }
  return none;
}

void PhaseColumnUnwrap::update(std::vector<double>& column, size_t index) {
  if (m_raw.size() != column.size()) {
    reset(column.size());
  }
  const double raw = column.at(index);
  m_raw[index] = raw;
  const size_t previous = measuredBefore(index);
  const size_t next = measuredAfter(index);
  double previousRaw = previous == none ? 0.0 : m_raw[previous];
  int64_t turns = previous == none ? 0 : m_turns[previous];
  if (!std::isnan(raw)) {
    turns = nextTurns(turns, previousRaw, raw);
    m_turns[index] = turns;
    column[index] = raw + static_cast<double>(turns) * boost::math::double_constants::two_pi;
    previousRaw = raw;
    m_first = m_first == none ? index : std::min(m_first, index);
    m_last = m_last == none ? index : std::max(m_last, index);
  } else if (index == m_first || index == m_last) {
    // A measured end became NaN.
    m_first = index == m_first ? next : m_first;
    m_last = index == m_last ? previous : m_last;
    // The only measured point was lost, so neither neighbour exists.
    if (m_first == none || m_last == none) {
      m_first = m_last = none;
    }
  }
  if (next == none) {
    return;
  }
  // The points after it move by whole turns, and only when this point
  // changed the turns between its neighbours.
  const int64_t shift = nextTurns(turns, previousRaw, m_raw[next]) - m_turns[next];
  // With 3.0 at point 0 and -1.0 at point 2, the step of -4.0 gives point 2 one turn. A later 1.0
  // at point 1 makes both steps -2.0, so shift is -1 and point 2 goes back to -1.0.
  if (shift == 0) {
    return;
  }
  for (size_t i = next; i <= m_last; ++i) {
    if (!std::isnan(m_raw[i])) {
      m_turns[i] += shift;
      // Computed from the raw phase, so repeated shifts do not add up rounding errors.
      column[i] = m_raw[i] + static_cast<double>(m_turns[i]) * boost::math::double_constants::two_pi;
    }
  }
}

} // namespace vextro
