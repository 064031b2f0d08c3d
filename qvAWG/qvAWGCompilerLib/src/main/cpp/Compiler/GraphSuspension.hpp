#pragma once
// Records nothing in the program graph for as long as the guard lives: code
// that is compiled but whose place in the graph is taken by another element
// (an operand, a trial, the later passes of an unrolled loop).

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
