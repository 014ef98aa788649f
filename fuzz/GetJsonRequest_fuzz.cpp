// Fuzz harness of the "/GetJson" request handling (after the transport has
// read the request): query string, Basic credentials, JSON body, headers.
// Input: "METHOD TARGET\n" then header lines "Name: value\n", an empty line,
// then the body. Every log line must be free of control characters.
// fuzz-libs: koru_jsongate_http koru_jsongate_core
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "jsongate/http/ServerClass.h"

namespace {

class NullBackend : public koru::TJsonApiBackend {
 public:
  // Only demo/demo passes, so an input reaches Process with credentials just when its Basic header
  // decodes to that pair; others take the refusal path.
  bool Authenticate(const std::string& login, const std::string& password, std::string& profile) override {
    profile.clear();
    return login == "demo" && password == "demo";
  }
  std::size_t Process(int, const koru::TParamList& params, int, const koru::TLogSink&, const std::string&,
                      std::string& answer) override {
    answer = "{\"Success\":true,\"Count\":" + std::to_string(params.size()) + "}";
    return params.size();
  }
};

// Aborts on any byte below 0x20, tab and line feed included. The unsigned loop variable matters:
// as signed char, Cyrillic bytes from 0x80 up would compare as negative and abort too.
void CheckLine(const std::string& line) {
  for (unsigned char c : line)
    if (c < 0x20) std::abort();
}

// Built on the first call and never deleted, so one server, with whatever state it keeps, serves
// all inputs of the process.
koru::TServerClass& Server() {
  static koru::TServerClass* server = [] {
    koru::TServerSettings s;
    s.mode = 1;
    s.port = 0;
    // Both detailed logs are on so that more request text passes through CheckLine.
    s.detailedLog = true;
    s.detailedQueryLog = true;
    s.transport.bindAddress = "127.0.0.1";
    return new koru::TServerClass(s, std::make_unique<NullBackend>(), CheckLine);
  }();
  return *server;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string in(reinterpret_cast<const char*>(data), size);
  koru::http::HttpRequest rq;
  std::size_t pos = in.find('\n');
  std::string first = in.substr(0, pos);
  // Without a space the whole first line becomes the method and the target falls back to
  // "/GetJson".
  auto sp = first.find(' ');
  rq.method = first.substr(0, sp);
  rq.target = sp == std::string::npos ? std::string("/GetJson") : first.substr(sp + 1);
  auto q = rq.target.find('?');
  rq.path = rq.target.substr(0, q);
  if (q != std::string::npos) rq.query = rq.target.substr(q + 1);
  rq.version = "HTTP/1.1";
  rq.peerAddress = "127.0.0.1";
  while (pos != std::string::npos && pos + 1 <= in.size()) {
    std::size_t next = in.find('\n', pos + 1);
    std::string line = in.substr(pos + 1, next == std::string::npos ? std::string::npos : next - pos - 1);
    // Moved before the empty-line break, so pos ends on the newline that closes the headers. For
    // "GET /GetJson\nA: b\n\nxy" it goes 12, 17, 18, and the body starts at 19.
    pos = next;
    if (line.empty()) break;
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    rq.headers.emplace_back(line.substr(0, colon), value);
  }
  if (pos != std::string::npos && pos + 1 <= in.size()) rq.body = in.substr(pos + 1);
  koru::http::HttpAnswer answer;
  Server().CommandGet(rq, answer);
  if (answer.status < 100 || answer.status > 599) std::abort();
  return 0;
}
