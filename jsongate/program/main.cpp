// The jsongate program: the service face (--install, --uninstall, --service)
// and the configuration face of the JSON service.
#include <chrono>
#include <string>
#include <vector>

#include "jsongate/ApiFirebird.h"
#include "platform/db/EngineRoot.h"
#include "jsongate/http/ApiBackend.h"
#include "jsongate/program/JsonGateService.h"
#include "platform/win/StopSignals.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  // Before any thread is made (the log writer's, the engine's): they all
  // inherit the blocked stop signals, so that the handlers the database
  // client installs for them never take one. The service gets a start that
  // is just finishing its grace and then stops in order; every other face
  // ends by the signal at once, as it always has.
  koru::TStopSignals stop(koru::IsServiceCommandLine(args) ? std::chrono::milliseconds(2000)
                                                          : std::chrono::milliseconds(0));
  // The engine stops when main ends, while its character set module is still loaded.
  koru::TEngineShutdownAtExit engineShutdown;
  const int rc = koru::JsonGateMain(args, koru::MakeServiceServer, stop);
  // A station connection still being opened ahead is waited for, and the
  // idle ones are closed, while the engine runs: it stops just below.
  koru::ClearWalkPool();
  return rc;
}
