/*
 * Synchronises the devices in one sync() call rather than in steps: device 0 is set apart from the
 * others, all devices get the same start time, and a reset pulse on device 0 concludes the setup.
 * After that, monitor() decides by a timestamp check whether the group is still in step. Stopping
 * and preparing need no device access, and oscillator phase sync is answered with a message only.
 */
#include "CoreModule/MultiDeviceSync/MultiDeviceSyncStrategyTarvo.hpp"

#include <algorithm>

namespace vextro {
namespace impl {

namespace {

/// How far after the latest device time the devices start together.
constexpr double tarvoSyncDelaySeconds = 1.0;
constexpr uint16_t tarvoMonitorNow = 100;

const std::string tarvoExtClk = "/$device$/system/extclk";
const std::string tarvoSyncEnable = "/$device$/system/syncenable";
const std::string tarvoSyncTime = "/$device$/system/synctime";
const std::string tarvoSyncReset = "/$device$/system/syncreset";

} // namespace

MultiDeviceSyncStrategyTarvo::MultiDeviceSyncStrategyTarvo(MultiDeviceSyncModuleImpl& module)
    : MultiDeviceSyncStrategyBase(module) {}

uint32_t MultiDeviceSyncStrategyTarvo::sync() {
  MultiDeviceSyncModuleImpl& m = module();
  CoreConnection& connection = m.deviceConnection();
  connection.setInt(m.devicePath(0, tarvoExtClk), 0);
  connection.setInt(m.devicePath(0, tarvoSyncEnable), 0);
  connection.sync();
  double latest = 0.0;
  for (size_t device = 0; device < m.deviceCount(); ++device) {
    latest = std::max(latest, double(connection.getInt(m.devicePath(device, "/$device$/status/time"))) *
                                  m.timebase());
  }
  // One time for all devices, taken from the latest clock so that it lies ahead of each reading:
  // 12.0 s and 12.5 s give 13.5 s.
  const double syncTime = latest + tarvoSyncDelaySeconds;
  for (size_t device = 1; device < m.deviceCount(); ++device) {
    connection.setInt(m.devicePath(device, tarvoExtClk), 1);
    connection.setInt(m.devicePath(device, tarvoSyncEnable), 1);
    connection.setDouble(m.devicePath(device, tarvoSyncTime), syncTime);
  }
  connection.sync();
  // Device 0 comes last, after the others have their clock, enable and time settings, because its
  // reset is raised next and then lowered.
  connection.setDouble(m.devicePath(0, tarvoSyncTime), syncTime);
  connection.setInt(m.devicePath(0, tarvoSyncReset), 1);
  connection.sync();
  connection.setInt(m.devicePath(0, tarvoSyncReset), 0);
  connection.sync();
  m.setMessage("Sync Done. Monitoring...");
  m.setMonitorCounter(tarvoMonitorNow);
  return MultiDeviceSyncModuleImpl::runMonitoring;
}

bool MultiDeviceSyncStrategyTarvo::monitor() {
  return module().checkTimestamps(0.1);
}

void MultiDeviceSyncStrategyTarvo::stop() {}

void MultiDeviceSyncStrategyTarvo::prepare() {}

void MultiDeviceSyncStrategyTarvo::phaseSync() {
  module().setMessage("Osc sync not supported on Tarvo.");
}

} // namespace impl
} // namespace vextro
