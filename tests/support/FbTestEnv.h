// Test helpers for the database layer: seeded fixture databases built once per
// test program, embedded connections to them, and the login of the loopback
// Firebird server that scripts/firebird-server.sh starts.
#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/db/IBDataSet.h"
#include "platform/db/IBDatabase.h"
#include "platform/db/mkdb/FixtureDb.h"

namespace koru::test {

// Path of a fixture database with the default options of its kind, built on
// first use in a temporary folder that lives until the program ends. Open it
// embedded only (the loopback server must not share it).
const std::string& FixtureDbPath(fixture::TFixtureKind kind, bool optionalColumns = true);

// A fresh folder for databases of one test (removed at the end of the program).
std::string ScratchDbPath(const std::string& name);

// An embedded connection (SYSDBA, WIN1251) with a default read-write
// transaction, connected.
std::unique_ptr<TIBDatabase> OpenEmbedded(const std::string& path);

// Builds a fixture database at path (a native path), making its folder first.
void CreateFixtureDbAt(const std::string& path, const fixture::TFixtureOptions& options);

// A query over the connection and its default transaction.
void BindQuery(TIBDataSet& query, TIBDatabase& db);

// Runs the statements one by one in the default transaction and commits.
void ExecSql(TIBDatabase& db, std::initializer_list<std::string> statements);

// The loopback server of the test run, read from $KORU_FB_SETTINGS.
struct TTestServer {
  std::string Host;
  int Port = 0;
  std::string User;
  std::string Password;
  // "host/port:path"
  std::string ConnStr(const std::string& path) const;
};
std::optional<TTestServer> TestServer();
// True when the run must have the server ($KORU_FB_REQUIRE_SERVER=1).
bool ServerRequired();

// Settings of the database utility library for one scope: writes a fresh
// settings file and points $KORU_BASEKIT_SETTINGS at it (restored after).
class ScopedBasekitSettings {
 public:
  // port 0: databases open embedded.
  explicit ScopedBasekitSettings(int port = 0, const std::string& password = "", const std::string& user = "SYSDBA",
                                 const std::string& defaultOfficePassword = "");
  ~ScopedBasekitSettings();
  ScopedBasekitSettings(const ScopedBasekitSettings&) = delete;
  ScopedBasekitSettings& operator=(const ScopedBasekitSettings&) = delete;
  const std::string& LogFile() const { return log_; }
  const std::string& File() const { return file_; }

 private:
  std::string file_, log_, saved_;
  bool hadSaved_ = false;
};

}  // namespace koru::test

// Skips the test when no loopback server runs, or fails it when the run
// requires one.
#define KORU_NEED_TEST_SERVER(var)                                                   \
  auto var##_opt = ::koru::test::TestServer();                                       \
  if (!var##_opt) {                                                                  \
    if (::koru::test::ServerRequired()) FAIL() << "the loopback Firebird server is required"; \
    GTEST_SKIP() << "no loopback Firebird server (see scripts/firebird-server.sh)";  \
  }                                                                                  \
  const ::koru::test::TTestServer& var = *var##_opt
