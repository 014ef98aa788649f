// The server side of the station link: accepts signed HTTP POSTs, checks the
// shared key, hands each body to a handler and signs its answer. Used by the
// station-server stand-in. Plain C++ header; Boost.Beast stays in the .cpp.
//
// What a client can make the server hold is bounded: connections in all and
// per address (at a cap a connection that has idled, or dawdled over its
// request, for a second gives way to a newcomer), request bodies being
// received in all and per address, calls waiting for a worker thread, and
// calls of one address in service (so that one address never holds every
// worker while another waits). A
// request's header set is signed on its own (time, nonce, length), so that a
// request without the key is refused before any of its body is read. Calls
// run on a small pool of worker threads, never on the I/O thread.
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

  // Asks the calls that run to end (the station server cancels their
  // statements); Stop calls it until they have ended or its time is up.
  void SetCanceller(std::function<void()> cancel);
  // Where the server's own events go (a call's failure in full, a failing
  // accept); Windows-1251 lines. May stay unset.
  void SetLog(std::function<void(const std::string&)> log);

  // Binds and starts serving on a background thread; returns the bound port.
  int Start();
  // Stops listening and serving. Calls still running are asked to end (see
  // SetCanceller) for up to graceMs; a call that still runs then is left to
  // its thread, which keeps the server's state alive, and Stop returns false
  // (a program should then end its process rather than wait for it).
  bool Stop(int graceMs = 2000);
  int BoundPort() const;
  // Calls refused because of a bad or missing signature, or a replay.
  long RefusedCount() const;
  // Connections open now (admitted ones), for tests and diagnostics.
  long OpenConnections() const;
  // The cap on open connections in all, as the descriptor limit left it.
  long ConnectionCap() const;

  struct Impl;  // defined in the .cpp, used by its sessions

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace koru
