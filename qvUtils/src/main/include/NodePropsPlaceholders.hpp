#pragma once
// Expansion of ${expression} placeholders in rule properties. Expressions
// are evaluated by one process-wide muparserx parser in which the capture
// groups of a rule's pattern are the variables p0, p1, ...
// Not thread-safe: callers serialise all expansions.

#include <boost/regex.hpp>
#include <mpParser.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vextro {

class ParserStateKeeper {
public:
  /// The process-wide evaluator, made on first use.
  static ParserStateKeeper& instance();

  /// Defines p<i> for every group i of `match`: a group that reads whole as a
  /// C long (base 0) becomes an integer, any other text stays text, and a
  /// group that took no part is 0. Parser errors are logged, not thrown.
  void setParams(const boost::smatch& match);
  /// The result of `expression` as text; "[ERROR]" after logging a parser or
  /// matrix error.
  std::string evaluate(const std::string& expression);

private:
  ParserStateKeeper();
  void setParam(size_t index, const mup::Value& value);

  mup::ParserX m_parser;
  std::vector<std::shared_ptr<mup::Value>> m_params;
};

/// Returns `properties` with every ${expression} replaced by its value for
/// the captures in `match`; results are searched again for placeholders.
std::map<std::string, std::string> expandPlaceholders(const std::map<std::string, std::string>& properties,
                                                      const boost::smatch& match);

} // namespace vextro
