#pragma once
// Loading numpy's C array interface, which every numpy array of the Python
// conversion is made through. An extension module calls it once in its
// initialiser, before anything is converted.

namespace vextro {

/// Imports numpy's array interface. On failure numpy's own error is printed
/// to standard error (an import failure as ImportError "numpy.core.multiarray
/// failed to import", caused by numpy's reason), the pending Python error
/// becomes ImportError "Failed to import numpy. Is it installed?" and
/// boost::python::error_already_set is thrown.
void importNumpyArrayApi();

} // namespace vextro
