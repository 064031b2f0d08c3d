#pragma once
// Hooks through which the owner of a connection steers a long transfer: a
// cancel query asked before each block, and a progress report. A
// connection holds them as weak references and never keeps them alive.

namespace vextro {

class CancelCallback {
public:
  virtual ~CancelCallback() = default;
  /// True stops the transfer. An exception thrown here ends the transfer
  /// and reaches the transfer's caller.
  virtual bool cancel() const = 0;
};

class ProgressCallback {
public:
  virtual ~ProgressCallback() = default;
  /// The share of the transfer done, from 0 to 1.
  virtual void progress(double fraction) = 0;
};

} // namespace vextro
