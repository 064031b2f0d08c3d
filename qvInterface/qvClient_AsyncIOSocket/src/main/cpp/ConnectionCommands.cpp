#include "ConnectionStateImpl.hpp"
#include "Logger.hpp"
#include "QVException.hpp"

#include <boost/algorithm/string/case_conv.hpp>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>

namespace vextro {

namespace {

constexpr std::chrono::milliseconds echoTimeout{15000};
constexpr std::chrono::milliseconds echoPollTimeout{2};
/// Lets the devices settle after their echo came back.
constexpr std::chrono::milliseconds echoSettlePause{40};

/// A random value for the echo nodes, from one generator per process.
uint32_t drawEchoValue() {
  static std::mutex mutex;
  const std::lock_guard<std::mutex> lock(mutex);
  static std::mt19937_64 generator(
      static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()));
  return std::uniform_int_distribution<uint32_t>(0, 0xFFFFFFFF)(generator);
}

std::string echoReadNode(const std::string& device) {
  return "/" + device + "/status/echoread";
}

std::string echoWriteNode(const std::string& device) {
  return "/" + device + "/status/echowrite";
}

/// Sends a request without payload fields beyond those already built and
/// checks that its answer has `replyType`.
void exchange(RequestEngine& engine, uint16_t type, uint16_t replyType, std::chrono::milliseconds timeout,
              const std::string& path = std::string()) {
  const uint16_t tag = engine.sendRequest(type, path);
  const SessionRawSeqRD_t& reply = engine.pollAndWaitForMsgRef(tag, timeout);
  if (reply.messageType != replyType) {
    engine.reportCommandError(reply);
  }
}

} // namespace

void ConnectionStateImpl::update() {
  m_engine.checkConnected();
  m_engine.clearMessage();
  exchange(m_engine, MSG_UPDATE, MSG_UPDATE_REPLY, replyTimeout);
}

void ConnectionStateImpl::connectDevice(const std::string& serial, const std::string& interface,
                                        const char* parameters) {
  m_engine.checkConnected();
  m_engine.clearMessage();
  encodeConnectDevice(m_engine.message(), serial, interface, parameters != nullptr ? parameters : "");
  exchange(m_engine, MSG_CONNECT_DEVICE, MSG_CONNECT_DEVICE_REPLY, deviceReplyTimeout, serial);
}

void ConnectionStateImpl::disconnectDevice(const std::string& serial) {
  m_engine.checkConnected();
  m_engine.clearMessage();
  encodePathRequest(m_engine.message(), serial);
  exchange(m_engine, MSG_DISCONNECT_DEVICE, MSG_DISCONNECT_DEVICE_REPLY, deviceReplyTimeout, serial);
}

void ConnectionStateImpl::sync() {
  m_engine.checkConnected();
  if (m_legacyServer) {
    syncTarvoDevices();
  } else {
    syncServer();
  }
}

void ConnectionStateImpl::echoDevice(const std::string& device) {
  m_engine.checkConnected();
  if (m_legacyServer) {
    echoSyncDevice(device);
  } else {
    syncServer();
  }
}

void ConnectionStateImpl::syncServer() {
  m_engine.checkConnected();
  m_engine.clearMessage();
  exchange(m_engine, MSG_SYNC, MSG_SYNC_REPLY, deviceReplyTimeout);
  // Everything received before the reply predates the synchronisation,
  // also the scope records a tracker still holds for an unfinished block.
  m_engine.dropPendingData(false);
  discardScopeTrackers();
}

void ConnectionStateImpl::syncTarvoDevices() {
  std::vector<std::string> devices;
  for (const std::string& name : listNodes("", 0)) {
    if (name.compare(0, 3, "DEV") == 0) {
      devices.push_back(boost::algorithm::to_lower_copy(name));
    }
  }
  echoSyncDevices(devices);
}

void ConnectionStateImpl::echoSyncDevice(const std::string& device) {
  echoSyncDevices({boost::algorithm::to_lower_copy(device)});
}

void ConnectionStateImpl::echoSyncDevices(const std::vector<std::string>& devices) {
  const uint32_t echo = drawEchoValue();
  std::vector<std::string> subscribed;
  size_t removed = 0;
  try {
    for (const std::string& device : devices) {
      subscribe(echoReadNode(device), true);
      subscribed.push_back(echoReadNode(device));
      const int64_t value = echo;
      setIntegerData(echoWriteNode(device), &value, SET_MODE_ASYNC);
    }
    waitResponseTarvo(devices, echo);
    for (; removed < subscribed.size(); ++removed) {
      subscribe(subscribed[removed], false);
    }
  } catch (...) {
    // The echo subscriptions exist only for this wait.
    unsubscribeQuietly(subscribed, removed);
    throw;
  }
  std::this_thread::sleep_for(echoSettlePause);
}

void ConnectionStateImpl::unsubscribeQuietly(const std::vector<std::string>& paths, size_t first) {
  for (size_t i = first; i < paths.size(); ++i) {
    try {
      // Sent without the check for error replies of earlier requests, which
      // would raise before the request leaves.
      std::vector<uint8_t> payload;
      encodePathRequest(payload, paths[i]);
      const uint16_t tag = m_engine.nextReplyTag();
      m_engine.queueBlock(MSG_UNSUBSCRIBE, tag, payload);
      m_engine.flush();
      const SessionRawSeqRD_t& reply = m_engine.pollAndWaitForMsgRef(tag, replyTimeout);
      if (reply.messageType != MSG_UNSUBSCRIBE_REPLY) {
        m_engine.reportCommandError(reply);
      }
    } catch (const std::exception& e) {
      QV_LOG(warning) << "Could not unsubscribe '" << paths[i]
                      << "' after a failed synchronisation: " << e.what();
    }
  }
}

void ConnectionStateImpl::waitResponseTarvo(const std::vector<std::string>& devices, uint32_t echoValue) {
  const auto event = std::make_unique<QVEvent>();
  m_engine.clock().update();
  const TrackedTimeout deadline(m_engine.clock(), echoTimeout, 0);
  std::vector<bool> echoed(devices.size(), false);
  size_t missing = devices.size();
  for (;;) {
    poll(event.get(), static_cast<uint32_t>(echoPollTimeout.count()));
    if (event->valueType == VT_INTEGER && event->count > 0) {
      const size_t values = std::min<size_t>(event->count, event->length / sizeof(int64_t));
      bool matches = false;
      for (size_t i = 0; i < values && !matches; ++i) {
        int64_t value;
        std::memcpy(&value, event->data + i * sizeof(int64_t), sizeof(value));
        matches = value == static_cast<int64_t>(echoValue);
      }
      if (matches) {
        const std::string path = boost::algorithm::to_lower_copy(std::string(event->path));
        for (size_t d = 0; d < devices.size(); ++d) {
          if (!echoed[d] && echoReadNode(devices[d]) == path) {
            echoed[d] = true;
            --missing;
            break;
          }
        }
      }
    }
    if (missing == 0) {
      return;
    }
    if (deadline.expired()) {
      QV_THROW(QVAPITimeoutException());
    }
  }
}

void ConnectionStateImpl::beginTransaction() {
  if (m_legacyServer) {
    return;
  }
  m_engine.checkConnected();
  m_engine.clearMessage();
  encodeTransaction(m_engine.message(), false);
  m_engine.sendUntagged(MSG_TRANSACTION, false);
  m_engine.checkTransactionErrors();
}

void ConnectionStateImpl::endTransaction() {
  if (m_legacyServer) {
    syncTarvoDevices();
    return;
  }
  m_engine.checkConnected();
  m_engine.clearMessage();
  encodeTransaction(m_engine.message(), true);
  // The end goes out even when an error reply of an earlier request is
  // waiting to be raised: held back, it would leave the server inside the
  // transaction and the queued sets unsent.
  const uint16_t tag = m_engine.nextReplyTag();
  m_engine.queueBlock(MSG_TRANSACTION, tag, m_engine.message());
  m_engine.flush();
  const SessionRawSeqRD_t& reply = m_engine.pollAndWaitForMsgRef(tag, transactionEndTimeout);
  if (reply.messageType != MSG_TRANSACTION_REPLY) {
    m_engine.reportCommandError(reply);
  }
  // The server answers the sets of the transaction before its end: their
  // errors belong to this call, not to whichever request comes next.
  m_engine.raisePendingErrors();
}

} // namespace vextro
