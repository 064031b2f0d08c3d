/*
 * Records a program's flow as elements and the links between them, and attaches delays to those
 * links. While the program is built, openLink pushes a link without a target and closeLink gives
 * the newest one its target and moves it to the finished links. Later addDelay places measured
 * times on finished links, and formatTime turns cycles into text. Building calls are ignored while
 * the graph is suspended.
 */
#include "CodeGen/ProgramGraph.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <locale>
#include <sstream>

namespace vextro {

namespace {
// Shared by all graphs in the process, so two graphs do not hand out the same link id.
std::atomic<int32_t> linkIdCounter{0};
}

ProgramGraph::ProgramGraph(const DeviceConstants& deviceConstants) : m_deviceConstants(&deviceConstants) {}

void ProgramGraph::addElement(const Element& element) {
  if (m_suspendCount > 0) {
    return;
  }
  // An id that is already known is ignored, so the first version of an element stays.
  if (m_elementIds.insert(element.id).second) {
    m_elements.push_back(element);
  }
}

int32_t ProgramGraph::openLink(const Element& source, const std::string& label, uint32_t flags) {
  if (m_suspendCount > 0) {
    return 0;
  }
  const int32_t id = linkIdCounter.fetch_add(1);
  m_openLinks.push_back(Link{id, source.id, 0, label, Delay::unset(), static_cast<uint8_t>(flags & 0xff)});
  return id;
}

// Open links form a stack, so nested constructs must close theirs in reverse order. The flags of
// both ends are combined, and an empty stack is ignored.
void ProgramGraph::closeLink(const Element& target, uint32_t flags) {
  if (m_suspendCount > 0 || m_openLinks.empty()) {
    return;
  }
  Link link = m_openLinks.back();
  m_openLinks.pop_back();
  link.flags = static_cast<uint8_t>(link.flags | (flags & 0xff));
  link.target = target.id;
  m_links.push_back(link);
}

// Calls nest: after two suspends it takes two resumes before elements and links are recorded
// again.
void ProgramGraph::suspend() {
  ++m_suspendCount;
}

void ProgramGraph::resume() {
  if (m_suspendCount > 0) {
    --m_suspendCount;
  }
}

void ProgramGraph::dropElement(int32_t elementId) {
  // An id above that of the last element is taken as never added, which relies on elements
  // arriving in increasing order of id.
  if (m_suspendCount > 0 || m_elements.empty() || m_elements.back().id < elementId) {
    return;
  }
  const auto element = std::find_if(m_elements.rbegin(), m_elements.rend(),
                                    [&](const Element& e) { return e.id == elementId; });
  if (element != m_elements.rend()) {
    m_elementIds.erase(elementId);
    // A reverse iterator's base lies one place behind its element, so the iterator is advanced
    // first to erase the element found.
    m_elements.erase(std::next(element).base());
  }
  m_openLinks.erase(std::remove_if(m_openLinks.begin(), m_openLinks.end(),
                                   [&](const Link& l) { return l.source == elementId; }),
                    m_openLinks.end());
  // Newest first, so the oldest incoming link ends on top of the stack.
  for (;;) {
    const auto incoming =
        std::find_if(m_links.rbegin(), m_links.rend(), [&](const Link& l) { return l.target == elementId; });
    if (incoming == m_links.rend()) {
      break;
    }
    // Label, flags and delay survive the reopening; just the target is reset, and the next
    // closeLink sets a new one.
    Link reopened = *incoming;
    reopened.target = 0;
    m_openLinks.push_back(reopened);
    m_links.erase(std::next(incoming).base());
  }
}

void ProgramGraph::setLinkText(int32_t linkId, const std::string& text) {
  // A case names its link while the link is still open.
  for (std::vector<Link>* links : {&m_links, &m_openLinks}) {
    for (Link& link : *links) {
      if (link.id == linkId) {
        link.label = text;
      }
    }
  }
}

void ProgramGraph::removeElements(const std::string& scopeText) {
  std::size_t e = 0;
  while (e < m_elements.size()) {
    if (m_elements[e].scope.find(scopeText) == std::string::npos) {
      ++e;
      continue;
    }
    const int32_t id = m_elements[e].id;
    std::size_t k = 0;
    for (;;) {
      while (k < m_links.size() && m_links[k].source != id) {
        ++k;
      }
      if (k == m_links.size()) {
        break;
      }
      // Bridges the gap the element leaves: with links 1 to 2 and 2 to 3, removing 2 redirects the
      // first link to 3 and erases the second. The redirected link keeps its own label and delay.
      const int32_t next = m_links[k].target;
      bool incoming = false;
      for (Link& link : m_links) {
        if (link.target == id) {
          link.target = next;
          incoming = true;
        }
      }
      if (incoming) {
        m_links.erase(m_links.begin() + static_cast<std::ptrdiff_t>(k));
        k = 0;
      } else {
        ++k;
      }
    }
    m_elementIds.erase(id);
    m_elements.erase(m_elements.begin() + static_cast<std::ptrdiff_t>(e));
    e = 0;
  }
}

// Follows unflagged links from source, taking the first that leads to an element not yet in path,
// and never steps back from a dead end. Links passed on the way get a zero delay and the last one
// receives the whole delay, so the time is not counted twice. The direction decides which of
// several outgoing links is tried first.
bool ProgramGraph::searchChain(int32_t source, int32_t target, const Delay& delay, bool forwards,
                               std::vector<int32_t>& path, bool& found) {
  const auto count = static_cast<std::ptrdiff_t>(m_links.size());
  const std::ptrdiff_t first = forwards ? 0 : count - 1;
  const std::ptrdiff_t step = forwards ? 1 : -1;
  int32_t current = source;
  std::ptrdiff_t k = first;
  while (k >= 0 && k < count) {
    Link& link = m_links[static_cast<std::size_t>(k)];
    if (link.flags != 0 || link.source != current) {
      k += step;
      continue;
    }
    if (link.target == target) {
      found = true;
      return link.delay.merge(delay);
    }
    if (std::find(path.begin(), path.end(), link.target) != path.end()) {
      k += step;
      continue;
    }
    link.delay = Delay::zero();
    current = link.target;
    path.push_back(current);
    k = first;
  }
  found = false;
  return false;
}

bool ProgramGraph::addDelay(int32_t source, int32_t target, const Delay& delay) {
  const auto direct = std::find_if(m_links.begin(), m_links.end(),
                                   [&](const Link& l) { return l.source == source && l.target == target; });
  if (direct != m_links.end()) {
    return direct->delay.merge(delay);
  }
  bool found = false;
  std::vector<int32_t> path{source};
  bool result = searchChain(source, target, delay, true, path, found);
  if (found) {
    return result;
  }
  // The failed walk left zero delays along its path, so an unset delay is merged into each of
  // those links. Neighbours in path are directly linked, so these calls end at the direct case
  // above.
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    addDelay(path[i], path[i + 1], Delay::unset());
  }
  path.clear();
  result = searchChain(source, target, delay, false, path, found);
  return found && result;
}

// The classic locale keeps the decimal point a "." whatever the global locale is. With a clock
// period of 4000 ps, 5 cycles give "20 ns"; 1234567 ps gives "1.23 us". Negative times are printed
// in ps.
std::string ProgramGraph::formatTime(int64_t cycles) const {
  const int64_t picoseconds = cycles * static_cast<int32_t>(m_deviceConstants->clockPeriodPs);
  const auto x = static_cast<double>(picoseconds);
  std::ostringstream out;
  out.imbue(std::locale::classic());
  if (x < 1000) {
    out << picoseconds << " ps";
    return out.str();
  }
  out.precision(3);
  if (x < 1e6) {
    out << x / 1000 << " ns";
  } else if (x < 1e9) {
    out << x / 1e6 << " us";
  } else if (x < 1e12) {
    out << x / 1e9 << " ms";
  } else {
    out << x / 1e12 << " s";
  }
  return out.str();
}

void openGraphLink(ProgramGraph& graph, const Element& element) {
  graph.addElement(element);
  graph.openLink(element, "", 0);
}

} // namespace vextro
