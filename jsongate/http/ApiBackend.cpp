// The endpoint's backend in the running service.
#include "jsongate/http/ApiBackend.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "Library/ConfUtils.h"
#include "jsongate/ApiFirebird.h"
#include "jsongate/ApiRequests.h"
#include "jsongate/Settings.h"
#include "jsongate/http/HttpServer.h"
#include "platform/win/RootPath.h"

namespace koru {

bool TCoreApiBackend::Authenticate(const std::string& login, const std::string& password, std::string& profile) {
  const TUser* user = core_->Users().Authenticate(login, password);
  if (!user) return false;
  profile = user->Profile;
  return true;
}

std::size_t TCoreApiBackend::Process(int jtype, const TParamList& params, int, const TLogSink&,
                                     const std::string& profile, std::string& answer) {
  return static_cast<std::size_t>(core_->RunRequest(jtype, params, profile, RequestDebug(), answer));
}

std::vector<std::string> TCoreApiBackend::RequestParameters() const { return RequestParameterNames(core_->Types()); }

std::size_t TCoreApiBackend::ProcessInto(int jtype, const TParamList& params, int, const TLogSink&,
                                         const std::string& profile, TJsonSink& answer) {
  return static_cast<std::size_t>(core_->RunRequest(jtype, params, profile, RequestDebug(), answer));
}

TServerSettings ServerSettingsOf(const TJsonGateSettings& s) {
  TServerSettings out;
  out.mode = s.Mode;
  out.detailedLog = s.DetailedLog;
  out.userWithCompName = s.UserWithCompName;
  out.debugLocalDate = s.DebugLocalDate;
  out.jsonEscape = s.JsonEscape;
  out.detailedQueryLog = s.DetailedQueryLog;
  out.ssl = s.HTTPServerSSL;
  out.maxRecords = s.MaxRecords;
  out.certFile = s.CertFile.empty() ? std::string() : MapPath(s.CertFile);
  out.keyPassword = s.KeyPassword;
  out.port = s.HTTPServerPort;
  out.transport.maxConnectionsPerAddress = static_cast<std::size_t>(s.MaxConnectionsPerAddress);
  out.transport.workerThreads = s.WorkerThreads;
  return out;
}

void ConfigureWalkPool(const TJsonGateSettings& s, const TLogSink& log) {
  std::string note;
  const int workers = static_cast<int>(std::min<std::size_t>(http::WorkerCount(s.WorkerThreads), 1024));
  SetWalkPoolIdlePerFile(WalkPoolIdlePerFileFor(s.IdleConnectionsPerDatabase, workers, SalesSlicesFor(s.SalesSlices),
                                                &note));
  if (!note.empty() && log) log(note);
  SetWalkPoolIdleTimeout(std::chrono::seconds(s.IdleConnectionSeconds));
}

std::unique_ptr<TServerClass> MakeServiceServer(const TLogSink& log) {
  // The request readers and their databases: the office database through
  // the connection pool's profile of cnf.set [OFCDB], the station and
  // department databases with the database utility library's login and port
  // (embedded when no server port is set).
  std::shared_ptr<const TJsonGateCore> core =
      TJsonGateCore::Load(GetModuleSetFileName(), log, [](TRequestContext& ctx) { UseFirebirdWalk(ctx); });
  TServerSettings settings = ServerSettingsOf(core->Settings());
  ConfigureWalkPool(core->Settings(), log);
  // The server listens on every interface; $KORU_JSONGATE_BIND narrows it
  // (the demo and the tests keep it on the loopback).
  if (const char* bind = std::getenv("KORU_JSONGATE_BIND"); bind && *bind) settings.transport.bindAddress = bind;
  auto server = std::make_unique<TServerClass>(std::move(settings), std::make_unique<TCoreApiBackend>(core), log);
  // Server mode reads its one station for nearly every request.
  int mode = 0;
  try {
    mode = ResolveAppMode(core->Settings().Mode);
  } catch (const std::exception&) {
    // The server refuses the mode itself.
  }
  if (mode == kModeServer) server->OnStarted = [] { OpenWalkDatabaseAhead("C:\\KORU\\DB\\VELKMOVRA.FDB"); };
  return server;
}

}  // namespace koru
