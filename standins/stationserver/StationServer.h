// The station server program's stand-in: serves the link's calls of
// "CallFuncModule" (0, "Servix.dll", "UtilsFunc", Args) with the server-side
// utility functions on a sandbox folder that plays the server's install root,
// so that workstation code can be run and tested end to end.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/Variant.h"
#include "platform/link/StationLink.h"
#include "standins/stationserver/ServerFiles.h"
#include "standins/stationserver/ProviderService.h"

namespace koru {

class TLinkServer;

struct TStationServerOptions {
  std::string Root;                  // sandbox folder (native path), must exist
  std::string Address = "127.0.0.1"; // listening address
  int Port = 0;                      // 0: a free port
  TLinkSettings Link;                // shared key, time-outs, body limit
  std::int32_t UtilsLevel = 2;       // answer of function 1; below 2 no block reads
  // Answers "GetReportEx" (function number, request) with the report text;
  // the program hands it to the report library it loads. Unset: refused.
  std::function<std::string(std::int32_t funcNo, const Variant& request)> Reports;
  // Native paths the file functions keep from clients besides the key and
  // database files (the open station database, the link settings file).
  std::vector<std::string> ProtectedFiles;
  // The server's log lines (Windows-1251): failed calls in full, transport
  // events. Unset: not logged.
  std::function<void(const std::string&)> Log;
};

// The text of a failed call as the client receives it: the native root (it
// may hold blanks) replaced, then ClientErrorText (Library/ErrorTexts.h) with
// names in the client's Windows form kept: no statements, no native paths.
// The log keeps the whole text.
std::string ClientErrorText(const std::string& message, const std::string& nativeRoot);

// "GetMOVRAConfig": the dispenser list of the settings file
// INI\MOVRAConfig.set of the sandbox, section [Trk], keys Count and Trk1 ..
// TrkN (names); answered as [empty, empty, empty, [[name1], [name2], ...]].
// A missing file gives an empty list.
Variant MovraConfigFromSettings(const std::string& nativePath);

class TStationServer {
 public:
  explicit TStationServer(TStationServerOptions options);
  ~TStationServer();
  TStationServer(const TStationServer&) = delete;
  TStationServer& operator=(const TStationServer&) = delete;

  // Starts listening; returns the bound port. Calls run on the link's
  // worker threads.
  int Start();
  // Stops serving: running statements are cancelled; false when a call was
  // still running after graceMs (see TLinkServer::Stop).
  bool Stop(int graceMs = 2000);

  // One call of the server object's method (what the link hands over).
  std::string HandleCall(const std::string& target, const std::string& body);
  // The providers remote clients reach (the report data module registers
  // on it) and the counterparty number method.
  TProviderService& Providers() { return providers_; }
  // The utility library's entry: Args[0] is the function number.
  Variant UtilsFunc(const Variant& args);

  // What the server was asked, for tests: function number, file name, and
  // the offset of block reads.
  struct TCall {
    int Func;
    std::string Name;
    std::int64_t Offset;
  };
  std::vector<TCall> Calls() const;
  void ClearCalls();
  // Lets a test change a reply before it is sent (a faulty server).
  using TReplyFilter = std::function<Variant(int func, const Variant& reply)>;
  void SetReplyFilter(TReplyFilter filter);

 private:
  // Native path of a settings file named as the workstation names it.
  std::string IniPath(const std::string& name) const;
  // The same, refused (raising) for a file kept from clients or one that is
  // no plain regular file.
  std::string SettingsTarget(const std::string& name) const;
  // HandleCall as the link runs it: a failure logged whole, sent cleaned.
  std::string Serve(const std::string& target, const std::string& body);
  void Log(const std::string& line) const;

  TStationServerOptions options_;
  TServerFiles files_;
  TProviderService providers_;
  std::unique_ptr<TLinkServer> link_;
  mutable std::mutex mutex_;
  std::vector<TCall> calls_;
  TReplyFilter filter_;
};

}  // namespace koru
