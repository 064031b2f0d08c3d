/*
 * Creates scopes and links them into a tree in which a parent owns its children and a child points
 * back weakly, so that no ownership cycle arises. A root scope also creates the static scope with
 * the predefined constants, and its descendants share it.
 */
#include "FrontEnd/Resources.hpp"

#include "Waveform/RandomEngine.hpp"

#include <utility>

namespace vextro {

namespace {
// Per thread, so compilations on different module threads number their
// registers and labels independently.
thread_local int registerCounter = 1;
thread_local unsigned int labelCounter = 0;

constexpr uint64_t compilationSeed = 5489;
} // namespace

Resources::Resources(const std::string& name, const AWGCompilerConfig& config) : name(name) {
  // Each new root restarts the numbering on this thread, so numbers repeat between roots.
  registerCounter = 1;
  labelCounter = 0;
  // A fixed seed starts the random numbers of each compilation at the same point.
  RandomEngineLock().seed(compilationSeed);
  if (name != "static") {
    staticScope = std::make_shared<Resources>("static", std::weak_ptr<Resources>());
    staticScope->addPredefinedConstants(config);
  }
}

Resources::Resources(const std::string& name, std::weak_ptr<Resources> parent)
    : name(name), parent(std::move(parent)) {
  if (const auto enclosing = this->parent.lock()) {
    staticScope = enclosing->staticScope;
  }
}

// Uses shared_from_this, so this scope must already be held by a shared pointer.
std::shared_ptr<Resources> Resources::createChildScope(const std::string& childName) {
  auto child =
      std::make_shared<Resources>(name + ":" + childName, std::weak_ptr<Resources>(shared_from_this()));
  children.push_back(child);
  return child;
}

void Resources::setParent(const std::shared_ptr<Resources>& newParent) {
  parent = newParent;
}

// A plain scope takes the given kind; a scope that already has one becomes a looped branch, even
// when the same kind is set twice.
void Resources::setScopeKind(int kind) {
  scopeKind = scopeKind == SCOPE_KIND_PLAIN ? kind : SCOPE_KIND_LOOPED_BRANCH;
}

int Resources::nextRegister() {
  return registerCounter++;
}

// One counter serves all prefixes: "loop" and then an empty prefix give loop0 and label1.
std::string Resources::newLabel(const std::string& prefix) {
  return (prefix.empty() ? std::string("label") : prefix) + std::to_string(labelCounter++);
}

} // namespace vextro
