#pragma once
// The process-wide name under which this client reports its usage events
// ("Python" for the Python module).

#include <string>

namespace vextro {

/// Stores `name` when no name was set before in this process; later calls
/// change nothing. Safe from any thread.
void setApiClientName(const char* name);
/// The stored name; empty until setApiClientName.
std::string apiClientName();

} // namespace vextro
