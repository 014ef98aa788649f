// host-standin: asks the host stand-in the way the report libraries do.
//   host-standin VALUES.set get ID[.SUB]...   prints each answer
//   host-standin VALUES.set paytypes          installs the getter
//                                             (SetGetValue), reloads the pay
//                                             types (UpdateVidOpl) and prints
//                                             the pay-type table
// Output is UTF-8.
#include <climits>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "Library/AbstractPayment.h"
#include "standins/host/HostStandIn.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/ProgramArgs.h"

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

// An answer's key: ID or ID.SUB, whole numbers.
bool ParseKey(const std::string& key, int& id, int& sub) {
  // A key without a dot makes find return npos, so substr(0, npos) takes the whole key and sub
  // stays 0: "12" gives 12 and 0, "12.3" gives 12 and 3. Both outputs are written only once both
  // parts have parsed, so a refused key leaves them untouched.
  const std::size_t dot = key.find('.');
  long i = 0, k = 0;
  if (!ParseWholeNumber(key.substr(0, dot), 0, INT_MAX, i)) return false;
  // The INT_MAX limit on both parts keeps the casts to int below from cutting a value.
  if (dot != std::string::npos && !ParseWholeNumber(key.substr(dot + 1), 0, INT_MAX, k)) return false;
  id = static_cast<int>(i);
  sub = static_cast<int>(k);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (HelpAsked(argc, argv)) {
    std::cout << kUsage << kHelp;
    return 0;
  }
  // Filled while the command line is judged, so a malformed key refuses the call before the values
  // file is read or an answer printed.
  std::vector<std::pair<int, int>> keys;
  std::string cmd;
  try {
    TProgramArgs args(argc, argv);
    if (!args.More()) throw EBadCall("no VALUES.set and command given");
    // Steps over VALUES.set, which is opened later through argv[1].
    args.Next();
    if (!args.More()) throw EBadCall("no command given (get or paytypes)");
    cmd = args.Next();
    if (cmd == "get") {
      while (args.More()) {
        const std::string key = args.Next();
        int id = 0, sub = 0;
        if (!ParseKey(key, id, sub)) throw EBadCall("get: \"" + key + "\" is not ID or ID.SUB (whole numbers)");
        keys.emplace_back(id, sub);
      }
      if (keys.empty()) throw EBadCall("get: no ID given (ID or ID.SUB, one or more)");
    } else if (cmd == "paytypes") {
      if (args.More()) throw EBadCall(UnknownArgument(args.Next()));
    } else {
      throw EBadCall("unknown command: " + cmd + " (get or paytypes)");
    }
  } catch (const EBadCall& e) {
    return RefuseCall("host-standin", e.what(), kUsage, "explains the commands");
  }
  try {
    THostStandIn host(THostValues::Load(argv[1]));
    host.Install();
    if (cmd == "get") {
      // Keys were stored in argument order, one for each argument after "get", so argv[3] belongs
      // to keys[0]: in "get 5 12.3", argv[4] is answered with keys[1], 12 and 3.
      for (int i = 3; i < argc; ++i) {
        const auto [id, sub] = keys[static_cast<std::size_t>(i - 3)];
        Variant v = AskHostValue(THostStandIn::GetValueProc(), id, sub);
        std::cout << argv[i] << " =" << v << "\n";
      }
      return 0;
    }
    // The getter has to be in place before UpdateVidOpl reloads the pay types through it, and the
    // table is fetched only after that reload.
    SetGetValue(THostStandIn::GetValueProc());
    UpdateVidOpl();
    const auto payTypes = CurrentPayTypes();
    std::cout << "WorkMode " << WorkMode << ", pay types " << payTypes->Count << ", statement pay type "
              << (payTypes->HasStatementPayType ? "yes" : "no") << "\n";
    // A table that is no array is never indexed: only the heading line above is printed then, as
    // with a count of 0.
    for (int i = 0; i < payTypes->Count && payTypes->Table.IsArray(); ++i) {
      for (int c = 0; c < 5; ++c)
        std::cout << (c ? "\t" : "") << Cp1251ToUtf8(VarToStr(payTypes->Table.Get({i, c})));
      std::cout << "\n";
    }
    return 0;
  } catch (const std::exception& e) {
    // A failure partway through "get" leaves the answers already printed on standard output, so
    // the exit status tells whether the list is whole.
    std::cerr << "host-standin: " << Cp1251ToUtf8(e.what()) << "\n";
    return 1;
  }
}
