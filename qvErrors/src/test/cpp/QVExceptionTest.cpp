/*
 * Pins down the messages, status codes and throw behaviour of the exception family, and the table
 * of status texts behind it. Table-driven tests build exceptions through callables and compare
 * them through the QVException interface, which suffices because message and code are stored in
 * that base. Others throw and catch, to show that QV_THROW records a location, that a captured
 * exception keeps its type, and that a plain throw has no location. The last test checks the
 * table's size, texts and fallback.
 */
#include "ErrorCodes.hpp"
#include "QVException.hpp"

#include <boost/exception/get_error_info.hpp>
#include <boost/exception_ptr.hpp>
#include <gtest/gtest.h>

#include <functional>

using namespace vextro;

namespace {

struct ClassCase {
  // Returning QVException by value reduces a derived object to its base part; message and code
  // survive, the concrete type does not.
  std::function<QVException()> make;
  const char* message;
  int code;
};

} // namespace

// Expected codes are literals, not ApiStatusCode constants, so an accidental change to a constant
// fails here. The last three rows use message constructors: the custom text replaces the name
// while the class's code stays.
TEST(QVException, NoArgumentConstructorsCarryNameAndOwnCode) {
  const std::vector<ClassCase> cases = {
      {[] { return QVException(); }, "QVException", 0x8000},
      {[] { return QVAPIException(); }, "QVAPIException", 0x8000},
      {[] { return QVIOException(); }, "QVIOException", 0x8000},
      {[] { return QVSocketException(); }, "QVSocketException", 0x8000},
      {[] { return QVDeviceException(); }, "QVDeviceException", 0x8000},
      {[] { return QVInterruptException(); }, "QVInterruptException", 0x8000},
      {[] { return QVAWGCompilerException(); }, "QVAWGCompilerException", 0x8000},
      {[] { return QVInternalException(); }, "QVInternalException", 0x800F},
      {[] { return QVDeviceNotVisibleException(); }, "QVDeviceNotVisibleException", 0x8014},
      {[] { return QVDeviceInUseException(); }, "QVDeviceInUseException", 0x8015},
      {[] { return QVDeviceInterfaceException(); }, "QVDeviceInterfaceException", 0x8016},
      {[] { return QVDeviceConnectionTimeoutException(); }, "QVDeviceConnectionTimeoutException", 0x8017},
      {[] { return QVDeviceDifferentInterfaceException(); }, "QVDeviceDifferentInterfaceException", 0x8018},
      {[] { return QVDeviceFWException(); }, "QVDeviceFWException", 0x8019},
      {[] { return QVSessionException(); }, "QVSessionException", 0x8000},
      {[] { return QVOverflowException(); }, "QVOverflowException", 0x8000},
      {[] { return QVUnderrunException(); }, "QVUnderrunException", 0x8000},
      {[] { return QVTimeoutException(); }, "QVTimeoutException", 0x8000},
      {[] { return QVUSBException(); }, "QVUSBException", 0x8000},
      {[] { return QVNotFoundException(); }, "QVNotFoundException", 0x8000},
      {[] { return QVTypeMismatchException(); }, "QVTypeMismatchException", 0x8000},
      {[] { return QVOutOfRangeException(); }, "QVOutOfRangeException", 0x8000},
      {[] { return QVDeviceUpdateException(); }, "QVDeviceUpdateException", 0x8000},
      {[] { return QVReadOnlyException("ro"); }, "ro", 0x8013},
      {[] { return QVInternalException("any"); }, "any", 0x800F},
      {[] { return QVDeviceFWException("fw"); }, "fw", 0x8019},
  };
  for (const auto& c : cases) {
    const QVException e = c.make();
    EXPECT_STREQ(e.what(), c.message);
    EXPECT_EQ(e.getStatusCode(), c.code) << c.message;
  }
}

TEST(QVException, StatusCodeConstructors) {
  // A negative code is kept as given; no range is enforced.
  EXPECT_STREQ(QVException(-1).what(), "QVException with status code: -1");
  EXPECT_EQ(QVException(-1).getStatusCode(), -1);
  EXPECT_STREQ(QVIOException(7ul).what(), "QVIOException with status code: 7");
  EXPECT_EQ(QVIOException(7ul).getStatusCode(), 0x8000);
  // This is 2^64 - 1, which must print in full and not as -1; it needs an unsigned long of 64
  // bits.
  EXPECT_STREQ(QVIOException(18446744073709551615ul).what(),
               "QVIOException with status code: 18446744073709551615");
  EXPECT_EQ(QVException("m", 5).getStatusCode(), 5);
  EXPECT_EQ(QVAPIException("m", 0x801C).getStatusCode(), 0x801C);
  EXPECT_STREQ(QVAPISampleLoss("/dev1/demods/0/sample").what(),
               "Sample loss in '/dev1/demods/0/sample' detected.");
}

// Codes appear in decimal: 0x4003 is 16387 and 0x8013 is 32787. A full stop follows the code when
// there is no extended information, a dash when there is. 0x1234, or 4660, has no text and shows
// the fallback beside the code.
TEST(QVException, ClientMessages) {
  const std::vector<std::pair<std::function<QVException()>, std::string>> cases = {
      {[] { return QVAPINotFoundException("/a/b"); },
       "QVAPINotFoundException with status code: 16387 - Value or Node not found. Extended information: "
       "Path '/a/b'."},
      {[] { return QVAPINotFoundException(""); },
       "QVAPINotFoundException with status code: 16387 - Value or Node not found. Extended information: "
       "Path ''."},
      {[] { return QVAPILengthException(); },
       "QVAPILengthException with status code: 32784. Provided Buffer is too small."},
      {[] { return QVAPICommandException(); },
       "QVAPICommandException with status code: 32782. Command failed internally."},
      {[] { return QVAPIConnectionException(); },
       "QVAPIConnectionException with status code: 32780. Connection invalid."},
      {[] { return QVAPITimeoutException(); },
       "QVAPITimeoutException with status code: 32781. Command timed out."},
      {[] { return QVAPILevelException(); }, "QVAPILevelException with status code: 32780. Connection invalid."},
      {[] { return QVAPINullPointerException(); },
       "QVAPINullPointerException with status code: 32768. Error (general)."},
      {[] { return QVAPIInternalException(); },
       "QVAPIInternalException with status code: 32783. Command failed on the server."},
      {[] { return QVAPIServerException(0x8013); },
       "QVAPIServerException with status code: 32787. Attempt to set a read-only node."},
      {[] { return QVAPIServerException(0x1234); }, "QVAPIServerException with status code: 4660. Unknown Error Code."},
      {[] { return QVAPIServerException(0x8000, "bad hello"); },
       "QVAPIServerException with status code: 32768 - Error (general). Extended information: bad hello"},
  };
  for (const auto& [make, text] : cases) {
    // make() returns a temporary, so its what() pointer is valid only within this expression.
    EXPECT_EQ(std::string(make().what()), text);
  }
  EXPECT_EQ(QVAPIServerException(-3).getStatusCode(), -3);
  EXPECT_EQ(QVAPINotFoundException("x").getStatusCode(), 0x4003);
}

TEST(QVException, CaughtAsBaseAndAppendable) {
  try {
    QV_THROW(QVAPITimeoutException());
  } catch (QVAPIException& e) {
    // Catching by non-const reference lets this change the thrown object itself and not a copy.
    e.appendMessage(" (after 15 s)");
    EXPECT_STREQ(e.what(), "QVAPITimeoutException with status code: 32781. Command timed out. (after 15 s)");
    const int* line = boost::get_error_info<boost::throw_line>(e);
    // ASSERT_NE ends the test on null, before the next line dereferences the pointer.
    ASSERT_NE(line, nullptr);
    EXPECT_GT(*line, 0);
  }
}

// boost::current_exception clones the exception with its attached info, so the rethrown object
// must still be a QVIOException and know its file.
TEST(QVException, CloneCrossesThreadsWithLocation) {
  boost::exception_ptr p;
  try {
    QV_THROW(QVIOException("io"));
  } catch (...) {
    p = boost::current_exception();
  }
  try {
    boost::rethrow_exception(p);
    // Reached only if rethrow_exception returned; FAIL leaves the test by a return, so the handler
    // below cannot hide it.
    FAIL();
  } catch (const QVIOException& e) {
    EXPECT_STREQ(e.what(), "io");
    EXPECT_NE(boost::get_error_info<boost::throw_file>(e), nullptr);
  }
}

// The location comes from QV_THROW, so after a bare throw both lookups must give null and not some
// default value.
TEST(QVException, PlainThrowHasNoLocation) {
  try {
    throw QVException("plain");
  } catch (const QVException& e) {
    EXPECT_EQ(boost::get_error_info<boost::throw_line>(e), nullptr);
    EXPECT_EQ(boost::get_error_info<boost::throw_file>(e), nullptr);
  }
}

TEST(StatusCodes, TableHoldsSixtyTexts) {
  // The sixty texts are 1 for success, 5 from 0x4000 to 0x4004, 31 from 0x8000 to 0x801E, 21 from
  // 0x9000 to 0x9014, and 2 at 0x9101 and 0x9102.
  EXPECT_EQ(statusCodeMessages().size(), 60u);
  // 0x801F and 0x9015 lie just past the end of their ranges, so they catch an unintended
  // extension.
  const std::vector<std::pair<int, std::string>> cases = {
      {0, "Success (no error)."},
      {0x4000, "Warning (general)."},
      {0x4004, "Async command executed in sync mode (will be no async reply)."},
      {0x8000, "Error (general)."},
      {0x801D, "The maximum number of allowed simultaneous sessions (32) exceeded. Ensure unused sessions are "
               "closed."},
      {0x801E, "This functionality is not supported on Tarvo devices."},
      {0x9001, "Requested block address does not belong to any known aperture"},
      {0x9013, "The requested action could not be executed for an \"unknown\" reason (e.g. filesystem access "
               "error on ELF upload, or device update, broken link to Update Server...)"},
      {0x9101, "NACK without payload"},
      {0x801F, "Unknown Error Code."},
      {1, "Unknown Error Code."},
      {-1, "Unknown Error Code."},
      {0x9015, "Unknown Error Code."},
  };
  for (const auto& [code, text] : cases) {
    EXPECT_EQ(errorCodeToString(code), text) << code;
  }
  // Every code range is complete.
  for (int code : {0x4000, 0x4004, 0x8000, 0x801E, 0x9000, 0x9014, 0x9101, 0x9102}) {
    EXPECT_NE(errorCodeToString(code), "Unknown Error Code.") << code;
  }
  // Two unknown codes must return the same string object, which shows that the fallback is not
  // built anew for each call.
  EXPECT_EQ(&errorCodeToString(5), &errorCodeToString(6));
}
