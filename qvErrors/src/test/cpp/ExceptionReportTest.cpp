/*
 * Checks the text of formatExceptionReport, from a plain message up to nested causes and stack
 * traces. The located helper attaches a made-up file, line and function, so the expected strings
 * do not depend on where the test is compiled. The tests compare the whole report, so an extra
 * part fails them as well as a missing one.
 */
#include "ExceptionReport.hpp"

#include <boost/exception/errinfo_nested_exception.hpp>
#include <boost/exception_ptr.hpp>
#include <gtest/gtest.h>

using namespace vextro;

namespace {

// Taking and returning E by value keeps the concrete type, so a located QVIOException can still be
// thrown as one.
template <class E> E located(E e, const char* file, int line) {
  e << boost::throw_file(file) << boost::throw_line(line) << boost::throw_function("void f()");
  return e;
}

} // namespace

TEST(ExceptionReport, MessageOnlyWithoutLocation) {
  EXPECT_EQ(formatExceptionReport(QVException("plain")), "Exception: plain");
}

// The cases cover two main directories in one path, backslashes, no main at all, and domain, whose
// ending must not count as a directory.
TEST(ExceptionReport, SourcePathCutAfterLastMainDirectory) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"/home/b/src/main/cpp/Foo.cpp", "cpp/Foo.cpp"},
      {"/main/build/qv/src/main/cpp/Foo.cpp", "cpp/Foo.cpp"},
      {"C:\\work\\qv\\src\\main\\cpp\\Foo.cpp", "cpp\\Foo.cpp"},
      {"/a/b/Foo.cpp", "/a/b/Foo.cpp"},
      {"/a/domain/Foo.cpp", "/a/domain/Foo.cpp"},
  };
  for (const auto& [file, shown] : cases) {
    EXPECT_EQ(formatExceptionReport(located(QVException("boom"), file, 41)),
              "Exception: boom\nSource: " + shown + "(41)");
  }
}

// Either half of the location alone must leave out the whole Source line.
TEST(ExceptionReport, IncompleteLocationGivesNoSource) {
  QVException noLine("x");
  noLine << boost::throw_file("/src/main/cpp/Foo.cpp");
  EXPECT_EQ(formatExceptionReport(noLine), "Exception: x");
  QVException noFile("y");
  noFile << boost::throw_line(3);
  EXPECT_EQ(formatExceptionReport(noFile), "Exception: y");
}

TEST(ExceptionReport, NestedRootCauseIsReported) {
  boost::exception_ptr inner;
  try {
    boost::throw_exception(located(QVIOException("boom"), "/x/src/main/cpp/Foo.cpp", 41));
  } catch (...) {
    inner = boost::current_exception();
  }
  QVDeviceException outer("boom outer");
  outer << boost::errinfo_nested_exception(inner);
  // The outer exception gets its own location so that the test would notice it being reported in
  // place of the inner one.
  outer << boost::throw_file("/x/src/main/cpp/Outer.cpp") << boost::throw_line(7);
  EXPECT_EQ(formatExceptionReport(outer), "Exception: boom\nSource: cpp/Foo.cpp(41)");
}

TEST(ExceptionReport, StandardAndUnknownRootCauses) {
  QVException withStd("outer");
  withStd << boost::errinfo_nested_exception(boost::copy_exception(std::runtime_error("std cause")));
  EXPECT_EQ(formatExceptionReport(withStd), "Exception: std cause");

  QVException withInt("outer");
  boost::exception_ptr p;
  try {
    // An int has no what() to read, so the fixed text must appear.
    throw 42;
  } catch (...) {
    p = boost::current_exception();
  }
  withInt << boost::errinfo_nested_exception(p);
  EXPECT_EQ(formatExceptionReport(withInt), "Exception: <unknown exception type>");
}

TEST(ExceptionReport, StackTraceComesLast) {
  QVException e = located(QVException("m"), "/q/src/main/cpp/A.cpp", 9);
  e << tag_stack_trace_info("#0 here");
  EXPECT_EQ(formatExceptionReport(e), "Exception: m\nSource: cpp/A.cpp(9)\n#0 here");
  // Without a location the trace follows the message directly.
  QVException bare("m");
  bare << tag_stack_trace_info("#0 here");
  EXPECT_EQ(formatExceptionReport(bare), "Exception: m\n#0 here");
}
