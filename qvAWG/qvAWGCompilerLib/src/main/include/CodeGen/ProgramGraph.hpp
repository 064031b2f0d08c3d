#pragma once
// The control structure of a compiled program: elements (statements,
// conditions, joins) and the links between them, which the timing analysis
// annotates with execution times. Rendered as JSON for the image.

#include "CodeGen/Delay.hpp"
#include "CodeGen/Element.hpp"
#include "DeviceConstants.hpp"

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

namespace vextro {

/// Link::flags: the compiler knows the branch is never taken.
constexpr uint8_t LINK_NEVER = 1;

struct Link {
  /// From a process-wide counter, unique across graphs.
  int32_t id;
  int32_t source;
  /// 0 while the link is open.
  int32_t target;
  std::string label;
  Delay delay;
  uint8_t flags;
};

class ProgramGraph {
public:
  /// The constants must outlive the graph.
  explicit ProgramGraph(const DeviceConstants& deviceConstants);

  // While suspended, addElement, openLink, closeLink and dropElement do nothing.

  /// Adds a copy unless an element with the same id is present.
  void addElement(const Element& element);
  /// Returns the new link's id; 0 when suspended.
  int32_t openLink(const Element& source, const std::string& label, uint32_t flags);
  /// Closes the most recently opened link at the element, ORing in the flags.
  void closeLink(const Element& target, uint32_t flags);
  void suspend();
  void resume();
  /// Removes the element and the links opened from it; the links that ended
  /// at it are open again, so the next closeLink connects them.
  void dropElement(int32_t elementId);
  /// Open or closed.
  void setLinkText(int32_t linkId, const std::string& text);
  /// Removes every element whose scope contains the text, bridging the links
  /// that entered it to where it led.
  void removeElements(const std::string& scopeText);
  /// Records a delay on the link between two elements, or on the last link of
  /// a chain between them (the links passed through get zero). False when no
  /// chain joins them or the link refuses further merges.
  bool addDelay(int32_t source, int32_t target, const Delay& delay);
  /// "13.3 ns" and the like; below 1000 ps whole picoseconds.
  std::string formatTime(int64_t cycles) const;
  std::string toJson(bool pretty) const;

  const std::vector<Element>& getElements() const { return m_elements; }
  const std::vector<Link>& getLinks() const { return m_links; }
  const std::vector<Link>& getOpenLinks() const { return m_openLinks; }

private:
  bool searchChain(int32_t source, int32_t target, const Delay& delay, bool forwards,
                   std::vector<int32_t>& path, bool& found);

  std::vector<Element> m_elements;
  /// The ids in m_elements, so that adding an element does not search them.
  std::unordered_set<int32_t> m_elementIds;
  std::vector<Link> m_links;
  const DeviceConstants* m_deviceConstants;
  /// Top is the back.
  std::vector<Link> m_openLinks;
  int32_t m_suspendCount = 0;
};

/// Adds the element and opens an unlabelled link from it.
void openGraphLink(ProgramGraph& graph, const Element& element);

} // namespace vextro
