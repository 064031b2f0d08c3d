#pragma once
// Facade of a worker object. Owners hold the facade; the worker's loop ends
// after its current run step once the last facade is gone, and the
// implementation is then destroyed on the worker thread itself.

#include "QVBaseImpl.hpp"

#include <boost/shared_ptr.hpp>

namespace vextro {

class QVBase {
public:
  using Ptr_t = boost::shared_ptr<QVBase>;

  /// Gives `implementation` a new thread object (replacing an earlier one);
  /// starts nothing. Throws QVInternalException for a null implementation.
  explicit QVBase(boost::shared_ptr<impl::QVBaseImpl> implementation);
  /// Releases the implementation; neither stops nor joins.
  virtual ~QVBase();
  QVBase(const QVBase&) = delete;
  QVBase& operator=(const QVBase&) = delete;

  virtual void start();
  virtual void stop();
  virtual void onStart() = 0;
  virtual void run() = 0;
  virtual bool exceptionOccurred() const;
  virtual bool isFinished() const;
  /// The implementation's class log, then every child's.
  virtual void logClassData() const;

protected:
  const boost::shared_ptr<impl::QVBaseImpl>& implementation() const { return m_implementation; }

private:
  boost::shared_ptr<impl::QVBaseImpl> m_implementation;
};

} // namespace vextro
