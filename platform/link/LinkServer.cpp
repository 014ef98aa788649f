// Asynchronous Beast server of the station link. One I/O thread runs the
// accept loop and every session; idle connections hold no thread. Requests are
// bounded (header, body, read time-out) and must carry a fresh, unused,
// correctly signed request header set.
#include "platform/link/LinkServer.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/rtl/Cp1251.h"

namespace koru {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

struct TLinkServer::Impl {
  std::string address;
  int port;
  TLinkSettings settings;
  TLinkHandler handler;
  asio::io_context ioc;
  std::unique_ptr<tcp::acceptor> acceptor;
  std::thread thread;
  int bound = 0;
  std::atomic<long> refused{0};
  std::mutex nonceMutex;
  std::map<std::string, long long> seenNonces;  // nonce -> request time

  // Checks the signature headers; false when the request is to be refused.
  bool Authentic(const http::request<http::string_body>& req) {
    const auto t = req[kLinkTimeHeader];
    const auto n = req[kLinkNonceHeader];
    const auto s = req[kLinkSignHeader];
    if (t.empty() || n.empty() || s.empty() || n.size() > 64) return false;
    const std::string time(t), nonce(n);
    char* end = nullptr;
    long long when = std::strtoll(time.c_str(), &end, 10);
    if (*end) return false;
    long long now = static_cast<long long>(std::time(nullptr));
    if (when < now - kLinkClockWindowSec || when > now + kLinkClockWindowSec) return false;
    const std::string target(req.target());
    if (!LinkSignaturesEqual(std::string_view(s.data(), s.size()),
                             LinkRequestSignature(settings.Key, target, time, nonce, req.body())))
      return false;
    std::lock_guard lock(nonceMutex);
    for (auto it = seenNonces.begin(); it != seenNonces.end();)
      it = it->second < now - 2 * kLinkClockWindowSec ? seenNonces.erase(it) : std::next(it);
    return seenNonces.emplace(nonce, when).second;
  }

  http::response<http::string_body> Answer(const http::request<http::string_body>& req) {
    http::response<http::string_body> res;
    res.version(req.version());
    res.keep_alive(req.keep_alive());
    const std::string nonce(req[kLinkNonceHeader]);
    auto finish = [&](http::status st, std::string body) {
      res.result(st);
      res.set(http::field::content_type, st == http::status::ok ? "application/octet-stream"
                                                                : "text/plain; charset=windows-1251");
      res.body() = std::move(body);
      res.set(kLinkSignHeader, LinkAnswerSignature(settings.Key, nonce, static_cast<int>(st), res.body()));
      res.prepare_payload();
    };
    if (req.method() != http::verb::post) {
      finish(http::status::method_not_allowed, "POST only");
    } else if (!Authentic(req)) {
      ++refused;
      finish(http::status::unauthorized, "bad link signature");
    } else {
      try {
        finish(http::status::ok, handler(std::string(req.target()), req.body()));
      } catch (const std::exception& e) {
        finish(http::status::internal_server_error, e.what());
      } catch (...) {
        finish(http::status::internal_server_error, "unknown error");
      }
    }
    return res;
  }
};

namespace {

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket s, TLinkServer::Impl& srv) : stream_(std::move(s)), srv_(srv) {}
  void Run() { Read(); }

 private:
  void Read() {
    parser_.emplace();
    parser_->body_limit(srv_.settings.MaxBodyBytes);
    parser_->header_limit(16 * 1024);
    stream_.expires_after(std::chrono::milliseconds(srv_.settings.TimeoutMs));
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnRead(ec); });
  }
  void OnRead(beast::error_code ec) {
    if (ec) {
      if (ec == http::error::body_limit || ec == http::error::header_limit) {
        res_ = {};
        res_.result(http::status::payload_too_large);
        res_.body() = "request too large";
        res_.keep_alive(false);
        res_.prepare_payload();
        Write();
        return;
      }
      beast::error_code ignored;
      stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
      return;
    }
    res_ = srv_.Answer(parser_->get());
    Write();
  }
  void Write() {
    stream_.expires_after(std::chrono::milliseconds(srv_.settings.TimeoutMs));
    http::async_write(stream_, res_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec || !self->res_.keep_alive()) {
        beast::error_code ignored;
        self->stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        return;
      }
      self->buffer_.consume(self->buffer_.size());
      self->Read();
    });
  }

  beast::tcp_stream stream_;
  TLinkServer::Impl& srv_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  http::response<http::string_body> res_;
};

void Accept(TLinkServer::Impl& srv) {
  srv.acceptor->async_accept(asio::make_strand(srv.ioc), [&srv](beast::error_code ec, tcp::socket s) {
    if (ec) {
      if (ec == asio::error::operation_aborted || !srv.acceptor->is_open()) return;
    } else {
      std::make_shared<Session>(std::move(s), srv)->Run();
    }
    Accept(srv);
  });
}

}  // namespace

TLinkServer::TLinkServer(std::string address, int port, TLinkSettings settings, TLinkHandler handler)
    : impl_(std::make_unique<Impl>()) {
  impl_->address = std::move(address);
  impl_->port = port;
  impl_->settings = std::move(settings);
  impl_->handler = std::move(handler);
}

TLinkServer::~TLinkServer() { Stop(); }

int TLinkServer::Start() {
  auto& d = *impl_;
  beast::error_code ec;
  auto addr = asio::ip::make_address(d.address, ec);
  if (ec) throw EStationLinkError("Неверный адрес сервера станции: "_cp + d.address);
  tcp::endpoint ep(addr, static_cast<unsigned short>(d.port));
  d.acceptor = std::make_unique<tcp::acceptor>(d.ioc);
  d.acceptor->open(ep.protocol(), ec);
  if (!ec) d.acceptor->set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) d.acceptor->bind(ep, ec);
  if (!ec) d.acceptor->listen(asio::socket_base::max_listen_connections, ec);
  if (ec)
    throw EStationLinkError("Не удалось открыть порт "_cp + d.address + ":" + std::to_string(d.port) + ": " +
                            ec.message());
  d.bound = d.acceptor->local_endpoint().port();
  Accept(d);
  d.thread = std::thread([&d] { d.ioc.run(); });
  return d.bound;
}

void TLinkServer::Stop() {
  auto& d = *impl_;
  if (!d.thread.joinable()) return;
  d.ioc.stop();
  d.thread.join();
  // No thread runs the I/O any more: close the listening socket so that
  // clients are refused at once instead of waiting in the backlog.
  beast::error_code ignored;
  d.acceptor->close(ignored);
}

int TLinkServer::BoundPort() const { return impl_->bound; }
long TLinkServer::RefusedCount() const { return impl_->refused; }

}  // namespace koru
