#include "CoreModule/Sweeper/PhaseColumnUnwrap.hpp"

#include <boost/math/constants/constants.hpp>

#include <cmath>
#include <limits>

namespace vextro {

namespace {

constexpr double pi = boost::math::constants::pi<double>();
constexpr double twoPi = boost::math::constants::two_pi<double>();

double nextOffset(double offset, double previousRaw, double raw) {
  const double step = raw - previousRaw;
  if (step < -pi) {
    return offset + twoPi;
  }
  if (step > pi) {
    return offset - twoPi;
  }
  return offset;
}

} // namespace

void PhaseColumnUnwrap::reset(size_t pointCount) {
  m_raw.assign(pointCount, std::numeric_limits<double>::quiet_NaN());
  m_offset.assign(pointCount, 0.0);
  m_end = 0;
}

void PhaseColumnUnwrap::update(std::vector<double>& column, size_t index) {
  if (m_raw.size() != column.size()) {
    reset(column.size());
  }
  const double raw = column.at(index);
  m_raw.at(index) = raw;
  if (index < m_end) {
    walkFrom(column, index);
    return;
  }
  if (std::isnan(raw)) {
    return;
  }
  const double previousRaw = m_end == 0 ? 0.0 : m_raw[m_end - 1];
  const double previousOffset = m_end == 0 ? 0.0 : m_offset[m_end - 1];
  m_offset[index] = nextOffset(previousOffset, previousRaw, raw);
  column[index] = raw + m_offset[index];
  m_end = index + 1;
}

void PhaseColumnUnwrap::walkFrom(std::vector<double>& column, size_t index) {
  double previousRaw = 0.0;
  double offset = 0.0;
  for (size_t i = index; i-- > 0;) {
    if (!std::isnan(m_raw[i])) {
      previousRaw = m_raw[i];
      offset = m_offset[i];
      break;
    }
  }
  for (size_t i = index; i < m_end; ++i) {
    if (std::isnan(m_raw[i])) {
      continue;
    }
    offset = nextOffset(offset, previousRaw, m_raw[i]);
    m_offset[i] = offset;
    column[i] = m_raw[i] + offset;
    previousRaw = m_raw[i];
  }
}

} // namespace vextro
