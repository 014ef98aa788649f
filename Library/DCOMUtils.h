// Connections to the station server program. The system once reached it by
// DCOM or through a socket library; both transports are now the one signed
// HTTP link (platform/link), and what is left of the choice is which
// settings a connection takes: a connection made while UseSocket is set goes
// to ServerHost:ServerPort (the socket settings the host gives), any other to
// its computer name on the port of the link settings file.
// Also keeps the per-thread COM initialisation bookkeeping (CoInitList) that
// callers on worker threads rely on.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/rtl/Exceptions.h"

namespace koru {

class TLinkClient;

// GUID of the station server's remote object; callers pass it.
inline constexpr const char* kStationServerGUID = "{D7D34493-E6FD-11D4-97BA-00C0DFF6EEA1}";

// Transport settings (one set per deliverable).
extern bool UseSocket;          // set at load when the folder C:\KORU\UseSocket exists
extern std::string ServerHost;  // station server computer (host value 7), initially "127.0.0.1"
extern std::int32_t ServerPort; // socket port (host value 103), initially 30060
extern bool CheckLinkra;        // set at load when the folder C:\KORU\CheckLinkra exists

// A connection to the station server's remote object. One call at a time
// runs on it: calls from several threads (an import's thread and a timer of
// the window) take turns, and its address changes between calls.
class TServerConnection {
 public:
  enum class TTransport { Dcom, Socket };
  explicit TServerConnection(TTransport transport);
  ~TServerConnection();
  TServerConnection(const TServerConnection&) = delete;
  TServerConnection& operator=(const TServerConnection&) = delete;

  TTransport Transport() const { return transport_; }
  std::string ServerGUID;  // set before the first call
  // DCOM: the computer name (empty: this computer); socket: the host.
  std::string Host() const;
  void SetHost(const std::string& host);
  // Socket connections only; DCOM connections use the link settings' port.
  std::int32_t Port() const;
  void SetPort(std::int32_t port);

  bool Connected() const { return connected_; }
  // Connecting reads the link settings (first use of the transport) and
  // checks that the server answers and accepts the key; raises
  // EStationLinkError naming host and port. Disconnecting never raises.
  void SetConnected(bool value);
  // The address calls go to ("host:port"), for messages.
  std::string Address() const;

  // One call of a method of the server's application object: the request
  // body is the variant stream of the argument array, the answer the variant
  // stream of the result. Connects first when not connected, as the remote
  // server component does. Raises EStationLinkError or EOleException.
  std::string CallMethod(const std::string& method, const std::string& argsStream);

  // Calls made through this connection (tests and diagnostics).
  long CallCount() const { return calls_; }

 private:
  // With call_ held.
  TLinkClient& Client();
  void Connect();
  std::string AddressLocked() const;

  TTransport transport_;
  mutable std::mutex call_;  // one call at a time, and the address between calls
  std::string host_;
  std::int32_t port_ = 30060;
  std::atomic<bool> connected_{false};
  std::atomic<long> calls_{0};
  std::unique_ptr<TLinkClient> client_;
};

using TServerConnectionPtr = std::unique_ptr<TServerConnection>;

// Creates a connection with the transport UseSocket selects; ComputerName,
// when not empty, becomes its host. Failures are wrapped with
// "Создание DCOM-объекта".
TServerConnectionPtr CreateServerConnection(const std::string& serverGUID, const std::string& computerName,
                                            bool connect);
// Disconnects and frees; errors while freeing are ignored.
void FreeServerConnection(TServerConnectionPtr& conn);
void SetServerHost(TServerConnection& conn, const std::string& host);
std::string GetServerHost(const TServerConnection& conn);
// Socket connections only; nothing for DCOM connections.
void SetServerPort(TServerConnection& conn, std::int32_t port);
// DoCoInit3(true), then connects; a failure undoes the thread's COM
// initialisation and is wrapped with "Подключение к DCOM-серверу".
void ConnectServer(TServerConnection& conn);
// Disconnects (errors ignored), then DoCoInit3(false).
void DisconnectServer(TServerConnection& conn);

// Per-thread COM initialisation: once per worker thread, never on the main
// thread (the thread that loaded the library).
void DoCoInit3(bool add);
// Whether DoCoInit3 has initialised COM on the given thread.
bool IsThreadCoInitialized(std::thread::id id);
std::size_t CoInitThreadCount();

// Re-reads the marker folders and resets the transport settings, as loading
// the deliverable does (tests call it after pointing the install root).
void InitServerConnectionUnit();

}  // namespace koru
