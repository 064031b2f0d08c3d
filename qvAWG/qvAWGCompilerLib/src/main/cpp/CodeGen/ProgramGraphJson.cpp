/*
 * Writes the graph as JSON with one array of elements and one of links. The elements and finished
 * links are copied into property trees, with delays turned into text by the graph's own
 * formatTime, and Boost serialises the result. Links that are still open are left out.
 */
#include "CodeGen/ProgramGraph.hpp"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <sstream>

namespace vextro {

namespace {

const char* elementTypeText(int32_t type) {
  switch (type) {
  case ELEMENT_INST:
    return "inst";
  case ELEMENT_COND:
    return "cond";
  case ELEMENT_FUNC:
    return "func";
  case ELEMENT_START:
    return "start";
  case ELEMENT_END:
    return "end";
  case ELEMENT_JOIN:
    return "join";
  default:
    return "none";
  }
}

// A range of 5 to 10 cycles at 4000 ps reads "20 ns..40 ns". Kinds other than a range have one
// bound, held in min.
std::string graphDelayText(const ProgramGraph& graph, const Delay& delay) {
  switch (delay.kind) {
  case DELAY_RANGE:
    return graph.formatTime(delay.min) + ".." + graph.formatTime(delay.max);
  case DELAY_APPROXIMATE:
    return "~" + graph.formatTime(delay.min);
  case DELAY_AT_LEAST:
    return ">=" + graph.formatTime(delay.min);
  default:
    return graph.formatTime(delay.min);
  }
}

} // namespace

std::string ProgramGraph::toJson(bool pretty) const {
  namespace pt = boost::property_tree;
  pt::ptree elements;
  for (const Element& element : m_elements) {
    pt::ptree item;
    item.put("id", std::to_string(element.id));
    item.put("code", element.code);
    item.put("lineNr", std::to_string(element.lineNr));
    item.put("type", elementTypeText(element.type));
    item.put("scope", element.scope);
    // Children with an empty key make Boost write an array. Property trees hold text, so numbers
    // and truth values come out as quoted strings.
    elements.push_back({"", item});
  }
  pt::ptree links;
  for (const Link& link : m_links) {
    pt::ptree item;
    item.put("source", std::to_string(link.source));
    item.put("target", std::to_string(link.target));
    item.put("delay", graphDelayText(*this, link.delay));
    item.put("label", link.label);
    // The condition covers both parts of the "or": a flagged link or a negative minimum delay
    // gives "true".
    item.put("never", link.flags != 0 || link.delay.min < 0 ? "true" : "false");
    links.push_back({"", item});
  }
  pt::ptree root;
  root.add_child("elements", elements);
  root.add_child("links", links);
  std::ostringstream out;
  pt::write_json(out, root, pretty);
  return out.str();
}

} // namespace vextro
