#include "NodePropsPlaceholders.hpp"

#include "Logger.hpp"

#include <cerrno>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <utility>

namespace vextro {

namespace {

// A value whose results keep producing placeholders would loop forever.
constexpr size_t kMaxExpansionsPerValue = 1000;

const mup::int_type kNoCapture = 0;

bool sameKind(const mup::IValue& a, const mup::IValue& b) {
  return a.IsString() ? b.IsString() : (a.IsInteger() && b.IsInteger());
}

} // namespace

ParserStateKeeper& ParserStateKeeper::instance() {
  static const std::shared_ptr<ParserStateKeeper> keeper(new ParserStateKeeper());
  return *keeper;
}

ParserStateKeeper::ParserStateKeeper() : m_parser(mup::pckALL_NON_COMPLEX) {
  m_parser.EnableAutoCreateVar(true);
  m_params.reserve(10);
}

void ParserStateKeeper::setParams(const boost::smatch& match) {
  for (size_t i = 0; i < match.size(); ++i) {
    if (!match[i].matched) {
      setParam(i, mup::Value(kNoCapture));
      continue;
    }
    const std::string text = match[i].str();
    char* end = nullptr;
    errno = 0;
    const long number = std::strtol(text.c_str(), &end, 0);
    // Out of range stays text rather than becoming the clamped LONG_MAX; a
    // NUL inside the text is no end of it.
    if (end == text.c_str() + text.size() && errno != ERANGE) {
      setParam(i, mup::Value(static_cast<mup::int_type>(number)));
    } else {
      setParam(i, mup::Value(text));
    }
  }
}

void ParserStateKeeper::setParam(size_t index, const mup::Value& value) {
  const std::string name = "p" + std::to_string(index);
  try {
    if (index < m_params.size() && sameKind(*m_params[index], value)) {
      // In place: the parser's binding to this object stays valid.
      *m_params[index] = value;
      return;
    }
    auto fresh = std::make_shared<mup::Value>(value);
    // The old value must outlive its binding in the parser.
    std::shared_ptr<mup::Value> replaced;
    if (index < m_params.size()) {
      replaced = std::exchange(m_params[index], fresh);
    } else {
      m_params.push_back(fresh);
    }
    // Also drops a variable that an earlier expression created automatically
    // under this name, which would otherwise block the definition for good.
    if (m_parser.IsVarDefined(name)) {
      m_parser.RemoveVar(name);
    }
    m_parser.DefineVar(name, mup::Variable(fresh.get()));
  } catch (const mup::ParserError& e) {
    QV_LOG(error) << "Error creating parameter p" << index << ": " << e.GetMsg();
  }
}

std::string ParserStateKeeper::evaluate(const std::string& expression) {
  std::string result = "[ERROR]";
  try {
    m_parser.SetExpr(expression);
    const mup::IValue& value = m_parser.Eval();
    result = value.IsString() ? value.GetString() : value.ToString();
  } catch (const mup::ParserError& e) {
    QV_LOG(error) << "Error evaluating '" << expression << "': " << e.GetMsg();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    // Matrix errors, and sizes the vector type refuses (ones(-1,2)), are
    // failures of the expression like any parser error.
    QV_LOG(error) << "Error evaluating '" << expression << "': " << e.what();
  }
  return result;
}

std::map<std::string, std::string> expandPlaceholders(const std::map<std::string, std::string>& properties,
                                                      const boost::smatch& match) {
  ParserStateKeeper& keeper = ParserStateKeeper::instance();
  static const boost::regex placeholder(R"(\$\{([^}]+)\})");
  std::map<std::string, std::string> result;
  bool paramsSet = false;
  for (const auto& property : properties) {
    std::string value = property.second;
    boost::smatch found;
    size_t expansions = 0;
    while (boost::regex_search(value, found, placeholder)) {
      if (++expansions > kMaxExpansionsPerValue) {
        QV_LOG(error) << "Placeholder expansion of '" << property.second << "' does not end; stopped after "
                      << kMaxExpansionsPerValue << " expansions.";
        break;
      }
      if (!paramsSet) {
        keeper.setParams(match);
        paramsSet = true;
      }
      value = found.prefix().str() + keeper.evaluate(found[1].str()) + found.suffix().str();
    }
    result.emplace(property.first, value);
  }
  return result;
}

} // namespace vextro
