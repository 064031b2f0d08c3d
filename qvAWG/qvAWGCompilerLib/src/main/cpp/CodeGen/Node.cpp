/*
 * Edits the tree of nodes that describes a program. A node's parent is whatever links to it: its
 * predecessor in a chain, or the owner of the body or branch it heads. Edits must therefore change
 * the forward link and the parent together, which replaceChild does for the other functions.
 */
#include "CodeGen/Node.hpp"

#include <algorithm>
#include <stack>

namespace vextro {

NodePtr makeNode(int32_t kind, int32_t asmId) { return std::make_shared<Node>(kind, asmId); }

// The old parent has to be used before it is overwritten with newNode. If this node was the root,
// the caller must take newNode as the new root. Whatever newNode->next held is replaced.
void Node::insertBefore(const NodePtr& newNode) {
  const NodePtr self = shared_from_this();
  newNode->next = self;
  newNode->parent = parent;
  replaceChild(parent.lock(), self, newNode);
  parent = newNode;
}

void Node::appendChild(const NodePtr& child) {
  if (!child) {
    return;
  }
  if (!body) {
    body = child;
    child->parent = weak_from_this();
    return;
  }
  // Only the first child has this node as its parent; later ones have their predecessor.
  const NodePtr last = lastInChain(body);
  last->next = child;
  child->parent = last;
}

void Node::appendChildWithId(const NodePtr& child) {
  if (!child) {
    return;
  }
  // Takes the id of the chain's last node, or this node's own id when the body is empty, and must
  // do so before the child is linked.
  child->asmId = body ? lastInChain(body)->asmId : asmId;
  appendChild(child);
}

// Looks at the next link first, then at the branches of a branch node or the body of another kind.
// A null newChild removes the link, and for a branch its entry too.
void replaceChild(const NodePtr& parent, const NodePtr& oldChild, const NodePtr& newChild) {
  if (!parent) {
    return;
  }
  if (parent->next == oldChild) {
    parent->next = newChild;
  } else if (parent->kind == NodeKind::Branch) {
    const auto entry = std::find(parent->branches.begin(), parent->branches.end(), oldChild);
    if (entry != parent->branches.end() && newChild) {
      *entry = newChild;
    } else if (entry != parent->branches.end()) {
      parent->branches.erase(entry);
    }
  } else if (parent->body == oldChild) {
    parent->body = newChild;
  }
  if (newChild) {
    newChild->parent = parent;
  }
}

// Takes the node out of its chain, lets its successor move up, and breaks up what hangs below it.
// Pass a separate pointer, not the tree's own link, since that link is rewritten on the way and
// the argument is reset at the end.
void unlink(NodePtr& node) {
  if (!node) {
    return;
  }
  const NodePtr parent = node->parent.lock();
  if (node->next) {
    if (parent) {
      node->next->parent = parent;
      replaceChild(parent, node, node->next);
    }
    // Cleared before the children are unlinked, because replaceChild checks next first.
    node->next.reset();
  } else {
    replaceChild(parent, node, nullptr);
  }
  // Each child's unlink edits this node's links, so walk copies of them.
  NodePtr body = node->body;
  unlink(body);
  std::vector<NodePtr> branches = node->branches;
  for (NodePtr& branch : branches) {
    unlink(branch);
  }
  node->body.reset();
  node->branches.clear();
  node.reset();
}

NodePtr lastInChain(NodePtr head) {
  while (head && head->next) {
    head = head->next;
  }
  return head;
}

void linkParents(const NodePtr& root) {
  // An explicit stack keeps long chains from exhausting the call stack. There is no visited check,
  // so the links must not form a cycle; the root's own parent is left as it was.
  std::stack<NodePtr> pending;
  if (root) {
    pending.push(root);
  }
  while (!pending.empty()) {
    const NodePtr node = pending.top();
    pending.pop();
    const auto adopt = [&pending, &node](const NodePtr& child) {
      if (child) {
        child->parent = node;
        pending.push(child);
      }
    };
    adopt(node->next);
    for (const NodePtr& branch : node->branches) {
      adopt(branch);
    }
    adopt(node->body);
  }
}

} // namespace vextro
