#pragma once
// Test builds only: qvPython._useTestModule(name) makes the module factory
// of that module type create the framework's test module, and
// qvPython._newestTestModule() reaches the switches of the newest one.

namespace vextro {

void registerTestModuleHook();

} // namespace vextro
