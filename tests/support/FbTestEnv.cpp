// Test helpers for the database layer (see FbTestEnv.h).
#include "support/FbTestEnv.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>

#include "platform/db/EngineRoot.h"
#include "platform/db/mkdb/KeptFixtures.h"
#include "support/TestEnv.h"

namespace koru::test {

namespace {
// The engine of a test program shut down after its last test, while every
// library it calls into is still loaded.
class TEngineShutdown final : public ::testing::Environment {
 public:
  // GoogleTest calls this after the last test but before RUN_ALL_TESTS returns, so it comes ahead
  // of exit handlers and static destructors.
  void TearDown() override { ShutdownEngine(); }
};
// Registration happens during static initialization, before main runs the tests. GoogleTest owns
// the object and deletes it.
[[maybe_unused]] ::testing::Environment* const gEngineShutdown =
    ::testing::AddGlobalTestEnvironment(new TEngineShutdown);

TempDir& DbDir() {
  static TempDir* dir = new TempDir();  // removed by the atexit below
  static bool once = [] {
    // The lambda needs no capture because dir is a static local. The static flag makes the
    // registration happen once, however often DbDir() is called.
    std::atexit([] { delete dir; });
    return true;
  }();
  (void)once;
  return *dir;
}

// The fixture databases of a test program are built once per kind of
// options and copied for every later case that asks for the same;
// $KORU_FIXTURE_KEEP=0 builds each anew (to follow the builder itself).
[[maybe_unused]] const bool gKeepFixtures = [] {
  const char* keep = std::getenv("KORU_FIXTURE_KEEP");
  if (keep && std::string(keep) == "0") return false;
  // This runs before main. DbDir() makes its folder on first call, so it does not depend on
  // initialization order.
  fixture::KeepBuiltFixtures(DbDir().path());
  return true;
}();
}  // namespace

const std::string& FixtureDbPath(fixture::TFixtureKind kind, bool optionalColumns) {
  static std::mutex m;
  static std::map<std::pair<int, bool>, std::string> built;
  // The lock is held through the build, so a second caller asking for the same database waits for
  // it instead of writing the same file.
  std::lock_guard<std::mutex> lock(m);
  auto key = std::make_pair(static_cast<int>(kind), optionalColumns);
  auto it = built.find(key);
  if (it != built.end()) return it->second;
  // Indexed by the numeric value of kind, so the order must match TFixtureKind and a new kind
  // needs a name here.
  const char* names[] = {"VELKMOVRA", "OFFICE", "TRADE"};
  // Kind value 1 without optional columns gives OFFICE_OLD.FDB; with them, OFFICE.FDB.
  std::string path = DbDir() / (std::string(names[key.first]) + (optionalColumns ? "" : "_OLD") + ".FDB");
  fixture::TFixtureOptions o;
  o.Kind = kind;
  o.OptionalColumns = optionalColumns;
  fixture::CreateFixtureDb(path, o);
  // Recorded only after the build returns, so a build that throws is tried again next time. Map
  // entries do not move and none is erased, which keeps the returned reference valid.
  return built.emplace(key, path).first->second;
}

std::string ScratchDbPath(const std::string& name) {
  static std::mutex m;
  static int n = 0;
  // One counter serves all names: "a" and then "b" give a_1.FDB and b_2.FDB. Only the path is made
  // here, not the database.
  std::lock_guard<std::mutex> lock(m);
  return DbDir() / (name + "_" + std::to_string(++n) + ".FDB");
}

std::unique_ptr<TIBDatabase> OpenEmbedded(const std::string& path) {
  auto db = std::make_unique<TIBDatabase>();
  db->DatabaseName = path;
  db->Params.SetValue("user_name", "SYSDBA");
  db->Params.SetValue("lc_ctype", "WIN1251");
  db->Open();
  // BindQuery and ExecSql take their transaction from DefaultTransaction(), so it is linked here
  // in both directions.
  auto* tr = new TIBTransaction(db.get());
  tr->SetDefaultDatabase(db.get());
  db->SetDefaultTransaction(tr);
  return db;
}

void CreateFixtureDbAt(const std::string& path, const fixture::TFixtureOptions& options) {
  const auto slash = path.rfind('/');
  // A bare file name, or one directly under "/", has no folder to make.
  if (slash != std::string::npos && slash > 0) MakeDirs(path.substr(0, slash));
  fixture::CreateFixtureDb(path, options);
}

void BindQuery(TIBDataSet& query, TIBDatabase& db) {
  query.SetDatabase(&db);
  query.SetTransaction(db.DefaultTransaction());
}

void ExecSql(TIBDatabase& db, std::initializer_list<std::string> statements) {
  TIBDataSet q;
  BindQuery(q, db);
  for (const auto& sql : statements) {
    q.SetSQL(sql);
    q.ExecSQL();
  }
  // One commit covers the whole list; if a statement throws, this line is not reached.
  db.DefaultTransaction()->Commit();
}

std::string TTestServer::ConnStr(const std::string& path) const {
  return Host + "/" + std::to_string(Port) + ":" + path;
}

std::optional<TTestServer> TestServer() {
  const char* file = std::getenv("KORU_FB_SETTINGS");
  if (!file || !*file) return std::nullopt;
  std::ifstream in(file);
  if (!in) return std::nullopt;
  TTestServer s;
  std::string line;
  while (std::getline(in, line)) {
    // Accepts files with CRLF line ends, which getline leaves as a trailing '\r'.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    // Splits at the first '=', so a value may itself contain one. Spaces are not trimmed: "Port
    // =1" yields the key "Port " and is ignored.
    std::string k = line.substr(0, eq), v = line.substr(eq + 1);
    if (k == "Host") s.Host = v;
    else if (k == "Port") s.Port = std::atoi(v.c_str());
    else if (k == "User") s.User = v;
    else if (k == "Password") s.Password = v;
  }
  // A Port that is not a number becomes 0 through atoi and counts as no server. User and Password
  // may stay empty.
  if (s.Host.empty() || s.Port <= 0) return std::nullopt;
  return s;
}

ScopedBasekitSettings::ScopedBasekitSettings(int port, const std::string& password, const std::string& user,
                                             const std::string& defaultOfficePassword) {
  static std::mutex m;
  static int n = 0;
  {
    std::lock_guard<std::mutex> lock(m);
    ++n;
    file_ = DbDir() / ("Basekit_" + std::to_string(n) + ".set");
    log_ = DbDir() / ("Basekit_" + std::to_string(n) + ".log");
  }
  WriteFile(file_, "[Firebird]\r\nUser=" + user + "\r\nPassword=" + password + "\r\nPort=" + std::to_string(port) +
                       "\r\nDefaultOfficePassword=" + defaultOfficePassword + "\r\nLogFile=" + log_ + "\r\n");
  if (const char* old = std::getenv("KORU_BASEKIT_SETTINGS")) {
    // Copied because the setenv below may invalidate the pointer getenv returned. The flag tells a
    // variable set to empty from one not set.
    saved_ = old;
    hadSaved_ = true;
  }
  ::setenv("KORU_BASEKIT_SETTINGS", file_.c_str(), 1);
}

ScopedBasekitSettings::~ScopedBasekitSettings() {
  // Each object puts back what it found, so nested scopes must end in reverse order.
  if (hadSaved_) ::setenv("KORU_BASEKIT_SETTINGS", saved_.c_str(), 1);
  else ::unsetenv("KORU_BASEKIT_SETTINGS");
}

bool ServerRequired() {
  const char* v = std::getenv("KORU_FB_REQUIRE_SERVER");
  return v && std::string(v) == "1";
}

}  // namespace koru::test
