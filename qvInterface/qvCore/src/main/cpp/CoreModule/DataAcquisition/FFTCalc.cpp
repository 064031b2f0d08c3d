/*
 * Public shell of the spectrum worker: it creates one FFTCalcImpl, shares it between the QVBase
 * base and m_impl, and forwards onStart() and run() to it.
 */
#include "CoreModule/DataAcquisition/FFTCalc.hpp"

#include "CoreModule/DataAcquisition/FFTCalcImpl.hpp"

#include <boost/make_shared.hpp>

namespace vextro {

FFTCalc::FFTCalc(ChildExceptionSlot* workerContext, std::shared_ptr<MetaDataQueues> queues)
    : FFTCalc(boost::make_shared<impl::FFTCalcImpl>(workerContext, std::move(queues))) {}

FFTCalc::FFTCalc(const boost::shared_ptr<impl::FFTCalcImpl>& implementation)
    : QVBase(implementation), m_impl(implementation) {}

void FFTCalc::onStart() {
  m_impl->onStart();
}

void FFTCalc::run() {
  m_impl->run();
}

} // namespace vextro
