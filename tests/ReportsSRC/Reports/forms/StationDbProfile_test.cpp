// The station database's pool profile as the client registers it from the
// host's values: where the database is for each workplace mode, and the
// registered profile lending a connection to the real station database.
#include "ReportsSRC/Reports/client/StationDbProfile.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "Library/AbstractPayment.h"
#include "Library/Basekit.h"
#include "Library/HostCallbacks.h"
#include "Library/ibxBasekit.h"
#include "platform/db/IBDataSet.h"
#include "platform/db/IBDatabase.h"
#include "support/FbTestEnv.h"
#include "support/TestEnv.h"

namespace koru {
namespace {

TEST(StationDb, WhereTheStationDatabaseIsPerWorkplaceMode) {
  struct {
    int mode;
    const char* folder;
    const char* server;
    bool known;
    const char* host;
    const char* path;
  } const rows[] = {
      {0, "C:\\KORU\\DB\\", "10.0.0.5", true, "", "C:\\KORU\\DB\\VELKMOVRA.FDB"},
      {0, "C:\\KORU\\DB", "", true, "", "C:\\KORU\\DB\\VELKMOVRA.FDB"},
      {1, "C:\\KORU\\DB\\", "10.0.0.5", true, "10.0.0.5", "C:\\KORU\\DB\\VELKMOVRA.FDB"},
      {2, "/srv/koru/db", "", true, "", "/srv/koru/db/VELKMOVRA.FDB"},
      {3, "C:\\KORU\\DB\\", "10.0.0.5", false, "", ""},
      {1, "", "10.0.0.5", false, "", ""},
  };
  for (const auto& r : rows) {
    TStationDb db;
    ASSERT_EQ(StationDbOf(r.mode, r.folder, r.server, db), r.known) << r.mode << " " << r.folder;
    if (!r.known) continue;
    EXPECT_EQ(db.Host, r.host);
    EXPECT_EQ(db.Path, r.path);
  }
}

std::string g_folder;
void Station(Variant& v, std::int32_t id, std::int32_t) {
  if (id == HostValue::WorkMode) v = Variant(0);
  else if (id == 5) v = Variant(g_folder);
  else v = Variant();
}

TEST(StationDb, TheRegisteredProfileLendsTheStationDatabase) {
  test::ScopedBasekitSettings embedded{0};
  test::TempDir dir;
  std::filesystem::copy_file(test::FixtureDbPath(fixture::TFixtureKind::Station), dir / "VELKMOVRA.FDB");
  BasekitUnitInit();
  IbxBasekitUnitInit();
  const TGetValueProc saved = HostGetValue;
  HostGetValue = &Station;
  WorkMode = 3;
  // The office has no station profile: nothing is registered.
  g_folder = dir.path() + "/";
  EXPECT_THROW(EnsureStationDbProfile(), Exception);
  WorkMode = 0;
  EnsureStationDbProfile();
  std::string host, path, user, charSet;
  int port = -1;
  ASSERT_TRUE(BasekitUtils->Pool->GetProfile(kStationDbProfile, host, port, path, user, charSet));
  EXPECT_EQ(host, "");
  EXPECT_EQ(path, dir / "VELKMOVRA.FDB");
  EXPECT_EQ(charSet, "WIN1251");
  // Registered once: a later folder does not move it.
  g_folder = "/nonexistent/";
  EnsureStationDbProfile();
  ASSERT_TRUE(BasekitUtils->Pool->GetProfile(kStationDbProfile, host, port, path, user, charSet));
  EXPECT_EQ(path, dir / "VELKMOVRA.FDB");
  TIBDatabase* db = BasekitUtils->Pool->GetConnectionByProfile(kStationDbProfile, nullptr, 0, 2, 3);
  ASSERT_NE(db, nullptr);
  {
    TIBDataSet q;
    q.SetDatabase(db);
    q.SetTransaction(db->DefaultTransaction());
    q.SetSQL("SELECT COUNT(*) AS N FROM SMLOG");
    q.Open();
    EXPECT_GT(q.FieldByName("N").AsInteger(), 0);
    q.Close();
  }
  BasekitUtils->Pool->ReturnConnection(db);
  // A new start of the client (another install root, as the next workplace
  // of a test program has) registers from the host's values again: the
  // connection kept idle on the old file is not lent any more.
  test::TempDir other;
  std::filesystem::copy_file(dir / "VELKMOVRA.FDB", other / "VELKMOVRA.FDB");
  g_folder = other.path() + "/";
  RegisterStationDbProfileAtStart();
  ASSERT_TRUE(BasekitUtils->Pool->GetProfile(kStationDbProfile, host, port, path, user, charSet));
  EXPECT_EQ(path, other / "VELKMOVRA.FDB");
  db = BasekitUtils->Pool->GetConnectionByProfile(kStationDbProfile, nullptr, 0, 2, 3);
  ASSERT_NE(db, nullptr);
  {
    TIBDataSet q;
    q.SetDatabase(db);
    q.SetTransaction(db->DefaultTransaction());
    q.SetSQL("SELECT MON$DATABASE_NAME AS F FROM MON$DATABASE");
    q.Open();
    EXPECT_EQ(q.FieldByName("F").AsString(), other / "VELKMOVRA.FDB") << "a connection to the earlier file was lent";
    q.Close();
  }
  BasekitUtils->Pool->ReturnConnection(db);
  HostGetValue = saved;
}

}  // namespace
}  // namespace koru
