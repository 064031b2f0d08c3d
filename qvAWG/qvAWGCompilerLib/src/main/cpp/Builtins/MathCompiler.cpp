/*
 * Evaluates math functions on numbers known while compiling. The constructor fills two tables, one
 * for functions of a single number and one for functions of a list; afterwards they are only read.
 * hasFunction tells whether a name and argument count fit, and call runs the function, searching
 * the single-number table first. Refused arguments, wrong counts and unknown names end in a
 * MathCompilerException with the message text.
 */
#include "Builtins/MathCompiler.hpp"

#include "Messages/ErrorMessages.hpp"

#include <cmath>
#include <functional>

namespace vextro {

namespace {

constexpr double naturalLogOf2 = 0.6931471805599453;

/// The function, refusing with message 111 every argument for which
/// rejects is true. A NaN passes the plain comparisons of the tests.
MathCompiler::UnaryFunction checked(const std::string& name, double (*function)(double),
                                    bool (*rejects)(double)) {
  // The name is captured by value, since the returned function outlives the string passed in.
  return [name, function, rejects](double x) {
    if (rejects(x)) {
      throw MathCompilerException(ErrorMessages::format(111, name));
    }
    return function(x);
  };
}

// The limits belong to the domain: acos of 1 is accepted and gives 0.
bool outsideUnitRange(double x) {
  return x > 1 || x < -1;
}
bool belowOne(double x) {
  return x < 1;
}
// Here the limits are refused as well, because atanh is infinite at 1 and -1.
bool notInsideUnitRange(double x) {
  return x >= 1 || x <= -1;
}
// Zero passes, so ln of 0 gives minus infinity instead of message 111.
bool negative(double x) {
  return x < 0;
}

double sum(const std::vector<double>& values) {
  double total = 0.0;
  for (double value : values) {
    total += value;
  }
  return total;
}

/// The first value, replaced by each later one that compares better, so a
/// NaN wins only in front; NaN for no values.
template <class Better> double extreme(const std::vector<double>& values, Better better) {
  double result = values.empty() ? std::nan("") : values.front();
  for (double value : values) {
    if (better(value, result)) {
      result = value;
    }
  }
  return result;
}

} // namespace

// The parameter type of plain selects the double overload of each standard function, which a bare
// std::sin would leave ambiguous.
MathCompiler::MathCompiler() {
  const auto plain = [](double (*function)(double)) { return UnaryFunction(function); };
  // log is the logarithm to base 10, the same as log10, and ln the natural one. sign copies the
  // sign bit, so it gives 1 for 0 and never 0. sqrt has no check, so a negative number yields NaN.
  unaryFunctions = {
      {"abs", plain(std::fabs)},
      {"acos", checked("acos", std::acos, outsideUnitRange)},
      {"acosh", checked("acosh", std::acosh, belowOne)},
      {"asin", checked("asin", std::asin, outsideUnitRange)},
      {"asinh", plain(std::asinh)},
      {"atan", plain(std::atan)},
      {"atanh", checked("atanh", std::atanh, notInsideUnitRange)},
      {"ceil", plain(std::ceil)},
      {"cos", plain(std::cos)},
      {"cosh", plain(std::cosh)},
      {"exp", plain(std::exp)},
      {"floor", plain(std::floor)},
      {"ln", checked("ln", std::log, negative)},
      {"log", checked("log", std::log10, negative)},
      {"log10", checked("log10", std::log10, negative)},
      {"log2", checked(
                   "log2", [](double x) { return std::log(x) / naturalLogOf2; }, negative)},
      {"round", plain(std::round)},
      {"sign", [](double x) { return std::copysign(1.0, x); }},
      {"sin", plain(std::sin)},
      {"sinh", plain(std::sinh)},
      {"sqrt", plain(std::sqrt)},
      {"tan", plain(std::tan)},
      {"tanh", plain(std::tanh)},
  };
  // avg divides by the count, so an empty list would give NaN; hasFunction refuses an empty list
  // unless anyCount is set.
  listFunctions = {
      {"avg", [](const std::vector<double>& values) { return sum(values) / double(values.size()); }},
      {"max", [](const std::vector<double>& values) { return extreme(values, std::greater<double>()); }},
      {"min", [](const std::vector<double>& values) { return extreme(values, std::less<double>()); }},
      {"pow",
       [](const std::vector<double>& values) {
         // hasFunction accepts any count but zero for list functions, so pow has to insist on its
         // two values itself.
         if (values.size() != 2) {
           throw MathCompilerException(ErrorMessages::format(114, "pow"));
         }
         return std::pow(values[0], values[1]);
       }},
      {"sum", sum},
  };
}

// With anyCount set only the name matters; otherwise one argument is needed for a single-number
// function and at least one for a list function.
bool MathCompiler::hasFunction(const std::string& name, size_t argumentCount, bool anyCount) const {
  if (unaryFunctions.count(name) != 0) {
    return argumentCount == 1 || anyCount;
  }
  if (listFunctions.count(name) != 0) {
    return argumentCount != 0 || anyCount;
  }
  return false;
}

double MathCompiler::call(const std::string& name, const std::vector<double>& arguments) const {
  const auto unary = unaryFunctions.find(name);
  if (unary != unaryFunctions.end()) {
    // Guards the access to the first element for callers that did not check the count through
    // hasFunction.
    if (arguments.size() != 1) {
      throw MathCompilerException(ErrorMessages::format(113, name));
    }
    return unary->second(arguments[0]);
  }
  const auto list = listFunctions.find(name);
  if (list != listFunctions.end()) {
    return list->second(arguments);
  }
  throw MathCompilerException(ErrorMessages::format(180, name));
}

} // namespace vextro
