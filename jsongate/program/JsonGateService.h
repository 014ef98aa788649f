// TJsonGate: the service face of the JSON service. It creates the server
// object when it is created, starts listening when the service starts and
// stops on stop and on shutdown, writing the log and system-log lines of each
// event. RunServiceForeground runs it as systemd runs it: in the foreground
// until SIGTERM or SIGINT.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "jsongate/http/ServerClass.h"
#include "jsongate/service/ProgramLog.h"
#include "platform/win/StopSignals.h"

namespace koru {

using TServerFactory = std::function<std::unique_ptr<TServerClass>(const TLogSink& log)>;
using TEventSink = std::function<void(TEventType type, const std::string& message, int category)>;

class TJsonGate {
 public:
  static constexpr const char* kServiceName = "JsonGate";
  static std::string DisplayName();  // "ВЕЛК Служба JSON API"
  // The Firebird service the JSON service depends on, under its Debian name.
  static constexpr const char* kFirebirdService = "firebird3.0";

  // Args: the command line (the install test reads it); Factory builds the
  // server object (reads the settings); Log and EventLog are the program log
  // and the system log.
  TJsonGate(std::vector<std::string> args, TServerFactory factory, TLogSink log, TEventSink eventLog);
  ~TJsonGate();

  // Creation: the log lines and, unless installing, the server object (its
  // failure is raised: the service is then not created).
  void ServiceCreate();
  void ServiceStart(bool& started);
  void ServiceStop(bool& stopped);
  // The machine shuts down: the service host's handler for it. The Linux
  // host stops the service with a signal (ServiceStop), so nothing calls
  // it here yet.
  void ServiceShutdown();
  void ServiceDestroy();
  void ServiceAfterInstall();
  void ServiceAfterUninstall();

  TServerClass* Server() const { return server_.get(); }
  // The text of the last failed start ('' when none failed).
  const std::string& StartError() const { return startError_; }

 private:
  std::vector<std::string> args_;
  TServerFactory factory_;
  TLogSink log_;
  TEventSink eventLog_;
  std::unique_ptr<TServerClass> server_;
  std::string startError_;
};

// Creates, starts and runs the service until SIGTERM or SIGINT (taken by
// Stop), then stops and destroys it. Returns the process exit status: 0
// after a clean stop, 1 when it could not be created or started. Once the
// signal has come, the process ends within StopBound whatever still waits.
int RunServiceForeground(TJsonGate& service, TStopSignals& stop,
                         std::chrono::milliseconds stopBound = std::chrono::seconds(5));

// True when the command line runs the service face (--service, and no help,
// install or unknown argument beside it).
bool IsServiceCommandLine(const std::vector<std::string>& args);

// The whole program: the main routine of both faces; Stop holds the stop
// signals from the program's first moment. Returns the exit status.
int JsonGateMain(const std::vector<std::string>& args, const TServerFactory& factory, TStopSignals& stop);

}  // namespace koru
