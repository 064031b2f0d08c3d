#pragma once
// Helpers shared by the PLL advisor's module tests and its probe program:
// a PllAdvisor facade on a data server and the wait for its next
// publication.

#include "ChildExceptionSlot.hpp"
#include "CoreNode/qvData.hpp"
#include "CoreModule/PllAdvisor/PllAdvisor.hpp"

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace vextro {
namespace testing {

struct PllAdvisorOnServer {
  explicit PllAdvisorOnServer(uint16_t port)
      : module(std::make_unique<PllAdvisor>(&failures, "127.0.0.1", port, 6, "", "session")) {}

  /// Takes the changes read so far, so that the next publication stands out.
  void takeChanges() {
    CoreNodeTree tree;
    module->read(tree);
  }

  /// Whether a read sees a newly published Bode curve; `wave` receives it.
  bool published(CoreAdvisorWave& wave) {
    CoreNodeTree tree;
    module->read(tree);
    const auto node = tree.find("/bode");
    if (node == tree.end()) {
      return false;
    }
    wave = qvData<CoreAdvisorWave>::sameType(node->second)->lastDataChunk()->samples.back();
    return true;
  }

  /// The curve of the next publication; std::runtime_error when none comes
  /// within `limit`.
  CoreAdvisorWave waitForPublication(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    CoreAdvisorWave wave;
    while (!published(wave)) {
      if (std::chrono::steady_clock::now() > end) {
        throw std::runtime_error("the PLL advisor published nothing");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return wave;
  }

  /// Declared first: the module thread reports to it until the module goes.
  ChildExceptionSlot failures;
  std::unique_ptr<PllAdvisor> module;
};

} // namespace testing
} // namespace vextro
