// The report library's own settings of the embedded engine. The engine reads
// its settings once a process, so every case runs in a fresh process of its
// own, where nothing has used the engine yet.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "support/FbTestEnv.h"
#include "support/TestEnv.h"
#include "platform/db/EngineRoot.h"
#include "platform/db/IBDataSet.h"
#include "platform/db/IBDatabase.h"

using namespace koru;
namespace fs = std::filesystem;

namespace {

class ReportEngineRoot : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The station database opens and answers.
bool Opens(const std::string& dbPath) {
  std::unique_ptr<TIBDatabase> db = test::OpenEmbedded(dbPath);
  TIBDataSet q;
  test::BindQuery(q, *db);
  q.SetSQL("SELECT COUNT(*) AS N FROM LOGTRAN");
  q.Open();
  return q.FieldByName("N").AsInteger() > 0;
}

// Rows of a sort far beyond the engine's 1 MB of sort memory, counted, and
// whether they came in order.
bool BigSortAnswers(const std::string& dbPath) {
  std::unique_ptr<TIBDatabase> db = test::OpenEmbedded(dbPath);
  TIBDataSet q;
  test::BindQuery(q, *db);
  q.UniDirectional = true;
  q.SetSQL(
      "SELECT a.RDB$FIELD_NAME || b.RDB$FIELD_NAME AS K, CAST(a.RDB$FIELD_NAME AS CHAR(200)) AS PAD "
      "FROM RDB$FIELDS a CROSS JOIN (SELECT FIRST 50 RDB$FIELD_NAME FROM RDB$FIELDS) b ORDER BY 1 DESC");
  q.Open();
  int rows = 0;
  std::string previous;
  bool ordered = true;
  for (; !q.Eof(); q.Next(), ++rows) {
    const std::string k = q.FieldByName("K").AsString();
    if (rows > 0 && k > previous) ordered = false;
    previous = k;
  }
  return ordered && rows > 10000;
}

// A case-blind Unicode comparison, which the engine makes through the
// Unicode library its character set settings name.
bool UnicodeCollationAnswers(const std::string& dbPath) {
  std::unique_ptr<TIBDatabase> db = test::OpenEmbedded(dbPath);
  TIBDataSet q;
  test::BindQuery(q, *db);
  q.SetSQL(
      "SELECT CASE WHEN _UTF8 'Station' COLLATE UNICODE_CI = _UTF8 'sTATION' THEN 1 ELSE 0 END AS SAME, "
      "CASE WHEN _UTF8 'a' COLLATE UNICODE_CI < _UTF8 'B' THEN 1 ELSE 0 END AS BEFORE FROM RDB$DATABASE");
  q.Open();
  return q.FieldByName("SAME").AsInteger() == 1 && q.FieldByName("BEFORE").AsInteger() == 1;
}

}  // namespace

// The root's character set settings name the installed Unicode library's
// version instead of "default" (a search of some 900 library names in every
// process), and Unicode collations work with it.
TEST_F(ReportEngineRoot, CharacterSetsNameTheInstalledUnicodeLibrary) {
  EXPECT_EXIT(
      {
        bool ok = true;
        {
          test::ScopedKoruRoot root;
          ::unsetenv("FIREBIRD");
          const fs::path folder = root / "Firebird/Reports";
          ok = ok && UseReportEngineRoot();
          const std::string conf = ReadAll(folder / "intl/fbintl.conf");
          ok = ok && conf.find("icu_versions") != std::string::npos;
          ok = ok && conf.find("default") == std::string::npos;
          std::size_t at = 0;
          while ((at = conf.find("icu_versions = ", at)) != std::string::npos) {
            at += 15;
            const std::string version = conf.substr(at, conf.find('\n', at) - at);
            bool found = false;
            for (const char* dir : {"/usr/lib/x86_64-linux-gnu", "/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu",
                                    "/usr/lib64", "/usr/lib"})
              found = found || fs::exists(fs::path(dir) / ("libicuuc.so." + version));
            ok = ok && found;
          }
          ok = ok && UnicodeCollationAnswers(test::FixtureDbPath(fixture::TFixtureKind::Station));
        }
        std::_Exit(ok ? 3 : 4);
      },
      ::testing::ExitedWithCode(3), "");
}

// A report process that has not used the engine takes the report settings:
// the file written once, SuperClassic, sorts capped at 1 MB in memory (a big
// sort still answers, through the temporary files); later calls change
// nothing.
TEST_F(ReportEngineRoot, ProcessThatHasNotUsedTheEngineTakesTheReportSettings) {
  EXPECT_EXIT(
      {
        bool ok = true;
        {
          test::ScopedKoruRoot root;
          ::unsetenv("FIREBIRD");
          const fs::path folder = root / "Firebird/Reports";
          ok = ok && UseReportEngineRoot();
          ok = ok && ReadAll(folder / "firebird.conf") == kReportEngineSettings;
          ok = ok && fs::equivalent(EngineRootDirectory(), folder);
          ok = ok && EngineSetting("ServerMode") == "SuperClassic";
          ok = ok && EngineNumberSetting("TempCacheLimit") == 1048576;
          ok = ok && BigSortAnswers(test::FixtureDbPath(fixture::TFixtureKind::Station));
          ok = ok && !UseReportEngineRoot();
        }
        std::_Exit(ok ? 3 : 4);
      },
      ::testing::ExitedWithCode(3), "");
}

// An installation's own settings file in the folder is kept as it is, and
// used also where none would be written.
TEST_F(ReportEngineRoot, KeepsTheInstallationsOwnSettings) {
  EXPECT_EXIT(
      {
        bool ok = true;
        {
          test::ScopedKoruRoot root;
          ::unsetenv("FIREBIRD");
          const fs::path folder = root / "Firebird/Reports";
          test::MakeDirs(folder);
          test::WriteFile(folder / "firebird.conf", "ServerMode = SuperClassic\nTempCacheLimit = 2M\n");
          ok = ok && UseReportEngineRoot(false);
          ok = ok && EngineNumberSetting("TempCacheLimit") == 2 * 1048576;
        }
        std::_Exit(ok ? 3 : 4);
      },
      ::testing::ExitedWithCode(3), "");
}

// Where the settings cannot apply, nothing is written, the reason (if any)
// is logged, and the station database still opens with the settings the
// process has.
TEST_F(ReportEngineRoot, LeavesTheProcessSettingsWhereTheyCannotApply) {
  struct TCase {
    const char* name;
    bool explicitRoot;        // $FIREBIRD names a root already
    bool blockedFolder;       // "Firebird" under the install root is a file
    bool engineStarted;       // the process used the engine before
    bool write;               // the settings written when missing
    const char* logged;       // text the log holds, "" for no line
  };
  const TCase cases[] = {
      {"explicit root", true, false, false, true, ""},
      {"folder cannot be made", false, true, false, true, "Firebird: "},
      {"engine already running", false, false, true, true, ""},
      {"no settings put there, none written", false, false, false, false, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          bool ok = true;
          {
            test::ScopedKoruRoot root;
            static std::string log;
            FrameHooks().Log = [](int, const std::string& line) { log += line + "\n"; };
            ::unsetenv("FIREBIRD");
            test::TempDir other;
            if (c.explicitRoot) ::setenv("FIREBIRD", other.path().c_str(), 1);
            if (c.blockedFolder) test::WriteFile(root / "Firebird", "not a folder");
            if (c.engineStarted) ok = ok && Opens(test::FixtureDbPath(fixture::TFixtureKind::Station));
            ok = ok && !UseReportEngineRoot(c.write);
            ok = ok && !fs::exists(root / "Firebird/Reports/firebird.conf");
            ok = ok && (*c.logged ? log.find(c.logged) != std::string::npos : log.empty());
            if (c.explicitRoot) ::unsetenv("FIREBIRD");
            ok = ok && Opens(test::FixtureDbPath(fixture::TFixtureKind::Station));
          }
          std::_Exit(ok ? 3 : 4);
        },
        ::testing::ExitedWithCode(3), "");
  }
}
