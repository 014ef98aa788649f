// jsongate-setup: writes the JSON service's settings for scripts (the demo,
// installations): an API user with a password read from standard input (so
// that it never shows in a process list), the port and the working mode; and
// the embedded Firebird engine's settings of the service when there are none.
//   jsongate-setup [--user LOGIN [--profile NAME]] [--port N] [--mode M]
// It says on standard output what it wrote into which file.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "Library/ConfUtils.h"
#include "jsongate/ApiFirebird.h"
#include "jsongate/Profiles.h"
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
    "       (the user's password is read from standard input)\n"
    "Writes <root>/INI/JsonGate.set (made 0600 when missing) and, when missing,\n"
    "<root>/Firebird/firebird.conf; <root> is $KORU_ROOT (default /opt/koru), made\n"
    "when missing. The service reads its users and settings when it starts: a\n"
    "running service takes a change at its next start (systemctl restart JsonGate).\n"
    "The settings files of each working mode: docs/install.md.\n";

// A whole decimal number within [lo, hi]; false for anything else.
bool ParseBounded(const std::string& text, int lo, int hi, int& out) {
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  long v = std::strtol(text.c_str(), nullptr, 10);
  if (v < lo || v > hi) return false;
  out = static_cast<int>(v);
  return true;
}

// Whether the stored field profiles (or, with none stored, the built-in one)
// hold a profile of this exact name.
// Stored profiles that cannot be read hold none.
bool ProfileExists(const std::string& setFile, const std::string& name) {
  std::string names;
  try {
    names = GetProfileNames(GetProfilesJson(setFile, true));
  } catch (const std::exception&) {
    return false;
  }
  std::size_t start = 0;
  while (start < names.size()) {
    std::size_t end = names.find("\r\n", start);
    if (end == std::string::npos) end = names.size();
    if (names.compare(start, end - start, name) == 0) return true;
    start = end + 2;
  }
  return false;
}

// Run by root on a root another account owns, every file this program made
// would be root's, and that account's service could no longer open its
// settings, locks or log: it names the owner instead of writing.
std::string OwnedByAnotherAccount() {
  if (::geteuid() != 0) return {};
  struct stat st {};
  const std::string root = KoruRoot();
  if (::stat(root.c_str(), &st) != 0 || st.st_uid == 0) return {};
  const passwd* pw = ::getpwuid(st.st_uid);
  const std::string owner = pw ? pw->pw_name : std::to_string(st.st_uid);
  return "the install root " + root + " belongs to the account " + owner +
         ": run jsongate-setup as that account (runuser -u " + owner + " -- jsongate-setup ...)";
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
  if (const std::string why = OwnedByAnotherAccount(); !why.empty()) {
    std::fprintf(stderr, "jsongate-setup: %s\n", why.c_str());
    return 1;
  }
  try {
    MakeKoruRoot();  // this program installs the root: the one that makes it
    SetModuleNameForSettings("JsonGate");
    const std::string setFile = GetModuleSetFileName();
    const std::string setPath = MapPath(setFile);
    EnsureSettingsFile(setFile);
    // The embedded engine's settings of the service (kept when present).
    const std::string engine = MapPath(kEngineFolder);
    const bool engineWritten = EnsureEngineSettings(engine);
    std::vector<std::string> wrote;
    if (port >= 0) {
      ConfWriteInteger(setFile, "Server", "HTTPServerPort", port);
      wrote.push_back("[Server] HTTPServerPort=" + std::to_string(port));
    }
    if (mode >= 0) {
      ConfWriteInteger(setFile, "Main", "Mode", mode);
      wrote.push_back("[Main] Mode=" + std::to_string(mode));
    }
    if (!user.empty()) {
      std::string password;
      std::getline(std::cin, password);
      if (!password.empty() && password.back() == '\r') password.pop_back();
      if (password.empty()) throw Exception("empty password");
      TUsers users;
      users.LoadFromSettings(setFile);
      TUser* u = users.FindByLogin(user);
      const bool added = !u;
      if (!u) {
        users.Items().emplace_back();
        u = &users.Items().back();
        u->Login = user;
      }
      u->Enabled = true;
      u->Profile = profile;
      u->SetPassword(Utf8ToCp1251(password));
      users.SaveToSettings(setFile);
      wrote.push_back("[APIUsers] Users: " + std::string(added ? "added" : "replaced") + " the enabled user " +
                      Cp1251ToUtf8(user) + (profile.empty() ? std::string(" (every field)")
                                                             : " with the field profile \"" + Cp1251ToUtf8(profile) + "\""));
      if (!profile.empty() && !ProfileExists(setFile, profile))
        std::fprintf(stderr,
                     "jsongate-setup: warning: no field profile is named \"%s\" in [Profiles] GSMProfiles of %s; "
                     "until one is, the user gets the fields of the profile \"%s\"\n",
                     Cp1251ToUtf8(profile).c_str(), setPath.c_str(), Cp1251ToUtf8(DefaultProfileName()).c_str());
    }
    std::printf("jsongate-setup: %s\n", setPath.c_str());
    if (wrote.empty()) std::printf("  nothing changed (the file exists)\n");
    for (const auto& w : wrote) std::printf("  %s\n", w.c_str());
    std::printf("jsongate-setup: %s/firebird.conf %s\n", engine.c_str(),
                engineWritten ? "written (the service's engine settings)" : "kept as it was");
    if (!wrote.empty())
      std::printf("jsongate-setup: a running service reads this at its next start (systemctl restart JsonGate)\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "jsongate-setup: %s\n", Cp1251ToUtf8(e.what()).c_str());
    return 1;
  }
  return 0;
}
