// The link between a workstation and the station server: one HTTP request per
// call, whose body and answer are opaque bytes (the callers put the variant
// stream in them). Both sides share a key from a 0600 settings file; requests
// and answers carry an HMAC-SHA256 signature over their bodies, so the key
// itself never travels and is never written to a log or a message.
// This header is plain C++: the Boost.Beast client lives in StationLink.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/Exceptions.h"

namespace koru {

// The link could not carry the call: no settings, no key, server down, slow,
// key refused, answer not signed by the server.
KORU_EXCEPTION(EStationLinkError, Exception);
// The server received the call and reported that it failed; the message is
// the server's own (as a failing late-bound call raises it).
KORU_EXCEPTION(EOleException, Exception);

// Link settings, file "C:\KORU\INI\StationLink.set", section [Link]:
//   Key=...               shared key, at least 16 characters (required)
//   Port=30060            port of connections made without the socket setting
//   TimeoutMs=15000       time allowed for one whole call (send and answer)
//   ConnectTimeoutMs=5000 time allowed to reach the server
//   MaxBodyBytes=268435456 largest request or answer body accepted
// and, read by the server only:
//   MaxConnections=256           open connections in all (held below the
//                                process's descriptor limit as well)
//   MaxConnectionsPerAddress=64  open connections of one client address
//                                (past either cap, when none gives way, a
//                                newcomer's request is answered 503)
//   WorkerThreads=4              threads running calls
//   MaxQueuedCalls=64            calls waiting for a thread; one more is
//                                answered 503 at once
//   MaxCallsPerAddress=3         calls of one client address running or
//                                waiting; one more is answered 503 at once
//                                (0: no cap). Below WorkerThreads, another
//                                address always finds a thread
//   BodyBytesInFlight=536870912  request bodies being received, in all
//   BodyBytesInFlightPerAddress=268435456  the same for one client address
// The file must not be readable by group or others.
struct TLinkSettings {
  std::string Key;
  int Port = 30060;
  int TimeoutMs = 15000;
  int ConnectTimeoutMs = 5000;
  std::size_t MaxBodyBytes = 256u << 20;
  int MaxConnections = 256;
  int MaxConnectionsPerAddress = 64;
  int WorkerThreads = 4;
  int MaxQueuedCalls = 64;
  int MaxCallsPerAddress = 3;
  std::size_t BodyBytesInFlight = 512u << 20;
  std::size_t BodyBytesInFlightPerAddress = 256u << 20;
};

// Native path of the link settings file under the install root.
std::string LinkSettingsPath();
// Reads and checks a link settings file; raises EStationLinkError naming the
// file (never the key) when it is missing, too open, or holds no usable key.
TLinkSettings LoadLinkSettings(const std::string& nativePath);
// The same from a file the caller opened and judged (its owner, its way);
// nativePath names it in the refusals.
TLinkSettings LoadLinkSettingsFrom(int fd, const std::string& nativePath);
// The settings of a link settings file's text.
TLinkSettings ParseLinkSettings(const std::string& text, const std::string& nativePath);
// Writes a link settings file with mode 0600 (installation, demo and tests).
void WriteLinkSettings(const std::string& nativePath, const TLinkSettings& s);

// Signature helpers shared by client and server (hex HMAC-SHA256).
std::string LinkRequestSignature(std::string_view key, std::string_view target, std::string_view time,
                                 std::string_view nonce, std::string_view body);
// The signature of a request's header set (target, time, nonce and the
// body's length): the server checks it before it reads any of the body, so
// that a client without the key never has a body read.
std::string LinkHeadSignature(std::string_view key, std::string_view target, std::string_view time,
                              std::string_view nonce, std::uint64_t bodyLength);
std::string LinkAnswerSignature(std::string_view key, std::string_view nonce, int status,
                                std::string_view body);
// Constant-time compare of two signatures.
bool LinkSignaturesEqual(std::string_view a, std::string_view b);
// A fresh random nonce (32 hex digits).
std::string LinkNewNonce();

// HTTP header names of the link.
inline constexpr const char* kLinkTimeHeader = "X-Koru-Time";
inline constexpr const char* kLinkNonceHeader = "X-Koru-Nonce";
inline constexpr const char* kLinkSignHeader = "X-Koru-Sign";
inline constexpr const char* kLinkHeadSignHeader = "X-Koru-Head-Sign";
// Requests older or newer than this (seconds) are refused by the server.
inline constexpr int kLinkClockWindowSec = 300;

// One client of the station server. Not thread-safe; one call at a time.
class TLinkClient {
 public:
  TLinkClient(std::string host, int port, TLinkSettings settings);
  const std::string& Host() const { return host_; }
  int Port() const { return port_; }
  // POSTs body to target ("/CallFuncModule") and returns the answer body.
  // Raises EStationLinkError (naming host and port) when the server cannot be
  // reached in time, refuses the key or answers unsigned; EOleException with
  // the server's message when the server reports a failed call.
  std::string Call(std::string_view target, const std::string& body);

 private:
  std::string host_;
  int port_;
  TLinkSettings settings_;
};

}  // namespace koru
