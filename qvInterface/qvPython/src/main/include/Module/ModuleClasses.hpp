#pragma once
// The Python classes of the module kinds (RecorderModule, SweeperModule,
// ...): no constructor callable from Python, objects come from the
// factories of qvDAQServer.

namespace vextro {

/// Registers the eleven module classes in the current scope.
void registerModuleClasses();

} // namespace vextro
