/*
 * Loads a text memory image, hex data with address marks and comments, into a byte buffer.
 * readMemHexFile clears the buffer, reads the file in blocks and feeds each byte to MemHexParser,
 * a state machine that collects a token and acts on it once a separator or slash ends it. The
 * state lives in the parser, so tokens and comments may span blocks. finish must follow the last
 * byte, or a token touching the end of the file would be lost. The first nonzero status ends the
 * load, and bytes written before it stay in the buffer.
 */
#include "MemHexFile.hpp"

#include "ErrorCodes.hpp"
#include "Logger.hpp"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace vextro {

namespace {

// Must be zero, because the status checks below treat any nonzero value as a failure.
constexpr int kOk = ApiStatusCode::Success;
constexpr int kSyntaxError = ApiStatusCode::CommandFailedInternally;
constexpr int kOutOfRange = ApiStatusCode::BufferTooSmall;
constexpr int kCannotOpen = ApiStatusCode::FileError;
// In digits; one more ends the read with kOutOfRange. A full data token makes 2048 bytes, the
// first from a single digit.
constexpr size_t kMaxTokenLength = 4095;
constexpr size_t kBlockSize = 4096;

enum class State {
  BetweenTokens, ///< separators skipped; "/", "@" or a digit starts something
  SlashSeen,     ///< after a "/": the next byte must be "/" or "*"
  LineComment,   ///< until line feed
  BlockComment,  ///< until "*/"
  AddressToken,  ///< digits after "@"
  DataToken,     ///< digits of data bytes
};

bool isSeparator(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Returns -1 for anything but a hex digit, which feed uses to classify bytes.
int hexValue(unsigned char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// Borrows the buffer and the size pointer, so both must outlive the parser; size may be null.
class MemHexParser {
public:
  MemHexParser(unsigned char* buffer, size_t length, int* size)
      : m_buffer(buffer), m_length(length), m_size(size) {}

  /// 0, or the status that ends the read.
  int feed(unsigned char c) {
    switch (m_state) {
    case State::BetweenTokens:
      if (c == '/') {
        m_state = State::SlashSeen;
      } else if (c == '@') {
        // The "@" itself is not stored, so the token holds digits only.
        m_tokenLength = 0;
        m_state = State::AddressToken;
      } else if (hexValue(c) >= 0) {
        m_token[0] = static_cast<char>(c);
        m_tokenLength = 1;
        m_state = State::DataToken;
      } else if (!isSeparator(c)) {
        return kSyntaxError;
      }
      break;
    case State::SlashSeen:
      if (c == '/') {
        m_state = State::LineComment;
      } else if (c == '*') {
        m_state = State::BlockComment;
      } else {
        return kSyntaxError;
      }
      break;
    case State::LineComment:
      if (c == '\n') {
        m_state = State::BetweenTokens;
      }
      break;
    case State::BlockComment:
      // The "*" of the opening "/*" counts, so "/*/" is a whole comment.
      if (c == '/' && m_previous == '*') {
        m_state = State::BetweenTokens;
      }
      break;
    case State::AddressToken:
    case State::DataToken:
      if (hexValue(c) >= 0) {
        if (m_tokenLength == kMaxTokenLength) {
          return kOutOfRange;
        }
        m_token[m_tokenLength++] = static_cast<char>(c);
      } else if (isSeparator(c) || c == '/') {
        // Must run before the state changes, since endToken picks the address or data handler by
        // m_state.
        if (const int status = endToken()) {
          return status;
        }
        m_state = State::BetweenTokens;
        // A slash both ends the token and opens a comment, so "12//x" needs no space.
        if (c == '/') {
          m_state = State::SlashSeen;
        }
      } else {
        return kSyntaxError;
      }
      break;
    }
    m_previous = c;
    return kOk;
  }

  /// A token still open at end of file is kept like any other.
  int finish() {
    if (m_state == State::AddressToken || m_state == State::DataToken) {
      return endToken();
    }
    return kOk;
  }

private:
  int endToken() { return m_state == State::AddressToken ? endAddress() : endData(); }

  int endAddress() {
    // Accumulated with a bound instead of cut to 32 bits: a wrapped offset
    // would silently overwrite the start of the image.
    uint64_t offset = 0;
    for (size_t i = 0; i < m_tokenLength; ++i) {
      offset = offset * 16 + static_cast<uint64_t>(hexValue(m_token[i]));
      // Tested per digit, so the offset cannot wrap. With 16 bytes, "@1F" reaches 1, then 31, and
      // is refused; an offset equal to the length is refused too.
      if (offset >= m_length) {
        QV_LOG(warning) << "Address mark @" << std::string(m_token.data(), m_tokenLength)
                        << " lies outside the memory image of " << m_length << " bytes.";
        return kOutOfRange;
      }
    }
    m_position = static_cast<size_t>(offset);
    return kOk;
  }

  int endData() {
    size_t i = 0;
    // With an odd digit count the first digit is a byte of its own: "123" writes 0x01, then 0x23.
    if (m_tokenLength % 2 == 1) {
      if (const int status = write(hexValue(m_token[0]))) {
        return status;
      }
      i = 1;
    }
    for (; i < m_tokenLength; i += 2) {
      if (const int status = write(hexValue(m_token[i]) * 16 + hexValue(m_token[i + 1]))) {
        return status;
      }
    }
    return kOk;
  }

  int write(int byte) {
    if (m_position >= m_length) {
      return kOutOfRange;
    }
    m_buffer[m_position++] = static_cast<unsigned char>(byte);
    // Size is the highest end written, not a byte count: one byte at offset 8 and then one at 0
    // leave it at 9.
    if (m_size && static_cast<size_t>(*m_size) < m_position) {
      *m_size = static_cast<int>(m_position);
    }
    return kOk;
  }

  unsigned char* m_buffer;
  size_t m_length;
  int* m_size;
  // Carries over from one data token to the next; an address mark moves it.
  size_t m_position = 0;
  State m_state = State::BetweenTokens;
  unsigned char m_previous = 0;
  std::array<char, kMaxTokenLength> m_token{};
  size_t m_tokenLength = 0;
};

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

} // namespace

int readMemHexFile(const char* fileName, unsigned char* buffer, int bufferLength, int* size) {
  // A negative length counts as zero; cast directly it would become a huge size.
  const size_t length = bufferLength > 0 ? static_cast<size_t>(bufferLength) : 0;
  if (size) {
    *size = 0;
  }
  // Offsets the file never writes read as zero, and the buffer is cleared even when the open
  // fails.
  if (length > 0) {
    std::memset(buffer, 0, length);
  }
  // A null name is handled as a file that cannot be opened, because fopen must not be given null.
  const std::unique_ptr<std::FILE, FileCloser> file(fileName ? std::fopen(fileName, "rb") : nullptr);
  if (!file) {
    return kCannotOpen;
  }
  MemHexParser parser(buffer, length, size);
  std::array<unsigned char, kBlockSize> block;
  size_t got = 0;
  while ((got = std::fread(block.data(), 1, block.size(), file.get())) > 0) {
    for (size_t i = 0; i < got; ++i) {
      if (const int status = parser.feed(block[i])) {
        return status;
      }
    }
  }
  return parser.finish();
}

} // namespace vextro
