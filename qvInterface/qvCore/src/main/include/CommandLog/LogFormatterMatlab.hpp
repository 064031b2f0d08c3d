/*
 * Supplies the pieces of a MATLAB command-log line as strings, through const overrides of the
 * LogFormatter interface.
 */
#pragma once
// The MATLAB syntax: "qvDAQ('setDouble', '/dev8/x', 0.1);".

#include "CommandLog/LogFormatter.hpp"

namespace vextro {

class LogFormatterMatlab : public LogFormatter {
public:
  std::string header() const override;
  std::string moduleStart(const std::string& handle, const std::string& moduleType) override;
  std::string valueSeparator() const override;
  // MATLAB's single-quoted literals have no backslash escapes, so control bytes are joined in as
  // char(n).
  std::string quote(const std::string& text) const override;
  std::string commandName(uint32_t code) const override;
  std::string moduleCommandName(uint32_t moduleCode, const std::string& handle) const override;
  // The command name is itself qvDAQ's first argument here: 'setDouble' is followed by a comma,
  // not a parenthesis.
  std::string argumentsOpen() const override;
  std::string itemSeparator() const override;
  std::string commandClose() const override;
  std::string moduleTail(uint32_t moduleCode) const override;
  std::string complexValue(double real, double imaginary) const override;
};

} // namespace vextro
