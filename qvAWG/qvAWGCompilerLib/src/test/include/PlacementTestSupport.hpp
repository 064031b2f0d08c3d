#pragma once
// One placement tree as a compilation builds it: a program text turned into
// builder entries, a fresh register and id numbering, the root made after
// the program like the compiler's first entry, and the warnings the tree
// sends.

#include "CodeGen/AsmCommands.hpp"
#include "CodeGen/AsmIdCounter.hpp"
#include "CodeGen/NodeTree.hpp"
#include "Compiler/AWGCompilerConfig.hpp"
#include "DeviceConstants.hpp"
#include "FrontEnd/Resources.hpp"
#include "PlacementProgram.hpp"
#include "Waveform/Waveform.hpp"

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace vextro {
namespace testing {

class PlacementSetup {
public:
  explicit PlacementSetup(DeviceType deviceType = DEVICE_TYPE_TALUMBO)
      : constants(getDeviceConstants(deviceType)) {
    config.deviceType = deviceType;
  }

  /// A waveform of values samples (all channels together) for this device.
  std::shared_ptr<Waveform> wave(const std::string& name, uint16_t channels, size_t values) {
    auto made = std::make_shared<Waveform>();
    made->name = name;
    made->channels = channels;
    made->samples.assign(values, 0.0);
    made->deviceConstants = &constants;
    waves[name] = made;
    return made;
  }

  /// The tree of the program, not yet placed.
  NodeTree& build(const std::string& text) {
    AsmIdCounter::reset();
    resources = std::make_shared<Resources>("global", config);
    builders = std::make_shared<AsmCommands>(config.deviceType);
    program = std::make_unique<PlacementProgram>(*builders, waves, text);
    rootEntry = builders->loadNode();
    tree = std::make_unique<NodeTree>(config, constants, builders, resources,
                                      [this](const std::string& message) { messages.push_back(message); });
    tree->attachLoad(program->head, rootEntry);
    return *tree;
  }

  /// The listing of the whole tree.
  std::string listing() const {
    std::ostringstream out;
    tree->print(nullptr, 0, out);
    return out.str();
  }

  /// The program's nodes in the order of its text.
  const NodePtr& node(size_t index) const { return program->nodes.at(index); }

  AWGCompilerConfig config;
  DeviceConstants constants;
  PlacementProgram::Waves waves;
  std::shared_ptr<Resources> resources;
  std::shared_ptr<AsmCommands> builders;
  std::unique_ptr<PlacementProgram> program;
  Asm rootEntry;
  std::unique_ptr<NodeTree> tree;
  std::vector<std::string> messages;
};

/// One case of a golden file: its name, its program and the listing.
inline std::string placementSection(const std::string& name, const std::string& text,
                                    const std::string& listing) {
  return "== " + name + ": " + text + "\n" + listing;
}

} // namespace testing
} // namespace vextro
