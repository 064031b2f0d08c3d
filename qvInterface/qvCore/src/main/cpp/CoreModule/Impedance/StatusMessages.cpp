/*
 * Joins the stored messages in the order they were added, with the progress, a fraction such as
 * 0.5 for 50 %, as an optional last line.
 */
#include "CoreModule/Impedance/StatusMessages.hpp"

#include <boost/algorithm/string/join.hpp>
#include <boost/format.hpp>

namespace vextro {

std::string StatusMessages::text(bool withProgress) const {
  std::vector<std::string> lines;
  for (const Entry& entry : m_entries) {
    lines.push_back(entry.second);
  }
  if (withProgress) {
    lines.push_back((boost::format("Progress: %.0f%%") % (100 * progress)).str());
  }
  return boost::algorithm::join(lines, "\n");
}

} // namespace vextro
