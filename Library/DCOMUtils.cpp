// Station server connections over the signed HTTP link, and the per-thread
// COM bookkeeping.
#include "Library/DCOMUtils.h"

#include <sys/stat.h>

#include <mutex>
#include <set>

#include "Library/Tools.h"
#include "platform/link/StationLink.h"
#include "platform/rtl/Cp1251.h"
#include "platform/win/RootPath.h"

namespace koru {

// Opens connections to the station server, sends calls through them and records which worker
// threads count as COM-initialised. CreateServerConnection fixes the transport from the globals
// below, ConnectServer records the thread and pings the server, CallMethod sends requests, and
// FreeServerConnection disconnects and releases. A connection's mutex covers its address, its link
// client and the whole of a call, so a slow call also holds up Host or SetPort. The thread record
// is shared by all connections and has its own mutex.
bool UseSocket = false;
std::string ServerHost = "127.0.0.1";
std::int32_t ServerPort = 30060;
bool CheckLinkra = false;

namespace {

const std::thread::id g_mainThread = std::this_thread::get_id();

// CoInitList: the threads on which DoCoInit3 initialised COM.
struct TCoInitList {
  std::mutex lock;
  std::set<std::thread::id> threads;
};
// A function-local static is built on first use, so code running during static initialisation can
// call this too.
TCoInitList& CoInitList() {
  static TCoInitList list;
  return list;
}

bool FolderExists(const std::string& nativePath) {
  struct stat st;
  return ::stat(nativePath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Must stay below the globals it sets: initialisers in one source file run in order, so ServerHost
// is already constructed here.
struct TUnitLoad {
  TUnitLoad() { InitServerConnectionUnit(); }
} g_unitLoad;

}  // namespace

// Also discards any host and port set since load. Existing connections keep their own transport,
// host and port.
void InitServerConnectionUnit() {
  UseSocket = FolderExists(RootPath("UseSocket"));
  CheckLinkra = FolderExists(RootPath("CheckLinkra"));
  ServerHost = "127.0.0.1";
  ServerPort = 30060;
}

TServerConnection::TServerConnection(TTransport transport) : transport_(transport) {}
// Defined here because the header only forward-declares TLinkClient, and unique_ptr needs the
// complete type to delete it.
TServerConnection::~TServerConnection() = default;

std::string TServerConnection::Host() const {
  std::lock_guard lock(call_);
  return host_;
}

void TServerConnection::SetHost(const std::string& host) {
  std::lock_guard lock(call_);
  host_ = host;
}

std::int32_t TServerConnection::Port() const {
  std::lock_guard lock(call_);
  return port_;
}

void TServerConnection::SetPort(std::int32_t port) {
  std::lock_guard lock(call_);
  port_ = port;
}

std::string TServerConnection::Address() const {
  std::lock_guard lock(call_);
  return AddressLocked();
}

std::string TServerConnection::AddressLocked() const {
  if (client_) return client_->Host() + ":" + std::to_string(client_->Port());
  return (host_.empty() ? std::string("127.0.0.1") : host_) +
         (transport_ == TTransport::Socket ? ":" + std::to_string(port_) : std::string());
}

TLinkClient& TServerConnection::Client() {
  // The link settings are read at first use, so a site without them fails
  // here with a clear message instead of at load.
  TLinkSettings s = LoadLinkSettings(LinkSettingsPath());
  const int port = transport_ == TTransport::Socket ? port_ : s.Port;
  const std::string host = host_.empty() ? std::string("127.0.0.1") : host_;
  // The client is kept while host and port match; a changed address replaces it on the next call.
  // Freshly read settings are used only when a new client is built.
  if (!client_ || client_->Host() != host || client_->Port() != port)
    client_ = std::make_unique<TLinkClient>(host, port, std::move(s));
  return *client_;
}

void TServerConnection::Connect() {
  if (connected_) return;
  const std::string answer = Client().Call("/Ping", ServerGUID);
  if (answer != "pong")
    throw EStationLinkError("Сервер станции "_cp + AddressLocked() + " не отвечает как сервер станции"_cp);
  // Set only after the right answer, so a failed ping leaves the next call to try again.
  connected_ = true;
}

void TServerConnection::SetConnected(bool value) {
  if (!value) {
    connected_ = false;
    return;
  }
  std::lock_guard lock(call_);
  Connect();
}

std::string TServerConnection::CallMethod(const std::string& method, const std::string& argsStream) {
  std::lock_guard lock(call_);
  // Calls Connect directly, since SetConnected(true) would lock the non-recursive mutex a second
  // time. The ping is not counted in calls_, but a request that fails is.
  Connect();
  ++calls_;
  return Client().Call("/" + method, argsStream);
}

TServerConnectionPtr CreateServerConnection(const std::string& serverGUID, const std::string& computerName,
                                            bool connect) {
  try {
    auto conn = std::make_unique<TServerConnection>(UseSocket ? TServerConnection::TTransport::Socket
                                                              : TServerConnection::TTransport::Dcom);
    conn->ServerGUID = serverGUID;
    if (!computerName.empty()) SetServerHost(*conn, computerName);
    if (UseSocket) SetServerPort(*conn, ServerPort);
    if (connect) ConnectServer(*conn);
    return conn;
  } catch (...) {
    RaiseWrapped("Создание DCOM-объекта"_cp);
  }
}

void FreeServerConnection(TServerConnectionPtr& conn) {
  if (!conn) return;
  try {
    DisconnectServer(*conn);
  } catch (...) {
    // Released before the error goes on, so conn is null on this path as well.
    conn.reset();
    RaiseWrapped("Удаление DCOM-объекта"_cp);
  }
  conn.reset();
}

void SetServerHost(TServerConnection& conn, const std::string& host) { conn.SetHost(host); }
std::string GetServerHost(const TServerConnection& conn) { return conn.Host(); }

void SetServerPort(TServerConnection& conn, std::int32_t port) {
  if (conn.Transport() == TServerConnection::TTransport::Socket) conn.SetPort(port);
}

void ConnectServer(TServerConnection& conn) {
  DoCoInit3(true);
  try {
    if (!conn.Connected()) conn.SetConnected(true);
  } catch (...) {
    DoCoInit3(false);
    RaiseWrapped("Подключение к DCOM-серверу"_cp);
  }
}

void DisconnectServer(TServerConnection& conn) {
  try {
    conn.SetConnected(false);
  } catch (...) {
  }
  try {
    DoCoInit3(false);
  } catch (...) {
    RaiseWrapped("Отключение от DCOM-сервера"_cp);
  }
}

// The record is a set, not a count: adding a thread twice keeps one entry, and a single removal
// clears it. Removing an absent thread does nothing.
void DoCoInit3(bool add) {
  const auto self = std::this_thread::get_id();
  if (self == g_mainThread) return;
  auto& list = CoInitList();
  std::lock_guard lock(list.lock);
  if (add) {
    try {
      list.threads.insert(self);  // COM needs no set-up here: the insert is the record
    } catch (...) {
      RaiseWrapped("DoCoInit3(Add)");
    }
  } else {
    list.threads.erase(self);
  }
}

bool IsThreadCoInitialized(std::thread::id id) {
  auto& list = CoInitList();
  std::lock_guard lock(list.lock);
  return list.threads.count(id) != 0;
}

std::size_t CoInitThreadCount() {
  auto& list = CoInitList();
  std::lock_guard lock(list.lock);
  return list.threads.size();
}

}  // namespace koru
