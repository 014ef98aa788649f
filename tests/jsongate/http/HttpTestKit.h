// Test helpers for the HTTP endpoint: running curl and openssl, raw loopback
// sockets, a small users list and request backend, and a captured log.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "jsongate/Users.h"
#include "jsongate/http/ApiBackend.h"
#include "jsongate/http/ServerClass.h"
#include "platform/rtl/Cp1251.h"

namespace koru::test {

inline std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

struct ProcessResult {
  int exitCode = -1;
  std::string out;
};

// Runs a program with arguments (no shell interpretation of the arguments),
// capturing its standard output; standard error is dropped.
inline ProcessResult RunProgram(const std::vector<std::string>& args) {
  std::string cmd;
  for (const auto& a : args) cmd += ShellQuote(a) + " ";
  cmd += "2>/dev/null";
  ProcessResult r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[65536];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  r.exitCode = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// One curl call: status, headers (lower-case names) and body.
struct CurlResult {
  int exitCode = -1;
  int status = 0;
  std::multimap<std::string, std::string> headers;
  std::string body;
  std::string Header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
  }
};

inline CurlResult Curl(const std::vector<std::string>& extra, const std::string& headerFile) {
  // The bound only ends a call to a server that hangs: a large answer on a
  // loaded machine of two cores takes many seconds. A test's own
  // --max-time, given after it, wins.
  std::vector<std::string> args = {"curl", "-s", "--max-time", "120", "-D", headerFile};
  args.insert(args.end(), extra.begin(), extra.end());
  ProcessResult p = RunProgram(args);
  CurlResult r;
  r.exitCode = p.exitCode;
  r.body = p.out;
  FILE* f = fopen(headerFile.c_str(), "rb");
  if (!f) return r;
  std::string text;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  fclose(f);
  // The last header block holds the final answer (after a 100 Continue).
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto eol = text.find("\r\n", pos);
    if (eol == std::string::npos) eol = text.size();
    std::string line = text.substr(pos, eol - pos);
    pos = eol + 2;
    if (line.rfind("HTTP/", 0) == 0) {
      r.headers.clear();
      auto sp = line.find(' ');
      r.status = sp == std::string::npos ? 0 : std::atoi(line.c_str() + sp + 1);
    } else if (auto colon = line.find(':'); colon != std::string::npos) {
      std::string name = AnsiLowerCase(line.substr(0, colon));
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      r.headers.emplace(name, value);
    }
  }
  return r;
}

// "ErrorMsg" of an error object, in Windows-1251 ('' when absent).
inline std::string ErrorMsgOf(const std::string& body) {
  try {
    auto j = nlohmann::json::parse(body);
    if (j.is_object() && j.contains("ErrorMsg")) return Utf8ToCp1251(j["ErrorMsg"].get<std::string>());
  } catch (...) {
  }
  return {};
}

// A loopback TCP client for raw requests.
class RawClient {
 public:
  // SourceAddress: a loopback address (127.x.y.z) the connection comes
  // from, so that one test plays several client addresses.
  explicit RawClient(int port, const char* sourceAddress = nullptr) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (sourceAddress) {
      sockaddr_in from{};
      from.sin_family = AF_INET;
      ::inet_pton(AF_INET, sourceAddress, &from.sin_addr);
      ::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~RawClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;
  bool Connected() const { return connected_; }
  // False when the peer has closed the connection.
  bool Send(const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
      ssize_t n = ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  // Reads until the peer closes or timeoutMs passes without data.
  std::string ReadAll(int timeoutMs) {
    std::string out = std::move(pending_);
    pending_.clear();
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, timeoutMs) <= 0) break;
      char buf[65536];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        closed_ = true;
        break;
      }
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }
  // Reads one answer: up to the end of its header and Content-Length bytes
  // of body, or until the peer closes or timeoutMs passes without data.
  // What came after the answer (the next answer on a kept connection) is
  // kept for the next read.
  std::string ReadResponse(int timeoutMs) {
    std::string out = std::move(pending_);
    pending_.clear();
    for (;;) {
      auto end = out.find("\r\n\r\n");
      if (end != std::string::npos) {
        std::size_t length = 0;
        auto cl = out.find("Content-Length: ");
        if (cl != std::string::npos && cl < end) length = std::stoul(out.substr(cl + 16));
        if (out.size() >= end + 4 + length) {
          pending_ = out.substr(end + 4 + length);
          out.resize(end + 4 + length);
          return out;
        }
      }
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, timeoutMs) <= 0) return out;
      char buf[65536];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        closed_ = true;
        return out;
      }
      out.append(buf, static_cast<std::size_t>(n));
    }
  }
  // True when the peer closed the connection within timeoutMs.
  bool PeerClosed(int timeoutMs) {
    ReadAll(timeoutMs);
    return closed_;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
  std::string pending_;
};

inline int StatusOfRaw(const std::string& response) {
  if (response.rfind("HTTP/1.", 0) != 0 || response.size() < 12) return 0;
  return std::atoi(response.c_str() + 9);
}

// A users list and a request backend of the tests: JType 1 answers the
// parameter lines it received; any JType but 1 and 4 is unknown (422), as the
// request-type table of the service does with unknown numbers.
class EchoBackend : public TJsonApiBackend {
 public:
  bool Authenticate(const std::string& login, const std::string& password, std::string& profile) override {
    struct User {
      std::string login, password;
      bool enabled;
    };
    static const std::vector<User> users = {
        {"demo", "demo", true},   {"alice", "s3cretPw", true}, {"bob", "bobPw", true},
        {"off", "offPw", false},  {"Иван"_cp, "пароль"_cp, true},
    };
    for (const auto& u : users)
      if (u.login == login) {
        profile = "default";
        return u.enabled && u.password == Utf8ToCp1251(password);
      }
    return false;
  }
  std::size_t Process(int jtype, const TParamList& params, int, const TLogSink&, const std::string&,
                      std::string& answer) override {
    if (jtype != 1 && jtype != 4)
      throw EJsonAPIError("GetRequestName: Неизвестный тип запроса"_cp, 422);
    nlohmann::json j = nlohmann::json::object();
    j["Success"] = true;
    j["JType"] = jtype;
    nlohmann::json p = nlohmann::json::array();
    for (const auto& prm : params) {
      std::string line = prm.HasValue ? prm.Name + "=" + prm.Value : prm.Name;
      p.push_back(IsValidUtf8(line) ? line : std::string("<bad utf-8>"));
    }
    j["Params"] = p;
    // Enough rows that compression has something to do.
    nlohmann::json rows = nlohmann::json::array();
    for (int i = 0; i < 50; ++i) rows.push_back({{"ID", i}, {"NAME", "Station " + std::to_string(i)}});
    j["Data"] = rows;
    answer = j.dump();
    return rows.size();
  }
};

// An enabled API user with a password and a field profile ('' for the default).
inline TUser EnabledUser(const std::string& login, const std::string& password, const std::string& profile = "") {
  TUser u;
  u.Login = login;
  u.Enabled = true;
  u.Profile = profile;
  u.SetPassword(password);
  return u;
}

// The endpoint settings of the service settings, listening on a port the
// system picks on the loopback address.
inline TServerSettings LoopbackServerSettings(const TJsonGateSettings& js) {
  TServerSettings s = ServerSettingsOf(js);
  s.port = 0;
  s.transport.bindAddress = "127.0.0.1";
  return s;
}

// A loopback TCP port that was free at the time of the call.
inline int FreeLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// Collects log lines of a server.
class CapturedLog {
 public:
  TLogSink Sink() {
    return [this](const std::string& line) {
      std::lock_guard<std::mutex> g(m_);
      lines_.push_back(line);
    };
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> g(m_);
    return lines_;
  }
  bool Contains(const std::string& text) {
    for (const auto& l : Lines())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  // Contains, once the line is there or the bound has passed: for a line
  // a server thread writes after the client has had its answer.
  bool ContainsWithin(const std::string& text, std::chrono::milliseconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!Contains(text)) {
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

 private:
  std::mutex m_;
  std::vector<std::string> lines_;
};

}  // namespace koru::test
