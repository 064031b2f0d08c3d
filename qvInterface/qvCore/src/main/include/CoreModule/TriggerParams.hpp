#pragma once
// The parameters of a triggered recording that the recorder and the data
// acquisition module both have, one object each: poll flags, device,
// history, endless and forced triggers, then the software trigger's, named
// after the TriggerSettings field each serves. Each module registers them
// in its constructor with its own storage, rules and clamps, beside the
// parameters only it has.

#include "CoreModule/ModuleParam.hpp"

#include <memory>

namespace vextro {
namespace impl {

struct TriggerParams {
  std::shared_ptr<ModuleParamInt> flags;
  std::shared_ptr<ModuleParamString> device;
  std::shared_ptr<ModuleParamInt> clearHistory;
  std::shared_ptr<ModuleParamInt> historyLength;
  std::shared_ptr<ModuleParamInt> endless;
  std::shared_ptr<ModuleParamInt> triggered;
  std::shared_ptr<ModuleParamInt> forceTrigger;
  std::shared_ptr<ModuleParamInt> awgControl;
  std::shared_ptr<ModuleParamString> triggerNode;
  std::shared_ptr<ModuleParamInt> type;
  std::shared_ptr<ModuleParamInt> edge;
  std::shared_ptr<ModuleParamInt> count;
  std::shared_ptr<ModuleParamDouble> level;
  std::shared_ptr<ModuleParamDouble> hysteresis;
  std::shared_ptr<ModuleParamInt> findLevel;
  std::shared_ptr<ModuleParamInt> holdoffCount;
  std::shared_ptr<ModuleParamDouble> holdoffTime;
  std::shared_ptr<ModuleParamDouble> delay;
  std::shared_ptr<ModuleParamDouble> duration;
  std::shared_ptr<ModuleParamDouble> bandwidth;
  std::shared_ptr<ModuleParamInt> bits;
  std::shared_ptr<ModuleParamInt> bitMask;
  std::shared_ptr<ModuleParamDouble> pulseMin;
  std::shared_ptr<ModuleParamDouble> pulseMax;
  std::shared_ptr<ModuleParamInt> eventCountMode;
  std::shared_ptr<ModuleParamInt> gridMode;
  std::shared_ptr<ModuleParamInt> gridCols;
  std::shared_ptr<ModuleParamInt> gridRows;
  std::shared_ptr<ModuleParamInt> gridRepetitions;
  std::shared_ptr<ModuleParamInt> gridDirection;
};

} // namespace impl
} // namespace vextro
