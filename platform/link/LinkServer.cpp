// Asynchronous Beast server of the station link. One I/O thread runs the
// accept loop and every connection (idle connections hold no thread); the
// calls run on a pool of worker threads with a bounded queue. A request must
// come whole within the time-out from its first byte; its header set must be
// fresh, unused and signed before its body is read, and the body's own
// signature is checked before the handler sees it.
#include "platform/link/LinkServer.h"

#include <sys/resource.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/rtl/Cp1251.h"

namespace koru {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A connection that has waited this long for a request, or has been this
// long receiving one, gives way to a newcomer at a cap.
constexpr std::int64_t kYieldAfterMs = 1000;
// After a refusal, this much more of the request is read and dropped (for at
// most kDrainMs), so that the client gets its answer before the close
// instead of a reset.
constexpr std::size_t kDrainBytes = 64 * 1024;
constexpr int kDrainMs = 1000;
// A connection refused at a cap has this long to send its header set, whose
// nonce its 503 answer is signed with.
constexpr int kRefusalHeaderMs = 1000;
// Descriptors kept for what the server opens besides connections (the
// database, its files, the log).
constexpr long kDescriptorReserve = 64;
// The wait before accepting again after a failure (out of descriptors),
// shorter when connections gave way to make room (kRoomPerRetry at most).
constexpr int kAcceptRetryMs = 50;
constexpr int kAcceptSoonMs = 5;
constexpr std::size_t kRoomPerRetry = 16;

// What a connection is doing, as the admission sees it.
enum Phase : int { kIdle, kReading, kServing, kGivingWay };

// A connection (defined below). It has no virtual functions: giving way
// runs when the process is out of descriptors, where a sanitized build
// cannot check a virtual call.
class Session;

// An admitted connection as the admission keeps it; looking at it never
// keeps the connection alive.
struct Slot {
  std::string address;
  std::atomic<int> phase{kIdle};
  std::atomic<std::int64_t> since{0};
  std::weak_ptr<Session> session;
  bool listed = true;  // under Impl::peersMutex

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

}  // namespace

struct TLinkServer::Impl {
  std::string address;
  int port = 0;
  TLinkSettings settings;
  TLinkHandler handler;
  std::function<void()> cancel;
  std::function<void(const std::string&)> log;
  int bound = 0;
  std::atomic<long> refused{0};

  // Nonces of accepted header sets and their request times.
  std::mutex nonceMutex;
  std::map<std::string, long long> seenNonces;

  // Admission: the admitted connections of each address.
  std::mutex peersMutex;
  std::map<std::string, std::vector<std::shared_ptr<Slot>>> peers;
  std::size_t admitted = 0;
  std::size_t cap = 0;  // in all, below the descriptor limit
  // Refused connections being answered 503 (at most cap of them; beyond,
  // a refused connection closes at once).
  std::atomic<std::size_t> refusing{0};

  // Request bodies being received (reserved by their announced length).
  std::mutex bodyMutex;
  std::map<std::string, std::size_t> bodyByAddress;
  std::size_t bodyTotal = 0;

  // The worker pool: queued calls (with their client's address), calls
  // queued or running in all and per address, live workers.
  struct TQueuedCall {
    std::string address;
    std::function<void()> job;
  };
  std::mutex poolMutex;
  std::condition_variable poolCv, doneCv;
  std::deque<TQueuedCall> queue;
  std::size_t inService = 0;
  std::map<std::string, std::size_t> callsByAddress;
  std::size_t liveWorkers = 0;
  bool stopping = false;
  std::vector<std::thread> workers;

  // Last: destroyed first, with the connections it still holds, while the
  // state above is still there for them.
  asio::io_context ioc;
  std::unique_ptr<tcp::acceptor> acceptor;
  std::unique_ptr<asio::steady_timer> acceptRetry;
  std::thread ioThread;
  std::atomic<bool> acceptFailureLogged{false};

  void Log(const std::string& text) const {
    if (log) log(text);
  }

  // --- admission -----------------------------------------------------------

  // The slot of the connection that gives way among list: the one idle
  // longest, when idle for the yield time; else the one longest over a
  // request begun that long ago. Connections serving a call never give way.
  static std::shared_ptr<Slot> TakeFrom(std::vector<std::shared_ptr<Slot>>& list, std::int64_t cutoff) {
    for (int phase : {kIdle, kReading}) {
      for (int attempt = 0; attempt < 4; ++attempt) {
        std::shared_ptr<Slot> best;
        for (auto& slot : list)
          if (slot->phase.load() == phase && slot->since.load() <= cutoff &&
              (!best || slot->since.load() < best->since.load()))
            best = slot;
        if (!best) break;
        int expected = phase;
        if (best->phase.compare_exchange_strong(expected, kGivingWay)) return best;
      }
    }
    return nullptr;
  }

  // Takes a connection that gives way out of the lists; under peersMutex.
  // Own null: from the addresses holding the most connections first; else
  // from the given address's own. False when none may give way; victim is
  // then empty (also when the one taken is ending by itself).
  bool Evict(const std::string* own, std::shared_ptr<Session>& victim) {
    const std::int64_t cutoff = NowMs() - kYieldAfterMs;
    std::shared_ptr<Slot> yielding;
    if (own) {
      auto it = peers.find(*own);
      if (it != peers.end()) yielding = TakeFrom(it->second, cutoff);
    } else {
      std::vector<std::vector<std::shared_ptr<Slot>>*> order;
      for (auto& [addr, list] : peers) order.push_back(&list);
      std::stable_sort(order.begin(), order.end(), [](auto* x, auto* y) { return x->size() > y->size(); });
      for (auto* list : order)
        if ((yielding = TakeFrom(*list, cutoff))) break;
    }
    if (!yielding) return false;
    auto& list = peers[yielding->address];
    std::erase(list, yielding);
    if (list.empty()) peers.erase(yielding->address);
    yielding->listed = false;
    --admitted;
    victim = yielding->session.lock();
    return true;
  }

  // A place for a new connection of the address, or nullptr when it is
  // refused: at its address's cap one of the address's own gives way to it
  // (victim, to be told so after the lock); at the cap in all, one of the
  // address with the most connections.
  // Why names the cap that refused it.
  std::shared_ptr<Slot> Admit(const std::string& addr, std::shared_ptr<Session>& victim, const char*& why) {
    auto slot = std::make_shared<Slot>();
    {
      std::lock_guard lock(peersMutex);
      const std::size_t perAddress = static_cast<std::size_t>(settings.MaxConnectionsPerAddress);
      auto it = peers.find(addr);
      const std::size_t mine = it == peers.end() ? 0 : it->second.size();
      if (perAddress != 0 && mine >= perAddress) {
        why = "server busy: too many connections from this address";
        if (!Evict(&addr, victim)) return nullptr;
      } else if (admitted >= cap) {
        why = "server busy: too many connections";
        if (!Evict(nullptr, victim)) return nullptr;
      }
      slot->address = addr;
      slot->since = NowMs();
      peers[addr].push_back(slot);
      ++admitted;
    }
    return slot;
  }

  // Out of descriptors: up to n connections that idled or dawdled are taken
  // out, to give way (after the lock) so that the next accepts find
  // descriptors.
  std::vector<std::shared_ptr<Session>> MakeRoom(std::size_t n) {
    std::vector<std::shared_ptr<Session>> victims;
    std::lock_guard lock(peersMutex);
    for (std::size_t i = 0; i < n; ++i) {
      std::shared_ptr<Session> v;
      if (!Evict(nullptr, v)) break;
      victims.push_back(std::move(v));
    }
    return victims;
  }

  void Leave(const std::shared_ptr<Slot>& slot) {
    std::lock_guard lock(peersMutex);
    if (!slot->listed) return;
    slot->listed = false;
    --admitted;
    auto it = peers.find(slot->address);
    if (it == peers.end()) return;
    std::erase(it->second, slot);
    if (it->second.empty()) peers.erase(it);
  }

  // --- bodies in flight ----------------------------------------------------

  bool ReserveBody(const std::string& addr, std::size_t n) {
    if (n == 0) return true;
    std::lock_guard lock(bodyMutex);
    std::size_t& mine = bodyByAddress[addr];
    if (bodyTotal + n > settings.BodyBytesInFlight || mine + n > settings.BodyBytesInFlightPerAddress) {
      if (mine == 0) bodyByAddress.erase(addr);
      return false;
    }
    mine += n;
    bodyTotal += n;
    return true;
  }

  void ReleaseBody(const std::string& addr, std::size_t n) {
    if (n == 0) return;
    std::lock_guard lock(bodyMutex);
    auto it = bodyByAddress.find(addr);
    if (it == bodyByAddress.end()) return;
    it->second -= std::min(it->second, n);
    bodyTotal -= std::min(bodyTotal, n);
    if (it->second == 0) bodyByAddress.erase(it);
  }

  // --- signatures ----------------------------------------------------------

  // The header set's checks before the body: a time in the window, a nonce
  // of sane form not seen before, and its signature. The nonce is taken
  // only when the signature holds.
  bool HeadAuthentic(const http::request_parser<http::string_body>::value_type& req, std::uint64_t length) {
    const auto t = req[kLinkTimeHeader];
    const auto n = req[kLinkNonceHeader];
    const auto h = req[kLinkHeadSignHeader];
    if (t.empty() || n.empty() || h.empty() || req[kLinkSignHeader].empty() || n.size() > 64 || t.size() > 20)
      return false;
    const std::string time(t), nonce(n);
    char* end = nullptr;
    errno = 0;
    const long long when = std::strtoll(time.c_str(), &end, 10);
    if (*end || errno) return false;
    const long long now = static_cast<long long>(std::time(nullptr));
    if (when < now - kLinkClockWindowSec || when > now + kLinkClockWindowSec) return false;
    const std::string target(req.target());
    if (!LinkSignaturesEqual(std::string_view(h.data(), h.size()),
                             LinkHeadSignature(settings.Key, target, time, nonce, length)))
      return false;
    std::lock_guard lock(nonceMutex);
    for (auto it = seenNonces.begin(); it != seenNonces.end();)
      it = it->second < now - 2 * kLinkClockWindowSec ? seenNonces.erase(it) : std::next(it);
    return seenNonces.emplace(nonce, when).second;
  }

  bool BodyAuthentic(const http::request<http::string_body>& req) {
    const auto s = req[kLinkSignHeader];
    return LinkSignaturesEqual(std::string_view(s.data(), s.size()),
                               LinkRequestSignature(settings.Key, std::string(req.target()),
                                                    std::string(req[kLinkTimeHeader]),
                                                    std::string(req[kLinkNonceHeader]), req.body()));
  }

  // An answer signed for the request's nonce (whatever it was).
  http::response<http::string_body> MakeAnswer(std::string_view nonce, http::status st, std::string body,
                                               bool keepAlive) {
    http::response<http::string_body> res;
    res.version(11);
    res.keep_alive(keepAlive);
    res.result(st);
    res.set(http::field::content_type,
            st == http::status::ok ? "application/octet-stream" : "text/plain; charset=windows-1251");
    res.body() = std::move(body);
    res.set(kLinkSignHeader, LinkAnswerSignature(settings.Key, nonce, static_cast<int>(st), res.body()));
    res.prepare_payload();
    return res;
  }

  // Runs on a worker: the body's signature, then the handler.
  http::response<http::string_body> Answer(const http::request<http::string_body>& req) {
    const std::string nonce(req[kLinkNonceHeader]);
    if (!BodyAuthentic(req)) {
      ++refused;
      return MakeAnswer(nonce, http::status::unauthorized, "bad link signature", false);
    }
    try {
      return MakeAnswer(nonce, http::status::ok, handler(std::string(req.target()), req.body()), req.keep_alive());
    } catch (const std::exception& e) {
      return MakeAnswer(nonce, http::status::internal_server_error, e.what(), req.keep_alive());
    } catch (...) {
      return MakeAnswer(nonce, http::status::internal_server_error, "unknown error", req.keep_alive());
    }
  }

  // --- workers -------------------------------------------------------------

  enum class TSubmitted { Queued, Busy, AddressBusy };

  // Queues a call of the address: Busy when the queue is full or the server
  // stops, AddressBusy when the address has its cap of calls in service.
  TSubmitted Submit(const std::string& addr, std::function<void()> job) {
    std::lock_guard lock(poolMutex);
    const std::size_t bound = static_cast<std::size_t>(settings.WorkerThreads + settings.MaxQueuedCalls);
    if (stopping || inService >= bound) return TSubmitted::Busy;
    auto mine = callsByAddress.find(addr);
    if (settings.MaxCallsPerAddress > 0 && mine != callsByAddress.end() &&
        mine->second >= static_cast<std::size_t>(settings.MaxCallsPerAddress))
      return TSubmitted::AddressBusy;
    ++inService;
    ++callsByAddress[addr];
    queue.push_back({addr, std::move(job)});
    poolCv.notify_one();
    return TSubmitted::Queued;
  }

  // A call of the address has left the service; under poolMutex.
  void Done(const std::string& addr) {
    --inService;
    auto it = callsByAddress.find(addr);
    if (it != callsByAddress.end() && --it->second == 0) callsByAddress.erase(it);
  }

  // A worker holds the state it works on, so that one left running after
  // Stop still has it.
  static void Work(std::shared_ptr<Impl> self) {
    for (;;) {
      TQueuedCall call;
      {
        std::unique_lock lock(self->poolMutex);
        self->poolCv.wait(lock, [&] { return self->stopping || !self->queue.empty(); });
        if (self->queue.empty()) break;
        call = std::move(self->queue.front());
        self->queue.pop_front();
      }
      call.job();
      call.job = nullptr;
      std::lock_guard lock(self->poolMutex);
      self->Done(call.address);
      self->doneCv.notify_all();
    }
    std::lock_guard lock(self->poolMutex);
    --self->liveWorkers;
    self->doneCv.notify_all();
  }

  void Accept();
};

namespace {

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket s, TLinkServer::Impl& srv, std::shared_ptr<Slot> slot, std::string addr)
      : stream_(std::move(s)), srv_(&srv), slot_(std::move(slot)), addr_(std::move(addr)) {}
  ~Session() {
    srv_->ReleaseBody(addr_, reserved_);
    srv_->Leave(slot_);
  }

  void Run() {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->Next(); });
  }

  // Runs on the accept loop; the connection closes on its own strand.
  void GiveWay() {
    asio::post(stream_.get_executor(), [self = shared_from_this()] {
      if (self->serving_) return;  // it finishes its call and closes after it
      self->Close();
    });
  }

 private:
  std::chrono::milliseconds Timeout() const { return std::chrono::milliseconds(srv_->settings.TimeoutMs); }

  // Waits for a request: idle until its first byte.
  void Next() {
    if (!slot_->Enter(kIdle)) return Close();
    if (buffer_.size() > 0) return ReadHeader();
    stream_.expires_after(Timeout());
    stream_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      self->buffer_.commit(n);
      if (ec) return self->Close();
      self->ReadHeader();
    });
  }

  // From the first byte the whole request must come within the time-out,
  // however slowly it trickles in.
  void ReadHeader() {
    if (!slot_->Enter(kReading)) return Close();
    stream_.expires_after(Timeout());
    parser_.emplace();
    parser_->header_limit(16 * 1024);
    parser_->body_limit(srv_->settings.MaxBodyBytes);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnHeader(ec); });
  }

  void OnHeader(beast::error_code ec) {
    if (ec == http::error::header_limit) return Refuse(http::status::request_header_fields_too_large, "header too large");
    // The parser knows the bound of the body from the announced length.
    if (ec == http::error::body_limit) return Refuse(http::status::payload_too_large, "request too large");
    if (ec) {
      if (ec == beast::error::timeout || ec == http::error::end_of_stream || ec == asio::error::eof ||
          ec == asio::error::operation_aborted || ec == asio::error::connection_reset)
        return Close();
      return Refuse(http::status::bad_request, "bad request");
    }
    auto& req = parser_->get();
    nonce_ = std::string(req[kLinkNonceHeader]);
    if (req.method() != http::verb::post) return Refuse(http::status::method_not_allowed, "POST only");
    if (parser_->chunked()) return Refuse(http::status::length_required, "Content-Length required");
    const std::uint64_t length = parser_->content_length().value_or(0);
    if (length > srv_->settings.MaxBodyBytes) return Refuse(http::status::payload_too_large, "request too large");
    if (!srv_->HeadAuthentic(req, length)) {
      ++srv_->refused;
      return Refuse(http::status::unauthorized, "bad link signature");
    }
    if (!srv_->ReserveBody(addr_, static_cast<std::size_t>(length)))
      return Refuse(http::status::service_unavailable, "server busy: too many request bodies in flight");
    reserved_ = static_cast<std::size_t>(length);
    if (parser_->is_done()) return Dispatch();
    auto expect = req.find(http::field::expect);
    if (expect != req.end() && beast::iequals(expect->value(), "100-continue")) {
      static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      asio::async_write(stream_, asio::buffer(kContinue), [self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (ec) return self->Close();
        self->ReadBody();
      });
      return;
    }
    ReadBody();
  }

  void ReadBody() {
    http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec == http::error::partial_message)
        return self->Refuse(http::status::bad_request, "body shorter than its Content-Length");
      if (ec) return self->Close();
      self->Dispatch();
    });
  }

  void Dispatch() {
    stream_.expires_never();
    serving_ = true;
    slot_->Enter(kServing);
    auto req = std::make_shared<http::request<http::string_body>>(parser_->release());
    parser_.reset();
    auto self = shared_from_this();
    const auto queued = srv_->Submit(addr_, [self, req] {
      auto res = std::make_shared<http::response<http::string_body>>(self->srv_->Answer(*req));
      req->body().clear();
      req->body().shrink_to_fit();
      asio::post(self->stream_.get_executor(), [self, res] {
        self->srv_->ReleaseBody(self->addr_, self->reserved_);
        self->reserved_ = 0;
        self->res_ = std::move(*res);
        self->Write();
      });
    });
    if (queued != TLinkServer::Impl::TSubmitted::Queued) {
      serving_ = false;
      Refuse(http::status::service_unavailable, queued == TLinkServer::Impl::TSubmitted::AddressBusy
                                                    ? "server busy: too many calls from this address"
                                                    : "server busy: too many calls");
    }
  }

  void Write() {
    stream_.expires_after(Timeout());
    http::async_write(stream_, res_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->serving_ = false;
      if (ec || !self->res_.keep_alive()) return self->Close();
      self->res_ = {};
      self->Next();
    });
  }

  // Answers and closes: the sending side first, then at most kDrainBytes
  // more of the request are read and dropped before the socket closes.
  void Refuse(http::status st, const char* text) {
    srv_->ReleaseBody(addr_, reserved_);
    reserved_ = 0;
    parser_.reset();
    res_ = srv_->MakeAnswer(nonce_, st, text, false);
    stream_.expires_after(Timeout());
    http::async_write(stream_, res_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->Close();
      beast::error_code ignored;
      self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
      self->stream_.expires_after(std::chrono::milliseconds(kDrainMs));
      self->buffer_.consume(self->buffer_.size());
      self->Drain();
    });
  }

  void Drain() {
    stream_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      self->drained_ += n;
      if (ec || self->drained_ >= kDrainBytes) return self->Close();
      self->Drain();
    });
  }

  void Close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.socket().close(ignored);
  }

  beast::tcp_stream stream_;
  // The server's state outlives every connection: its I/O context, which
  // holds them, goes first when it ends (see Impl).
  TLinkServer::Impl* srv_;
  std::shared_ptr<Slot> slot_;
  std::string addr_;
  beast::flat_buffer buffer_{16 * 1024 + 4096};
  std::optional<http::request_parser<http::string_body>> parser_;
  http::response<http::string_body> res_;
  std::string nonce_;
  std::size_t reserved_ = 0;  // body bytes reserved in the server's budget
  std::size_t drained_ = 0;
  bool serving_ = false;
};

// A connection refused at a cap: its header set is read, for a short time,
// far enough to sign a 503 answer with its nonce; then it closes as a
// refused request does (the sending side first, a little more read).
class Refusal : public std::enable_shared_from_this<Refusal> {
 public:
  Refusal(tcp::socket s, TLinkServer::Impl& srv, const char* why) : stream_(std::move(s)), srv_(&srv), why_(why) {}
  ~Refusal() { --srv_->refusing; }

  void Run() {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] {
      self->stream_.expires_after(std::chrono::milliseconds(kRefusalHeaderMs));
      self->parser_.header_limit(16 * 1024);
      http::async_read_header(self->stream_, self->buffer_, self->parser_,
                              [self](beast::error_code ec, std::size_t) { self->OnHeader(ec); });
    });
  }

 private:
  void OnHeader(beast::error_code ec) {
    if (ec) return Close();
    res_ = srv_->MakeAnswer(std::string(parser_.get()[kLinkNonceHeader]), http::status::service_unavailable, why_,
                            false);
    stream_.expires_after(std::chrono::milliseconds(kRefusalHeaderMs));
    http::async_write(stream_, res_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->Close();
      beast::error_code ignored;
      self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
      self->stream_.expires_after(std::chrono::milliseconds(kDrainMs));
      self->buffer_.consume(self->buffer_.size());
      self->Drain();
    });
  }

  void Drain() {
    stream_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      self->drained_ += n;
      if (ec || self->drained_ >= kDrainBytes) return self->Close();
      self->Drain();
    });
  }

  void Close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.socket().close(ignored);
  }

  beast::tcp_stream stream_;
  TLinkServer::Impl* srv_;
  const char* why_;
  beast::flat_buffer buffer_{16 * 1024 + 4096};
  http::request_parser<http::empty_body> parser_;
  http::response<http::string_body> res_;
  std::size_t drained_ = 0;
};

bool OutOfResources(const beast::error_code& ec) {
  const int v = ec.value();
  return ec.category() == boost::system::system_category() &&
         (v == EMFILE || v == ENFILE || v == ENOBUFS || v == ENOMEM);
}

}  // namespace

void TLinkServer::Impl::Accept() {
  acceptor->async_accept(asio::make_strand(ioc), [self = this](beast::error_code ec, tcp::socket s) {
    if (!self->acceptor->is_open() || ec == asio::error::operation_aborted) return;
    if (ec) {
      // Out of descriptors, say: a connection that idled gives way, and the
      // next try waits a little instead of spinning on the same failure.
      if (!self->acceptFailureLogged.exchange(true))
        self->Log("Сервер станции: не удалось принять подключение: "_cp + Utf8ToCp1251(ec.message()));
      // Those that give way close on the I/O thread before the short wait
      // is over; with none, the wait is longer.
      std::vector<std::shared_ptr<Session>> room;
      if (OutOfResources(ec)) room = self->MakeRoom(kRoomPerRetry);
      for (auto& v : room)
        if (v) v->GiveWay();
      self->acceptRetry->expires_after(std::chrono::milliseconds(room.empty() ? kAcceptRetryMs : kAcceptSoonMs));
      self->acceptRetry->async_wait([self](beast::error_code waitEc) {
        if (!waitEc && self->acceptor->is_open()) self->Accept();
      });
      return;
    }
    beast::error_code epErr;
    const auto ep = s.remote_endpoint(epErr);
    const std::string addr = epErr ? std::string("?") : ep.address().to_string();
    std::shared_ptr<Session> victim;
    const char* why = "server busy";
    auto slot = self->Admit(addr, victim, why);
    if (victim) victim->GiveWay();
    if (!slot) {
      if (self->refusing.fetch_add(1) < std::max<std::size_t>(self->cap, 1)) {
        std::make_shared<Refusal>(std::move(s), *self, why)->Run();
      } else {
        --self->refusing;
        beast::error_code ignored;
        s.close(ignored);
      }
    } else {
      auto session = std::make_shared<Session>(std::move(s), *self, slot, addr);
      slot->session = session;
      session->Run();
    }
    self->Accept();
  });
}

TLinkServer::TLinkServer(std::string address, int port, TLinkSettings settings, TLinkHandler handler)
    : impl_(std::make_shared<Impl>()) {
  impl_->address = std::move(address);
  impl_->port = port;
  impl_->settings = std::move(settings);
  impl_->handler = std::move(handler);
}

TLinkServer::~TLinkServer() { Stop(); }

void TLinkServer::SetCanceller(std::function<void()> cancel) { impl_->cancel = std::move(cancel); }
void TLinkServer::SetLog(std::function<void(const std::string&)> log) { impl_->log = std::move(log); }

int TLinkServer::Start() {
  auto& d = *impl_;
  beast::error_code ec;
  auto addr = asio::ip::make_address(d.address, ec);
  if (ec) throw EStationLinkError("Неверный адрес сервера станции: "_cp + d.address);
  tcp::endpoint ep(addr, static_cast<unsigned short>(d.port));
  d.acceptor = std::make_unique<tcp::acceptor>(asio::make_strand(d.ioc));
  d.acceptRetry = std::make_unique<asio::steady_timer>(d.acceptor->get_executor());
  d.acceptor->open(ep.protocol(), ec);
  if (!ec) d.acceptor->set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) d.acceptor->bind(ep, ec);
  if (!ec) d.acceptor->listen(asio::socket_base::max_listen_connections, ec);
  if (ec)
    throw EStationLinkError("Не удалось открыть порт "_cp + d.address + ":" + std::to_string(d.port) + ": " +
                            ec.message());
  d.bound = d.acceptor->local_endpoint().port();
  // Connections stay below the descriptor limit, with some left for the
  // rest of the server.
  long limit = d.settings.MaxConnections;
  struct rlimit rl;
  if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY)
    limit = std::min<long>(limit, std::max<long>(8, static_cast<long>(rl.rlim_cur) - kDescriptorReserve));
  d.cap = static_cast<std::size_t>(limit);
  {
    std::lock_guard lock(d.poolMutex);
    d.stopping = false;
    d.liveWorkers = static_cast<std::size_t>(d.settings.WorkerThreads);
  }
  for (int i = 0; i < d.settings.WorkerThreads; ++i) d.workers.emplace_back(&Impl::Work, impl_);
  d.Accept();
  d.ioThread = std::thread([&d] { d.ioc.run(); });
  return d.bound;
}

bool TLinkServer::Stop(int graceMs) {
  auto& d = *impl_;
  if (!d.ioThread.joinable()) return true;
  std::deque<Impl::TQueuedCall> dropped;  // calls not begun: dropped with their connections
  {
    std::lock_guard lock(d.poolMutex);
    d.stopping = true;
    for (const auto& call : d.queue) d.Done(call.address);
    dropped.swap(d.queue);
    d.poolCv.notify_all();
  }
  dropped.clear();
  asio::post(d.acceptor->get_executor(), [&d] {
    beast::error_code ignored;
    d.acceptor->close(ignored);
    d.acceptRetry->cancel();
  });
  // The calls that run are asked to end, again and again (one may begin a
  // statement after the first request), until they have or the time is up.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
  bool ended = false;
  for (;;) {
    if (d.cancel) d.cancel();
    std::unique_lock lock(d.poolMutex);
    if (d.doneCv.wait_for(lock, std::chrono::milliseconds(100), [&] { return d.liveWorkers == 0; })) {
      ended = true;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
  }
  d.ioc.stop();
  d.ioThread.join();
  for (auto& t : d.workers) {
    if (ended) t.join();
    else t.detach();  // it holds the state it needs (see Work)
  }
  d.workers.clear();
  beast::error_code ignored;
  d.acceptor->close(ignored);
  if (!ended) d.Log("Сервер станции: вызов не завершился за "_cp + std::to_string(graceMs) + " мс остановки"_cp);
  return ended;
}

int TLinkServer::BoundPort() const { return impl_->bound; }
long TLinkServer::RefusedCount() const { return impl_->refused; }
long TLinkServer::OpenConnections() const {
  std::lock_guard lock(impl_->peersMutex);
  return static_cast<long>(impl_->admitted);
}
long TLinkServer::ConnectionCap() const { return static_cast<long>(impl_->cap); }

}  // namespace koru
