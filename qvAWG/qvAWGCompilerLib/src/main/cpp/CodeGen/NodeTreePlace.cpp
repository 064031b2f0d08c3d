/*
 * Runs the passes that give the waveforms of a node tree their places in memory. Loads are created
 * first and positions assigned last, once no further pass moves a load. In between, allFit is
 * settled: with wide addressing, or when the largest group fits, the loads are preloaded,
 * otherwise hoisted.
 */
#include "CodeGen/NodeTree.hpp"

#include "CodeGen/CacheException.hpp"
#include "Compiler/AWGCompilerConfig.hpp"
#include "DeviceConstants.hpp"
#include "Messages/ErrorMessages.hpp"
#include "QVException.hpp"

#include <algorithm>

namespace vextro {

void NodeTree::place() {
  try {
    createLoads(root);
    computeLevels(root);
    computeSegments(root);
    if (config.wideAddressing || maxGroupBytes() <= deviceConstants.waveformMemorySize) {
      allFit = true;
      preloadAll(root);
    }
    if (!allFit) {
      if (config.coreCount > 1 && config.deviceType == DEVICE_TYPE_VOSKET && messageCallback) {
        messageCallback(ErrorMessages::text(44));
      }
      hoistLoads(root);
    }
    moveLoadsBeforeSync(root);
    propagatePlayConfig(root);
    assignPositions(cache, root);
  } catch (const CacheException& e) {
    // The compiler reports its own errors only, so the memory model's
    // become one of them.
    throw QVAWGCompilerException(ErrorMessages::format(137, e.what()));
  }
}

uint32_t NodeTree::maxGroupBytes() const {
  const auto sum = [](const std::vector<std::shared_ptr<Waveform>>& list) {
    uint32_t bytes = 0;
    for (const auto& wave : list) {
      bytes += waveformBytes(*wave);
    }
    return bytes;
  };
  // Here the largest single list counts, not the total: lists of 1000 and 3000 bytes give 3000. In
  // other setups the list of this core counts alone, and a core index past the end gives 0.
  if (config.coreCount > 1 && config.deviceType == DEVICE_TYPE_VOSKET) {
    uint32_t largest = 0;
    for (const auto& list : groupWaveLists) {
      largest = std::max(largest, sum(list));
    }
    return largest;
  }
  return config.coreIndex < groupWaveLists.size() ? sum(groupWaveLists[config.coreIndex]) : 0;
}

} // namespace vextro
