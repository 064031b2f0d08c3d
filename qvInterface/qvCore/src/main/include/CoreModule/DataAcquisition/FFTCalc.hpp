#pragma once
// FFTCalc: the FFT worker of the data acquisition module, the facade of
// FFTCalcImpl. It takes every job from the input queue of the shared
// MetaDataQueues, adds the spectra of its frequency-domain signals and puts
// it into the output queue, so jobs come back in the order they were
// queued. Construction starts no thread: the module adds the worker as a
// child, which starts it.

#include "CoreModule/DataAcquisition/MetaDataQueues.hpp"
#include "QVBase.hpp"

#include <boost/shared_ptr.hpp>

#include <memory>

namespace vextro {

class ChildExceptionSlot;

namespace impl {
class FFTCalcImpl;
}

class FFTCalc : public QVBase {
public:
  using Ptr_t = boost::shared_ptr<FFTCalc>;

  /// `workerContext` as the owning module's worker base got it.
  FFTCalc(ChildExceptionSlot* workerContext, std::shared_ptr<MetaDataQueues> queues);

  void onStart() override;
  void run() override;

private:
  explicit FFTCalc(const boost::shared_ptr<impl::FFTCalcImpl>& implementation);

  boost::shared_ptr<impl::FFTCalcImpl> m_impl;
};

} // namespace vextro
