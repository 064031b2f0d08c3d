#pragma once
// The device settings that must stay the same for every step of one
// impedance compensation, and their values at its first step.

#include <array>
#include <cstddef>
#include <cstdint>

namespace vextro {

/// How a guarded setting's value is compared.
enum class GuardedSettingKind { value, flag, inputSelection };

struct GuardedSetting {
  /// Node path template with "$device$".
  const char* node;
  GuardedSettingKind kind;
  /// Shown when the setting changed; begins with a line break.
  const char* changedMessage;
};

/// In the order they are read and compared.
constexpr std::array<GuardedSetting, 9> guardedSettings{{
    {"/$device$/imps/0/mode", GuardedSettingKind::value,
     "\nPlease do not change 2T/4T mode during compensation."},
    {"/$device$/imps/0/auto/inputrange", GuardedSettingKind::value,
     "\nPlease do not enable or disable autoranging during compensation."},
    {"/$device$/system/impedance/calib/cablelength", GuardedSettingKind::value,
     "\nPlease do not change the cable length during compensation."},
    {"/$device$/imps/0/calib/internal/enable", GuardedSettingKind::value,
     "\nPlease do not enable or disable internal calibration during compensation."},
    {"/$device$/imps/0/calib/user/enable", GuardedSettingKind::value,
     "\nPlease do not enable or disable user compensation during compensation."},
    {"/$device$/imps/0/voltage/invert", GuardedSettingKind::flag,
     "\nPlease do not enable or disable voltage invert during compensation."},
    {"/$device$/imps/0/current/invert", GuardedSettingKind::flag,
     "\nPlease do not enable or disable current invert during compensation."},
    {"/$device$/imps/0/voltage/inputselect", GuardedSettingKind::inputSelection,
     "\nPlease do not change the voltage input during compensation."},
    {"/$device$/imps/0/current/inputselect", GuardedSettingKind::inputSelection,
     "\nPlease do not change the current input during compensation."},
}};

/// Indices into guardedSettings of the two inverts.
constexpr size_t voltageInvertSetting = 5;
constexpr size_t currentInvertSetting = 6;

/// A device value as its kind compares it: a flag is 0 or 1, an input
/// selection its low 32 bits.
constexpr int64_t guardedValue(GuardedSettingKind kind, int64_t raw) {
  switch (kind) {
  case GuardedSettingKind::flag:
    return raw != 0 ? 1 : 0;
  case GuardedSettingKind::inputSelection:
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(raw)));
  default:
    return raw;
  }
}

/// One compared value per guarded setting.
using SettingsSnapshot = std::array<int64_t, guardedSettings.size()>;

} // namespace vextro
