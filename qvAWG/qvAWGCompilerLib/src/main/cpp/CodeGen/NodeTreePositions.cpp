/*
 * Two walks over the node tree that settle what code generation later reads. propagatePlayConfig
 * carries play settings, rate and precompensation flags along each chain and records whether the
 * plays all agree. assignPositions then replays loads, plays and locks against a memory model in
 * program order, giving each load its position. Both recurse into loop bodies and alternatives.
 * The second walk needs loads to stand in front of their plays, since a play uses the position its
 * load has received.
 */
#include "CodeGen/NodeTree.hpp"

#include "Messages/ErrorMessages.hpp"
#include "QVException.hpp"
#include "Waveform/Waveform.hpp"

#include <vector>

namespace vextro {

namespace {

// Plays and table entries carry settings of their own, which the settings
// in effect around them must not overwrite.
bool positionsOwnsConfig(const Node& node) {
  return node.kind == NodeKind::Play || node.kind == NodeKind::Table;
}

// The head of a loop body or an alternative starts with the settings in
// effect in front of it; a rate change or new precompensation flags keep
// the value they bring.
void positionsEnterChain(Node& head, const PlayConfig& settings, int32_t rate, int32_t precomp) {
  if (!positionsOwnsConfig(head)) {
    head.playConfig = settings;
  }
  if (head.kind != NodeKind::Rate) {
    head.currentRate = rate;
  }
  if (head.kind != NodeKind::SetPrecomp) {
    head.currentPrecomp = precomp;
  }
}

} // namespace

// The starting values are taken from the head node itself. That is why positionsEnterChain has to
// write them into the head of a body or alternative before each recursive call.
void NodeTree::propagatePlayConfig(const NodePtr& head) {
  if (!head) {
    return;
  }
  PlayConfig settings = head->playConfig;
  int32_t rate = head->currentRate;
  int32_t precomp = head->currentPrecomp;
  for (NodePtr node = head; node; node = node->next) {
    switch (node->kind) {
    case NodeKind::Loop:
      node->playConfig = settings;
      node->currentRate = rate;
      node->currentPrecomp = precomp;
      if (const NodePtr body = node->body) {
        positionsEnterChain(*body, settings, rate, precomp);
        propagatePlayConfig(body);
        // The body's end is in effect after the loop and when it comes round.
        settings = lastInChain(body)->playConfig;
        node->playConfig = settings;
      }
      break;
    case NodeKind::Play:
    case NodeKind::Table:
      node->currentRate = rate;
      // A rate of -1 means the play named none and takes the one in effect: after a rate of 2 it
      // becomes 2, while an explicit 0 stays 0. The flags, in contrast, are overwritten in any
      // case.
      if (node->playConfig.rate == -1) {
        node->playConfig.rate = rate;
      }
      node->currentPrecomp = precomp;
      node->playConfig.precompFlags = precomp;
      settings = node->playConfig;
      recordPlay(node);
      break;
    case NodeKind::Branch: {
      node->playConfig = settings;
      node->currentRate = rate;
      node->currentPrecomp = precomp;
      // The default configuration doubles as the mark for nothing merged yet, so the first end
      // that differs from it is taken over as a whole. Later ends that match update just the now
      // flag. Two ends with different settings clear allEqual.
      PlayConfig merged;
      bool allEqual = true;
      for (const NodePtr& alternative : node->branches) {
        if (!alternative) {
          continue;
        }
        positionsEnterChain(*alternative, node->playConfig, rate, precomp);
        propagatePlayConfig(alternative);
        const PlayConfig& end = lastInChain(alternative)->playConfig;
        if (!end.differs(merged)) {
          merged.now = end.now;
        } else if (!merged.differs(PlayConfig())) {
          merged = end;
        } else {
          allEqual = false;
        }
      }
      // Alternatives that end differently leave no settings known.
      node->playConfig = allEqual ? merged : PlayConfig();
      break;
    }
    case NodeKind::SetPrecomp:
      node->playConfig = settings;
      node->currentRate = rate;
      // The node brings the new value, so here it is read from the node into the walk, the reverse
      // of the other cases. Rate does the same with the rate.
      precomp = node->currentPrecomp;
      break;
    case NodeKind::Rate:
      node->playConfig = settings;
      rate = node->currentRate;
      node->currentPrecomp = precomp;
      break;
    default:
      node->playConfig = settings;
      node->currentRate = rate;
      node->currentPrecomp = precomp;
      break;
    }
  }
}

// Compares each play with the first one; a channel mask of -1 marks that none has been seen. One
// difference clears uniformPlayConfig, and playCode then emits settings words where they change.
// Table entries don't count, as tableCode writes its own word for each.
void NodeTree::recordPlay(const NodePtr& node) {
  if (node->kind != NodeKind::Play) {
    return;
  }
  if (firstPlayConfig.channelMask == -1) {
    firstPlayConfig = node->playConfig;
    firstPlay = node;
    uniformPlayConfig = true;
  } else if (firstPlayConfig.differs(node->playConfig)) {
    uniformPlayConfig = false;
  }
}

void NodeTree::assignPositions(const std::shared_ptr<Cache>& model, const NodePtr& head) {
  for (NodePtr node = head; node; node = node->next) {
    switch (node->kind) {
    case NodeKind::Loop:
      if (node->body) {
        // The body works on its own copy of the model. Alternatives below do so too, each starting
        // from the state in front of the branch and not from what a sibling loaded.
        assignPositions(std::make_shared<Cache>(*model), node->body);
      }
      break;
    case NodeKind::Branch:
      for (const NodePtr& alternative : node->branches) {
        if (alternative) {
          assignPositions(std::make_shared<Cache>(*model), alternative);
        }
      }
      break;
    case NodeKind::Play:
    case NodeKind::Table:
      if (const NodePtr load = node->load.lock()) {
        // Plays are reported to the model in program order, as its state decides where later loads
        // can go. A play with a waveform but no load is an error, while one with neither is passed
        // over.
        model->play(load->position, node->playMode);
      } else if (node->wave) {
        throw QVAWGCompilerException(ErrorMessages::format(137, "play without load"));
      }
      break;
    case NodeKind::Lock:
    case NodeKind::Unlock:
      if (node->wave) {
        // The flag sits on the waveform and changes as the walk passes, so it applies from this
        // point in the program on.
        node->wave->locked = node->kind == NodeKind::Lock;
      }
      break;
    case NodeKind::Load: {
      if (!node->wave) {
        break;
      }
      // A load that itself refers to a load is a copy. If neither shortcut below applies, it falls
      // through and is placed like any other.
      if (const NodePtr source = node->load.lock()) {
        // A copy at the end of a loop body: a waveform held in parts stays
        // where it is, one still in memory needs no second load.
        const Cache::Pointer::Ptr_t& original = source->position;
        if (original && original->parts > 1) {
          node->position = original;
          break;
        }
        if (model->contains(original)) {
          model->markReady(original);
          mergeLoads(node, firstLoadOf(original));
          break;
        }
      }
      const NodePtr served = node->plays.empty() ? nullptr : node->plays.front().lock();
      // If memory is short, an indexed or shortened play gets room for its played length only: two
      // channels and length 1000 take 4000 bytes. The first play served sets the size; if it is
      // gone or has length 0, the whole waveform is loaded.
      if (!allFit && served && served->length != 0) {
        const uint32_t size = node->wave->channels * 2u * static_cast<uint32_t>(served->length);
        node->position = model->load(node->wave, size, static_cast<uint32_t>(maxLevel), false);
      } else {
        node->position =
            model->load(node->wave, waveformBytes(*node->wave), static_cast<uint32_t>(maxLevel), allFit);
      }
      break;
    }
    default:
      break;
    }
  }
}

// Searches the whole tree from the root for a load of the same waveform, whatever position it has.
// The stack pops next before body and body before branches, so a load later in the outer chain is
// found before one inside an earlier loop. The result is null if there is none.
NodePtr NodeTree::firstLoadOf(const Cache::Pointer::Ptr_t& position) const {
  if (!position) {
    return nullptr;
  }
  std::vector<NodePtr> pending{root};
  while (!pending.empty()) {
    const NodePtr node = pending.back();
    pending.pop_back();
    if (!node) {
      continue;
    }
    if (node->kind == NodeKind::Load && node->wave && node->wave == position->waveform) {
      return node;
    }
    pending.insert(pending.end(), node->branches.begin(), node->branches.end());
    pending.push_back(node->body);
    pending.push_back(node->next);
  }
  return nullptr;
}

} // namespace vextro
