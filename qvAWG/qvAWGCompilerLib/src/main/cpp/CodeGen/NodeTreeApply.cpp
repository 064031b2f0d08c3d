/*
 * Weaves the code for the tree's nodes into the instruction list. apply wraps the instructions in
 * an insertion list, rewrite follows a chain and enters loop bodies and alternatives, and
 * rewriteNode looks up the entry with the node's asmId and puts the made code in front of it. The
 * asmId of each visited node therefore has to name an entry of the list. Play settings take one of
 * two routes: with uniformPlayConfig one shared word is written at the load, otherwise a word with
 * unknown rate goes first, and configChanged tells whether a play differs from what precedes it.
 */
#include "CodeGen/NodeTree.hpp"

#include "CodeGen/AsmCommands.hpp"
#include "Compiler/AWGCompilerConfig.hpp"
#include "FrontEnd/Resources.hpp"
#include "Messages/ErrorMessages.hpp"
#include "QVException.hpp"

#include <algorithm>
#include <utility>

namespace vextro {

namespace {

// The play word with every channel-mask bit set, rate 0 and no rate known:
// what is in effect before the first play of a program whose plays differ.
constexpr int32_t applyUnknownConfigWord = 0x4fffc0;
constexpr uint32_t applyLargestImmediateWord = 0xffffff;

bool applyDiffers(const Node& a, const Node& b) {
  return a.playConfig.differs(b.playConfig);
}

// A missing node counts as different, so unknown settings are reported as a change.
bool applyDiffers(const NodePtr& a, const Node& b) {
  return !a || applyDiffers(*a, b);
}

// A play heading a loop body (through next from the body's head) starts
// again with the settings the body's end leaves.
bool applyDiffersFromBodyEnd(const NodePtr& play) {
  NodePtr holder = play;
  while (holder && !holder->body) {
    holder = holder->parent.lock();
  }
  if (!holder) {
    return false;
  }
  NodePtr first = holder->body;
  while (first && first->kind != NodeKind::Play) {
    first = first->next;
  }
  // The holder may be a loop that the play merely follows; the first play of its body is then not
  // this one, and the answer is false.
  return first == play && applyDiffers(*play, *lastInChain(play));
}

} // namespace

AsmList NodeTree::apply(const AsmList& instructions) {
  InsertionList list(instructions);
  m_rewriteCancelled = false;
  rewrite(list, root);
  // A list rewritten only in part would pass for the program.
  if (m_rewriteCancelled) {
    throw QVInterruptException("Compilation cancelled");
  }
  return list.take();
}

void NodeTree::rewrite(InsertionList& list, const NodePtr& head) {
  if (!head) {
    return;
  }
  if (config.coreIndex >= config.coreCount) {
    throw QVAWGCompilerException(ErrorMessages::format(39, config.coreIndex, config.coreCount));
  }
  if (head == root && !uniformPlayConfig) {
    list.insertFront(asmCommands->cwvf(applyUnknownConfigWord));
  }
  const std::shared_ptr<CancelCallback> cancel = cancelCallback.lock();
  for (NodePtr node = head; node; node = node->next) {
    rewriteNode(list, node);
    if (cancel && cancel->cancel()) {
      // The flag stays set until the next apply, so apply throws even when this return ends an
      // inner chain only.
      m_rewriteCancelled = true;
      return;
    }
  }
}

void NodeTree::rewriteNode(InsertionList& list, const NodePtr& node) {
  const size_t position = findEntry(list, *node);
  const Asm& entry = list.at(position);
  const int32_t elementId = entry.elementId;
  asmCommands->line = entry.line;
  AsmList code;
  switch (node->kind) {
  case NodeKind::Sync:
    if (config.coreCount > 1) {
      const int32_t first = Resources::nextRegister();
      const int32_t second = Resources::nextRegister();
      code = asmCommands->nodeAccess(second, first, config.coreIndex == 0);
    }
    break;
  case NodeKind::DummyPlay:
    if (groupSyncs()) {
      code.push_back(asmCommands->sync());
    }
    break;
  case NodeKind::PlainSync:
    if (config.coreCount > 1 && config.deviceType == DEVICE_TYPE_VOSKET) {
      code.push_back(asmCommands->sync());
    }
    break;
  case NodeKind::Wtrig:
    if (config.coreCount != 0) {
      code.push_back(asmCommands->wtrigi(node->trigger));
    }
    break;
  case NodeKind::Branch:
    for (const NodePtr& alternative : node->branches) {
      rewrite(list, alternative);
    }
    break;
  case NodeKind::Loop:
    rewrite(list, node->body);
    break;
  case NodeKind::Load:
    if (!node->wave || !node->position) {
      // Only the configuration word takes the entry's element; the ori that
      // fills its register keeps none.
      code = sharedConfigWord(node);
      if (!code.empty()) {
        code.back().elementId = elementId;
      }
      list.insertBefore(position, std::move(code));
      return;
    }
    code = loadCode(node);
    break;
  case NodeKind::Play:
    code = playCode(node);
    break;
  case NodeKind::Table:
    code = tableCode(node);
    break;
  case NodeKind::Prefetch:
    code = prefetchCode(node);
    break;
  default:
    break;
  }
  for (Asm& made : code) {
    made.elementId = elementId;
  }
  list.insertBefore(position, std::move(code));
}

size_t NodeTree::findEntry(const InsertionList& list, const Node& node) {
  const std::ptrdiff_t position = list.find(node.asmId);
  if (position < 0) {
    throw QVAWGCompilerException(ErrorMessages::text(138));
  }
  return static_cast<size_t>(position);
}

bool NodeTree::groupSyncs() const {
  return !config.wideAddressing && !allFit && config.coreCount > 1 && config.deviceType == DEVICE_TYPE_VOSKET;
}

// The cwvf or cwvfr comes last in the list, and the Load case of rewriteNode relies on that when
// it marks code.back(). A word of 0xffffff still goes in as an immediate; 0x1000000 is first put
// into a new register.
AsmList NodeTree::configWord(const PlayConfig& settings, const Node& node) {
  const uint32_t word = PlayConfig::wordFor(settings, node);
  AsmList code;
  if (word <= applyLargestImmediateWord) {
    code.push_back(asmCommands->cwvf(static_cast<int32_t>(word)));
    return code;
  }
  const int32_t reg = Resources::nextRegister();
  code = asmCommands->ori(reg, 0, word);
  code.push_back(asmCommands->cwvfr(reg));
  return code;
}

AsmList NodeTree::sharedConfigWord(const NodePtr& load) {
  if (!uniformPlayConfig) {
    return {};
  }
  if (firstPlay) {
    firstPlayConfig = firstPlay->playConfig;
  }
  // Each call adds an entry here, which makes the shared settings count in channelMask and
  // anyChannelFlag.
  tableConfigs.push_back(firstPlayConfig);
  return configWord(firstPlayConfig, *load);
}

bool NodeTree::configChanged(const NodePtr& play) const {
  if (applyDiffersFromBodyEnd(play)) {
    return true;
  }
  const NodePtr parent = play->parent.lock();
  if (!parent) {
    return true;
  }
  if (parent->next == play) {
    // Whatever node stands in front is compared, play or not, so its playConfig has to hold the
    // settings in effect there.
    return applyDiffers(*parent, *play);
  }
  if (parent->body == play) {
    if (applyDiffers(*parent, *play)) {
      return true;
    }
    const NodePtr grandParent = parent->parent.lock();
    if (grandParent && grandParent->next == parent) {
      return applyDiffers(*grandParent, *play);
    }
    // The loop has the same settings as the play at this point, so the question can be passed on
    // to the loop itself.
    return configChanged(parent);
  }
  if (std::find(parent->branches.begin(), parent->branches.end(), play) == parent->branches.end()) {
    // None of the parent's links holds the play, so nothing is known about what precedes it and a
    // change is reported.
    return true;
  }
  // The play heads an alternative: the settings in effect are those of
  // the node in front of the innermost enclosing branch that is not itself
  // the head of an alternative.
  for (NodePtr inner = parent;;) {
    const NodePtr outer = inner->parent.lock();
    if (!outer) {
      return true;
    }
    if (outer->next == inner) {
      return applyDiffers(*outer, *play);
    }
    if (outer->body == inner) {
      return applyDiffers(*outer, *play) || applyDiffers(outer->parent.lock(), *play);
    }
    // If B2 heads an alternative of B1 and B1 follows A, the walk goes from B2 to B1 and then
    // compares A with the play.
    inner = outer;
  }
}

} // namespace vextro
