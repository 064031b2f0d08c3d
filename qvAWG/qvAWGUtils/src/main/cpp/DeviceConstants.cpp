#include "DeviceConstants.hpp"

#include "QVException.hpp"

namespace vextro {

namespace {

constexpr DeviceConstants talumboConstants{
    DEVICE_TYPE_TALUMBO,
    38322,      // bitstreamVersion
    0x20000,    // waveformMemorySize
    32,         // waveformGranularity
    4096,       // directLoadLimit
    16,         // registerCount
    1024,       // userRegisterCount
    4444,       // clockPeriodPs
    6,          // waitOverheadCycles
    16,         // minWaveformLength
    8,          // waveformAlignment
    0,          // minDigTriggerWaveformLength
    16,         // sampleBits
    0,          // counterCount
    1024,       // maxInstructions
    16000,      // maxWaveforms
    0.0,        // userRegReadFollowUp
    0x10000000, // imageMemorySize
};

constexpr DeviceConstants vosketConstants{
    DEVICE_TYPE_VOSKET,
    59846,      // bitstreamVersion
    0x100000,   // waveformMemorySize
    64,         // waveformGranularity
    4096,       // directLoadLimit
    16,         // registerCount
    1024,       // userRegisterCount
    3333,       // clockPeriodPs
    6,          // waitOverheadCycles
    32,         // minWaveformLength
    16,         // waveformAlignment
    128,        // minDigTriggerWaveformLength
    16,         // sampleBits
    2,          // counterCount
    8192,       // maxInstructions
    16000,      // maxWaveforms
    1165.0,     // userRegReadFollowUp
    0x80000000, // imageMemorySize
};

} // namespace

DeviceConstants getDeviceConstants(DeviceType deviceType) {
  switch (deviceType) {
  case DEVICE_TYPE_TALUMBO:
    return talumboConstants;
  case DEVICE_TYPE_VOSKET:
    return vosketConstants;
  }
  QV_THROW(QVAWGCompilerException("Instantiated compiler for unsupported device type"));
}

} // namespace vextro
