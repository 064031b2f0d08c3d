#pragma once
// The library's exception family. Every error is thrown as one of these,
// through QV_THROW so that the throw location travels with it and the
// exception can be cloned into a boost::exception_ptr across threads.

#include <boost/exception/exception.hpp>
#include <boost/exception/info.hpp>
#include <boost/throw_exception.hpp>

#include <exception>
#include <string>

#define QV_THROW(e) BOOST_THROW_EXCEPTION(e)

namespace vextro {

/// Stack-trace text attached to an exception; the report text appends it.
using tag_stack_trace_info = boost::error_info<struct tag_stack_trace_info_, std::string>;

/// Root of the family: a message and an API status code (0x8000 unless given).
class QVException : public virtual std::exception, public virtual boost::exception {
public:
  QVException();
  explicit QVException(std::string message);
  QVException(std::string message, int statusCode);
  /// Message "QVException with status code: <code>".
  explicit QVException(int statusCode);
  ~QVException() noexcept override;

  const char* what() const noexcept override;
  /// Appends text to the message; later what() calls return the longer text.
  virtual void appendMessage(const std::string& text);
  int getStatusCode() const { return m_statusCode; }

private:
  std::string m_message;
  int m_statusCode;
};

class QVAPIException : public QVException {
public:
  QVAPIException();
  explicit QVAPIException(std::string message);
  QVAPIException(std::string message, int statusCode);
};

class QVAPISampleLoss : public QVAPIException {
public:
  /// "Sample loss in '<path>' detected."
  explicit QVAPISampleLoss(const std::string& path);
};

/// Base of the data-server client errors; the message is built from the
/// class name, the status code and the code's text.
class QVClientException : public QVAPIException {
protected:
  QVClientException(const std::string& className, int statusCode);
  QVClientException(const std::string& className, int statusCode, const std::string& extended);
};

class QVAPINotFoundException : public QVClientException {
public:
  explicit QVAPINotFoundException(const std::string& path);
};

#define QV_CLIENT_EXCEPTION(Name)                                                                  \
  class Name : public QVClientException {                                                          \
  public:                                                                                          \
    Name();                                                                                        \
  };
QV_CLIENT_EXCEPTION(QVAPILengthException)
QV_CLIENT_EXCEPTION(QVAPICommandException)
QV_CLIENT_EXCEPTION(QVAPIConnectionException)
QV_CLIENT_EXCEPTION(QVAPITimeoutException)
QV_CLIENT_EXCEPTION(QVAPILevelException)
QV_CLIENT_EXCEPTION(QVAPINullPointerException)
QV_CLIENT_EXCEPTION(QVAPIInternalException)
#undef QV_CLIENT_EXCEPTION

class QVAPIServerException : public QVClientException {
public:
  explicit QVAPIServerException(int statusCode);
  QVAPIServerException(int statusCode, const std::string& extended);
};

class QVIOException : public QVException {
public:
  QVIOException();
  explicit QVIOException(std::string message);
  /// Message "QVIOException with status code: <number>"; the code stays 0x8000.
  explicit QVIOException(unsigned long number);
};

class QVIOInternalException : public QVIOException {
public:
  explicit QVIOInternalException(std::string message);
};

class QVIOConnectionResetException : public QVIOException {
public:
  explicit QVIOConnectionResetException(std::string message);
};

// Plain members of the family: a no-argument constructor (message = class
// name) and a message constructor, both with the class's own status code.
#define QV_PLAIN_EXCEPTION(Name)                                                                   \
  class Name : public QVException {                                                                \
  public:                                                                                          \
    Name();                                                                                        \
    explicit Name(std::string message);                                                            \
  };
QV_PLAIN_EXCEPTION(QVSocketException)
QV_PLAIN_EXCEPTION(QVDeviceException)
QV_PLAIN_EXCEPTION(QVInterruptException)
QV_PLAIN_EXCEPTION(QVAWGCompilerException)
QV_PLAIN_EXCEPTION(QVInternalException)
QV_PLAIN_EXCEPTION(QVDeviceNotVisibleException)
QV_PLAIN_EXCEPTION(QVDeviceInUseException)
QV_PLAIN_EXCEPTION(QVDeviceInterfaceException)
QV_PLAIN_EXCEPTION(QVDeviceConnectionTimeoutException)
QV_PLAIN_EXCEPTION(QVDeviceDifferentInterfaceException)
QV_PLAIN_EXCEPTION(QVDeviceFWException)
QV_PLAIN_EXCEPTION(QVSessionException)
QV_PLAIN_EXCEPTION(QVOverflowException)
QV_PLAIN_EXCEPTION(QVUnderrunException)
QV_PLAIN_EXCEPTION(QVTimeoutException)
QV_PLAIN_EXCEPTION(QVUSBException)
QV_PLAIN_EXCEPTION(QVNotFoundException)
QV_PLAIN_EXCEPTION(QVTypeMismatchException)
QV_PLAIN_EXCEPTION(QVOutOfRangeException)
#undef QV_PLAIN_EXCEPTION

class QVReadOnlyException : public QVException {
public:
  explicit QVReadOnlyException(std::string message);
};

class QVDeviceUpdateException : public QVException {
public:
  QVDeviceUpdateException();
  /// text: the device's own update message; code: the device's update status.
  QVDeviceUpdateException(std::string message, std::string text, int code);
  const std::string& text() const { return m_text; }
  int code() const { return m_code; }

private:
  std::string m_text;
  int m_code = 0;
};

} // namespace vextro
