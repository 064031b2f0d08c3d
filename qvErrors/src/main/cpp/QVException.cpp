/*
 * Builds the message and status code of the exception classes. Constructors delegate or chain
 * upwards until QVException(std::string, int) stores both values for the whole family. A class
 * that passes no code on gets the general 0x8000, while the client classes compose their message
 * from class name, code and the text errorCodeToString returns. Two local macros generate the
 * repetitive constructors, and their lists must match the classes that the header's macros
 * declare.
 */
#include "QVException.hpp"

#include "ErrorCodes.hpp"

#include <boost/format.hpp>

namespace vextro {

namespace {
// The code is printed in decimal, so 0x8010 appears as 32784.
std::string withCode(const char* className, int statusCode) {
  return (boost::format("%s with status code: %d") % className % statusCode).str();
}
} // namespace

QVException::QVException() : QVException("QVException") {}
QVException::QVException(std::string message) : QVException(std::move(message), ApiStatusCode::ErrorGeneral) {}
QVException::QVException(std::string message, int statusCode)
    : m_message(std::move(message)), m_statusCode(statusCode) {}
QVException::QVException(int statusCode) : QVException(withCode("QVException", statusCode), statusCode) {}
QVException::~QVException() noexcept = default;

// The pointer refers to m_message's own buffer, so a later appendMessage can invalidate it; call
// what() again after appending.
const char* QVException::what() const noexcept { return m_message.c_str(); }
void QVException::appendMessage(const std::string& text) { m_message += text; }

QVAPIException::QVAPIException() : QVException("QVAPIException") {}
QVAPIException::QVAPIException(std::string message) : QVException(std::move(message)) {}
QVAPIException::QVAPIException(std::string message, int statusCode)
    : QVException(std::move(message), statusCode) {}

QVAPISampleLoss::QVAPISampleLoss(const std::string& path)
    : QVAPIException("Sample loss in '" + path + "' detected.") {}

// For QVAPILengthException and 0x8010 this gives "QVAPILengthException with status code: 32784.
// Provided Buffer is too small." A code without a text shows "Unknown Error Code." but is still
// stored unchanged.
QVClientException::QVClientException(const std::string& className, int statusCode)
    : QVAPIException(withCode(className.c_str(), statusCode) + ". " + errorCodeToString(statusCode),
                     statusCode) {}
// Here " - " takes the place of the ". " after the code, and the extended text follows as given,
// with no full stop added.
QVClientException::QVClientException(const std::string& className, int statusCode,
                                     const std::string& extended)
    : QVAPIException(withCode(className.c_str(), statusCode) + " - " + errorCodeToString(statusCode) +
                         " Extended information: " + extended,
                     statusCode) {}

// The quotes keep an empty path visible, as Path ''.
QVAPINotFoundException::QVAPINotFoundException(const std::string& path)
    : QVClientException("QVAPINotFoundException", ApiStatusCode::NotFound, "Path '" + path + "'.") {}

// #Name turns the class name into the message text, so the two cannot drift apart.
#define QV_CLIENT_EXCEPTION(Name, code)                                                            \
  Name::Name() : QVClientException(#Name, code) {}
// A code does not identify a class: QVAPIConnectionException and QVAPILevelException share 0x800C
// and differ only in the name within the message.
QV_CLIENT_EXCEPTION(QVAPILengthException, ApiStatusCode::BufferTooSmall)
QV_CLIENT_EXCEPTION(QVAPICommandException, ApiStatusCode::CommandFailedInternally)
QV_CLIENT_EXCEPTION(QVAPIConnectionException, ApiStatusCode::ConnectionInvalid)
QV_CLIENT_EXCEPTION(QVAPITimeoutException, ApiStatusCode::Timeout)
QV_CLIENT_EXCEPTION(QVAPILevelException, ApiStatusCode::ConnectionInvalid)
QV_CLIENT_EXCEPTION(QVAPINullPointerException, ApiStatusCode::ErrorGeneral)
QV_CLIENT_EXCEPTION(QVAPIInternalException, ApiStatusCode::CommandFailedOnServer)
#undef QV_CLIENT_EXCEPTION

QVAPIServerException::QVAPIServerException(int statusCode)
    : QVClientException("QVAPIServerException", statusCode) {}
QVAPIServerException::QVAPIServerException(int statusCode, const std::string& extended)
    : QVClientException("QVAPIServerException", statusCode, extended) {}

QVIOException::QVIOException() : QVException("QVIOException") {}
QVIOException::QVIOException(std::string message) : QVException(std::move(message)) {}
// The number goes into the text only; it may exceed the range of int, and getStatusCode() does not
// return it.
QVIOException::QVIOException(unsigned long number)
    : QVException((boost::format("QVIOException with status code: %lu") % number).str()) {}

QVIOInternalException::QVIOInternalException(std::string message) : QVIOException(std::move(message)) {}
QVIOConnectionResetException::QVIOConnectionResetException(std::string message)
    : QVIOException(std::move(message)) {}

// Both constructors pass the same code, so a custom message leaves the status alone:
// QVInternalException("any") still reports 0x800F.
#define QV_PLAIN_EXCEPTION(Name, code)                                                             \
  Name::Name() : QVException(#Name, code) {}                                                       \
  Name::Name(std::string message) : QVException(std::move(message), code) {}
QV_PLAIN_EXCEPTION(QVSocketException, ApiStatusCode::ErrorGeneral)
QV_PLAIN_EXCEPTION(QVDeviceException, ApiStatusCode::ErrorGeneral)
QV_PLAIN_EXCEPTION(QVInterruptException, ApiStatusCode::ErrorGeneral)
QV_PLAIN_EXCEPTION(QVAWGCompilerException, ApiStatusCode::ErrorGeneral)
QV_PLAIN_EXCEPTION(QVInternalException, ApiStatusCode::CommandFailedOnServer)
QV_PLAIN_EXCEPTION(QVDeviceNotVisibleException, ApiStatusCode::DeviceNotVisible)
QV_PLAIN_EXCEPTION(QVDeviceInUseException, ApiStatusCode::DeviceInUse)
QV_PLAIN_EXCEPTION(QVDeviceInterfaceException, ApiStatusCode::DeviceInterface)
QV_PLAIN_EXCEPTION(QVDeviceConnectionTimeoutException, ApiStatusCode::DeviceConnectionTimeout)
QV_PLAIN_EXCEPTION(QVDeviceDifferentInterfaceException, ApiStatusCode::DeviceDifferentInterface)
QV_PLAIN_EXCEPTION(QVDeviceFWException, ApiStatusCode::DeviceFWUpgrade)
QV_PLAIN_EXCEPTION(QVSessionException, ApiStatusCode::ErrorGeneral)
QV_PLAIN_EXCEPTION(QVOverflowException, ApiStatusCode::ErrorGeneral)
QV_PLAIN_EXCEPTION(QVUnderrunException, ApiStatusCode::ErrorGeneral)
QV_PLAIN_EXCEPTION(QVTimeoutException, ApiStatusCode::ErrorGeneral)
QV_PLAIN_EXCEPTION(QVUSBException, ApiStatusCode::ErrorGeneral)
QV_PLAIN_EXCEPTION(QVNotFoundException, ApiStatusCode::ErrorGeneral)
QV_PLAIN_EXCEPTION(QVTypeMismatchException, ApiStatusCode::ErrorGeneral)
QV_PLAIN_EXCEPTION(QVOutOfRangeException, ApiStatusCode::ErrorGeneral)
#undef QV_PLAIN_EXCEPTION

QVReadOnlyException::QVReadOnlyException(std::string message)
    : QVException(std::move(message), ApiStatusCode::ReadOnly) {}

QVDeviceUpdateException::QVDeviceUpdateException() : QVException("QVDeviceUpdateException") {}
// The code argument goes to m_code only, and getStatusCode() still gives 0x8000. After the
// no-argument constructor m_code is 0 and the text is empty.
QVDeviceUpdateException::QVDeviceUpdateException(std::string message, std::string text, int code)
    : QVException(std::move(message)), m_text(std::move(text)), m_code(code) {}

} // namespace vextro
