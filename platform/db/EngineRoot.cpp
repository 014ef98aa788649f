// The program's own Firebird root (see EngineRoot.h).
#include "platform/db/EngineRoot.h"

#include <fcntl.h>
#include <ibase.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "platform/db/FbApi.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/OutputFiles.h"
#include "platform/win/NamedMutex.h"
#include "platform/win/OwnFiles.h"
#include "platform/win/RootPath.h"

namespace koru {

namespace fs = std::filesystem;

const char* const kEngineDefaults =
    "# Settings of the embedded Firebird engine of this installation's programs.\n"
    "# SuperClassic: the requests of a service run on their own attachments at\n"
    "# once, each with its own page cache; other programs may open the same\n"
    "# databases embedded at the same time.\n"
    "ServerMode = SuperClassic\n";

namespace {

// The installed Firebird: its plugins, messages and character sets.
fs::path InstalledRoot() {
  for (const char* dir : {"/usr/lib/x86_64-linux-gnu/firebird/3.0", "/usr/lib/aarch64-linux-gnu/firebird/3.0",
                          "/usr/lib/firebird/3.0", "/opt/firebird"}) {
    std::error_code ec;
    if (fs::exists(fs::path(dir) / "plugins", ec)) return dir;
  }
  throw EInOutError("The installed Firebird (its plugins folder) was not found");
}

void Check(const std::error_code& ec, const std::string& what) {
  if (ec) throw EInOutError("Firebird root: " + what + ": " + ec.message());
}

// A file written whole under a part name in its judged folder, then moved
// into place there (never through a link at either name).
void WriteNew(const fs::path& file, const std::string& text) {
  TReplacedFile out;
  TReplaceMode mode;
  mode.NewMode = 0644;
  if (!out.Open(file.string(), mode) || !out.Write(text) || !out.Commit())
    throw EInOutError("Firebird root: cannot write " + file.string() + ": " + out.Why());
}

// The major version of the installed Unicode library (libicuuc.so.N), or 0.
int InstalledIcuVersion() {
  int best = 0;
  for (const char* dir : {"/usr/lib/x86_64-linux-gnu", "/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu",
                          "/usr/lib64", "/usr/lib"}) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
      const std::string name = entry.path().filename().string();
      const std::string prefix = "libicuuc.so.";
      if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
      const std::string digits = name.substr(prefix.size());
      if (digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
      best = std::max(best, std::stoi(digits));
    }
  }
  return best;
}

// The character set modules' settings with the Unicode library's version
// named: left at "default", the engine tries some 900 library names before it
// finds the installed one, and each failed try costs the process a pass over
// the loader's cache (about a second of system time per process).
std::string WithIcuVersion(const std::string& conf, int version) {
  if (version <= 0) return conf;
  std::istringstream in(conf);
  std::string out, line;
  while (std::getline(in, line)) {
    std::string bare;
    for (char c : line)
      if (c != ' ' && c != '\t' && c != '\r') bare += c;
    if (bare == "icu_versions=default") line = "    icu_versions = " + std::to_string(version);
    out += line + "\n";
  }
  return out;
}

void Prepare(const fs::path& root) {
  const fs::path installed = InstalledRoot();
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(installed, ec)) {
    const std::string name = entry.path().filename().string();
    // The settings are this root's own; aliases of the machine do not apply.
    if (name == "firebird.conf" || name == "databases.conf" || name == "include") continue;
    const fs::path target = root / name;
    if (fs::exists(fs::symlink_status(target, ec))) continue;
    if (name == "intl") {
      // The character set module is not loaded through a link: a copy, of
      // a folder nobody else can have written.
      if (std::string why = CodePathProblem(entry.path().string()); !why.empty())
        throw EInOutError("The database engine's folder cannot be used: " + why);
      const fs::path tmp = root / "intl.new";
      fs::remove_all(tmp, ec);
      fs::copy(entry.path(), tmp, fs::copy_options::recursive, ec);
      Check(ec, "cannot copy " + entry.path().string());
      const fs::path conf = tmp / "fbintl.conf";
      if (fs::is_regular_file(conf, ec)) {
        std::ifstream in(conf, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        const std::string pinned = WithIcuVersion(text, InstalledIcuVersion());
        if (pinned != text) WriteNew(conf, pinned);
      }
      fs::rename(tmp, target, ec);
      if (ec && !fs::exists(target)) Check(ec, "cannot copy " + entry.path().string());
      continue;
    }
    fs::create_symlink(entry.path(), target, ec);
    if (ec && !fs::exists(fs::symlink_status(target))) Check(ec, "cannot link " + target.string());
  }
  Check(ec, "cannot read " + installed.string());
}

}  // namespace

namespace {

// Set once the process's engine keeps its locks in the install root's folder.
std::atomic<bool> gRootLockFolder{false};

// Whether the folder a caller named is the install root's engine folder.
bool IsRootEngineFolder(const std::string& named) {
  const fs::path mine = fs::path(KoruRoot()) / "Locks" / "Firebird";
  fs::path given = fs::path(named).lexically_normal();
  if (!given.has_filename()) given = given.parent_path();
  if (given == mine.lexically_normal()) return true;
  std::error_code ec;
  return fs::equivalent(given, mine, ec);
}

std::string CheckedEngineLockFolder() {
  try {
    return EngineLockFolder();
  } catch (const Exception& e) {
    throw EInOutError("The database engine's lock folder cannot be used: " + e.Message());
  }
}

}  // namespace

void UseEngineLockFolder() {
  if (const char* set = std::getenv("FIREBIRD_LOCK"); set && *set) {
    // The scripts name the root's own folder for the tools they run beside
    // the programs; it is checked as the one made here is.
    if (!IsRootEngineFolder(set)) return;
    CheckedEngineLockFolder();
    gRootLockFolder = true;
    return;
  }
  std::error_code ec;
  if (!fs::is_directory(KoruRoot(), ec)) return;
  const std::string folder = CheckedEngineLockFolder();
  ::setenv("FIREBIRD_LOCK", folder.c_str(), 1);
  gRootLockFolder = true;
}

void CheckEngineLockFolder() {
  if (gRootLockFolder) CheckedEngineLockFolder();
}

namespace {

// Why the engine's folder (what $FIREBIRD names) may not be loaded from:
// its modules, character sets and settings are code and rules of the
// process, so every folder and file in it, and what its links lead to, is
// root's or the running account's and written by nobody else.
std::string EngineFolderProblem(const std::string& folder) {
  if (folder.empty()) return {};
  std::string rel;
  const std::string why = InsideKoruRoot(folder, rel) ? KoruRootCodeProblem(rel) : CodePathProblem(folder);
  return why.empty() ? why : "The database engine's folder cannot be used: " + why;
}

// A database file of the root: root's or the account's, one link, written
// by no other account (the engine makes its files readable and writable by
// the owner's group: a group of the running account's own is allowed).
std::string DatabaseFileProblem(const struct stat& st) {
  if (st.st_uid != 0 && st.st_uid != ::geteuid())
    return "it belongs to another account (" + FileOwnerText(st) + ")";
  if (!S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file";
  if ((st.st_mode & S_IWOTH) || ((st.st_mode & S_IWGRP) && st.st_gid != ::getegid())) return "others may write it";
  if (st.st_nlink != 1) return "it has other links";
  return {};
}

}  // namespace

void CheckDatabaseFolders(const std::string& databaseName) {
  if (const char* engine = std::getenv("FIREBIRD"); engine && *engine)
    if (std::string why = EngineFolderProblem(engine); !why.empty()) throw EInOutError(why);
  if (databaseName.empty() || databaseName.find(':') != std::string::npos) return;
  if (const std::string why = RootFileFolderProblem(databaseName, ::geteuid()); !why.empty())
    throw EInOutError("The database " + databaseName + " cannot be opened: " + why);
  // Inside the root: the database and each folder to it judged from the
  // held root right before the engine opens it by its name.
  std::string rel;
  if (!InsideKoruRoot(databaseName, rel) || rel.empty()) return;
  const std::size_t slash = rel.rfind('/');
  TBeneathOpen how;
  const int folder = OpenKoruRootFolder(slash == std::string::npos ? "" : rel.substr(0, slash), how);
  if (folder < 0) {
    if (how.Errno == ENOENT) return;  // the engine says it is missing
    throw EInOutError("The database " + databaseName + " cannot be opened: " + KoruRootRefusal(how));
  }
  const std::string name = slash == std::string::npos ? rel : rel.substr(slash + 1);
  struct stat st {};
  const bool there = ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  ::close(folder);
  if (!there) return;  // made by this attach (create), or missing
  std::string why = S_ISLNK(st.st_mode) ? std::string("it is a link") : DatabaseFileProblem(st);
  if (!why.empty()) throw EInOutError("The database " + databaseName + " cannot be opened: " + why);
}

bool EngineStarted() { return db_detail::ClientStarted(); }

void ShutdownEngine() {
  if (EngineStarted()) fb_shutdown(0, fb_shutrsn_app_stopped);
}

bool EnsureEngineSettings(const std::string& folder, const char* settings) {
  std::error_code ec;
  if (fs::exists(fs::path(folder) / "firebird.conf", ec)) return false;
  fs::create_directories(folder, ec);
  Check(ec, "cannot make " + folder);
  WriteNew(fs::path(folder) / "firebird.conf", settings);
  return true;
}

bool UseEngineRoot(const std::string& folder) {
  if (EngineStarted()) return false;
  if (const char* set = std::getenv("FIREBIRD"); set && *set) {
    // An explicit root wins, and is judged as the program's own would be.
    if (std::string why = EngineFolderProblem(set); !why.empty()) throw EInOutError(why);
    return false;
  }
  std::error_code ec;
  // No settings of its own: the machine's engine. Anything at the settings'
  // name (a FIFO, a link, another account's file) is judged below.
  if (!fs::exists(fs::symlink_status(fs::path(folder) / "firebird.conf", ec))) return false;
  // What the folder holds already (settings, a character set copy, links)
  // is judged before anything is added to it, and all of it once more after.
  if (std::string why = EngineFolderProblem(folder); !why.empty()) throw EInOutError(why);
  Prepare(folder);
  if (std::string why = EngineFolderProblem(folder); !why.empty()) throw EInOutError(why);
  ::setenv("FIREBIRD", folder.c_str(), 1);
  return true;
}

std::string EngineRootDirectory() {
  const char* dir = db_detail::Master()->getConfigManager()->getRootDirectory();
  return dir ? dir : "";
}

std::string EngineSetting(const std::string& name) {
  Firebird::IFirebirdConf* conf = db_detail::Master()->getConfigManager()->getFirebirdConf();
  const unsigned key = conf->getKey(name.c_str());
  const char* value = key == ~0u ? nullptr : conf->asString(key);
  std::string out = value ? value : "";
  conf->release();
  return out;
}

long long EngineNumberSetting(const std::string& name) {
  Firebird::IFirebirdConf* conf = db_detail::Master()->getConfigManager()->getFirebirdConf();
  const unsigned key = conf->getKey(name.c_str());
  const long long value = key == ~0u ? 0 : static_cast<long long>(conf->asInteger(key));
  conf->release();
  return value;
}

}  // namespace koru
