// The HTTP(S) server over Boost.Beast and Boost.Asio: asynchronous reads and
// writes on a few I/O threads, request handlers on a bounded worker pool, the
// request bounds and time-outs, the connection cap and TLS from a PKCS#12 file.
#include "jsongate/http/HttpServer.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/version.hpp>
#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/ssl.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <cstdio>
#include <map>
#include <optional>
#include <thread>

#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/InputFiles.h"

namespace koru::http {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = boost::asio::ip::tcp;
using boost::system::error_code;

HttpFileBody::HttpFileBody(std::vector<Extent> extents, std::vector<int> files)
    : extents(std::move(extents)), files(std::move(files)) {
  for (const auto& e : this->extents) size += e.size;
}

HttpFileBody::~HttpFileBody() {
  for (int fd : files)
    if (fd >= 0) ::close(fd);
}

ssize_t HttpFileBody::Read(std::uint64_t at, char* out, std::size_t n) const {
  for (const auto& e : extents) {
    if (at >= e.size) {
      at -= e.size;
      continue;
    }
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(n, e.size - at));
    ssize_t r;
    do {
      r = ::pread(e.fd, out, want, static_cast<off_t>(e.offset + at));
    } while (r < 0 && errno == EINTR);
    return r;
  }
  return 0;
}

const std::string* HttpRequest::Header(std::string_view name) const {
  for (const auto& h : headers)
    if (AnsiSameText(h.first, name)) return &h.second;
  return nullptr;
}

namespace {

std::string OpenSslErrors() {
  std::string text;
  while (unsigned long e = ERR_get_error()) {
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    if (!text.empty()) text += "; ";
    text += buf;
  }
  return text.empty() ? std::string("unknown error") : text;
}

// Certificates exported by older tools are protected with algorithms that
// OpenSSL 3 keeps in its legacy provider; it is loaded only when a file
// cannot be read without it.
struct LegacyProviders {
  OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
  OSSL_PROVIDER* fallback = OSSL_PROVIDER_load(nullptr, "default");
  ~LegacyProviders() {
    if (legacy) OSSL_PROVIDER_unload(legacy);
    if (fallback) OSSL_PROVIDER_unload(fallback);
  }
};

void LoadLegacyProvider() { static LegacyProviders providers; }

void LoadPkcs12(ssl::context& ctx, const std::string& file, const std::string& password) {
  auto fail = [&](const std::string& what) {
    throw Exception("PKCS#12 " + Utf8ToCp1251(file) + ": " + what);
  };
  PKCS12* p12 = nullptr;
  {
    // Read here, bounded, so that a FIFO or a device never blocks the start.
    std::string bytes;
    TInputFileError error;
    if (!ReadRegularFile(file, kKeyFileMaxBytes, bytes, error)) fail("cannot open the file: " + Utf8ToCp1251(error.Why));
    BIO* bio = BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()));
    if (!bio) fail("cannot open the file: " + OpenSslErrors());
    p12 = d2i_PKCS12_bio(bio, nullptr);
    BIO_free(bio);
  }
  if (!p12) fail("not a PKCS#12 file: " + OpenSslErrors());
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  STACK_OF(X509)* chain = nullptr;
  int ok = PKCS12_parse(p12, password.c_str(), &key, &cert, &chain);
  if (!ok) {
    ERR_clear_error();
    LoadLegacyProvider();
    ok = PKCS12_parse(p12, password.c_str(), &key, &cert, &chain);
  }
  PKCS12_free(p12);
  if (!ok) fail("cannot decrypt (wrong password?): " + OpenSslErrors());
  SSL_CTX* native = ctx.native_handle();
  bool used = cert && key && SSL_CTX_use_certificate(native, cert) == 1 &&
              SSL_CTX_use_PrivateKey(native, key) == 1 && SSL_CTX_check_private_key(native) == 1;
  std::string reason = used ? std::string() : OpenSslErrors();
  X509_free(cert);
  EVP_PKEY_free(key);
  if (chain) {
    while (X509* c = sk_X509_shift(chain)) {
      if (!used || SSL_CTX_add_extra_chain_cert(native, c) != 1) X509_free(c);
    }
    sk_X509_free(chain);
  }
  if (!used) fail("no usable certificate and key: " + reason);
}

// Error answers of the transport bounds, in the answer format of the service.
std::string TransportErrorJson(const std::string& cp1251Text, bool ascii = false) {
  std::string out = "{\"Success\":false,\"ErrorMsg\":\"";
  if (ascii) {
    // Windows-1251 holds no character outside the first plane: one escape each.
    for (const char16_t u : Cp1251ToUtf16(cp1251Text)) {
      const unsigned c = u;
      if (c == '"' || c == '\\') { out += '\\'; out += static_cast<char>(c); }
      else if (c < 0x20 || c >= 0x80) { char b[8]; std::snprintf(b, sizeof b, "\\u%04X", c); out += b; }
      else out += static_cast<char>(c);
    }
    return out + "\"}";
  }
  for (unsigned char c : Cp1251ToUtf8(cp1251Text)) {
    if (c == '"' || c == '\\') { out += '\\'; out += static_cast<char>(c); }
    else if (c < 0x20) { char b[8]; std::snprintf(b, sizeof b, "\\u%04x", c); out += b; }
    else out += static_cast<char>(c);
  }
  return out + "\"}";
}

// A body read from a spool file in large pieces as the connection takes
// them, so an answer of any size is sent with a small buffer.
struct SpoolBody {
  struct value_type {
    std::shared_ptr<const HttpFileBody> file;
  };
  static std::uint64_t size(const value_type& v) { return v.file ? v.file->size : 0; }

  class writer {
   public:
    using const_buffers_type = net::const_buffer;
    template <bool isRequest, class Fields>
    writer(bhttp::header<isRequest, Fields>&, value_type& body) : body_(body) {}
    void init(error_code& ec) { ec = {}; }
    boost::optional<std::pair<const_buffers_type, bool>> get(error_code& ec) {
      ec = {};
      const std::uint64_t total = size(body_);
      if (offset_ >= total) return boost::none;
      std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(total - offset_, sizeof buf_));
      const ssize_t n = body_.file->Read(offset_, buf_, want);
      if (n <= 0) {
        ec = error_code(n < 0 ? errno : EIO, boost::system::system_category());
        return boost::none;
      }
      offset_ += static_cast<std::uint64_t>(n);
      return std::make_pair(net::const_buffer(buf_, static_cast<std::size_t>(n)), offset_ < total);
    }

   private:
    value_type& body_;
    std::uint64_t offset_ = 0;
    char buf_[256 * 1024];
  };
};

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The transport's event lines of what a client can repeat at will (refused
// requests, connections closed to make room, requests too slow, failed TLS
// handshakes): a flood of them must not flood the log, nor hide what
// happened. Of each kind of event, the first of an interval is written as it
// comes; the later ones of that interval are counted by address and written
// as one line once the interval is over, so at most two lines of a kind go
// out per interval whatever the rate, and every event is in the count.
class EventLog {
 public:
  EventLog(HttpLog log, std::int64_t intervalMs) : log_(std::move(log)), intervalMs_(std::max<std::int64_t>(0, intervalMs)) {}

  // Kind: the event without its address, as the line names it; Line: the
  // whole line of this event.
  void Note(const std::string& kind, const std::string& address, const std::string& line) {
    if (!log_) return;
    if (intervalMs_ == 0) return log_(line);
    std::string summary;
    bool write = false;
    {
      std::lock_guard<std::mutex> lock(m_);
      const std::int64_t now = NowMs();
      Kind& k = kinds_[kind];
      if (k.count > 0 && now - k.since >= intervalMs_) summary = TakeSummary(kind, k, now);
      if (k.count == 0 && (!k.written || now - k.writtenAt >= intervalMs_)) {
        write = true;
        k.written = true;
        k.writtenAt = now;
      } else {
        if (k.count++ == 0) k.since = now;
        auto at = k.addresses.find(address);
        if (at != k.addresses.end()) ++at->second;
        else if (k.addresses.size() < kNamedAddresses) k.addresses.emplace(address, 1);
        else ++k.otherCount;
      }
    }
    if (!summary.empty()) log_(summary);
    if (write) log_(line);
  }

  // Writes the counts of the intervals that are over (every count with All,
  // when the server stops).
  void Flush(bool all) {
    if (!log_) return;
    std::vector<std::string> lines;
    {
      std::lock_guard<std::mutex> lock(m_);
      const std::int64_t now = NowMs();
      for (auto it = kinds_.begin(); it != kinds_.end();) {
        Kind& k = it->second;
        if (k.count > 0 && (all || now - k.since >= intervalMs_)) lines.push_back(TakeSummary(it->first, k, now));
        // A kind quiet for an interval is forgotten: its next event is a first.
        if (k.count == 0 && (all || now - k.writtenAt >= intervalMs_)) it = kinds_.erase(it);
        else ++it;
      }
    }
    for (const auto& line : lines) log_(line);
  }

 private:
  static constexpr std::size_t kNamedAddresses = 8;
  struct Kind {
    bool written = false;
    std::int64_t writtenAt = 0;  // the last event written in full
    std::size_t count = 0;       // events since, not written
    std::int64_t since = 0;      // the first of them
    std::map<std::string, std::size_t> addresses;
    std::size_t otherCount = 0;  // of addresses beyond the named ones
  };

  // "HTTP: 503 ...: 1234 more in 5.0 s (127.0.0.1: 1200, 127.0.0.2: 34)";
  // resets the count. The interval's first event was written in full.
  static std::string TakeSummary(const std::string& kind, Kind& k, std::int64_t now) {
    char span[32];
    std::snprintf(span, sizeof span, "%.1f s", static_cast<double>(now - k.writtenAt) / 1000.0);
    std::string text = "HTTP: " + kind + ": " + std::to_string(k.count) + " more in " + span + " (";
    bool first = true;
    for (const auto& [address, n] : k.addresses) {
      if (!first) text += ", ";
      first = false;
      text += address + ": " + std::to_string(n);
    }
    if (k.otherCount > 0) text += ", other addresses: " + std::to_string(k.otherCount);
    text += ")";
    k.count = 0;
    k.otherCount = 0;
    k.addresses.clear();
    k.written = true;
    k.writtenAt = now;
    return text;
  }

  HttpLog log_;
  const std::int64_t intervalMs_;
  std::mutex m_;
  std::map<std::string, Kind> kinds_;
};

// What a connection is doing, as the admission of new connections sees it:
// waiting for its next request (or its first), receiving a request (or its
// TLS handshake), serving one (the handler runs or the answer goes out), or
// chosen to give way to a newcomer.
enum Phase : int { kIdle, kReading, kServing, kGivingWay };

// What the admission needs of a connection: a way to tell it to give way.
class SessionBase {
 public:
  virtual ~SessionBase() = default;
  // Runs on the acceptor's thread; the connection acts on its own strand.
  // HalfOpen: it was chosen over a request it has been too long receiving.
  virtual void GiveWay(bool halfOpen) = 0;
};

// An admitted connection as the admission keeps it: shared by the connection
// and the list of its address, so that looking at it never holds the
// connection alive (a connection's end takes the list's lock).
struct Slot {
  std::string address;
  std::atomic<int> phase{kIdle};
  std::atomic<std::int64_t> since{0};  // NowMs() of the last change of phase
  std::weak_ptr<SessionBase> session;
  bool listed = true;  // under Core::peersMutex

  // Moves to a phase unless the connection was chosen to give way.
  bool Enter(Phase to) {
    int cur = phase.load();
    while (cur != kGivingWay) {
      if (phase.compare_exchange_weak(cur, to)) {
        since = NowMs();
        return true;
      }
    }
    return false;
  }
};

struct Core {
  HttpServerOptions opt;
  HttpHandler handler;
  net::thread_pool* pool = nullptr;
  // The admitted connections of each peer address and their number; the
  // refused ones (read only far enough to answer 503) are counted apart.
  std::mutex peersMutex;
  std::map<std::string, std::vector<std::shared_ptr<Slot>>> peers;
  std::size_t admitted = 0;
  std::atomic<std::size_t> refusing{0};
  // Requests handed to the workers and not yet done, and their bound.
  std::atomic<std::size_t> inService{0};
  std::size_t maxInService = 0;
  std::unique_ptr<EventLog> events;  // made with the options

  void Log(const std::string& text) const {
    if (opt.log) opt.log(text);
  }
  // An event a client can repeat (see EventLog).
  void LogEvent(const std::string& kind, const std::string& address, const std::string& line) const {
    if (events) events->Note(kind, address, line);
    else Log(line);
  }

  std::int64_t YieldAfterMs() const { return std::max(0, std::min(opt.yieldAfterMs, opt.idleTimeoutMs)); }

  // Among the connections of one address, the one that gives way: the one
  // idle longest, when it has been idle for the yield time; else the one
  // longest over a request it began the yield time ago or earlier.
  // Connections serving a request never give way.
  static std::shared_ptr<Slot> TakeFrom(std::vector<std::shared_ptr<Slot>>& list, std::int64_t cutoff,
                                        bool& halfOpen) {
    for (int phase : {kIdle, kReading}) {
      // A connection may change its phase meanwhile; then the next is taken.
      for (int attempt = 0; attempt < 4; ++attempt) {
        Slot* best = nullptr;
        std::int64_t bestSince = 0;
        for (auto& slot : list) {
          const std::int64_t since = slot->since.load();
          if (slot->phase.load() == phase && since <= cutoff && (!best || since < bestSince)) {
            best = slot.get();
            bestSince = since;
          }
        }
        if (!best) break;
        int expected = phase;
        if (best->phase.compare_exchange_strong(expected, kGivingWay)) {
          halfOpen = phase == kReading;
          for (auto& slot : list)
            if (slot.get() == best) return slot;
        }
      }
    }
    return nullptr;
  }

  // Admission of a new connection of an address. Under its address's limit
  // and the total it is admitted. At its address's limit, one of that
  // address's connections that waited or dawdled for the yield time gives way
  // to it; at the total, one of the address with the most connections (more
  // than the newcomer's own, or the newcomer's own address). Nullptr: refused.
  std::shared_ptr<Slot> Admit(const std::string& address) {
    std::shared_ptr<SessionBase> victim;  // let go after the lock (see Slot)
    bool halfOpen = false;
    std::string victimAddress;
    auto slot = std::make_shared<Slot>();
    {
      std::lock_guard<std::mutex> lock(peersMutex);
      auto& mine = peers[address];
      const std::int64_t now = NowMs();
      const std::int64_t cutoff = now - YieldAfterMs();
      const std::size_t perAddress = opt.maxConnectionsPerAddress;
      std::shared_ptr<Slot> yielding;
      bool full = false;
      if (perAddress != 0 && mine.size() >= perAddress) {
        full = true;
        yielding = TakeFrom(mine, cutoff, halfOpen);
      } else if (admitted >= opt.maxConnections) {
        full = true;
        std::vector<std::vector<std::shared_ptr<Slot>>*> order;
        for (auto& [addr, list] : peers)
          if (list.size() > mine.size() || &list == &mine) order.push_back(&list);
        std::stable_sort(order.begin(), order.end(), [](auto* x, auto* y) { return x->size() > y->size(); });
        for (auto* list : order)
          if ((yielding = TakeFrom(*list, cutoff, halfOpen))) break;
      }
      if (full && !yielding) {
        if (mine.empty()) peers.erase(address);
        return nullptr;
      }
      if (yielding) {
        victimAddress = yielding->address;
        victim = yielding->session.lock();
        auto& list = peers[victimAddress];
        std::erase(list, yielding);
        yielding->listed = false;
        --admitted;
        if (list.empty() && victimAddress != address) peers.erase(victimAddress);
      }
      slot->address = address;
      slot->since = now;
      mine.push_back(slot);
      ++admitted;
    }
    if (victim) {
      const std::string what = halfOpen ? "a request too slow to arrive" : "an idle connection";
      LogEvent(what + " closed to make room", victimAddress,
               "HTTP: " + victimAddress + ": " + what + " closed to make room for " + address);
      victim->GiveWay(halfOpen);
    }
    return slot;
  }

  void Leave(const std::shared_ptr<Slot>& slot) {
    std::lock_guard<std::mutex> lock(peersMutex);
    if (!slot->listed) return;
    slot->listed = false;
    --admitted;
    auto it = peers.find(slot->address);
    if (it == peers.end()) return;
    std::erase(it->second, slot);
    if (it->second.empty()) peers.erase(it);
  }
};

// One connection. Derived is the plain or the TLS session and provides
// Stream() and Close().
template <class Derived>
class Session : public SessionBase {
 public:
  // Slot: the admitted connection's place, or nullptr for a refused one.
  Session(std::shared_ptr<Core> core, std::shared_ptr<Slot> slot, std::string peerAddress, std::uint16_t peerPort)
      : core_(std::move(core)), slot_(std::move(slot)), overCap_(!slot_), peerAddress_(std::move(peerAddress)),
        peerPort_(peerPort) {
    if (core_->opt.onConnect) core_->opt.onConnect(peerAddress_);
  }
  ~Session() override {
    if (slot_) core_->Leave(slot_);
    else core_->refusing.fetch_sub(1);
    if (core_->opt.onClose) core_->opt.onClose(peerAddress_);
  }

  void GiveWay(bool halfOpen) override {
    net::post(Self().Stream().get_executor(),
              [self = Self().shared_from_this(), halfOpen] { self->OnGiveWay(halfOpen); });
  }

 protected:
  Derived& Self() { return static_cast<Derived&>(*this); }
  std::chrono::milliseconds Ms(int v) const { return std::chrono::milliseconds(v); }
  // A refused connection is given a short time to send the request it is
  // answered 503 to.
  int ReadTimeoutMs() const { return overCap_ ? std::min(core_->opt.readTimeoutMs, 2000) : core_->opt.readTimeoutMs; }
  int IdleTimeoutMs() const { return overCap_ ? std::min(core_->opt.idleTimeoutMs, 2000) : core_->opt.idleTimeoutMs; }

  // Tells the admission what the connection does now. False when it was
  // chosen to give way meanwhile: the request it is on is still answered,
  // and the connection closes after it.
  void Enter(Phase phase) {
    if (slot_ && !slot_->Enter(phase)) closeAfter_ = true;
  }

  void DoRead() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(core_->opt.maxRequestLine + core_->opt.maxHeaderBytes));
    parser_->body_limit(core_->opt.maxBodyBytes);
    if (closeAfter_) return Self().Close();
    started_ = buffer_.size() > 0;
    if (started_) {
      stage_ = kReading;
      Enter(kReading);
      return ReadHeader();
    }
    stage_ = kIdle;
    Enter(kIdle);
    if (closeAfter_) return Self().Close();
    // Waiting for the first byte of a request is idle time; from then on the
    // whole request must come within the read time-out, however slowly it
    // trickles in.
    beast::get_lowest_layer(Self().Stream()).expires_after(Ms(IdleTimeoutMs()));
    ReadFirstBytes();
  }

  void ReadFirstBytes() {
    Self().Stream().async_read_some(buffer_.prepare(4096),
                                    [self = Self().shared_from_this()](error_code ec, std::size_t n) {
                                      self->buffer_.commit(n);
                                      self->OnFirstBytes(ec);
                                    });
  }

  void OnFirstBytes(error_code ec) {
    if (lingering_) return Drain(ec);
    if (ec) return OnReadError(ec);
    stage_ = kReading;
    Enter(kReading);
    started_ = true;
    ReadHeader();
  }

  // Chosen to give way to a newcomer (on the connection's strand). A
  // connection that waits for its next request closes in order, unless a
  // request has begun to come meanwhile: that one is answered first. One
  // chosen over a request too slow to arrive closes at once; one that is
  // serving a request by now closes after the answer.
  void OnGiveWay(bool halfOpen) {
    if (halfOpen) {
      error_code ec;
      if (stage_ == kReading) beast::get_lowest_layer(Self().Stream()).socket().close(ec);
      return;
    }
    if (stage_ != kIdle || lingering_) return;
    error_code ec;
    if (beast::get_lowest_layer(Self().Stream()).socket().available(ec) > 0 && !ec) return;
    Self().Linger();
  }

  // After a close of the sending side: what the peer still sends is read and
  // dropped for a short time, so that it sees the end of the connection
  // instead of a reset, then the connection closes.
  void Drain(error_code ec) {
    buffer_.consume(buffer_.size());
    if (ec && ec != net::error::operation_aborted) return Self().Close();
    beast::get_lowest_layer(Self().Stream()).expires_after(std::chrono::seconds(2));
    ReadFirstBytes();
  }

  void ReadHeader() {
    beast::get_lowest_layer(Self().Stream()).expires_after(Ms(ReadTimeoutMs()));
    bhttp::async_read_header(Self().Stream(), buffer_, *parser_,
                             [self = Self().shared_from_this()](error_code ec, std::size_t n) {
                               if (ec) return self->OnReadError(ec);
                               self->OnHeader(n);
                             });
  }

  void OnReadError(error_code ec) {
    if (ec == bhttp::error::end_of_stream || ec == net::error::eof || ec == net::error::connection_reset ||
        ec == net::error::operation_aborted || ec == ssl::error::stream_truncated)
      return Self().Close();
    if (ec == beast::error::timeout) {
      if (started_)
        core_->LogEvent("request not received in time, connection closed", peerAddress_,
                        "HTTP: " + peerAddress_ + ": request not received in time, connection closed");
      return Self().Close();
    }
    if (ec == bhttp::error::header_limit)
      return Refuse(400, RequestLineOverBound() ? "Строка запроса слишком длинная"_cp
                                                : "Заголовок запроса слишком длинный"_cp);
    if (ec == bhttp::error::body_limit)
      return Refuse(413, "Тело запроса слишком большое"_cp);
    Refuse(400, "Некорректный HTTP запрос: "_cp + ec.message());
  }

  // Whether a head refused by the parser's bound (HeaderLimit) was refused
  // for its request line. The parser takes the request line as soon as it
  // has all of it and then bounds the header lines alone, so a refusal
  // before it took one means a request line longer than that bound; one
  // after it may still come with a request line past its own bound.
  bool RequestLineOverBound() const {
    const auto target = parser_->get().target();
    return target.empty() || target.size() > core_->opt.maxRequestLine;
  }

  // HeaderBytes: the request line, the header lines and the empty line.
  void OnHeader(std::size_t headerBytes) {
    const auto& msg = parser_->get();
    if (overCap_) return Refuse(503, "Слишком много подключений"_cp);
    if (msg.target().size() > core_->opt.maxRequestLine)
      return Refuse(400, "Строка запроса слишком длинная"_cp);
    // The parser bounds the request line, and then the header lines, by the
    // sum of their bounds; each has a bound of its own. "METHOD SP target SP
    // HTTP/1.1 CRLF" is the request line.
    const std::size_t requestLine = msg.method_string().size() + msg.target().size() + 11;
    if (headerBytes > requestLine && headerBytes - requestLine > core_->opt.maxHeaderBytes + 2)
      return Refuse(400, "Заголовок запроса слишком длинный"_cp);
    if (parser_->chunked())
      return Refuse(400, "Тело запроса по частям (chunked) не принимается"_cp);
    auto enc = msg.find(bhttp::field::content_encoding);
    if (enc != msg.end() && !AnsiSameText(std::string_view(enc->value().data(), enc->value().size()), "identity"))
      return Refuse(400, "Сжатое тело запроса не принимается"_cp);
    if (auto len = parser_->content_length(); len && *len > core_->opt.maxBodyBytes)
      return Refuse(413, "Тело запроса слишком большое"_cp);
    if (parser_->is_done()) return Dispatch();
    auto expect = msg.find(bhttp::field::expect);
    if (expect != msg.end() &&
        AnsiSameText(std::string_view(expect->value().data(), expect->value().size()), "100-continue")) {
      static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      net::async_write(Self().Stream(), net::buffer(kContinue),
                       [self = Self().shared_from_this()](error_code ec, std::size_t) {
                         if (ec) return self->Self().Close();
                         self->ReadBody();
                       });
      return;
    }
    ReadBody();
  }

  void ReadBody() {
    bhttp::async_read(Self().Stream(), buffer_, *parser_,
                      [self = Self().shared_from_this()](error_code ec, std::size_t) {
                        if (ec) return self->OnReadError(ec);
                        self->Dispatch();
                      });
  }

  void Dispatch() {
    beast::get_lowest_layer(Self().Stream()).expires_never();
    stage_ = kServing;
    Enter(kServing);
    auto msg = parser_->release();
    auto req = std::make_shared<HttpRequest>();
    req->method = std::string(msg.method_string());
    req->target = std::string(msg.target());
    auto q = req->target.find('?');
    req->path = req->target.substr(0, q);
    if (q != std::string::npos) req->query = req->target.substr(q + 1);
    req->version = msg.version() == 10 ? "HTTP/1.0" : "HTTP/1.1";
    for (const auto& f : msg)
      req->headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
    req->body = std::move(msg.body());
    req->peerAddress = peerAddress_;
    req->peerPort = peerPort_;
    req->tls = Derived::kTls;
    keepAlive_ = msg.keep_alive() && !closeAfter_;
    head_ = msg.method() == bhttp::verb::head;
    if (core_->inService.fetch_add(1) >= core_->maxInService) {
      core_->inService.fetch_sub(1);
      return Refuse(503, "Слишком много запросов, повторите позже"_cp);
    }
    net::post(*core_->pool, [self = Self().shared_from_this(), req] {
      auto answer = std::make_shared<HttpAnswer>();
      try {
        self->core_->handler(*req, *answer);
      } catch (const std::exception& e) {
        *answer = HttpAnswer{};
        answer->body = TransportErrorJson(e.what());
      } catch (...) {
        *answer = HttpAnswer{};
        answer->body = TransportErrorJson("unknown error");
      }
      self->core_->inService.fetch_sub(1);
      net::post(self->Self().Stream().get_executor(),
                [self, answer] { self->Write(std::move(*answer), self->keepAlive_); });
    });
  }

  void Refuse(int status, const std::string& text) {
    const std::string kind = std::to_string(status) + " " + text;
    core_->LogEvent(kind, peerAddress_, "HTTP: " + peerAddress_ + ": " + kind);
    HttpAnswer a;
    a.status = status;
    if (!core_->opt.refusalHeaders.empty()) a.contentType = "application/json; charset=utf-8";
    a.headers = core_->opt.refusalHeaders;
    a.body = TransportErrorJson(text, core_->opt.refusalAsciiJson);
    Write(std::move(a), false);
  }

  template <class Response>
  void Prepare(Response& res, const HttpAnswer& a, bool keepAlive) {
    res.version(11);
    res.result(static_cast<unsigned>(a.status));
    if (!a.contentType.empty()) res.set(bhttp::field::content_type, a.contentType);
    for (const auto& h : a.headers) res.insert(h.first, h.second);
    res.keep_alive(keepAlive);
  }

  void Write(HttpAnswer a, bool keepAlive) {
    if (a.file) {
      fileRes_.emplace();
      Prepare(*fileRes_, a, keepAlive);
      fileRes_->body().file = std::move(a.file);
      fileRes_->prepare_payload();
      fileSr_.emplace(*fileRes_);
      return WriteSpoolPiece(keepAlive);
    }
    res_ = {};
    Prepare(res_, a, keepAlive);
    // The answer to HEAD carries the length of the body it would have had,
    // and no body.
    if (head_) {
      res_.content_length(a.body.size());
    } else {
      res_.body() = std::move(a.body);
      res_.prepare_payload();
    }
    beast::get_lowest_layer(Self().Stream()).expires_after(Ms(core_->opt.writeTimeoutMs));
    bhttp::async_write(Self().Stream(), res_,
                       [self = Self().shared_from_this(), keepAlive](error_code ec, std::size_t) {
                         self->AfterWrite(ec, keepAlive);
                       });
  }

  // A spooled answer may be large: it goes out piece by piece, and the
  // time-out bounds each piece (a client that stops reading), not the whole.
  void WriteSpoolPiece(bool keepAlive) {
    beast::get_lowest_layer(Self().Stream()).expires_after(Ms(core_->opt.writeTimeoutMs));
    bhttp::async_write_some(Self().Stream(), *fileSr_,
                            [self = Self().shared_from_this(), keepAlive](error_code ec, std::size_t) {
                              if (!ec && !self->fileSr_->is_done()) return self->WriteSpoolPiece(keepAlive);
                              self->fileSr_.reset();
                              self->fileRes_.reset();
                              self->AfterWrite(ec, keepAlive);
                            });
  }

  void AfterWrite(error_code ec, bool keepAlive) {
    if (ec || !keepAlive) return Self().Close();
    DoRead();
  }

  std::shared_ptr<Core> core_;
  std::shared_ptr<Slot> slot_;
  bool overCap_;
  std::string peerAddress_;
  std::uint16_t peerPort_;
  beast::flat_buffer buffer_;
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  bhttp::response<bhttp::string_body> res_;
  std::optional<bhttp::response<SpoolBody>> fileRes_;
  std::optional<bhttp::response_serializer<SpoolBody>> fileSr_;
  bool started_ = false;
  Phase stage_ = kReading;   // what the connection does, on its strand
  bool closeAfter_ = false;  // it gave way: no request after this one
  bool lingering_ = false;   // its sending side is closed, see Drain
  bool keepAlive_ = false;
  bool head_ = false;
};

class PlainSession : public Session<PlainSession>, public std::enable_shared_from_this<PlainSession> {
 public:
  static constexpr bool kTls = false;
  PlainSession(tcp::socket&& s, std::shared_ptr<Core> core, std::shared_ptr<Slot> slot, std::string addr,
               std::uint16_t port)
      : Session(std::move(core), std::move(slot), std::move(addr), port), stream_(std::move(s)) {}
  beast::tcp_stream& Stream() { return stream_; }
  void Run() {
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->DoRead(); });
  }
  void Close() {
    error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.socket().close(ec);
  }
  // An orderly end of an idle connection: the sending side closes, the
  // pending read is cut short and read on briefly (Drain).
  void Linger() {
    lingering_ = true;
    error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.socket().cancel(ec);
  }

 private:
  friend class Session<PlainSession>;
  beast::tcp_stream stream_;
};

class TlsSession : public Session<TlsSession>, public std::enable_shared_from_this<TlsSession> {
 public:
  static constexpr bool kTls = true;
  TlsSession(tcp::socket&& s, ssl::context& ctx, std::shared_ptr<Core> core, std::shared_ptr<Slot> slot,
             std::string addr, std::uint16_t port)
      : Session(std::move(core), std::move(slot), std::move(addr), port), stream_(std::move(s), ctx) {}
  beast::ssl_stream<beast::tcp_stream>& Stream() { return stream_; }
  void Run() {
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] {
      // The handshake is a request begun: it must end within the read time-out.
      self->Enter(kReading);
      beast::get_lowest_layer(self->stream_).expires_after(self->Ms(self->ReadTimeoutMs()));
      self->stream_.async_handshake(ssl::stream_base::server, [self](error_code ec) {
        if (ec) {
          self->core_->LogEvent("TLS handshake failed: " + ec.message(), self->peerAddress_,
                                "HTTPS: " + self->peerAddress_ + ": TLS handshake failed: " + ec.message());
          error_code ignored;
          beast::get_lowest_layer(self->stream_).socket().close(ignored);
          return;
        }
        self->DoRead();
      });
    });
  }
  void Close() {
    if (closing_) return;
    closing_ = true;
    beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(2));
    stream_.async_shutdown([self = shared_from_this()](error_code) {
      error_code ec;
      beast::get_lowest_layer(self->stream_).socket().close(ec);
    });
  }
  // The TLS close is orderly by itself (close_notify, then the socket).
  void Linger() { Close(); }

 private:
  friend class Session<TlsSession>;
  beast::ssl_stream<beast::tcp_stream> stream_;
  bool closing_ = false;
};

class AsioServer final : public HttpServer {
 public:
  AsioServer(HttpServerOptions options, HttpHandler handler) : tlsContext_(ssl::context::tls_server) {
    core_ = std::make_shared<Core>();
    core_->opt = std::move(options);
    core_->handler = std::move(handler);
    core_->events = std::make_unique<EventLog>(core_->opt.log, core_->opt.eventLogIntervalMs);
    if (core_->opt.tls) {
      tlsContext_.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                              ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 |
                              ssl::context::single_dh_use);
      SSL_CTX_set_min_proto_version(tlsContext_.native_handle(), TLS1_2_VERSION);
      tlsContext_.set_verify_mode(ssl::verify_none);
      LoadPkcs12(tlsContext_, core_->opt.pkcs12File, core_->opt.pkcs12Password);
    }
  }
  ~AsioServer() override { Stop(); }

  void Start() override {
    if (active_) return;
    ioc_ = std::make_unique<net::io_context>(core_->opt.ioThreads);
    const std::size_t workers = WorkerCount(core_->opt.workerThreads);
    pool_ = std::make_unique<net::thread_pool>(workers);
    core_->maxInService = workers + (core_->opt.maxQueuedRequests ? core_->opt.maxQueuedRequests : 8 * workers);
    core_->pool = pool_.get();
    acceptor_.emplace(net::make_strand(*ioc_));
    acceptRetry_.emplace(acceptor_->get_executor());
    eventFlush_.emplace(acceptor_->get_executor());
    try {
      error_code ec;
      auto addr = net::ip::make_address(core_->opt.bindAddress, ec);
      if (ec) throw Exception("bad listening address " + core_->opt.bindAddress + ": " + ec.message());
      tcp::endpoint ep(addr, core_->opt.port);
      acceptor_->open(ep.protocol());
      acceptor_->set_option(net::socket_base::reuse_address(true));
      acceptor_->bind(ep);
      acceptor_->listen(net::socket_base::max_listen_connections);
      port_ = acceptor_->local_endpoint().port();
    } catch (const boost::system::system_error& e) {
      eventFlush_.reset();
      acceptRetry_.reset();
      acceptor_.reset();
      core_->pool = nullptr;
      pool_.reset();
      ioc_.reset();
      throw Exception(e.code().message());
    }
    Accept();
    FlushEventsLater();
    for (int i = 0; i < std::max(1, core_->opt.ioThreads); ++i)
      threads_.emplace_back([this] { ioc_->run(); });
    active_ = true;
  }

  void Stop() override {
    if (!active_) return;
    net::post(acceptor_->get_executor(), [this] {
      error_code ec;
      acceptor_->close(ec);
      acceptRetry_->cancel();
      eventFlush_->cancel();
    });
    // Handlers still running finish first; what they post back is dropped
    // with the I/O context, which closes every connection.
    pool_->join();
    ioc_->stop();
    for (auto& t : threads_) t.join();
    threads_.clear();
    core_->events->Flush(true);
    eventFlush_.reset();
    acceptRetry_.reset();
    acceptor_.reset();
    ioc_.reset();
    core_->pool = nullptr;
    pool_.reset();
    active_ = false;
  }

  bool Active() const override { return active_; }
  std::uint16_t Port() const override { return port_; }

 private:
  void Accept() {
    acceptor_->async_accept(net::make_strand(*ioc_), [this](error_code ec, tcp::socket socket) {
      if (ec) {
        if (ec == net::error::operation_aborted || !acceptor_->is_open()) return;
        // Out of descriptors, say: the next try waits a little instead of
        // spinning on the same failure.
        core_->LogEvent("accept failed: " + ec.message(), "-", "HTTP: accept failed: " + ec.message());
        acceptRetry_->expires_after(std::chrono::milliseconds(50));
        acceptRetry_->async_wait([this](error_code waitEc) {
          if (!waitEc && acceptor_->is_open()) Accept();
        });
        return;
      }
      error_code epErr;
      auto ep = socket.remote_endpoint(epErr);
      std::string addr = epErr ? std::string("?") : ep.address().to_string();
      std::uint16_t port = epErr ? 0 : ep.port();
      std::shared_ptr<Slot> slot = core_->Admit(addr);
      if (!slot) {
        // A refused connection is read far enough to answer 503, for a short
        // time; beyond as many refused ones as the cap, the socket closes at
        // once.
        if (core_->refusing.fetch_add(1) >= core_->opt.maxConnections) {
          core_->refusing.fetch_sub(1);
          error_code ignored;
          socket.close(ignored);
          return Accept();
        }
      }
      if (core_->opt.tls) {
        auto s = std::make_shared<TlsSession>(std::move(socket), tlsContext_, core_, slot, addr, port);
        if (slot) slot->session = s;
        s->Run();
      } else {
        auto s = std::make_shared<PlainSession>(std::move(socket), core_, slot, addr, port);
        if (slot) slot->session = s;
        s->Run();
      }
      Accept();
    });
  }

  // The counts of repeated events, written once their interval is over
  // even when no later event of the kind comes.
  void FlushEventsLater() {
    if (core_->opt.eventLogIntervalMs <= 0) return;
    eventFlush_->expires_after(std::chrono::milliseconds(core_->opt.eventLogIntervalMs));
    eventFlush_->async_wait([this](error_code ec) {
      if (ec || !acceptor_->is_open()) return;
      core_->events->Flush(false);
      FlushEventsLater();
    });
  }

  std::shared_ptr<Core> core_;
  ssl::context tlsContext_;
  std::unique_ptr<net::io_context> ioc_;
  std::unique_ptr<net::thread_pool> pool_;
  std::optional<tcp::acceptor> acceptor_;
  std::optional<net::steady_timer> acceptRetry_;
  std::optional<net::steady_timer> eventFlush_;
  std::vector<std::thread> threads_;
  std::uint16_t port_ = 0;
  bool active_ = false;
};

}  // namespace

std::size_t WorkerCount(int setting) {
  if (setting > 0) return static_cast<std::size_t>(setting);
  return std::max<std::size_t>(4, 2 * std::max(1u, std::thread::hardware_concurrency()));
}

std::unique_ptr<HttpServer> HttpServer::Create(HttpServerOptions options, HttpHandler handler) {
  return std::make_unique<AsioServer>(std::move(options), std::move(handler));
}

std::string HttpServer::LibraryVersion() {
  return "Boost.Beast " + std::to_string(BOOST_BEAST_VERSION);
}

}  // namespace koru::http
