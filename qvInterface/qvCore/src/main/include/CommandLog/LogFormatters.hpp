#pragma once
// The four syntaxes of the command log (see LogFormatter):
//   Telnet  set /dev8/x 0.1
//   MATLAB  qvDAQ('setDouble', '/dev8/x', 0.1);
//   Python  daq.setDouble('/dev8/x', 0.1)
//   .NET    daq.setDouble("/dev8/x", 0.1);
// Telnet keeps texts as they are but for control bytes (\xHH); MATLAB joins
// control bytes in as char(n); Python and .NET use backslash escapes.

#include "CommandLog/LogFormatter.hpp"

namespace vextro {

#define QV_LOG_FORMATTER(Name)                                                                     \
  class Name : public LogFormatter {                                                               \
  public:                                                                                          \
    std::string header() const override;                                                           \
    std::string moduleStart(const std::string& handle, const std::string& moduleType) override;    \
    std::string valueSeparator() const override;                                                   \
    std::string quote(const std::string& text) const override;                                     \
    std::string commandName(uint32_t code) const override;                                         \
    std::string moduleCommandName(uint32_t moduleCode, const std::string& handle) const override;  \
    std::string argumentsOpen() const override;                                                    \
    std::string itemSeparator() const override;                                                    \
    std::string commandClose() const override;                                                     \
    std::string moduleTail(uint32_t moduleCode) const override;                                    \
    std::string complexValue(double real, double imaginary) const override;                        \
  };
QV_LOG_FORMATTER(LogFormatterTelnet)
QV_LOG_FORMATTER(LogFormatterMatlab)
QV_LOG_FORMATTER(LogFormatterPython)
QV_LOG_FORMATTER(LogFormatterNet)
#undef QV_LOG_FORMATTER

} // namespace vextro
