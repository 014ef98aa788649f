// Test helpers for the station link on the wire: a plain loopback socket that
// sends what a test wants (byte by byte, headers without their body) and
// reads the answer's status, and the text of a signed link request.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/link/StationLink.h"

namespace koru::test {

// A blocking TCP connection to 127.0.0.1:port, or -1.
inline int ConnectLoopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

inline bool SendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Waits up to ms for an answer's status line: its status, 0 when the server
// closed (or reset) the connection without one, -1 when nothing came in time.
// Whole gets what was read.
inline int ReadStatus(int fd, int ms, std::string* whole = nullptr) {
  std::string got;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  int status = -1;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[4096];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      status = 0;
      break;
    }
    got.append(buf, static_cast<std::size_t>(n));
    if (got.find("\r\n") != std::string::npos && got.rfind("HTTP/1.", 0) == 0) {
      status = std::atoi(got.c_str() + 9);
      break;
    }
  }
  if (whole) *whole = got;
  return status;
}

// A link request's header block as the client sends it, signed with key for
// a body of bodyLength bytes whose own signature is bodySign. Time: the
// request's clock (seconds); nonce: fresh unless given.
struct TLinkWireRequest {
  std::string Target = "/Ping";
  std::string Body;
  long long Time = static_cast<long long>(std::time(nullptr));
  std::string Nonce = LinkNewNonce();
  // The length the headers announce and sign; by default the body's.
  long long Length = -1;
};

inline std::string LinkRequestHead(const std::string& key, const TLinkWireRequest& r) {
  const std::string time = std::to_string(r.Time);
  const std::uint64_t length = r.Length < 0 ? r.Body.size() : static_cast<std::uint64_t>(r.Length);
  return "POST " + r.Target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/octet-stream\r\n" +
         kLinkTimeHeader + ": " + time + "\r\n" + kLinkNonceHeader + ": " + r.Nonce + "\r\n" + kLinkSignHeader +
         ": " + LinkRequestSignature(key, r.Target, time, r.Nonce, r.Body) + "\r\n" + kLinkHeadSignHeader + ": " +
         LinkHeadSignature(key, r.Target, time, r.Nonce, length) + "\r\nContent-Length: " + std::to_string(length) +
         "\r\nConnection: close\r\n\r\n";
}

}  // namespace koru::test
