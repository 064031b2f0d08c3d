#pragma once
// A loopback TCP peer for transport tests that need to misbehave in ways a
// data server would not: stay silent, stop reading, close or reset.

#include "BlockBytes.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace vextro {
namespace testing {

class RawPeer {
public:
  RawPeer() : m_acceptor(m_io, {boost::asio::ip::address_v4::loopback(), 0}), m_socket(m_io) {}
  ~RawPeer() { join(); }

  boost::asio::ip::tcp::endpoint endpoint() const { return m_acceptor.local_endpoint(); }

  /// Takes the connection that the session under test opened.
  void accept() { m_acceptor.accept(m_socket); }
  /// Receive buffer of the accepted socket (set before `accept`).
  void setReceiveBufferSize(int size) {
    m_acceptor.set_option(boost::asio::socket_base::receive_buffer_size(size));
  }

  void send(const Bytes& bytes) { boost::asio::write(m_socket, boost::asio::buffer(bytes)); }
  void send(const std::string& text) { boost::asio::write(m_socket, boost::asio::buffer(text)); }
  /// Sends from a thread of its own, for more bytes than the socket buffers hold.
  void sendInBackground(Bytes bytes) {
    join();
    m_sender = std::thread([this, bytes = std::move(bytes)] {
      boost::system::error_code ignored;
      boost::asio::write(m_socket, boost::asio::buffer(bytes), ignored);
    });
  }
  /// The same in pieces of the given sizes, `pause` between them, so that
  /// receives end short; bytes left over go as one more piece.
  void sendInPiecesInBackground(Bytes bytes, std::vector<size_t> pieces, std::chrono::milliseconds pause) {
    join();
    m_sender = std::thread([this, bytes = std::move(bytes), pieces = std::move(pieces), pause] {
      boost::system::error_code ignored;
      size_t at = 0;
      for (const size_t piece : pieces) {
        const size_t size = std::min(piece, bytes.size() - at);
        boost::asio::write(m_socket, boost::asio::buffer(bytes.data() + at, size), ignored);
        at += size;
        std::this_thread::sleep_for(pause);
      }
      boost::asio::write(m_socket, boost::asio::buffer(bytes.data() + at, bytes.size() - at), ignored);
    });
  }
  void join() {
    if (m_sender.joinable()) {
      m_sender.join();
    }
  }

  Bytes receive(size_t size) {
    Bytes bytes(size);
    boost::asio::read(m_socket, boost::asio::buffer(bytes));
    return bytes;
  }

  void closeGracefully() {
    m_socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both);
    m_socket.close();
  }
  /// Closes with a reset instead of a FIN.
  void reset() {
    m_socket.set_option(boost::asio::socket_base::linger(true, 0));
    m_socket.close();
  }

private:
  boost::asio::io_context m_io;
  boost::asio::ip::tcp::acceptor m_acceptor;
  boost::asio::ip::tcp::socket m_socket;
  std::thread m_sender;
};

} // namespace testing
} // namespace vextro
