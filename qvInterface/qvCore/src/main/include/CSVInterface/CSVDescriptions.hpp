#pragma once
// How structure.xml describes a node of each element type: its type text
// and the meaning of each column of its data files.

#include <string>
#include <vector>

namespace vextro {

struct CSVColumnDescription {
  std::string key;
  std::string name;
  std::string datatype;
  std::string signal;
};

struct CSVNodeDescription {
  /// The "description" of the node's "type" element, e.g. "demod sample".
  std::string type;
  std::vector<CSVColumnDescription> columns;
};

/// The description of nodes of element type T, or null for the types that
/// get none (pwa, sweeper, spectrum, advisor and vector waves, no data).
/// `timestamped` selects between the two scope layouts.
template <class T> const CSVNodeDescription* csvNodeDescription(bool timestamped);

} // namespace vextro
