// The jsongate program: the service face (--install, --uninstall, --service)
// and the configuration face of the JSON service.
#include <string>
#include <vector>

#include "jsongate/ApiFirebird.h"
#include "platform/db/EngineRoot.h"
#include "jsongate/http/ApiBackend.h"
#include "jsongate/program/JsonGateService.h"

int main(int argc, char** argv) {
  // The engine stops when main ends, while its character set module is still loaded.
  koru::TEngineShutdownAtExit engineShutdown;
  std::vector<std::string> args(argv, argv + argc);
  const int rc = koru::JsonGateMain(args, koru::MakeServiceServer);
  // A station connection still being opened ahead is waited for, and the
  // idle ones are closed, while the engine runs: it stops just below.
  koru::ClearWalkPool();
  return rc;
}
