#pragma once
// numpy scalars (and zero-dimensional arrays) wherever a method takes a
// native number. Each converter is appended behind Boost.Python's own for
// its target type, so Python int, float and bool keep their usual
// conversion and these only serve numpy objects:
//
//   target          numpy types accepted
//   signed char     int8
//   short           int16
//   int             int32; int64 (C long), which must fit
//   long            int8, int16, int32, int64 (C long), longlong
//   unsigned char   uint8
//   unsigned short  uint16
//   unsigned int    uint32; uint64 (C unsigned long), which must fit
//   unsigned long   ulonglong
//   float           float32
//   double          int8, int16, int32, int64 (C long), float32, float64
//
// A value that does not fit its target raises OverflowError. Unsigned
// scalars and longlong do not convert to double, and no numpy scalar to
// bool, text or complex.

namespace vextro {

/// Registers the twelve converters; needs numpy's array interface
/// (NumpyImport.hpp) and the interpreter lock.
void registerNumpyScalarConverters();

} // namespace vextro
