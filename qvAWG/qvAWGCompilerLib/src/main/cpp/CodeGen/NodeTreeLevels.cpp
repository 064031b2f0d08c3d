/*
 * Works out how waveform memory is divided and moves loads to the front of the program.
 * computeLevels spreads a level through the tree and records the highest branch level in maxLevel.
 * computeSegments divides the memory by that number and splits plays that are too large, so it has
 * to run later and needs maxLevel to be at least 1. preloadAll replaces the scattered loads of
 * this core's waveforms by one load each behind the start node, working from the wave lists that
 * createLoads fills.
 */
#include "CodeGen/NodeTree.hpp"

#include "Compiler/AWGCompilerConfig.hpp"
#include "DeviceConstants.hpp"
#include "FrontEnd/Resources.hpp"
#include "Waveform/Waveform.hpp"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace vextro {

namespace {

// Puts node right behind after, whether or not after has a successor.
void levelsInsertAfter(const NodePtr& after, const NodePtr& node) {
  if (after->next) {
    after->next->insertBefore(node);
  } else {
    after->next = node;
    node->parent = after;
  }
}

} // namespace

void NodeTree::computeLevels(const NodePtr& start) {
  std::vector<NodePtr> pending{start};
  while (!pending.empty()) {
    const NodePtr node = pending.back();
    pending.pop_back();
    if (!node) {
      continue;
    }
    const int32_t level = node->level;
    const auto pushAt = [&pending](const NodePtr& child, int32_t childLevel) {
      if (child) {
        child->level = childLevel;
        pending.push_back(child);
      }
    };
    switch (node->kind) {
    case NodeKind::Play:
    case NodeKind::Table:
      pushAt(node->next, level == 0 ? 1 : level);
      break;
    case NodeKind::Branch: {
      // A branch of 3 at level 1 gives 3 + 1 - 1 = 3, and a branch of 2 nested in it at level 3
      // gives 4. The successor keeps the branch's own level.
      const int32_t alternatives = static_cast<int32_t>(node->branches.size()) + level - 1;
      maxLevel = std::max(maxLevel, alternatives);
      pushAt(node->next, level);
      // An alternative already at this level or above was walked before.
      for (const NodePtr& head : node->branches) {
        if (head && head->level < alternatives) {
          pushAt(head, alternatives);
        }
      }
      break;
    }
    default:
      pushAt(node->next, level);
      pushAt(node->body, level);
      break;
    }
  }
}

void NodeTree::computeSegments(const NodePtr& start) {
  const uint32_t memory = deviceConstants.waveformMemorySize;
  const auto levels = static_cast<uint32_t>(maxLevel);
  const uint32_t slot = memory / levels;
  const uint32_t half = memory / 2;
  std::vector<NodePtr> pending{start};
  while (!pending.empty()) {
    const NodePtr node = pending.back();
    pending.pop_back();
    if (!node) {
      continue;
    }
    pending.push_back(node->next);
    pending.insert(pending.end(), node->branches.begin(), node->branches.end());
    pending.push_back(node->body);
    if (node->kind != NodeKind::Play || !node->wave || node->playConfig.noWave) {
      continue;
    }
    const uint32_t size = waveformBytes(*node->wave);
    uint32_t segments = 1;
    if (slot < size && node->length == 0) {
      // Adding 1 keeps a segment below half a slot: with memory 65536, 2 levels and size 40000,
      // 80000 / 32768 + 1 = 3 segments of about 13333 bytes, under 16384.
      segments = levels * size / half + 1;
    } else {
      // The bytes of the played length, as the memory model allocates them.
      const uint32_t need = node->wave->channels * 2u * static_cast<uint32_t>(node->length);
      // Two channels of length 10000 need 40000 bytes. A length of 0 gives a need of 0 and leaves
      // one segment.
      if (slot < need) {
        segments = levels * need / half + 1;
      }
    }
    if (static_cast<int32_t>(segments) > 1) {
      node->segments = segments;
      node->addressRegister = Resources::nextRegister();
      if (const NodePtr load = node->load.lock()) {
        // The load has to be split like its play; hoistLoads also divides the waveform size by
        // this count.
        load->segments = segments;
        load->addressRegister = node->addressRegister;
      }
    }
  }
}

void NodeTree::preloadAll(const NodePtr& start) {
  if (!start || !start->next) {
    return;
  }
  // The loads of each waveform in the order of one walk of the tree (next,
  // alternatives and body, the body first); taking loads out does not
  // change the order of the others, so one walk serves every waveform.
  std::unordered_map<const Waveform*, std::vector<NodePtr>> loadsOf;
  std::vector<NodePtr> pending{start->next};
  while (!pending.empty()) {
    const NodePtr node = pending.back();
    pending.pop_back();
    if (!node) {
      continue;
    }
    if (node->kind == NodeKind::Load) {
      loadsOf[node->wave.get()].push_back(node);
    }
    pending.push_back(node->next);
    pending.insert(pending.end(), node->branches.begin(), node->branches.end());
    pending.push_back(node->body);
  }
  NodePtr last = start;
  if (const auto* list = ownWaveList()) {
    for (const std::shared_ptr<Waveform>& wave : *list) {
      // Each preload takes over the asmId of the node before it, so all of them carry the id of
      // start.
      const NodePtr preload = makeNode(NodeKind::Load, last->asmId);
      preload->wave = wave;
      loadRegister(*preload) = Resources::nextRegister();
      levelsInsertAfter(last, preload);
      last = preload;
      const auto found = loadsOf.find(wave.get());
      if (found == loadsOf.end()) {
        continue;
      }
      for (const NodePtr& node : found->second) {
        for (const auto& entry : node->plays) {
          preload->plays.push_back(entry);
          if (const NodePtr play = entry.lock()) {
            play->load = preload;
            loadRegister(*play) = loadRegister(*preload);
          }
        }
        // The parent is read here, not during the walk, because preloads put in and loads taken
        // out earlier may have changed it.
        replaceChild(node->parent.lock(), node, node->next);
      }
      loadsOf.erase(found);
    }
  }
  if (config.coreCount > 1 && config.deviceType == DEVICE_TYPE_VOSKET) {
    levelsInsertAfter(last, makeNode(NodeKind::PlainSync, last->asmId));
  }
}

} // namespace vextro
