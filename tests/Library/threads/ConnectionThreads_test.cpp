// One station server connection used from several threads (an import's
// thread and a window's timer): its calls take turns, and a change of its
// address waits for the call that runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "Library/DCOMUtils.h"
#include "platform/link/LinkServer.h"
#include "support/TestEnv.h"

using namespace koru;

namespace {

class ConnectionThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    settings.Key = "connection-threads-test-key-0123";
    settings.TimeoutMs = 20000;
    settings.WorkerThreads = 8;
    settings.MaxCallsPerAddress = 0;
    WriteLinkSettings(root / "INI/StationLink.set", settings);
    InitServerConnectionUnit();
  }
  void TearDown() override { InitServerConnectionUnit(); }

  std::unique_ptr<TLinkServer> Serve(TLinkHandler handler) {
    auto server = std::make_unique<TLinkServer>("127.0.0.1", 0, settings, std::move(handler));
    server->Start();
    return server;
  }
  static std::unique_ptr<TServerConnection> Connection(int port) {
    auto conn = std::make_unique<TServerConnection>(TServerConnection::TTransport::Socket);
    conn->ServerGUID = kStationServerGUID;
    conn->SetPort(port);
    return conn;
  }

  test::ScopedKoruRoot root;
  TLinkSettings settings;
};

int PortOf(const TLinkServer& server) { return server.BoundPort(); }

}  // namespace

// Eight threads call through one connection at once: the server never has
// two of its calls in hand, and every call gets its own answer.
TEST_F(ConnectionThreads, CallsFromSeveralThreadsTakeTurns) {
  std::atomic<int> inHand{0}, most{0};
  auto server = Serve([&](const std::string& target, const std::string& body) {
    if (target == "/Ping") return std::string("pong");
    const int now = ++inHand;
    int seen = most.load();
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    --inHand;
    return target + " " + body;
  });
  auto conn = Connection(PortOf(*server));
  constexpr int kThreads = 8, kCalls = 12;
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) {
        const std::string body = std::to_string(t) + "." + std::to_string(i);
        if (conn->CallMethod("Echo", body) != "/Echo " + body) ++wrong;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(most.load(), 1);
  EXPECT_EQ(conn->CallCount(), kThreads * kCalls);
}

// A call runs long on one server; another thread moves the connection to a
// second server and calls there. The move waits until the running call has
// its answer, and each call is answered by the server it was made to.
TEST_F(ConnectionThreads, AddressChangeWaitsForTheRunningCall) {
  std::mutex m;
  std::condition_variable cv;
  bool entered = false, released = false;
  auto slow = Serve([&](const std::string& target, const std::string&) {
    if (target == "/Ping") return std::string("pong");
    std::unique_lock lock(m);
    entered = true;
    cv.notify_all();
    cv.wait_for(lock, std::chrono::seconds(15), [&] { return released; });
    return std::string("slow");
  });
  auto fast = Serve([](const std::string& target, const std::string&) {
    return target == "/Ping" ? std::string("pong") : std::string("fast");
  });
  auto conn = Connection(PortOf(*slow));
  auto first = std::async(std::launch::async, [&] { return conn->CallMethod("Long", "a"); });
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(15), [&] { return entered; }));
  }
  auto second = std::async(std::launch::async, [&] {
    conn->SetPort(PortOf(*fast));
    return conn->CallMethod("Short", "b");
  });
  // However long it is given, the second cannot end before the first.
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  {
    std::lock_guard lock(m);
    released = true;
  }
  cv.notify_all();
  EXPECT_EQ(first.get(), "slow");
  EXPECT_EQ(second.get(), "fast");
  EXPECT_EQ(conn->Port(), PortOf(*fast));
}
