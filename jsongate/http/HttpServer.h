// The HTTP(S) server of the JSON service, seen through a small interface of
// our own so that the network library stays out of every other header.
// The server reads bounded requests asynchronously (an idle or slow client
// holds no thread), hands each complete request to a handler on a bounded pool
// of worker threads (with a bounded queue) and writes the handler's answer
// back. What a request means
// is the handler's business; the server only enforces the transport limits.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace koru::http {

// One request as the handler sees it. Texts are the raw bytes of the wire.
struct HttpRequest {
  std::string method;   // "GET", "POST", "OPTIONS", ...
  std::string target;   // request target as sent: path and query
  std::string path;     // target up to '?', not decoded
  std::string query;    // after '?', not decoded ('' when none)
  std::string version;  // "HTTP/1.1"
  std::vector<std::pair<std::string, std::string>> headers;  // in order received
  std::string body;     // read by Content-Length only
  std::string peerAddress;
  std::uint16_t peerPort = 0;
  bool tls = false;

  // The value of the first header of that name (compared without case), or
  // nullptr.
  const std::string* Header(std::string_view name) const;
};

// A body that lies in open files (spools) instead of memory: stretches of
// them in order. The files are closed when the last holder lets it go.
struct HttpFileBody {
  struct Extent {
    int fd;
    std::uint64_t offset;
    std::uint64_t size;
  };
  HttpFileBody(std::vector<Extent> extents, std::vector<int> files);
  ~HttpFileBody();
  HttpFileBody(const HttpFileBody&) = delete;
  HttpFileBody& operator=(const HttpFileBody&) = delete;
  // Reads up to N bytes of the body from At (within one stretch): the bytes
  // read, 0 at the end, -1 with errno on a failure.
  ssize_t Read(std::uint64_t at, char* out, std::size_t n) const;
  std::vector<Extent> extents;
  std::vector<int> files;
  std::uint64_t size = 0;
};

// The answer the handler fills. Content-Length is added by the server.
struct HttpAnswer {
  int status = 500;
  std::string contentType = "application/json; charset=utf-8";
  std::vector<std::pair<std::string, std::string>> headers;  // extra lines, in order
  std::string body;
  // When set, the body is sent from this file and `body` is not used.
  std::shared_ptr<const HttpFileBody> file;
  std::uint64_t BodySize() const { return file ? file->size : body.size(); }
};

using HttpHandler = std::function<void(const HttpRequest&, HttpAnswer&)>;
using HttpLog = std::function<void(const std::string&)>;

struct HttpServerOptions {
  std::string bindAddress = "0.0.0.0";
  std::uint16_t port = 0;  // 0: an ephemeral port, see HttpServer::Port()
  // HTTPS: every connection is TLS (1.2 or later), certificate and key from
  // one PKCS#12 file.
  bool tls = false;
  std::string pkcs12File;
  std::string pkcs12Password;
  // Bounds of one request.
  std::size_t maxRequestLine = 8 * 1024;
  std::size_t maxHeaderBytes = 8 * 1024;  // header lines after the request line
  std::size_t maxBodyBytes = 64 * 1024;
  // Time a connection may wait for the first byte of a request (also between
  // keep-alive requests), and time a started request (or a TLS handshake)
  // may take to arrive in full.
  int idleTimeoutMs = 30000;
  int readTimeoutMs = 15000;
  int writeTimeoutMs = 30000;
  // Open connections in all. At this number a new connection is admitted
  // when a connection of the address with the most connections (more than
  // the newcomer's address has) gives way to it (see yieldAfterMs); else it
  // gets 503 and is closed.
  std::size_t maxConnections = 1000;
  // Open connections of one peer address. At this number a new connection of
  // the address is admitted when one of the address's own gives way to it;
  // else it gets 503. 0: no limit of its own.
  std::size_t maxConnectionsPerAddress = 100;
  // A connection gives way to a newcomer when it has waited this long for
  // its next request (it closes in order; a request that begins to come
  // meanwhile is still answered) or has been this long receiving a request
  // (it closes at once). A connection serving a request never gives way, so
  // a client that keeps its connections busy loses none of its requests.
  int yieldAfterMs = 1000;
  int ioThreads = 2;
  // Threads that run the handler; 0: twice the processor count, at least 4.
  int workerThreads = 0;
  // Requests that may wait for a worker besides those running; a request
  // beyond them is answered 503 at once instead of waiting behind them.
  // 0: eight for each worker.
  std::size_t maxQueuedRequests = 0;
  // Transport events (refused requests, TLS failures); may be empty.
  HttpLog log;
  // The header lines and the text form of the answers the server itself
  // gives to a request it refuses before the handler sees it (413, an
  // over-long line's 400, 503), as the handler's answers carry them: a
  // browser client of another origin then reads the refusal's text.
  std::vector<std::pair<std::string, std::string>> refusalHeaders;
  // True: every non-ASCII character of a refusal's text as a \u escape.
  bool refusalAsciiJson = false;
  // Of the events a client can repeat at will (refused requests, connections
  // closed to make room, requests too slow, failed handshakes) each kind's
  // first in this time is logged as it comes, the rest of the time as one
  // line with their number by address. 0: every event is logged.
  int eventLogIntervalMs = 5000;
  // Called with the peer's address when a connection opens and closes; may
  // be empty. They run on the server's threads.
  std::function<void(const std::string&)> onConnect;
  std::function<void(const std::string&)> onClose;
};

// The threads that run the handler for a workerThreads setting.
std::size_t WorkerCount(int setting);

class HttpServer {
 public:
  // Builds the server; loads the TLS certificate when options.tls is set
  // (raises koru::Exception with the reason when the file cannot be opened).
  static std::unique_ptr<HttpServer> Create(HttpServerOptions options, HttpHandler handler);
  virtual ~HttpServer() = default;

  // Binds and starts listening; raises koru::Exception when the port cannot
  // be bound. A stopped server may be started again.
  virtual void Start() = 0;
  // Stops listening, closes every connection and waits for running handlers.
  virtual void Stop() = 0;
  virtual bool Active() const = 0;
  // The port actually bound (after Start).
  virtual std::uint16_t Port() const = 0;
  // Version text of the network library.
  static std::string LibraryVersion();
};

// Percent-decoding of a URL component; '+' becomes a space when plusIsSpace.
// A broken escape is kept as it stands.
std::string UrlDecode(std::string_view text, bool plusIsSpace);
// Decodes standard base64; returns false on a character outside the alphabet.
bool Base64Decode(std::string_view text, std::string& out);

}  // namespace koru::http
