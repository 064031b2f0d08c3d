/*
 * Opens a connection and settles the protocol with the server. The server speaks first: its hello
 * line tells which kind it is and its revision, which together with the requested API level select
 * the one-line answer sent back. Only after the server confirms that answer does the connection
 * count as established, and features are then switched on by revision. A failure at any point
 * after the hello is awaited closes the new session.
 */
#include "ConnectionStateImpl.hpp"

#include "Logger.hpp"
#include "MessageCatalogue.hpp"
#include "QVException.hpp"

#include <boost/algorithm/string/trim.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <charconv>
#include <regex>

namespace vextro {

namespace {

const std::regex& legacyHello() {
  static const std::regex pattern("qvServer V([0-9]+)\\.([0-9]+) revision ([0-9]+).*");
  return pattern;
}

const std::regex& dataServerHello() {
  static const std::regex pattern("qvDataServer V([0-9]+)\\.([0-9]+) revision ([0-9]+).*");
  return pattern;
}

const std::string answerLevel1 = "proto bin r" + std::to_string(clientBuildRevision()) + "\n";
const std::string answerLevel4 = "proto bin v4 r" + std::to_string(clientBuildRevision()) + "\n";

/// The whole number, not a part of it; 0 when it does not fit 64 bits.
uint64_t parseRevision(const std::string& digits) {
  uint64_t revision = 0;
  const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), revision);
  return result.ec == std::errc() ? revision : 0;
}

boost::asio::ip::tcp::endpoint resolve(const std::string& host, uint16_t port) {
  boost::asio::io_context context;
  boost::asio::ip::tcp::resolver resolver(context);
  boost::system::error_code error;
  // Asks for IPv4 addresses only; the first result is the one used.
  const auto results = resolver.resolve(boost::asio::ip::tcp::v4(), host, std::to_string(port), error);
  if (error || results.empty()) {
    QV_THROW(QVSocketException("resolve: " + (error ? error.message() : std::string("no address"))));
  }
  return results.begin()->endpoint();
}

} // namespace

void ConnectionStateImpl::connect(const char* host, uint16_t port, QVAPIVersion_enum level) {
  if (level != QV_API_LEVEL0 && level != QV_API_LEVEL1 && level != QV_API_LEVEL4 && level != QV_API_LEVEL5 &&
      level != QV_API_LEVEL6) {
    QV_THROW(QVAPILevelException());
  }
  const auto endpoint = resolve(host ? host : "localhost", port == 0 ? defaultPort : port);
  std::unique_ptr<IOSessionRaw> session;
  // A failed resolve or open leaves the current session in place, since it is replaced only
  // further down. The socket error is turned into a connection error here, while one from
  // resolve() passes unchanged.
  try {
    session = std::make_unique<IOSessionRaw>(endpoint);
  } catch (const QVSocketException&) {
    QV_THROW(QVAPIConnectionException());
  }
  m_scopeTrackers.clear();
  m_engine.replaceSession(std::move(session));
  m_apiLevel = level;

  uint64_t revision = 0;
  try {
    const std::string hello = m_engine.session().readLine();
    // The code below only ever sets these flags to true, so values from an earlier server must go
    // first.
    clearServerFlags();
    std::smatch match;
    const std::string* answer = nullptr;
    uint64_t minimum = 0;
    if (std::regex_match(hello, match, legacyHello())) {
      // A legacy server is used with levels 0 and 1 only; asking for level 4 ends here, before any
      // answer is sent.
      if (level > QV_API_LEVEL1) {
        QV_THROW(QVAPILevelException());
      }
      static const std::string legacyLevel0 = "proto bin 0\n";
      static const std::string legacyLevel1 = "proto bin\n";
      answer = level == QV_API_LEVEL0 ? &legacyLevel0 : &legacyLevel1;
      m_legacyServer = true;
      minimum = minimumLegacyRevision;
    } else if (std::regex_match(hello, match, dataServerHello())) {
      answer = level <= QV_API_LEVEL1 ? &answerLevel1 : &answerLevel4;
      minimum = minimumDataServerRevision;
    } else {
      QV_LOG(error) << "Data Server hello string is not recognized: '" << boost::algorithm::trim_copy(hello)
                    << "'";
      QV_THROW(QVAPIConnectionException());
    }

    // The third group is the revision: "qvDataServer V1.2 revision 345" gives 345. The match
    // refers to the characters of `hello`, which therefore has to stay alive and unchanged.
    revision = parseRevision(match[3].str());
    if (revision < minimum) {
      QV_LOG(error) << "Data Server revision " << revision << " is below minimum " << minimum
                    << " required by API r" << clientBuildRevision();
      QV_THROW(QVAPIConnectionException());
    }

    m_engine.session().transfer(answer->data(), static_cast<uint32_t>(answer->size()));
    m_engine.session().flush();

    // The answer was a plain line without a tag, so its reply is awaited under tag 0.
    const SessionRawSeqRD_t& reply = m_engine.pollAndWaitForMsgRef(0, replyTimeout);
    if (reply.messageType == MSG_ERROR) {
      const ErrorReply error = decodeErrorReply(reply.payload, reply.payloadLength);
      if (error.hasText) {
        QV_THROW(QVAPIServerException(error.code, error.text));
      }
      QV_THROW(QVAPIServerException(error.code));
    }
    if (reply.messageType != MSG_OK) {
      QV_THROW(QVAPIConnectionException());
    }
  } catch (...) {
    // Without this, a half-negotiated session would stay in the engine after the error.
    closeSession();
    throw;
  }

  m_engine.restartNoPollTimer();
  if (m_legacyServer) {
    return;
  }
  if (revision >= transactionsRevision) {
    m_transactionsSupported = true;
    m_highLevelGetSupported = true;
  } else {
    QV_LOG(warning) << "Data Server without support of transactions and high-level get.";
  }
}

} // namespace vextro
