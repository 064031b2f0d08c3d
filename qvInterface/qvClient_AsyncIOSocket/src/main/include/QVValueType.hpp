#pragma once

#include <cstdint>

namespace vextro {

/// The value type of a data record; selects the container of its node.
enum QVValueType_enum : uint32_t {
  VT_NONE = 0,
  VT_DOUBLE = 1,
  VT_INTEGER = 2,
  VT_DEMOD_SAMPLE = 3,
  VT_SCOPE_WAVE_OLD = 4,
  VT_AUXIN_SAMPLE = 5,
  VT_DIO_SAMPLE = 6,
  VT_BYTE_ARRAY = 7,
  VT_PWA_WAVE = 8,
  VT_TREE_CHANGE_OLD = 16,
  VT_DOUBLE_TS = 32,
  VT_INTEGER_TS = 33,
  VT_COMPLEX = 34,
  VT_SCOPE_WAVE = 35,
  VT_SCOPE_WAVE_EX = 36,
  VT_BYTE_ARRAY_TS = 38,
  VT_COUNTER_SAMPLE = 46,
  VT_TRIGGER_SAMPLE = 47,
  VT_TREE_CHANGE = 48,
  VT_ASYNC_REPLY = 50,
  VT_SWEEPER_WAVE = 64,
  VT_SPECTRUM_WAVE = 65,
  VT_ADVISOR_WAVE = 66,
  VT_VECTOR_DATA = 67,
  VT_IMPEDANCE_SAMPLE = 68,
};

/// The API level of a connection: 0, 1, 4, 5 or 6.
enum QVAPIVersion_enum : uint32_t {
  QV_API_LEVEL0 = 0,
  QV_API_LEVEL1 = 1,
  QV_API_LEVEL4 = 4,
  QV_API_LEVEL5 = 5,
  QV_API_LEVEL6 = 6,
};

} // namespace vextro
