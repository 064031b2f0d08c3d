/*
 * Gives plays and tables their load nodes and gathers the waveforms each core needs. createLoads
 * walks the tree with its own stack, puts a load in front of each play that lacks one, dissolves
 * branches with fewer than two alternatives and repeats register writes at the start of loop
 * bodies. A play points to its load and the load lists its plays, both weakly, and mergeLoads has
 * to change the two sides together. The lists in groupWaveLists grow along the way and serve
 * preloadAll later.
 */
#include "CodeGen/NodeTree.hpp"

#include "Compiler/AWGCompilerConfig.hpp"
#include "FrontEnd/Resources.hpp"

#include <algorithm>
#include <vector>

namespace vextro {

namespace {

bool loadsHaveWave(const std::vector<std::shared_ptr<Waveform>>& list,
                   const std::shared_ptr<Waveform>& wave) {
  return std::find(list.begin(), list.end(), wave) != list.end();
}

// A branch of two or more alternatives is walked, the last alternative
// first and the successor after all of them; a branch of fewer gives way to
// its one alternative's chain or to its successor.
void loadsCleanupBranch(const NodePtr& branch, std::vector<NodePtr>& pending) {
  auto& entries = branch->branches;
  entries.erase(std::remove(entries.begin(), entries.end(), nullptr), entries.end());
  const NodePtr parent = branch->parent.lock();
  if (entries.size() >= 2) {
    pending.push_back(branch->next);
    pending.insert(pending.end(), entries.begin(), entries.end());
  } else if (entries.size() == 1) {
    const NodePtr head = entries.front();
    if (parent) {
      replaceChild(parent, branch, head);
      // Parent, branch, N with the single alternative A, B becomes parent, A, B, N. Pushing the
      // head is then enough, as the walk reaches N through B.
      const NodePtr last = lastInChain(head);
      last->next = branch->next;
      if (last->next) {
        last->next->parent = last;
      }
    }
    pending.push_back(head);
  } else {
    if (parent) {
      replaceChild(parent, branch, branch->next);
    }
    pending.push_back(branch->next);
  }
}

// Every loop around the write starts its body with a write of the same
// register, so that no load of that index register is hoisted across the
// point where the loop comes round again.
void loadsCopySetVarIntoLoops(const NodePtr& setVar) {
  NodePtr child = setVar;
  for (NodePtr up = setVar->parent.lock(); up; child = up, up = up->parent.lock()) {
    // Only a loop entered through its body counts, so a write behind an inner loop gets a copy in
    // the outer one alone. The copies land where createLoads has already passed, so they are not
    // copied again.
    if (up->kind == NodeKind::Loop && up->body == child) {
      const NodePtr copy = makeNode(NodeKind::SetVar, setVar->asmId);
      copy->valueRegister = setVar->valueRegister;
      up->body->insertBefore(copy);
    }
  }
}

} // namespace

int32_t& NodeTree::loadRegister(Node& node) const {
  return config.wideAddressing ? node.addressRegister : node.cacheRegister;
}

std::vector<std::shared_ptr<Waveform>>* NodeTree::ownWaveList() {
  return config.coreIndex < groupWaveLists.size() ? &groupWaveLists[config.coreIndex] : nullptr;
}

void NodeTree::createLoads(const NodePtr& start) {
  std::vector<NodePtr> pending{start};
  const auto push = [&pending](const NodePtr& node) {
    if (node) {
      pending.push_back(node);
    }
  };
  while (!pending.empty()) {
    const NodePtr node = pending.back();
    pending.pop_back();
    if (!node) {
      continue;
    }
    switch (node->kind) {
    case NodeKind::Play:
    case NodeKind::Table:
      if (const NodePtr load = makeLoadFor(node)) {
        // The walk goes on from the play's successor, so the new load is not visited.
        node->insertBefore(load);
      }
      push(node->next);
      break;
    case NodeKind::DummyPlay:
      registerGroupWaves(node);
      push(node->next);
      break;
    case NodeKind::Branch:
      loadsCleanupBranch(node, pending);
      break;
    case NodeKind::Loop:
      push(node->next);
      push(node->body);
      break;
    case NodeKind::SetVar:
      loadsCopySetVarIntoLoops(node);
      push(node->next);
      break;
    case NodeKind::Lock:
      if (!config.wideAddressing) {
        shareLoadAfterLock(node);
      }
      push(node->next);
      break;
    default:
      push(node->next);
      break;
    }
  }
}

// Gives null when the play already has a live load or plays no wave. A returned load is not in the
// tree yet and the play holds it only weakly, so the caller has to link it or it is lost.
NodePtr NodeTree::makeLoadFor(const NodePtr& play) {
  if (play->load.lock() || play->playConfig.noWave) {
    return nullptr;
  }
  const int32_t reg = Resources::nextRegister();
  NodePtr load = makeNode(NodeKind::Load, play->asmId);
  load->wave = play->wave;
  load->valueRegister = play->valueRegister;
  loadRegister(*play) = reg;
  loadRegister(*load) = reg;
  play->load = load;
  load->plays.push_back(play);
  registerGroupWaves(play);
  return load;
}

void NodeTree::registerGroupWaves(const NodePtr& play) {
  // With one entry per core, entry i goes to the list of core i; otherwise the play's own wave
  // goes to this core's list. Nulls and repeats are left out.
  if (play->groupWaves.size() == config.coreCount) {
    for (size_t i = 0; i < play->groupWaves.size(); ++i) {
      const auto& wave = play->groupWaves[i];
      if (wave && !loadsHaveWave(groupWaveLists[i], wave)) {
        groupWaveLists[i].push_back(wave);
      }
    }
    return;
  }
  auto* list = ownWaveList();
  if (play->wave && list && !loadsHaveWave(*list, play->wave)) {
    list->push_back(play->wave);
  }
}

// The first play after the lock is loaded in front of the lock, so the
// locked waveform is in memory before its memory is held.
void NodeTree::shareLoadAfterLock(const NodePtr& lock) {
  NodePtr shared;
  for (NodePtr play = findNextPlay(lock->next, lock->wave); play;
       play = findNextPlay(play->next, lock->wave)) {
    if (NodePtr old = play->load.lock()) {
      unlink(old);
    }
    if (shared) {
      mergeLoads(play->load.lock(), shared);
      continue;
    }
    shared = makeLoadFor(play);
    if (shared) {
      // The load now stands in front of the lock, so its code has to go to the lock's entry.
      shared->asmId = lock->asmId;
      lock->insertBefore(shared);
    }
  }
}

// The stack yields the successor first, then the body, then the alternatives. With a loop holding
// the play and an unlock behind it, the unlock ends only its own path, and the play in the body is
// still found.
NodePtr NodeTree::findNextPlay(const NodePtr& start, const std::shared_ptr<Waveform>& wave) {
  std::vector<NodePtr> pending{start};
  while (!pending.empty()) {
    const NodePtr node = pending.back();
    pending.pop_back();
    if (!node) {
      return nullptr;
    }
    if (node->kind == NodeKind::Play && node->wave == wave) {
      return node;
    }
    if (node->kind == NodeKind::Unlock && node->wave == wave) {
      continue;
    }
    pending.insert(pending.end(), node->branches.begin(), node->branches.end());
    if (node->body) {
      pending.push_back(node->body);
    }
    if (node->next) {
      pending.push_back(node->next);
    }
  }
  return nullptr;
}

void NodeTree::mergeLoads(NodePtr a, const NodePtr& b) {
  if (!a || !b || a->kind != NodeKind::Load || b->kind != NodeKind::Load) {
    return;
  }
  // hoistLoads gives its body-end copy a link to the load it repeats; such a copy takes over no
  // plays here, but a is unlinked all the same.
  if (!b->load.lock()) {
    for (const auto& entry : a->plays) {
      const NodePtr play = entry.lock();
      if (!play) {
        continue;
      }
      play->load = b;
      play->cacheRegister = b->cacheRegister;
      const bool listed =
          std::any_of(b->plays.begin(), b->plays.end(),
                      [&play](const std::weak_ptr<Node>& served) { return served.lock() == play; });
      if (!listed) {
        b->plays.push_back(play);
      }
    }
  }
  unlink(a);
}

} // namespace vextro
