// The client side of the station link: one signed HTTP POST per call over
// Boost.Beast, with a connect time-out and a time-out for the whole call.
#include "platform/link/StationLink.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <optional>

#include "platform/rtl/Cp1251.h"

namespace koru {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// Makes one blocking call per connection: Call signs the request, runs resolve, connect, send and
// read as nested callbacks on its own io_context, then checks the answer's signature before
// returning the body. The callbacks share the locals failure, stage and done, which the code after
// the run reads to choose the exception. No connection is kept between calls.
TLinkClient::TLinkClient(std::string host, int port, TLinkSettings settings)
    : host_(host.empty() ? std::string("127.0.0.1") : std::move(host)), port_(port), settings_(std::move(settings)) {}

std::string TLinkClient::Call(std::string_view target, const std::string& body) {
  const std::string where = host_ + ":" + std::to_string(port_);
  auto fail = [&](const std::string& what) -> EStationLinkError {
    return EStationLinkError("Нет связи с сервером станции "_cp + where + ": "_cp + what);
  };
  if (port_ <= 0 || port_ > 65535) throw fail("неверный порт"_cp);
  if (body.size() > settings_.MaxBodyBytes) throw fail("запрос больше допустимого размера"_cp);

  // Time and nonce are kept as text so that the headers carry exactly the strings that were
  // signed; the nonce is needed again to check the answer.
  const std::string time = std::to_string(static_cast<long long>(std::time(nullptr)));
  const std::string nonce = LinkNewNonce();
  const std::string tgt(target);

  http::request<http::string_body> req{http::verb::post, tgt, 11};
  req.set(http::field::host, host_);
  req.set(http::field::content_type, "application/octet-stream");
  req.set(kLinkTimeHeader, time);
  req.set(kLinkNonceHeader, nonce);
  req.set(kLinkSignHeader, LinkRequestSignature(settings_.Key, tgt, time, nonce, body));
  // This second signature covers the body's size instead of its content, so it can be checked from
  // the headers alone.
  req.set(kLinkHeadSignHeader, LinkHeadSignature(settings_.Key, tgt, time, nonce, body.size()));
  req.keep_alive(false);
  req.body() = body;
  // Sets Content-Length from the body, so it must come after the body is assigned.
  req.prepare_payload();

  asio::io_context ioc;
  tcp::resolver resolver(ioc);
  beast::tcp_stream stream(ioc);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(settings_.MaxBodyBytes);
  parser.header_limit(16 * 1024);
  beast::error_code failure;
  std::string stage = "connect";
  // Set only once the full answer is parsed; with failure still clear, false means that time ran
  // out.
  bool done = false;
  const auto whole = std::chrono::milliseconds(settings_.TimeoutMs);

  resolver.async_resolve(host_, std::to_string(port_), [&](beast::error_code ec, tcp::resolver::results_type results) {
    if (ec) { failure = ec; stage = "resolve"; return; }
    // Connecting never gets longer than the whole call: limits of 5000 and 3000 ms give 3000.
    stream.expires_after(std::chrono::milliseconds(std::min(settings_.ConnectTimeoutMs, settings_.TimeoutMs)));
    stream.async_connect(results, [&](beast::error_code ec2, const tcp::endpoint&) {
      if (ec2) { failure = ec2; return; }
      stage = "send";
      // Restarts the clock once connected; this one deadline covers both sending and reading,
      // since it isn't renewed before the read.
      stream.expires_after(whole);
      http::async_write(stream, req, [&](beast::error_code ec3, std::size_t) {
        if (ec3) { failure = ec3; return; }
        stage = "answer";
        http::async_read(stream, buffer, parser, [&](beast::error_code ec4, std::size_t) {
          if (ec4) { failure = ec4; return; }
          done = true;
        });
      });
    });
  });
  // The resolver has no expiry of its own: bound the whole run as well.
  ioc.run_for(whole + std::chrono::milliseconds(settings_.ConnectTimeoutMs));
  // Neither outcome was recorded, so run_for stopped with a step still pending, for example a slow
  // name lookup.
  if (!done && !failure) {
    stream.close();
    throw fail("нет ответа за "_cp + std::to_string(settings_.TimeoutMs) + " мс"_cp);
  }
  if (failure) {
    // The stage still reads "connect" if the stream's timer fired before the connection was made,
    // which picks the limit named in the message.
    if (failure == beast::error::timeout)
      throw fail((stage == "connect" ? "не удалось подключиться за "_cp + std::to_string(settings_.ConnectTimeoutMs)
                                     : "нет ответа за "_cp + std::to_string(settings_.TimeoutMs)) +
                 " мс"_cp);
    if (failure == http::error::body_limit) throw fail("ответ больше допустимого размера"_cp);
    throw fail(stage + ": " + failure.message());
  }
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_both, ignored);

  auto& res = parser.get();
  const int status = static_cast<int>(res.result_int());
  // Tested ahead of the signature, so a refused key is reported as such even if the answer carries
  // no valid signature.
  if (status == 401 || status == 403)
    throw EStationLinkError("Сервер станции "_cp + where + " отклонил ключ связи"_cp);
  const auto sign = res[kLinkSignHeader];
  // The signature ties the answer to this call's nonce and to its status, so an answer made for
  // another call doesn't match.
  if (!LinkSignaturesEqual(std::string_view(sign.data(), sign.size()),
                           LinkAnswerSignature(settings_.Key, nonce, status, res.body())))
    throw EStationLinkError("Ответ сервера станции "_cp + where + " не подписан общим ключом связи"_cp);
  // The body is the message of the handler's exception, already in Windows-1251, so it is passed
  // on unconverted.
  if (status == 500) throw EOleException(res.body());
  if (status != 200)
    throw EStationLinkError("Сервер станции "_cp + where + " ответил "_cp + std::to_string(status) + ": " +
                            res.body());
  return std::move(res.body());
}

}  // namespace koru
