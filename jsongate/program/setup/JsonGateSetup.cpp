// jsongate-setup: writes the JSON service's settings for scripts (the demo,
// installations): an API user with a password read from standard input (so
// that it never shows in a process list), the port and the working mode; and
// the embedded Firebird engine's settings of the service when there are none.
//   jsongate-setup [--user LOGIN [--profile NAME]] [--port N] [--mode M]
// (at least one of them: a call that would set nothing is refused).
// It says on standard output what it wrote into which file.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <fcntl.h>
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
#include "platform/rtl/ProgramArgs.h"
#include "platform/win/RootPath.h"

using namespace koru;

namespace {

// The longest login taken, in UTF-8 bytes: with the longest password its
// Authorization header fits well inside the service's 8 KB of header lines.
constexpr std::size_t kMaxLoginBytes = 256;
constexpr std::size_t kMaxPasswordBytes = 1024;

const char* const kUsage =
    "usage: jsongate-setup [--user LOGIN [--profile NAME]] [--port N] [--mode M]   (at least one)\n"
    "       N: 1..65535; M: 1 (one station), 5 (office), 6 (shop) or 0 (office)\n"
    "       (the user's password is read from standard input)\n";
const char* const kHelp =
    "  --user LOGIN    add the API user LOGIN, enabled, or replace its password and\n"
    "                  profile; the password is the first line of standard input\n"
    "  --profile NAME  that user's field profile (without it, every field); a name\n"
    "                  no stored or built-in profile has is warned of\n"
    "  --port N        the service's port, [Server] HTTPServerPort\n"
    "  --mode M        the working mode: 1 one station, 5 office, 6 shop, 0 office\n"
    "  --help, -h      this text\n"
    "Writes <root>/INI/JsonGate.set (made 0600 when missing) and, when missing,\n"
    "<root>/Firebird/firebird.conf; <root> is $KORU_ROOT (default /opt/koru), made\n"
    "when missing. The service reads its users and settings when it starts: a\n"
    "running service takes a change at its next start (systemctl restart JsonGate).\n"
    "The settings files of each working mode: docs/install.md.\n";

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

// Why HTTP Basic cannot carry a login ('' when it can): the login ends at the
// first ':' of the credentials, a control character cannot be typed into a
// client's login field or header, a login of blanks only is taken for none,
// and the header holding it is bounded.
std::string LoginProblem(const std::string& utf8Login) {
  if (utf8Login.find(':') != std::string::npos) return "it holds a ':' (HTTP Basic ends the login there)";
  for (unsigned char c : utf8Login)
    if (c < 0x20 || c == 0x7F) return "it holds a control character (code " + std::to_string(c) + ")";
  if (utf8Login.find_first_not_of(' ') == std::string::npos) return "it is blank";
  if (utf8Login.size() > kMaxLoginBytes)
    return "it is longer than " + std::to_string(kMaxLoginBytes) + " bytes (the request's header is bounded)";
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  std::string user, profile;
  int port = -1, mode = -1;
  bool profileGiven = false;
  if (HelpAsked(argc, argv)) {
    std::fputs(kUsage, stdout);
    std::fputs(kHelp, stdout);
    return 0;
  }
  try {
    TProgramArgs args(argc, argv);
    while (args.More()) {
      const std::string a = args.Next();
      if (a == "--user") {
        const std::string login = args.ValueOf(a);
        if (const std::string why = LoginProblem(login); !why.empty())
          throw EBadCall("the login cannot be used: " + why);
        user = Utf8ToCp1251(login);
      } else if (a == "--profile") {
        profile = Utf8ToCp1251(args.ValueOf(a));
        profileGiven = true;
      } else if (a == "--port") {
        port = static_cast<int>(args.NumberOf(a, 1, 65535));
      } else if (a == "--mode") {
        const std::string v = args.ValueOf(a);
        long m = -1;
        if (!ParseWholeNumber(v, 0, 6, m) || (m != 0 && m != 1 && m != 5 && m != 6))
          throw EBadCall("--mode: \"" + v + "\" is not a working mode (1, 5, 6 or 0)");
        mode = static_cast<int>(m);
      } else {
        throw EBadCall(UnknownArgument(a));
      }
    }
    // A profile is a user's: alone it would set nothing.
    if (profileGiven && user.empty()) throw EBadCall("--profile names the field profile of --user LOGIN: give --user");
    if (user.empty() && port < 0 && mode < 0) throw EBadCall("nothing to write: give --user, --port or --mode");
  } catch (const EBadCall& e) {
    return RefuseCall("jsongate-setup", e.what(), kUsage, "explains every option");
  }
  // A root another account owns or may write, or one that would be made in
  // such a folder, is refused before anything is read or made: made by this
  // account, its files would shut the owner's service out of them.
  if (const std::string why = RootOwnershipProblem(::geteuid()); !why.empty()) {
    std::fprintf(stderr, "jsongate-setup: %s\n", Cp1251ToUtf8(why).c_str());
    return 1;
  }
  // The password is read and checked before anything is made: a refused one
  // leaves no half-made root.
  std::string password;
  if (!user.empty()) {
    std::getline(std::cin, password);
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (password.empty()) {
      std::fprintf(stderr, "jsongate-setup: empty password (give it on standard input); nothing was written\n");
      return 1;
    }
    if (password.size() > kMaxPasswordBytes) {
      std::fprintf(stderr, "jsongate-setup: the password is longer than %zu bytes; nothing was written\n",
                   kMaxPasswordBytes);
      return 1;
    }
  }
  try {
    MakeKoruRoot();  // this program installs the root: the one that makes it
    // The settings folder holds the users and the database password: a new
    // one is the installing account's alone.
    // Made in the held root, never through its name again.
    TBeneathOpen ini;
    if (const int fd = OpenKoruRootFolder("INI", ini); fd >= 0)
      ::close(fd);
    else if (ini.Errno == ENOENT)
      ::mkdirat(HeldKoruRoot(), "INI", 0700);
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
