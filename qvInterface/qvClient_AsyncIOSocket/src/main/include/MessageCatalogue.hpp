#pragma once
// The message types the client sends or reads, the payload of each request
// and reply, the reply a request waits for and how long. Integers are
// little-endian; a "string" is a u16 byte count and the bytes.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace vextro {

enum MessageType_enum : uint16_t {
  MSG_OK = 1,
  MSG_LIST_NODES = 2,
  MSG_LIST_NODES_REPLY = 3,
  MSG_GET = 4,
  MSG_GET_AS_POLL_DATA = 5,
  MSG_GET_REPLY = 6,
  MSG_SET_INTEGER = 7,
  MSG_SET_DOUBLE = 8,
  MSG_SET_BYTES = 9,
  MSG_SET_REPLY = 10,
  MSG_SUBSCRIBE = 11,
  MSG_SUBSCRIBE_REPLY = 12,
  MSG_UNSUBSCRIBE = 13,
  MSG_UNSUBSCRIBE_REPLY = 14,
  MSG_DATA = 15,
  MSG_ERROR = 16,
  MSG_UPDATE = 17,
  MSG_UPDATE_REPLY = 18,
  MSG_SYNC_SET_INTEGER = 19,
  MSG_SYNC_SET_DOUBLE = 20,
  MSG_SYNC_SET_BYTES = 21,
  MSG_CONNECT_DEVICE = 22,
  MSG_CONNECT_DEVICE_REPLY = 23,
  MSG_DISCONNECT_DEVICE = 24,
  MSG_DISCONNECT_DEVICE_REPLY = 25,
  MSG_SYNC = 26,
  MSG_SYNC_REPLY = 27,
  MSG_SUBSCRIBE_ASYNC = 28,
  MSG_UNSUBSCRIBE_ASYNC = 29,
  MSG_GET_AS_POLL_DATA_ASYNC = 30,
  MSG_SET_VECTOR = 31,
  MSG_SET_VECTOR_REPLY = 32,
  MSG_LIST_NODES_JSON = 35,
  MSG_LIST_NODES_JSON_REPLY = 36,
  MSG_GET_NODES = 37,
  MSG_GET_NODES_REPLY = 38,
  MSG_GET_NODES_END = 39,
  MSG_GET_NODES_CANCEL = 40,
  MSG_SET_COMPLEX = 48,
  MSG_SYNC_SET_COMPLEX = 49,
  MSG_TRANSACTION = 50,
  MSG_TRANSACTION_REPLY = 51,
};

/// Reply time-outs.
constexpr std::chrono::milliseconds replyTimeout{15000};
constexpr std::chrono::milliseconds deviceReplyTimeout{20000};
constexpr std::chrono::milliseconds transactionEndTimeout{60000};

/// How a request is tagged.
enum class RequestTag {
  /// The next reply tag; the reply carries it.
  next,
  /// Tag 0: no reply block comes.
  zero,
  /// Tag 0 for a transaction begin, the next tag for its end.
  transaction,
  /// One tag for all blocks of a vector write.
  perTransfer,
};

struct RequestDescription {
  uint16_t type;
  const char* name;
  RequestTag tag;
  /// Type of the first reply awaited; 0 when none is awaited.
  uint16_t reply;
  std::chrono::milliseconds timeout;
};

/// Every request the client sends, in type order.
const std::vector<RequestDescription>& requestCatalogue();
/// The request's name, e.g. "MSG_SET_DOUBLE"; empty for an unknown type.
std::string messageTypeName(uint16_t type);

// Payload building. Every function appends to `message`.

void appendU8(std::vector<uint8_t>& message, uint8_t value);
void appendU16(std::vector<uint8_t>& message, uint16_t value);
void appendU32(std::vector<uint8_t>& message, uint32_t value);
void appendU64(std::vector<uint8_t>& message, uint64_t value);
void appendI64(std::vector<uint8_t>& message, int64_t value);
void appendF64(std::vector<uint8_t>& message, double value);
void appendBytes(std::vector<uint8_t>& message, const void* bytes, size_t size);
/// A u16 length and the bytes, without terminator. QVAPILengthException,
/// appending nothing, for a null text or one longer than 65535 bytes.
void appendStringToMessage(std::vector<uint8_t>& message, const char* text);
void appendStringToMessage(std::vector<uint8_t>& message, const std::string& text);

// Request payloads.

/// MSG_GET, MSG_GET_AS_POLL_DATA, MSG_SUBSCRIBE, MSG_UNSUBSCRIBE,
/// MSG_DISCONNECT_DEVICE (the serial): a string.
void encodePathRequest(std::vector<uint8_t>& message, const std::string& path);
/// MSG_LIST_NODES, MSG_LIST_NODES_JSON, MSG_GET_NODES: string path, u32 flags.
void encodePathFlagsRequest(std::vector<uint8_t>& message, const std::string& path, uint32_t flags);
/// MSG_SET_INTEGER, MSG_SYNC_SET_INTEGER.
void encodeSetInteger(std::vector<uint8_t>& message, const std::string& path, int64_t value);
/// MSG_SET_DOUBLE, MSG_SYNC_SET_DOUBLE.
void encodeSetDouble(std::vector<uint8_t>& message, const std::string& path, double value);
/// MSG_SET_COMPLEX, MSG_SYNC_SET_COMPLEX.
void encodeSetComplex(std::vector<uint8_t>& message, const std::string& path, double real, double imaginary);
/// MSG_SET_BYTES, MSG_SYNC_SET_BYTES: string path, u32 count n, n bytes.
void encodeSetBytes(std::vector<uint8_t>& message, const std::string& path, const uint8_t* bytes,
                    uint32_t count);
/// MSG_CONNECT_DEVICE: serial, interface, parameters (empty when none).
void encodeConnectDevice(std::vector<uint8_t>& message, const std::string& serial,
                         const std::string& interface, const std::string& parameters);
/// MSG_SUBSCRIBE_ASYNC, MSG_UNSUBSCRIBE_ASYNC, MSG_GET_AS_POLL_DATA_ASYNC:
/// string path, then the caller's u32 tag (the block itself goes with tag 0).
void encodeAsyncPathRequest(std::vector<uint8_t>& message, const std::string& path, uint32_t callerTag);
/// MSG_GET_NODES_CANCEL: u32 1, then the tag of the unanswered request.
void encodeGetNodesCancel(std::vector<uint8_t>& message, uint16_t requestTag);
/// MSG_TRANSACTION: one byte, 0 begin, 1 end.
void encodeTransaction(std::vector<uint8_t>& message, bool end);

// Reply payloads. Each checks the payload's length and reports corrupted
// data (reportCorruptedData) when a field runs past its end.

/// MSG_GET_REPLY, MSG_SET_REPLY, MSG_GET_NODES_REPLY: the leading u32 count.
uint32_t decodeCount(const uint8_t* payload, uint32_t length);

struct ErrorReply {
  uint16_t code = 0;
  bool hasText = false;
  std::string text;
};
/// MSG_ERROR: u16 code; when longer than 2 bytes, u32 text length and text.
ErrorReply decodeErrorReply(const uint8_t* payload, uint32_t length);

/// MSG_LIST_NODES_REPLY, MSG_LIST_NODES_JSON_REPLY: the text up to the
/// first NUL or the end of the payload; an empty payload is an empty text.
std::string decodeText(const uint8_t* payload, uint32_t length);

} // namespace vextro
