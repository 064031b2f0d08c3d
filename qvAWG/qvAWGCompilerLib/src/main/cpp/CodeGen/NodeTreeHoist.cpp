#include "CodeGen/NodeTree.hpp"

#include "Waveform/Waveform.hpp"

#include <vector>

namespace vextro {

namespace {

bool hoistSameLoad(const Node& a, const Node& b) {
  return a.wave == b.wave && a.segments == b.segments && a.valueRegister == b.valueRegister;
}

// What a load rule decided: the walk goes on behind the load, or starts
// again from the root because the tree changed.
enum class HoistStep { PushNext, Restart };

} // namespace

void NodeTree::hoistLoads(const NodePtr& start) {
  std::vector<NodePtr> pending{start};
  const auto push = [&pending](const NodePtr& node) {
    if (node) {
      pending.push_back(node);
    }
  };

  // The rules for a load with a parent, in the order they are tried.
  const auto moveLoad = [this](const NodePtr& load, const NodePtr& parent) {
    const uint32_t size = load->wave ? waveformBytes(*load->wave) / load->segments : 0;
    switch (parent->kind) {
    case NodeKind::SetVar: {
      if (parent->valueRegister == load->valueRegister) {
        // The load reads the register just written: it stays behind it.
        const NodePtr above = parent->parent.lock();
        if (above && above->kind != NodeKind::Loop) {
          load->asmId = parent->asmId;
        }
        return HoistStep::PushNext;
      }
      if (size > parent->freeMemory) {
        return HoistStep::PushNext;
      }
      swap(parent, load);
      return HoistStep::Restart;
    }
    case NodeKind::Play: {
      if (parent->wave == load->wave && parent->segments == load->segments &&
          parent->valueRegister == load->valueRegister) {
        const NodePtr served = parent->load.lock();
        // A play without a live load has nothing to merge into; merging
        // would leave the load in place and start again for ever.
        if (load->segments > 1 || !served || served->kind != NodeKind::Load) {
          return HoistStep::PushNext;
        }
        parent->playMode = 0;
        mergeLoads(load, served);
        return HoistStep::Restart;
      }
      const NodePtr above = parent->parent.lock();
      if (!above || size > above->freeMemory) {
        return HoistStep::PushNext;
      }
      swap(parent, load);
      load->asmId = parent->asmId;
      return HoistStep::Restart;
    }
    case NodeKind::Load: {
      load->asmId = parent->asmId;
      for (NodePtr earlier = parent; earlier && earlier->wave;) {
        if (hoistSameLoad(*earlier, *load)) {
          mergeLoads(load, earlier);
          return HoistStep::Restart;
        }
        earlier = earlier->parent.lock();
        if (!earlier || earlier->kind != NodeKind::Load) {
          break;
        }
      }
      return HoistStep::PushNext;
    }
    default:
      break;
    }
    if (size > parent->freeMemory) {
      if (parent->kind != NodeKind::Wtrig) {
        return HoistStep::PushNext;
      }
      swap(parent, load);
      return HoistStep::Restart;
    }
    if (parent->kind == NodeKind::Loop && parent->body == load) {
      if (load->loopMoves > 0) {
        --load->loopMoves;
      } else if (!load->load.lock()) {
        // The load moves in front of the loop; a copy at the end of the
        // body brings the waveform back for the next pass.
        const NodePtr copy = makeNode(load->kind, load->asmId);
        copy->wave = load->wave;
        copy->groupWaves = load->groupWaves;
        copy->segments = load->segments;
        copy->plays = load->plays;
        copy->cacheRegister = load->cacheRegister;
        copy->addressRegister = load->addressRegister;
        copy->valueRegister = load->valueRegister;
        copy->trigger = load->trigger;
        const NodePtr last = lastInChain(load);
        last->next = copy;
        copy->parent = last;
        copy->asmId = last->asmId;
        copy->load = load;
      }
      swap(parent, load);
      return HoistStep::Restart;
    }
    if (parent->kind == NodeKind::Loop && parent->next == load && parent->body) {
      // Into the end of the loop body.
      ++load->loopMoves;
      const NodePtr last = lastInChain(parent->body);
      load->asmId = last->asmId;
      replaceChild(parent, load, load->next);
      last->next = load;
      load->parent = last;
      load->next = nullptr;
      return HoistStep::Restart;
    }
    swap(parent, load);
    return HoistStep::Restart;
  };

  while (!pending.empty()) {
    const NodePtr node = pending.back();
    pending.pop_back();
    if (!node) {
      continue;
    }
    const NodePtr parent = node->parent.lock();
    // Where no free memory is recorded (everywhere but at the root) the
    // usage could only take 0 from it, so it is not summed.
    if (parent && node->freeMemory != 0) {
      const uint32_t used = usage(node);
      if (used <= node->freeMemory) {
        node->freeMemory -= used;
      }
    }
    switch (node->kind) {
    case NodeKind::Branch:
      push(node->next);
      for (const NodePtr& head : node->branches) {
        push(head);
      }
      break;
    case NodeKind::Loop:
      push(node->next);
      push(node->body);
      break;
    case NodeKind::Load:
      if (parent && moveLoad(node, parent) == HoistStep::Restart) {
        // Nodes still waiting were all reached again from the root before
        // them, so they are dropped rather than visited a second time,
        // possibly after they left the tree.
        pending.assign(1, start);
        break;
      }
      push(node->next);
      break;
    default:
      push(node->next);
      break;
    }
  }
}

void NodeTree::moveLoadsBeforeSync(const NodePtr& start) {
  std::vector<NodePtr> pending{start};
  NodePtr sync;
  while (!pending.empty()) {
    const NodePtr node = pending.back();
    pending.pop_back();
    if (!node) {
      continue;
    }
    pending.push_back(node->next);
    pending.insert(pending.end(), node->branches.begin(), node->branches.end());
    pending.push_back(node->body);
    // A sync is remembered for its own successor chain only: the walk may
    // reach a load behind a branch or loop right after a sync that ended an
    // alternative or the body.
    if (node->kind == NodeKind::Load && sync && node->parent.lock() == sync) {
      swap(sync, node);
    } else if (node->kind == NodeKind::Sync) {
      sync = node;
    } else {
      sync.reset();
    }
  }
}

} // namespace vextro
