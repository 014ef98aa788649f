// host-standin: asks the host stand-in the way the report libraries do.
//   host-standin VALUES.set get ID[.SUB]...   prints each answer
//   host-standin VALUES.set paytypes          installs the getter
//                                             (SetGetValue), reloads the pay
//                                             types (UpdateVidOpl) and prints
//                                             the pay-type table
// Output is UTF-8.
#include <cstdlib>
#include <iostream>
#include <string>

#include "Library/AbstractPayment.h"
#include "standins/host/HostStandIn.h"
#include "platform/rtl/Cp1251.h"

using namespace koru;

namespace {

const char* const kUsage = "usage: host-standin VALUES.set get ID[.SUB]... | paytypes\n";
const char* const kHelp =
    "Asks the host stand-in the way the report libraries do, its host values read\n"
    "from VALUES.set (Windows-1251; output in UTF-8).\n"
    "  get ID[.SUB]...  prints the answer to each host value ID (with sub-index SUB)\n"
    "  paytypes         installs the getter, reloads the pay types as the libraries\n"
    "                   do and prints the pay-type table\n"
    "  --help           this text\n";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
      std::cout << kUsage << kHelp;
      return 0;
    }
  if (argc < 3) {
    std::cerr << kUsage << "host-standin --help explains the commands\n";
    return 2;
  }
  try {
    THostStandIn host(THostValues::Load(argv[1]));
    host.Install();
    const std::string cmd = argv[2];
    if (cmd == "get") {
      for (int i = 3; i < argc; ++i) {
        std::string key = argv[i];
        std::size_t dot = key.find('.');
        int id = std::atoi(key.substr(0, dot).c_str());
        int sub = dot == std::string::npos ? 0 : std::atoi(key.substr(dot + 1).c_str());
        Variant v = AskHostValue(THostStandIn::GetValueProc(), id, sub);
        std::cout << key << " =" << v << "\n";
      }
      return 0;
    }
    if (cmd == "paytypes") {
      SetGetValue(THostStandIn::GetValueProc());
      UpdateVidOpl();
      const auto payTypes = CurrentPayTypes();
      std::cout << "WorkMode " << WorkMode << ", pay types " << payTypes->Count << ", statement pay type "
                << (payTypes->HasStatementPayType ? "yes" : "no") << "\n";
      for (int i = 0; i < payTypes->Count && payTypes->Table.IsArray(); ++i) {
        for (int c = 0; c < 5; ++c)
          std::cout << (c ? "\t" : "") << Cp1251ToUtf8(VarToStr(payTypes->Table.Get({i, c})));
        std::cout << "\n";
      }
      return 0;
    }
    std::cerr << "host-standin: unknown command " << cmd << "\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "host-standin: " << Cp1251ToUtf8(e.what()) << "\n";
    return 1;
  }
}
