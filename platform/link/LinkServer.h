// The server side of the station link: accepts signed HTTP POSTs, checks the
// shared key, hands each body to a handler and signs its answer. Used by the
// station-server stand-in. Plain C++ header; Boost.Beast stays in the .cpp.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/link/StationLink.h"

namespace koru {

// Handles one call: target path and request body -> answer body. An
// exception becomes a 500 answer carrying its message (Windows-1251), which
// the client raises as EOleException.
using TLinkHandler = std::function<std::string(const std::string& target, const std::string& body)>;

class TLinkServer {
 public:
  // Listens on address:port (port 0 picks a free one) once Start() is called.
  TLinkServer(std::string address, int port, TLinkSettings settings, TLinkHandler handler);
  ~TLinkServer();
  TLinkServer(const TLinkServer&) = delete;
  TLinkServer& operator=(const TLinkServer&) = delete;

  // Binds and starts serving on a background thread; returns the bound port.
  int Start();
  void Stop();
  int BoundPort() const;
  // Calls refused because of a bad or missing signature, or a replay.
  long RefusedCount() const;

  struct Impl;  // defined in the .cpp, used by its sessions

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace koru
