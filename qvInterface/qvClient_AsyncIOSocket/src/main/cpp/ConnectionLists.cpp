/*
 * Subscribes to nodes and lists them, by requests that wait for the reply carrying their tag and
 * treat a reply of another type as a command error. The listing variants share one request and
 * differ in the form of the result: raw text, separate names, a caller's buffer or JSON.
 * Asynchronous subscriptions are sent without waiting, except on legacy servers, where the
 * blocking call takes their place.
 */
#include "ConnectionStateImpl.hpp"
#include "NodePath.hpp"
#include "QVException.hpp"

#include <cstring>

namespace vextro {

namespace {

constexpr int multiplePathsCode = 0x801C;

void refusePathList(const std::string& path) {
  if (isPathList(path)) {
    QV_THROW(QVAPIException("Multiple path expressions are not allowed in listNodes().", multiplePathsCode));
  }
}

/// Sends a path-and-flags request and returns the text of its reply.
std::string requestText(RequestEngine& engine, uint16_t type, uint16_t replyType, const std::string& path,
                        uint32_t flags) {
  engine.checkConnected();
  engine.clearMessage();
  encodePathFlagsRequest(engine.message(), path, flags);
  const uint16_t tag = engine.sendRequest(type, path);
  const SessionRawSeqRD_t& reply = engine.pollAndWaitForMsgRef(tag, replyTimeout);
  if (reply.messageType != replyType) {
    engine.reportCommandError(reply);
  }
  return decodeText(reply.payload, reply.payloadLength);
}

} // namespace

void ConnectionStateImpl::subscribe(const std::string& path, bool subscribe) {
  m_engine.checkConnected();
  m_engine.clearMessage();
  encodePathRequest(m_engine.message(), path);
  const uint16_t tag = m_engine.sendRequest(subscribe ? MSG_SUBSCRIBE : MSG_UNSUBSCRIBE, path);
  const SessionRawSeqRD_t& reply = m_engine.pollAndWaitForMsgRef(tag, replyTimeout);
  if (reply.messageType != (subscribe ? MSG_SUBSCRIBE_REPLY : MSG_UNSUBSCRIBE_REPLY)) {
    m_engine.reportCommandError(reply);
  }
}

// Returns true when the request was only sent, and false when the subscription is already complete
// on return; `callerTag` is then not used.
bool ConnectionStateImpl::subscribeAsync(const std::string& path, bool subscribe, uint32_t callerTag) {
  if (m_legacyServer) {
    // The parameter `subscribe` hides the method of that name, so the call needs `this->`.
    this->subscribe(path, subscribe);
    return false;
  }
  m_engine.checkConnected();
  m_engine.clearMessage();
  encodeAsyncPathRequest(m_engine.message(), path, callerTag);
  m_engine.sendUntagged(subscribe ? MSG_SUBSCRIBE_ASYNC : MSG_UNSUBSCRIBE_ASYNC);
  return true;
}

std::string ConnectionStateImpl::listNodesRaw(const std::string& path, uint32_t flags) {
  return requestText(m_engine, MSG_LIST_NODES, MSG_LIST_NODES_REPLY, path, flags);
}

std::vector<std::string> ConnectionStateImpl::listNodes(const std::string& path, uint32_t flags) {
  refusePathList(path);
  return splitPathList(listNodesRaw(path, flags));
}

void ConnectionStateImpl::listNodesLegacy(const std::string& path, char* buffer, uint32_t capacity,
                                          uint32_t flags) {
  refusePathList(path);
  if (buffer == nullptr) {
    QV_THROW(QVAPINullPointerException());
  }
  const std::string text = listNodesRaw(path, flags);
  // Asks for room for the whole text and a terminator, even if a final line feed is dropped below:
  // "ab\nc\n" has 5 bytes and needs a capacity of 6.
  if (capacity < text.size() + 1) {
    QV_THROW(QVAPILengthException());
  }
  std::memcpy(buffer, text.data(), text.size());
  // The terminator overwrites a final line feed, so "ab\nc\n" reaches the caller as "ab\nc"; line
  // feeds between names stay.
  const bool endsWithLineFeed = !text.empty() && text.back() == '\n';
  buffer[endsWithLineFeed ? text.size() - 1 : text.size()] = '\0';
}

std::string ConnectionStateImpl::listNodesJSON(const std::string& path, uint32_t flags) {
  return requestText(m_engine, MSG_LIST_NODES_JSON, MSG_LIST_NODES_JSON_REPLY, path, flags);
}

} // namespace vextro
