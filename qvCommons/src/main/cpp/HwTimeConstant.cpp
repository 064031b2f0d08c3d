#include "HwTimeConstant.hpp"

#include "QVException.hpp"

#include <algorithm>
#include <cmath>

namespace vextro {

namespace {

constexpr uint32_t kCoarseBit = 0x20000;
constexpr uint32_t kLargestCount = 0x1FFFF;
constexpr uint32_t kSwitchOverCode = 4097; // fine; just above coarse count 1

struct FamilyRow {
  float clock;
  uint32_t divider;
  double minTc; // codeToTc(0x3FFFF), to the last bit
};

FamilyRow familyRow(DeviceFamily_enum family) {
  switch (family) {
  case DEVICE_FAMILY_TARVO:
    return {2.1e8f, 114, 7.831859283193598e-07};
  case DEVICE_FAMILY_PELLAS:
  case DEVICE_FAMILY_SIREL:
    return {1.8e9f, 128, 1.025927765751676e-07};
  case DEVICE_FAMILY_ONDRA:
    return {6e7f, 14, 3.366325481372687e-07};
  case DEVICE_FAMILY_GRENDA:
    return {6e9f, 128, 3.077783297255028e-08};
  default:
    break;
  }
  QV_THROW(QVAPIException("Unknown device family."));
}

} // namespace

HwTimeConstant::HwTimeConstant(DeviceFamily_enum family) {
  const FamilyRow row = familyRow(family);
  m_clock = row.clock;
  m_divider = row.divider;
  m_minTc = row.minTc;
  m_largestCount = kLargestCount;
  m_coarseScale = 262144.0f;
  m_fineScale = 1073741824.0f;
  m_switchTc = codeToTc(kSwitchOverCode);
  // The time constant of fine code 1.
  m_maxTc = 1073741823.5 / (static_cast<double>(m_clock) / m_divider);
}

double HwTimeConstant::codeToTc(uint32_t code) const {
  const double count = code & ~kCoarseBit;
  const double step = (code & kCoarseBit) ? 1.0 / m_coarseScale : 1.0 / m_fineScale;
  return (-1.0 / std::log(1.0 - count * step)) /
         (static_cast<double>(m_clock) / static_cast<double>(m_divider));
}

uint32_t HwTimeConstant::tcToCode(double tc) const {
  const double a = tc < m_minTc ? m_minTc : std::min(m_maxTc, tc);
  const double r = 1.0 - std::exp(-static_cast<double>(m_divider) / (m_clock * a));
  uint32_t lower = 0;
  uint32_t upper = 0;
  if (a >= m_switchTc) {
    const auto n = std::min(static_cast<uint32_t>(r * m_fineScale), m_largestCount);
    lower = n == 0 ? 1 : n;
    upper = n == 0 ? 1 : std::min(n + 1, m_largestCount);
  } else {
    const auto m = std::min(static_cast<uint32_t>(r * m_coarseScale), m_largestCount);
    // Coarse count 1 is fine 4096, longer than the switch-over: the next
    // longer code in this range is fine 4097.
    lower = m == 1 ? kSwitchOverCode : (m | kCoarseBit);
    // Up to the largest count itself, so that the shortest time constant
    // stays reachable from just above it.
    upper = std::min(m + 1, m_largestCount) | kCoarseBit;
  }
  const double tLow = codeToTc(lower);
  const double tHigh = codeToTc(upper);
  return (tLow - a) > (a - tHigh) ? upper : lower;
}

} // namespace vextro
