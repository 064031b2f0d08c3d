/*
 * Builds the text of the program's error and info calls and appends it to the result as a message
 * entry. Both go through formatMessage, which fills the first argument, a Boost.Format text, with
 * the remaining ones. They differ only in the name used in diagnostics and in the flag that marks
 * the entry as an error.
 */
#include "Builtins/CustomFunctions.hpp"

#include "Builtins/BuiltinSupport.hpp"
#include "CodeGen/AsmCommands.hpp"

#include <boost/format.hpp>

#include <cmath>

namespace vextro {

// Placeholders and arguments must match in number. A surplus argument shows while the values are
// fed in and gives message 142; a missing one shows only when the text is built and gives 141, as
// for "%1% %2%" with one value.
std::string CustomFunctions::formatMessage(const std::string& function, const Arguments& args) const {
  if (args.empty()) {
    throw CustomFunctionsException(ErrorMessages::format(113, function));
  }
  if (args[0].varType != VAR_TYPE_STRING) {
    throw CustomFunctionsException(
        ErrorMessages::format(55, varTypeToString(args[0].varType), function, 1, "string"));
  }
  // An ill-formed format text throws Boost.Format's own error, which the
  // compiler does not take for an error of the program.
  boost::format message(args[0].value.toString());
  const auto unreadable = [&function] {
    return CustomFunctionsValueException(ErrorMessages::format(143, function), 0);
  };
  try {
    for (auto argument = args.begin() + 1; argument != args.end(); ++argument) {
      if (isConst(*argument)) {
        const double number = argument->value.toDouble();
        // Whole numbers print without a fraction.
        if (number == std::round(number)) {
          message % argument->value.toInt();
        } else {
          message % number;
        }
      } else if (argument->varType == VAR_TYPE_STRING) {
        message % argument->value.toString();
      } else {
        // A variable ends up here, since its value is not known while the text is built.
        throw unreadable();
      }
    }
  } catch (const boost::io::too_many_args&) {
    throw CustomFunctionsException(ErrorMessages::format(142, function));
  } catch (const CustomFunctionsValueException&) {
    // Passed on as it is, so the general handler below does not deal with it a second time.
    throw;
  } catch (const std::exception&) {
    throw unreadable();
  }
  try {
    return message.str();
  } catch (const boost::io::too_few_args&) {
    throw CustomFunctionsException(ErrorMessages::format(141, function));
  } catch (const std::exception&) {
    throw unreadable();
  }
}

std::shared_ptr<EvalResults> CustomFunctions::error(const Arguments& args,
                                                    std::shared_ptr<Resources> resources) {
  auto result = emptyResult();
  // The call itself does not throw for a well-formed message; it leaves an entry flagged as an
  // error.
  append(*result, asmCommands->message(formatMessage("error", args), true));
  return result;
}

std::shared_ptr<EvalResults> CustomFunctions::info(const Arguments& args,
                                                   std::shared_ptr<Resources> resources) {
  auto result = emptyResult();
  append(*result, asmCommands->message(formatMessage("info", args), false));
  return result;
}

} // namespace vextro
