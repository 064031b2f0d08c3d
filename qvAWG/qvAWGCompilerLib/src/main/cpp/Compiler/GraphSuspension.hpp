#pragma once
// Code compiled while this lives records nothing in the program graph: the
// operands of an operator, the body of a function under its one check or
// inlined at a call.

#include "CodeGen/ProgramGraph.hpp"

namespace vextro {

class GraphSuspension {
public:
  explicit GraphSuspension(ProgramGraph& graph) : m_graph(graph) { m_graph.suspend(); }
  ~GraphSuspension() { m_graph.resume(); }
  GraphSuspension(const GraphSuspension&) = delete;
  GraphSuspension& operator=(const GraphSuspension&) = delete;

private:
  ProgramGraph& m_graph;
};

} // namespace vextro
