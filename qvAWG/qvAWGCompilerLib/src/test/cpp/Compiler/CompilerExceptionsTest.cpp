/*
 * Checks the texts the compiler's exception classes report, both when they are built directly and
 * when they are thrown through Boost. An empty message is replaced by a default text of the class,
 * and a given one is reported unchanged. Boost adds the throw site to the thrown object, and that
 * must not leak into what().
 */
#include "Compiler/CompilerExceptions.hpp"
#include "Value.hpp"
#include "ValueException.hpp"

#include <boost/exception/get_error_info.hpp>
#include <boost/throw_exception.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace vextro;

TEST(CompilerExceptions, EmptyMessagesGiveTheClassText) {
  struct ClassCase {
    const char* defaultText;
    std::function<std::string(const std::string&)> what;
  };
// A type cannot be stored in a table, so the macro wraps the construction of each class in a
// lambda that returns its what() text.
#define QV_CLASS(Name, text)                                                                                 \
  {                                                                                                          \
    text, [](const std::string& message) { return std::string(Name(message).what()); }                       \
  }
  const std::vector<ClassCase> cases = {
      QV_CLASS(CompilerException, "Compiler Exception"),
      QV_CLASS(ValueException, "Value Exception"),
      QV_CLASS(ResourcesException, "Resource Exception"),
      QV_CLASS(VarTypeException, "VarType Exception"),
  };
#undef QV_CLASS
  for (const auto& c : cases) {
    EXPECT_EQ(c.what(""), c.defaultText);
    EXPECT_EQ(c.what("x"), "x") << c.defaultText;
  }
}

TEST(CompilerExceptions, WrappedValueExceptionReportsOnlyItsMessage) {
  try {
    // A default Value has no type and so cannot be converted; the FAIL is reached only if no
    // exception comes.
    Value().toInt();
    FAIL() << "no exception";
  } catch (const ValueException& e) {
    EXPECT_STREQ(e.what(), "unknown value type detected in toInt conversion");
    // The throw site travels beside the message, not in it.
    const auto* exception = dynamic_cast<const boost::exception*>(&e);
    ASSERT_NE(exception, nullptr);
    EXPECT_NE(boost::get_error_info<boost::throw_line>(*exception), nullptr);
  }
  try {
    BOOST_THROW_EXCEPTION(ValueException("m"));
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "m");
    // The copy drops the Boost part of the thrown object, and the message has to survive that.
    const ValueException copy = dynamic_cast<const ValueException&>(e);
    EXPECT_STREQ(copy.what(), "m");
  }
}
