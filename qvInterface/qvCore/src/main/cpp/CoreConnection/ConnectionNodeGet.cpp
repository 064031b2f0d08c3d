#include "CoreConnection/ConnectionNodeGet.hpp"

#include "APIDeserializer.hpp"
#include "CoreNode/CoreNodeFactory.hpp"
#include "Logger.hpp"
#include "QVException.hpp"

#include <boost/algorithm/string/case_conv.hpp>

#include <algorithm>
#include <cstring>
#include <map>

namespace vextro {

namespace {

/// The header's count only sizes the result; a corrupted count must not
/// reserve gigabytes.
constexpr uint32_t maxReservedNodes = 4096;

/// Lets the server drop the answer it has not sent yet.
void cancelAnswer(RequestEngine& engine, uint16_t tag) {
  std::vector<uint8_t> cancel;
  encodeGetNodesCancel(cancel, tag);
  engine.queueBlock(MSG_GET_NODES_CANCEL, engine.nextReplyTag(), cancel);
}

const SessionRawSeqRD_t& waitForHeader(RequestEngine& engine, uint16_t tag) {
  try {
    return engine.pollAndWaitForMsgRef(tag, replyTimeout);
  } catch (const QVAPITimeoutException&) {
    cancelAnswer(engine, tag);
    throw;
  } catch (const QVInterruptException&) {
    // Sent now: no later request of this caller may come to carry it.
    cancelAnswer(engine, tag);
    engine.flush();
    throw;
  }
}

/// Reads the answer to the request with `tag`, from its header to its end.
std::vector<qvNode::Ptr_t> readAnswer(RequestEngine& engine, uint16_t tag, QVAPIVersion_enum level,
                                      QVEvent& event) {
  std::vector<qvNode::Ptr_t> nodes;
  {
    const SessionRawSeqRD_t& header = waitForHeader(engine, tag);
    if (header.messageType != MSG_GET_NODES_REPLY) {
      engine.reportCommandError(header);
    }
    nodes.reserve(std::min(decodeCount(header.payload, header.payloadLength), maxReservedNodes));
  }
  std::map<std::string, qvNode::Ptr_t> byPath;
  bool failed = false;
  for (;;) {
    const SessionRawSeqRD_t& record = engine.pollAndWaitForMsgRef(tag, replyTimeout);
    switch (record.messageType) {
    case MSG_DATA: {
      APIDeserializer::fillEvent(record, event);
      const std::string nodePath = boost::algorithm::to_lower_copy(std::string(event.path));
      std::memcpy(event.path, nodePath.c_str(), nodePath.size() + 1);
      qvNode::Ptr_t& node = byPath[nodePath];
      if (!node) {
        node = createNodeWithChunk(event, level);
        nodes.push_back(node);
      }
      node->appendData(event);
      break;
    }
    case MSG_ERROR: {
      const uint8_t* cursor = record.payload;
      const uint8_t* end = record.payload + record.payloadLength;
      const uint16_t code = APIDeserializer::read<uint16_t>(cursor, end);
      const std::string nodePath = boost::algorithm::to_lower_copy(APIDeserializer::readString(cursor, end));
      QV_LOG(error) << "Getting node '" << nodePath << "' failed with error " << code << ".";
      failed = true;
      break;
    }
    case MSG_GET_NODES_END:
      if (failed) {
        QV_THROW(
            QVException("Getting one or more nodes from the data server failed. Refer to the log file for a "
                        "list of the nodes that failed."));
      }
      return nodes;
    default:
      QV_THROW(QVException("Unexpected message from the data server while getting node data."));
    }
  }
}

} // namespace

std::vector<qvNode::Ptr_t> getNodes(ConnectionStateImpl& connection, const std::string& path, uint32_t flags,
                                    QVEvent& event) {
  RequestEngine& engine = connection.engine();
  engine.checkConnected();
  engine.clearMessage();
  encodePathFlagsRequest(engine.message(), path, flags);
  const uint16_t tag = engine.sendRequest(MSG_GET_NODES, path);
  QVAPIVersion_enum level = QV_API_LEVEL1;
  connection.getConnectionAPILevel(level);
  try {
    return readAnswer(engine, tag, level, event);
  } catch (...) {
    // Node errors of the abandoned rest of the answer belong to this call:
    // they must not fail the requests that follow.
    engine.ignoreLaterErrors(tag);
    throw;
  }
}

} // namespace vextro
