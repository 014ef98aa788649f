// jsongate-setup: writes the JSON service's settings for scripts (the demo,
// installations): an API user with a password read from standard input (so
// that it never shows in a process list), the port and the working mode; and
// the embedded Firebird engine's settings of the service when there are none.
//   jsongate-setup [--user LOGIN [--profile NAME]] [--port N] [--mode M]
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "Library/ConfUtils.h"
#include "jsongate/ApiFirebird.h"
#include "jsongate/Settings.h"
#include "jsongate/SysInfo.h"
#include "jsongate/Users.h"
#include "platform/rtl/Cp1251.h"
#include "platform/db/EngineRoot.h"
#include "platform/rtl/Exceptions.h"
#include "platform/win/RootPath.h"

using namespace koru;

namespace {

const char* const kUsage =
    "usage: jsongate-setup [--user LOGIN [--profile NAME]] [--port N] [--mode M]\n"
    "       N: 1..65535; M: 1 (one station), 5 (office), 6 (shop) or 0 (office)\n"
    "       (the user's password is read from standard input)\n";

// A whole decimal number within [lo, hi]; false for anything else.
bool ParseBounded(const std::string& text, int lo, int hi, int& out) {
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  long v = std::strtol(text.c_str(), nullptr, 10);
  if (v < lo || v > hi) return false;
  out = static_cast<int>(v);
  return true;
}

int Refuse(const std::string& what) {
  std::fprintf(stderr, "jsongate-setup: %s\n%s", what.c_str(), kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string user, profile;
  int port = -1, mode = -1;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--user" && i + 1 < argc) user = Utf8ToCp1251(argv[++i]);
    else if (a == "--profile" && i + 1 < argc) profile = Utf8ToCp1251(argv[++i]);
    else if (a == "--port" && i + 1 < argc) {
      std::string v = argv[++i];
      if (!ParseBounded(v, 1, 65535, port)) return Refuse("bad port: " + v + " (1..65535)");
    } else if (a == "--mode" && i + 1 < argc) {
      std::string v = argv[++i];
      if (!ParseBounded(v, 0, 6, mode) || (mode != 0 && mode != 1 && mode != 5 && mode != 6))
        return Refuse("bad mode: " + v + " (1, 5, 6 or 0)");
    } else if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else {
      return Refuse("unknown argument: " + a);
    }
  }
  try {
    MakeKoruRoot();  // this program installs the root: the one that makes it
    SetModuleNameForSettings("JsonGate");
    const std::string setFile = GetModuleSetFileName();
    EnsureSettingsFile(setFile);
    // The embedded engine's settings of the service (kept when present).
    EnsureEngineSettings(MapPath(kEngineFolder));
    if (port >= 0) ConfWriteInteger(setFile, "Server", "HTTPServerPort", port);
    if (mode >= 0) ConfWriteInteger(setFile, "Main", "Mode", mode);
    if (!user.empty()) {
      std::string password;
      std::getline(std::cin, password);
      if (!password.empty() && password.back() == '\r') password.pop_back();
      if (password.empty()) throw Exception("empty password");
      TUsers users;
      users.LoadFromSettings(setFile);
      TUser* u = users.FindByLogin(user);
      if (!u) {
        users.Items().emplace_back();
        u = &users.Items().back();
        u->Login = user;
      }
      u->Enabled = true;
      u->Profile = profile;
      u->SetPassword(Utf8ToCp1251(password));
      users.SaveToSettings(setFile);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "jsongate-setup: %s\n", Cp1251ToUtf8(e.what()).c_str());
    return 1;
  }
  return 0;
}
