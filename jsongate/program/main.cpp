// The jsongate program: the service face (--install, --uninstall, --service)
// and the configuration face of the JSON service.
#include <string>
#include <vector>

#include "platform/db/EngineRoot.h"
#include "jsongate/http/ApiBackend.h"
#include "jsongate/program/JsonGateService.h"

int main(int argc, char** argv) {
  // The engine stops when main ends, while its character set module is still loaded.
  koru::TEngineShutdownAtExit engineShutdown;
  std::vector<std::string> args(argv, argv + argc);
  return koru::JsonGateMain(args, koru::MakeServiceServer);
}
