/*
 * Sets up the tree of program nodes and offers basic steps on it. attachLoad puts a new load in
 * front of the chain and gives it the whole cache size as free memory, and swap exchanges a node
 * with its child. The two queries sum up the settings collected in tableConfigs, so they report
 * only what was put there before the call.
 */
#include "CodeGen/NodeTree.hpp"

#include "Compiler/AWGCompilerConfig.hpp"
#include "DeviceConstants.hpp"
#include "Messages/ErrorMessages.hpp"
#include "QVException.hpp"

#include <utility>

namespace vextro {

NodeTree::NodeTree(const AWGCompilerConfig& config, const DeviceConstants& deviceConstants,
                   std::shared_ptr<AsmCommands> asmCommands, std::shared_ptr<Resources> resources,
                   MessageCallback messageCallback)
    : config(config), deviceConstants(deviceConstants), asmCommands(std::move(asmCommands)),
      resources(std::move(resources)),
      cache(std::make_shared<Cache>(deviceConstants.waveformMemorySize, deviceConstants.waveformGranularity,
                                    config.wideAddressing)),
      groupWaveLists(config.coreCount), messageCallback(std::move(messageCallback)) {}

void NodeTree::attachLoad(const NodePtr& head, Asm& entry) {
  root = makeNode(NodeKind::Load, entry.asmId);
  entry.node = root;
  root->next = head;
  root->freeMemory = cache->getMemorySize();
  linkParents(root);
}

void NodeTree::swap(const NodePtr& parent, const NodePtr& child) {
  if (!parent || !child || child->parent.lock() != parent) {
    throw QVAWGCompilerException(ErrorMessages::format(137, ErrorMessages::text(139)));
  }
  // A child moved in front of a branch or loop takes the id of the nearest node above that is
  // neither, because rewriteNode places code by asmId.
  NodePtr owner = parent;
  while (owner && (owner->kind == NodeKind::Branch || owner->kind == NodeKind::Loop)) {
    owner = owner->parent.lock();
  }
  if (owner && owner->asmId > 0) {
    child->asmId = owner->asmId;
  }
  const NodePtr grandParent = parent->parent.lock();
  // The chain parent, child, successor becomes child, parent, successor. The successor is read
  // first because the relinking changes the child's next link.
  const NodePtr successor = child->next;
  replaceChild(grandParent, parent, child);
  if (!grandParent) {
    // The child now heads the tree; it must not point back below itself.
    child->parent.reset();
  }
  replaceChild(child, successor, parent);
  replaceChild(parent, child, successor);
}

uint32_t NodeTree::channelMask() const {
  uint32_t mask = 0;
  for (const PlayConfig& entry : tableConfigs) {
    // Inverse masks 0xFFFFFFFE and 0xFFFFFFFD together give 3; without entries the mask stays 0.
    mask |= ~static_cast<uint32_t>(entry.inverseChannelMask);
  }
  return mask;
}

bool NodeTree::anyChannelFlag() const {
  for (const PlayConfig& entry : tableConfigs) {
    if (entry.secondaryMask) {
      return true;
    }
  }
  return false;
}

} // namespace vextro
