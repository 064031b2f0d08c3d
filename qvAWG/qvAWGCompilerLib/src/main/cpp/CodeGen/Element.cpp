/*
 * Numbers elements at construction from one atomic counter, so threads building elements at once
 * draw different ids.
 */
#include "CodeGen/Element.hpp"

#include <atomic>
#include <utility>

namespace vextro {

namespace {
std::atomic<int32_t> elementIdCounter{0};
}

Element::Element(int32_t type, std::string code, std::string scope, int32_t lineNr)
    : id(elementIdCounter.fetch_add(1)), type(type), code(std::move(code)), scope(std::move(scope)),
      lineNr(lineNr) {}

} // namespace vextro
