// Service management over systemd: unit files, systemctl and journalctl.
#include "jsongate/service/ServiceControl.h"

#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/OutputFiles.h"
#include "platform/win/RootPath.h"

// Installs, removes, starts, stops and queries systemd units, and looks up accounts, journal
// entries and port owners. Each systemctl call goes through Systemctl to RunProgramCapture, which
// yields an exit status and the merged output; GetServiceStatus turns these into the state code
// that the start, stop, start-type and uninstall functions build on. InstallService checks the
// environment, the account and the program before it writes the unit, and only then makes systemd
// reload. Failures come partly as EOSError and partly as return values, so a caller has to handle
// both.
extern char** environ;

namespace koru {

namespace {

std::string Unit(const std::string& name) {
  // "JsonGate" becomes "JsonGate.service", and a name that already has the suffix is kept. The
  // length test needs at least one character before the suffix.
  return name.size() > 8 && name.compare(name.size() - 8, 8, ".service") == 0 ? name : name + ".service";
}

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return s.substr(i);
}

int Systemctl(const std::vector<std::string>& args, std::string* out = nullptr) {
  std::vector<std::string> full = {"systemctl"};
  full.insert(full.end(), args.begin(), args.end());
  return RunProgramCapture(full, out);
}

void Reload() {
  // Without systemd there is no manager to reload, but a unit file can still be written or
  // removed.
  if (SystemdPresent()) Systemctl({"daemon-reload"});
}

// "Key=value" lines of `systemctl show`.
std::string ShowProperty(const std::string& text, const std::string& key) {
  // The key has to start the line and be followed by '=', so "Active" does not match
  // "ActiveState=active". A missing key and an empty value both give an empty string.
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key + "=", 0) == 0) return Trim(line.substr(key.size() + 1));
  return {};
}

// Polls every 200 ms for up to 90 seconds and returns the last state seen. On a timeout that is
// still the pending state, so callers compare the result with the state they want. The steady
// clock keeps the limit independent of changes to the system time.
int WaitWhile(const std::string& name, int pendingState, const TServiceProgress& progress) {
  int state = GetServiceStatus(name);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (state == pendingState && std::chrono::steady_clock::now() < deadline) {
    if (progress) progress(state);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    state = GetServiceStatus(name);
  }
  return state;
}

// A value the unit cannot carry: systemd reads a unit line by line, so a
// line break (or any other control character) would end the value and start
// a directive of its own.
void RefuseControlCharacters(const std::string& what, const std::string& value) {
  // Taken as unsigned, or bytes from 0x80 up (Cyrillic, UTF-8) could be negative and pass for
  // control characters.
  for (unsigned char c : value)
    if (c < 0x20 || c == 0x7F)
      throw EOSError(what + " holds a control character (code " + std::to_string(c) +
                     "): a systemd unit cannot carry it");
}

// '%' starts a specifier that systemd expands in every value ("%h" the
// home folder): doubled, it stands for itself.
std::string EscapeSpecifiers(const std::string& v) {
  std::string out;
  for (char c : v) {
    if (c == '%') out += '%';
    out += c;
  }
  return out;
}

// systemd quoting of one word (of ExecStart or Environment): specifiers
// doubled, and in a command line '$' too (it names a variable there); quoted
// when it holds a blank, a quote or a backslash.
std::string QuoteWord(const std::string& raw, bool command = false) {
  // For the value /opt/a $b the result is "/opt/a $$b" in a command line and "/opt/a $b" in
  // Environment, both in double quotes because of the blank.
  std::string w = EscapeSpecifiers(raw);
  if (command) {
    std::string d;
    for (char c : w) {
      if (c == '$') d += '$';
      d += c;
    }
    w = d;
  }
  if (w.find_first_of(" \t\"\\'") == std::string::npos) return w;
  std::string out = "\"";
  // Inside double quotes only '"' and '\' need escaping; a single quote makes the word quoted but
  // is copied as it is.
  for (char c : w) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The supplementary and primary groups of an account.
std::vector<gid_t> GroupsOf(const passwd& pw) {
  // When the array is too small, getgrouplist fails and stores the needed count in n, so the loop
  // grows the array and asks again.
  int n = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(n));
  while (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &n) < 0) groups.resize(static_cast<std::size_t>(n));
  // After success n is the real count; the unused entries are cut, or their zeros would pass for
  // membership in group 0.
  groups.resize(static_cast<std::size_t>(n));
  return groups;
}

// Whether an account's uid and groups give it every access bit of want
// (4 read, 2 write, 1 search) on a file of this status.
bool AccountMay(const struct stat& st, uid_t uid, const std::vector<gid_t>& groups, unsigned want) {
  if (uid == 0) return true;
  // Exactly one class of bits counts, as in the kernel: owner first, then group, then others. A
  // file of mode 0604 is closed to a member of its group, although others may read it.
  unsigned bits = st.st_mode & 07;
  if (st.st_uid == uid) bits = (st.st_mode >> 6) & 07;
  else if (std::find(groups.begin(), groups.end(), st.st_gid) != groups.end()) bits = (st.st_mode >> 3) & 07;
  return (bits & want) == want;
}

std::string OwnerText(const struct stat& st) {
  // An owner without an account entry is shown by its number.
  const passwd* pw = ::getpwuid(st.st_uid);
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  return std::string("owner ") + (pw ? pw->pw_name : std::to_string(st.st_uid)) + ", mode " + mode;
}

}  // namespace

// Throws EOSError at the first obstacle and returns silently when there is none. Root needs only
// the ownership check, since mode bits do not hold it back; other accounts go on through uid, home
// folder, ownership and access.
void CheckServiceAccount(const std::string& account) {
  // Holds the strings that pw points to, so it has to live as long as pw is used.
  std::vector<char> buf(16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  if (::getpwnam_r(account.c_str(), &pw, buf.data(), buf.size(), &found) != 0 || !found)
    throw EOSError("Unknown account: " + account);
  // The service's account must own the whole root, which no other account
  // may write (root's service included: a root another account owns or may
  // write would give that account what root's service opens and logs).
  auto requireOwnRoot = [&] {
    if (const std::string why = RootOwnershipProblem(pw.pw_uid); !why.empty())
      throw EOSError("The account " + account + " cannot run the service: " + why);
  };
  if (pw.pw_uid == 0) {
    requireOwnRoot();
    return;
  }
  const std::string root = KoruRoot();
  struct stat rootSt {};
  // Feeds the uid rule below: uid 1000 passes with or without a root, uid 998 only when it owns an
  // existing one, and 65534 counts as a system account despite its high number.
  const bool rootExists = ::stat(root.c_str(), &rootSt) == 0;
  // A system account (a daemon's, nobody) runs the service only on a root
  // made for it; any other would share its files with whatever else it runs.
  if ((pw.pw_uid < 1000 || pw.pw_uid == 65534) && !(rootExists && rootSt.st_uid == pw.pw_uid))
    throw EOSError("The account " + account + " is a system account (uid " + std::to_string(pw.pw_uid) +
                   ") that does not own the install root " + Utf8ToCp1251(root) +
                   ": the service runs as the root's owner or an ordinary account (KORU_JSONGATE_USER)");
  struct stat home {};
  if (!pw.pw_dir || !*pw.pw_dir || ::stat(pw.pw_dir, &home) != 0 || !S_ISDIR(home.st_mode))
    throw EOSError("The account " + account + " has no home folder (" + Utf8ToCp1251(pw.pw_dir ? pw.pw_dir : "") +
                   " does not exist): make it (mkhomedir_helper " + account +
                   ") or run the service as another account (KORU_JSONGATE_USER)");
  requireOwnRoot();
  if (!rootExists) return;  // made by jsongate-setup, run as that account
  const std::vector<gid_t> groups = GroupsOf(pw);
  // Every folder above the root must let it pass.
  for (std::size_t i = 1; i < root.size(); ++i) {
    // Only the parents are tested here: for /srv/koru that is /srv. The root itself follows in the
    // list below with the stricter mask 7.
    if (root[i] != '/') continue;
    const std::string above = root.substr(0, i);
    struct stat st {};
    if (::stat(above.c_str(), &st) == 0 && !AccountMay(st, pw.pw_uid, groups, 1))
      throw EOSError("The account " + account + " cannot reach the install root " + Utf8ToCp1251(root) + ": " + Utf8ToCp1251(above) +
                     " is closed to it (" + OwnerText(st) + ")");
  }
  // The root and the folders the service writes: read, write and search;
  // its settings: read.
  struct TNeed {
    // Appended to the root path; the empty name stands for the root itself.
    const char* Name;
    // The mask handed to AccountMay: 7 is read, write and search, 5 read and search, 4 read.
    unsigned Want;
  };
  for (const TNeed& n : {TNeed{"", 7}, TNeed{"/INI", 5}, TNeed{"/LogFiles", 7}, TNeed{"/Locks", 7},
                         TNeed{"/Firebird", 5}, TNeed{"/INI/JsonGate.set", 4}}) {
    const std::string path = root + n.Name;
    struct stat st {};
    // What does not exist yet is no obstacle: a root without Locks still passes.
    if (::stat(path.c_str(), &st) != 0) continue;
    if (!AccountMay(st, pw.pw_uid, groups, n.Want))
      throw EOSError("The account " + account + " cannot " + (n.Want == 7 ? "read and write " : "read ") + Utf8ToCp1251(path) + " (" + OwnerText(st) +
                     "): the service runs as the install root's owner");
  }
}

// Throws EOSError unless the account can reach and execute the program. It uses the same lookup
// and bit test as CheckServiceAccount, but asks nothing about who owns the program.
void CheckServiceProgram(const std::string& account, const std::string& exePath) {
  std::vector<char> buf(16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  if (::getpwnam_r(account.c_str(), &pw, buf.data(), buf.size(), &found) != 0 || !found)
    throw EOSError("Unknown account: " + account);
  if (pw.pw_uid == 0) return;
  const std::vector<gid_t> groups = GroupsOf(pw);
  // The unit starts the program by its path as that account: every folder
  // above it must let the account pass, and the program be its to run.
  for (std::size_t i = 1; i < exePath.size(); ++i) {
    // For /opt/koru/jsongate this tests /opt and /opt/koru; the program file is tested after the
    // loop.
    if (exePath[i] != '/') continue;
    const std::string above = exePath.substr(0, i);
    struct stat st {};
    if (::stat(above.c_str(), &st) == 0 && !AccountMay(st, pw.pw_uid, groups, 1))
      throw EOSError("The account " + account + " cannot run the program " + Utf8ToCp1251(exePath) + ": " +
                     Utf8ToCp1251(above) + " is closed to it (" + OwnerText(st) +
                     "): put the programs where it may reach them (/opt, /srv)");
  }
  struct stat st {};
  // On a file the same bit 1 means execute instead of search.
  if (::stat(exePath.c_str(), &st) == 0 && !AccountMay(st, pw.pw_uid, groups, 1))
    throw EOSError("The account " + account + " cannot run the program " + Utf8ToCp1251(exePath) + " (" +
                   OwnerText(st) + ")");
}

// Runs the program without a shell, so arguments need no quoting, and waits for its end. Returns
// its exit status, 127 when the pipe or the start fails, and 128 when a signal ended it. Args must
// not be empty, because its first entry is the program, looked up in PATH. After a failed start
// the output string is left unchanged.
int RunProgramCapture(const std::vector<std::string>& args, std::string* output) {
  int fds[2];
  if (pipe(fds) != 0) return 127;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Standard output and error share one pipe, so error texts reach the caller in the same string.
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  posix_spawn_file_actions_addclose(&fa, fds[1]);
  // Input comes from /dev/null, so the child cannot wait for a terminal.
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char*> argv;
  // The pointers lead into args, which stays unchanged until the child has started.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The parent has to give up its write end, or the read loop below would never see the end of the
  // output.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return 127;
  }
  // Everything is read before waitpid: a child with more output than the pipe holds would block in
  // its write, and waiting first would then never end.
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  // A signal may interrupt the wait; only that case is tried again.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (output) *output = out;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

std::string SystemdUnitFolder() {
  // An empty variable counts as unset.
  const char* d = std::getenv("KORU_SYSTEMD_UNIT_DIR");
  return d && *d ? std::string(d) : std::string("/etc/systemd/system");
}

bool SystemdPresent() {
  const char* f = std::getenv("KORU_SYSTEMD");
  // Only "1" has an effect; other values, "0" included, fall through to the folder test.
  if (f && std::string(f) == "1") return true;
  struct stat st {};
  // systemd makes this folder when it runs as the init system, so its presence tells more than an
  // installed systemctl would.
  return stat("/run/systemd/system", &st) == 0 && S_ISDIR(st.st_mode);
}

std::string UnitFilePath(const std::string& name) { return SystemdUnitFolder() + "/" + Unit(name); }

int GetServiceStatus(const std::string& name) {
  std::string out;
  if (Systemctl({"show", Unit(name), "--property=LoadState", "--property=ActiveState"}, &out) != 0)
    return kServiceNotInstalled;
  std::string load = ShowProperty(out, "LoadState");
  // systemctl show can succeed for a unit it does not know, so the exit status alone does not
  // settle this.
  if (load.empty() || load == "not-found") return kServiceNotInstalled;
  std::string active = ShowProperty(out, "ActiveState");
  if (active == "active" || active == "reloading") return kServiceRunning;
  if (active == "activating") return kServiceStartPending;
  if (active == "deactivating") return kServiceStopPending;
  return kServiceStopped;  // inactive, failed
}

int GetServiceStartType(const std::string& name) {
  if (GetServiceStatus(name) == kServiceNotInstalled) return -1;
  std::string out;
  // The exit status is ignored on purpose: is-enabled reports failure for a disabled unit although
  // it prints the state. The printed word decides.
  Systemctl({"is-enabled", Unit(name)}, &out);
  std::string v = Trim(out);
  if (v == "enabled" || v == "enabled-runtime") return kStartAutomatic;
  if (v == "masked" || v == "masked-runtime") return kStartDisabled;
  // These units do not start by their own enablement but can be started by hand, hence on demand.
  if (v == "disabled" || v == "static" || v == "indirect" || v == "linked" || v == "linked-runtime")
    return kStartOnDemand;
  return -1;
}

// Throws on an unknown start type; returns false when the service is not installed or the deciding
// systemctl call fails.
bool SetServiceRunType(const std::string& name, int startType) {
  if (startType != kStartAutomatic && startType != kStartOnDemand && startType != kStartDisabled)
    throw Exception("SetServiceRunType: Неправильное значение параметра AStartType"_cp);
  if (GetServiceStatus(name) == kServiceNotInstalled) return false;
  const std::string unit = Unit(name);
  if (startType == kStartDisabled) return Systemctl({"mask", "--runtime", unit}) == 0;
  // A masked unit cannot be enabled, so the mask goes first. Only the call after it decides the
  // result.
  Systemctl({"unmask", "--runtime", unit});
  return Systemctl({startType == kStartAutomatic ? "enable" : "disable", unit}) == 0;
}

// A service that is not installed gives an empty name and no error; a failing query for an
// installed one throws. InstallService wrote the name as UTF-8, and it is turned back into
// Windows-1251 here.
void GetServiceDisplayName(const std::string& name, std::string& displayName) {
  displayName.clear();
  if (GetServiceStatus(name) == kServiceNotInstalled) return;
  std::string out;
  if (Systemctl({"show", Unit(name), "--property=Description"}, &out) != 0)
    throw EOSError("systemctl show: " + Utf8ToCp1251(Trim(out)));
  displayName = Utf8ToCp1251(ShowProperty(out, "Description"));
}

// Takes the account named in KORU_JSONGATE_USER, else the owner of the install root, else, when
// the root cannot be examined, the account running this program. A uid or name without an account
// entry throws, so the result is an existing account.
std::string ServiceAccount() {
  std::vector<char> buf(16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  if (const char* named = std::getenv("KORU_JSONGATE_USER"); named && *named) {
    if (::getpwnam_r(named, &pw, buf.data(), buf.size(), &found) != 0 || !found)
      throw EOSError(std::string("Unknown account in KORU_JSONGATE_USER: ") + named);
    // The returned string copies the name while buf still holds it.
    return found->pw_name;
  }
  struct stat st {};
  const uid_t uid = ::stat(KoruRoot().c_str(), &st) == 0 ? st.st_uid : ::geteuid();
  if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) != 0 || !found)
    throw EOSError("No account has the uid " + std::to_string(uid) + " that owns " + KoruRoot());
  return found->pw_name;
}

void CheckUnitEnvironment() {
  const char* root = std::getenv("KORU_ROOT");
  const char* bind = std::getenv("KORU_JSONGATE_BIND");
  // An empty variable counts as unset, just as in InstallService, which then writes no Environment
  // line for it.
  if (root && *root) {
    RefuseControlCharacters("KORU_ROOT", root);
    // systemd reads a unit as UTF-8 and starts the service in /: bytes that
    // are not UTF-8 would make the whole unit unreadable, and a relative
    // root would name another folder there.
    if (!IsValidUtf8(root))
      throw EOSError("KORU_ROOT is not UTF-8 text: systemd cannot read a unit that carries it; give the root a UTF-8 name");
    if (root[0] != '/')
      throw EOSError("KORU_ROOT=" + Utf8ToCp1251(root) + " is not an absolute path: give the root's whole path (/srv/koru)");
  }
  if (bind && *bind) {
    RefuseControlCharacters("KORU_JSONGATE_BIND", bind);
    if (!IsValidUtf8(bind)) throw EOSError("KORU_JSONGATE_BIND is not UTF-8 text: systemd cannot read a unit that carries it");
  }
}

// Returns true once the unit file is committed and false when it cannot be written. Refused
// values, accounts and programs throw before that, and an existing unit is then left as it was.
bool InstallService(const std::string& exePath, const std::string& name, const std::string& displayName,
                    int startType, const std::vector<std::string>& dependencies) {
  std::string deps;
  // Each entry brings its own leading blank: "firebird3.0" gives " firebird3.0.service". The text
  // can thus follow network.target directly, and the Wants line drops the first blank with
  // substr(1).
  for (const auto& d : dependencies) deps += " " + Unit(d);
  // Every value is checked before anything is written: a unit is written
  // whole or not at all.
  RefuseControlCharacters("The program path", exePath);
  CheckUnitEnvironment();
  const char* root = std::getenv("KORU_ROOT");
  const char* bind = std::getenv("KORU_JSONGATE_BIND");
  // Never root by default: the account that owns the settings, logs and
  // databases. Another account may bind the default port 888 through the
  // one right the unit gives it.
  const std::string account = ServiceAccount();
  CheckServiceAccount(account);
  CheckServiceProgram(account, exePath);
  std::string text = "# Written by " + EscapeSpecifiers(exePath) + " --install\n";
  text += "[Unit]\nDescription=" + EscapeSpecifiers(Cp1251ToUtf8(displayName)) + "\n";
  text += "After=network.target" + deps + "\n";
  // After only sets the order; Wants also asks for the start, yet lets this service run when the
  // dependency fails to start.
  if (!deps.empty()) text += "Wants=" + deps.substr(1) + "\n";
  text += "\n[Service]\nType=simple\nExecStart=" + QuoteWord(exePath, true) + " --service\n";
  if (root && *root) text += "Environment=" + QuoteWord(std::string("KORU_ROOT=") + root) + "\n";
  if (bind && *bind) text += "Environment=" + QuoteWord(std::string("KORU_JSONGATE_BIND=") + bind) + "\n";
  text += "User=" + QuoteWord(account) + "\n";
  if (account != "root") text += "AmbientCapabilities=CAP_NET_BIND_SERVICE\n";
  // A clean exit with status 0 is not restarted. The 30 seconds leave room for the 5-second
  // default bound of RunServiceForeground before systemd kills the process.
  text += "Restart=on-failure\nKillSignal=SIGTERM\nTimeoutStopSec=30\n";
  text += "\n[Install]\nWantedBy=multi-user.target\n";
  const std::string path = UnitFilePath(name);
  // In its judged folder, never through a link at the unit's name or
  // beside it; always 0644.
  TReplacedFile unit;
  if (!unit.Open(path, TReplaceMode{0644, false}) || !unit.Write(text) || !unit.Commit()) return false;
  // systemd has to read the new file before the unit is enabled or masked.
  Reload();
  if (SystemdPresent()) {
    if (startType == kStartAutomatic) Systemctl({"enable", Unit(name)});
    if (startType == kStartDisabled) Systemctl({"mask", "--runtime", Unit(name)});
  }
  return true;
}

// Returns -1 when there is nothing to remove or a step fails, 1 when systemd still lists the unit
// as stopped after the removal, and 0 in other cases, normally because it is gone.
int UninstallService(const std::string& name, const TServiceProgress& progress) {
  struct stat st {};
  const std::string path = UnitFilePath(name);
  bool haveFile = stat(path.c_str(), &st) == 0;
  int state = GetServiceStatus(name);
  // Either trace is enough to go on: a file that systemd has not loaded, or a loaded unit without
  // a file at this path.
  if (!haveFile && state == kServiceNotInstalled) return -1;
  // A service that does not stop keeps its unit file, so it can still be managed.
  if (state != kServiceStopped && state != kServiceNotInstalled && !StopService(name, progress)) return -1;
  // Done while the file exists: disable reads its [Install] section to find the links to remove.
  if (state != kServiceNotInstalled) Systemctl({"disable", Unit(name)});
  if (haveFile && std::remove(path.c_str()) != 0) return -1;
  Reload();
  // Gives systemd half a second to drop the unit before the final query.
  std::this_thread::sleep_for(std::chrono::milliseconds(SystemdPresent() ? 500 : 0));
  return GetServiceStatus(name) == kServiceStopped ? 1 : 0;
}

bool RunService(const std::string& name, const TServiceProgress& progress) {
  if (GetServiceStatus(name) == kServiceNotInstalled) return false;
  std::string out;
  // With --no-block the call returns once the job is queued, and WaitWhile can report progress
  // meanwhile. A refused request throws, while a service that does not reach the running state
  // gives false.
  if (Systemctl({"start", "--no-block", Unit(name)}, &out) != 0)
    throw EOSError("systemctl start: " + Utf8ToCp1251(Trim(out)));
  return WaitWhile(name, kServiceStartPending, progress) == kServiceRunning;
}

// Stopping an already stopped service gives true; one still stopping after the 90 seconds of
// WaitWhile gives false.
bool StopService(const std::string& name, const TServiceProgress& progress) {
  if (GetServiceStatus(name) == kServiceNotInstalled) return false;
  std::string out;
  if (Systemctl({"stop", "--no-block", Unit(name)}, &out) != 0)
    throw EOSError("systemctl stop: " + Utf8ToCp1251(Trim(out)));
  return WaitWhile(name, kServiceStopPending, progress) == kServiceStopped;
}

void GetLastSystemLogEvent(const std::string& logName, const std::string& sourceName, std::uint16_t eventType,
                           std::string& text) {
  (void)logName;  // the journal holds every log
  text.clear();
  // These are the syslog levels LOG_ERR, LOG_WARNING and LOG_INFO that WriteEventLog uses. The
  // range "4..4" built below selects warnings alone; a plain 4 would include the more urgent
  // levels.
  const char* prio = eventType == kEventError ? "3" : eventType == kEventWarning ? "4" : "6";
  std::string out;
  int rc = RunProgramCapture({"journalctl", "--no-pager", "-q", "-o", "cat", "-n", "1", "-t", sourceName, "-p",
                              std::string(prio) + ".." + prio},
                             &out);
  if (rc == 127) throw EOSError("GetLastSystemLogEvent: OpenEventLog: journalctl не найден"_cp);
  if (rc != 0) throw EOSError("GetLastSystemLogEvent: ReadEventLog: " + Utf8ToCp1251(Trim(out)));
  std::string last = Trim(out);
  // One journal entry may span several lines, and only the last is kept: "a", line break, "b"
  // gives "b". No matching entry gives an empty text.
  auto nl = last.rfind('\n');
  if (nl != std::string::npos) last = last.substr(nl + 1);
  text = Utf8ToCp1251(last);
}

void GetServiceStatusText(int state, std::string& text) {
  switch (state) {
    case -1: text = "ОШИБКА!"_cp; break;
    case 0: text = "НЕ УСТАНОВЛЕНА"_cp; break;
    case 1: text = "ОСТАНОВЛЕНА"_cp; break;
    case 2: text = "СТАРТУЕТ"_cp; break;
    case 3: text = "ОСТАНАВЛИВАЕТСЯ"_cp; break;
    case 4: text = "РАБОТАЕТ"_cp; break;
    case 5: text = "В ОЖИДАНИИ ПРОДОЛЖЕНИЯ"_cp; break;
    case 6: text = "В ОЖИДАНИИ ПАУЗЫ"_cp; break;
    case 7: text = "ПАУЗА"_cp; break;
    // An unknown state leaves the caller's text unchanged.
    default: break;
  }
}

// Matches install and uninstall in any letter case after '-', '--', '/' or '\'. The search starts
// at 1 because entry 0 is the program's own path.
bool IsInstallCommandLine(const std::vector<std::string>& args) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string a = args[i];
    if (a.empty() || (a[0] != '-' && a[0] != '/' && a[0] != '\\')) continue;
    std::size_t k = 1;
    // Only '-' may be doubled: "//install" leaves "/install", which does not match.
    if (a[0] == '-' && a.size() > 1 && a[1] == '-') k = 2;
    std::string word = AnsiLowerCase(a.substr(k));
    if (word == "install" || word == "uninstall") return true;
  }
  return false;
}

// Returns true and a text such as "name (PID: 12)" when the port is the local port of a listed
// socket. It first finds the socket's inode in the table, then the process holding that inode.
bool TCPPortsUsed(std::uint16_t port, std::string& owner) {
  owner.clear();
  std::ifstream f("/proc/net/tcp");
  if (!f) throw EOSError("TCPPortsUsed: Ошибка запроса размера: "_cp + std::strerror(errno));
  std::string line;
  std::getline(f, line);  // header
  std::string inode;
  bool found = false;
  while (std::getline(f, line)) {
    std::istringstream in(line);
    // The inode is the tenth word of a line; the queue and timer pairs are joined by colons and
    // count as one word each.
    std::string sl, local, remote, st, txrx, tr, retr, uid, timeout, ino;
    if (!(in >> sl >> local >> remote >> st >> txrx >> tr >> retr >> uid >> timeout >> ino)) continue;
    auto colon = local.find(':');
    if (colon == std::string::npos) continue;
    if (std::strtoul(local.c_str() + colon + 1, nullptr, 16) == port) {
      inode = ino;
      found = true;
      break;
    }
  }
  if (!found) return false;
  // The link of a socket's descriptor under /proc reads exactly like this, which ties the inode to
  // a process.
  const std::string target = "socket:[" + inode + "]";
  std::string program;
  long pidFound = 0;
  if (DIR* proc = opendir("/proc")) {
    while (dirent* e = readdir(proc)) {
      char* end = nullptr;
      long pid = std::strtol(e->d_name, &end, 10);
      // Skips entries that are not process numbers, such as "self" or "net".
      if (pid <= 0 || *end) continue;
      std::string fdDir = std::string("/proc/") + e->d_name + "/fd";
      DIR* fds = opendir(fdDir.c_str());
      // Processes that have ended or belong to another account may not be readable; the search
      // goes on with the next one.
      if (!fds) continue;
      while (dirent* fe = readdir(fds)) {
        char buf[128];
        // readlink adds no terminating zero, so the text is built from the returned length.
        ssize_t n = readlink((fdDir + "/" + fe->d_name).c_str(), buf, sizeof buf - 1);
        if (n > 0 && std::string(buf, static_cast<std::size_t>(n)) == target) {
          pidFound = pid;
          break;
        }
      }
      closedir(fds);
      // The inner break leaves only the descriptor loop; this one ends the walk over the
      // processes.
      if (pidFound) break;
    }
    closedir(proc);
  } else {
    program = "Unknow";
  }
  if (pidFound) {
    std::ifstream comm("/proc/" + std::to_string(pidFound) + "/comm");
    std::getline(comm, program);
  }
  // Without a matching process the PID is 0; the result is still true, because the port is in the
  // table.
  owner = program + " (PID: " + std::to_string(pidFound) + ")";
  return true;
}

}  // namespace koru
