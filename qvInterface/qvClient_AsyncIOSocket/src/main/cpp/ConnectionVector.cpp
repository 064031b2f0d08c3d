#include "ConnectionStateImpl.hpp"
#include "VectorTransferUpload.hpp"

namespace vextro {

namespace {

/// Remembers the tag the upload takes, so that the paced error check while
/// sending leaves the upload's own refusals to the upload.
class TagKeepingLink : public VectorUploadEngineLink<RequestEngine> {
public:
  explicit TagKeepingLink(RequestEngine& engine)
      : VectorUploadEngineLink<RequestEngine>(engine), m_engine(engine) {}
  uint16_t nextReplyTag() override { return tag = VectorUploadEngineLink<RequestEngine>::nextReplyTag(); }
  bool serviceStep() override { return m_engine.serviceStep(tag); }
  uint16_t tag = 0;

private:
  RequestEngine& m_engine;
};

} // namespace

void ConnectionStateImpl::setVector(const std::string& path, const void* data,
                                    QVVectorElementType_enum elementType, uint64_t count,
                                    SetValueMode_enum mode) {
  m_engine.checkConnected();
  TagKeepingLink link(m_engine);
  VectorUploadOptions options;
  options.deferToTransaction = mode == SET_MODE_TRANSACTION && !isTarvoServer();
  // Held for the transfer only: the connection never keeps them alive.
  const std::shared_ptr<CancelCallback> cancel = m_cancelCallback.lock();
  const std::shared_ptr<ProgressCallback> progress = m_progressCallback.lock();
  options.cancel = cancel.get();
  options.progress = progress.get();
  try {
    uploadVector(link, path, data, elementType, count, options);
  } catch (...) {
    // The write has failed once; refusals of its other blocks that are
    // still on their way must not fail the requests that follow.
    if (link.tag != 0) {
      m_engine.ignoreLaterErrors(link.tag);
    }
    throw;
  }
}

} // namespace vextro
