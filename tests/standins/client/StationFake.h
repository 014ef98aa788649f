// A station server for the client's tests on the real signed link: answers
// the connection check, "GetReportEx", "GetMOVRAConfig" and the provider
// reads "AS_GetRecords" from what the test sets, and records the calls.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Library/VariantStream.h"
#include "platform/link/LinkServer.h"
#include "platform/rtl/Cp1251.h"
#include "support/TestEnv.h"

namespace koru::test {

class StationFake {
 public:
  using THandler = std::function<Variant(const Variant& args)>;
  // Listens on a free loopback port and writes the workstation's link
  // settings (INI/StationLink.set under root) pointing at it.
  explicit StationFake(const std::string& root, int timeoutMs = 3000) {
    link_.Key = "client-test-shared-key-0042";
    link_.TimeoutMs = timeoutMs;
    link_.ConnectTimeoutMs = 1000;
    server_ = std::make_unique<TLinkServer>("127.0.0.1", 0, link_, [this](const std::string& t, const std::string& b) {
      return Handle(t, b);
    });
    port_ = server_->Start();
    TLinkSettings client = link_;
    client.Port = port_;
    WriteLinkSettings(root + "/INI/StationLink.set", client);
  }
  ~StationFake() { server_->Stop(); }
  int Port() const { return port_; }
  void On(const std::string& method, THandler h) {
    std::lock_guard g(m_);
    handlers_["/" + method] = std::move(h);
  }
  std::vector<std::pair<std::string, Variant>> Calls() const {
    std::lock_guard g(m_);
    return calls_;
  }

 private:
  std::string Handle(const std::string& target, const std::string& body) {
    if (target == "/Ping") return "pong";
    THandler h;
    {
      std::lock_guard g(m_);
      auto it = handlers_.find(target);
      if (it == handlers_.end()) throw Exception("Неизвестный метод сервера: "_cp + target.substr(1));
      h = it->second;
    }
    Variant args = VariantFromStream(body);
    {
      std::lock_guard g(m_);
      calls_.emplace_back(target.substr(1), args);
    }
    return VariantToStream(h(args));
  }

  TLinkSettings link_;
  std::unique_ptr<TLinkServer> server_;
  int port_ = 0;
  mutable std::mutex m_;
  std::map<std::string, THandler> handlers_;
  std::vector<std::pair<std::string, Variant>> calls_;
};

}  // namespace koru::test
