// The service's settings file: defaults and conversions of [Main] and
// [Server], the key password, the 0600 file, users and profiles through the
// real locked settings routines, and the request entry with its login check.
#include "jsongate/Settings.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <tuple>

#include <nlohmann/json.hpp>

#include "Library/ConfUtils.h"
#include "Library/TextCipher.h"
#include "jsongate/ApiFirebird.h"
#include "jsongate/Profiles.h"
#include "jsongate/Users.h"
#include "platform/rtl/Cp1251.h"
#include "platform/win/RootPath.h"
#include "support/TestEnv.h"

using namespace koru;
using koru::test::ScopedKoruRoot;
using ojson = nlohmann::ordered_json;

namespace {
const std::string kSet = "C:\\KORU\\INI\\JsonGate.set";

void WriteSet(const ScopedKoruRoot& root, const std::string& utf8) {
  koru::test::WriteFile(root / "INI/JsonGate.set", Utf8ToCp1251(utf8));
}
}  // namespace

TEST(Settings, DefaultsOfAnEmptyFile) {
  ScopedKoruRoot root;
  TJsonGateSettings s = ReadJsonGateSettings(kSet);
  EXPECT_EQ(s.Mode, 0);
  EXPECT_TRUE(s.DetailedLog);
  EXPECT_FALSE(s.UserWithCompName);
  EXPECT_FALSE(s.DebugLocalDate);
  EXPECT_EQ(s.JsonEscape, 0);
  EXPECT_FALSE(s.DetailedQueryLog);
  EXPECT_EQ(s.SalesSlices, 0);
  EXPECT_EQ(s.SalesSliceMinRows, 20000);
  EXPECT_FALSE(s.HTTPServerSSL);
  EXPECT_EQ(s.MaxRecords, 200000);  // 50000 thousands, held at 200000
  EXPECT_EQ(s.HTTPServerPort, 888);
  EXPECT_EQ(s.WorkerThreads, 0);  // chosen by the processor count
  EXPECT_EQ(ResolveAppMode(s.Mode), 5);
}

TEST(Settings, Conversions) {
  struct Case {
    long long thousands;
    int rows;
  };
  for (const Case& c : {Case{1, 1000}, Case{30, 30000}, Case{200, 200000}, Case{500, 200000}, Case{0, 0},
                        Case{-5, 0}, Case{2147483647, 200000}})
    EXPECT_EQ(MaxRecordsFromSetting(c.thousands), c.rows) << c.thousands;
  EXPECT_EQ(ResolveAppMode(0), 5);
  EXPECT_EQ(ResolveAppMode(1), 1);
  EXPECT_EQ(ResolveAppMode(6), 6);
  EXPECT_THROW(ResolveAppMode(3), Exception);

  ScopedKoruRoot root;
  WriteSet(root,
           "[Main]\r\nMode=6\r\nDetailedLog=0\r\nUserWithCompName=1\r\nDebugLocalDate=2\r\nJsonEscape=1\r\n"
           "SalesSlices=-3\r\nSalesSliceMinRows=0\r\n"
           "[Server]\r\nMaxRecordsLimit=30\r\nHTTPServerPort=0\r\nWorkerThreads=12\r\n");
  TJsonGateSettings s = ReadJsonGateSettings(kSet);
  EXPECT_EQ(s.WorkerThreads, 12);
  EXPECT_EQ(s.Mode, 6);
  EXPECT_FALSE(s.DetailedLog);
  EXPECT_TRUE(s.UserWithCompName);
  EXPECT_FALSE(s.DebugLocalDate);  // a Boolean is true only when it is 1
  EXPECT_EQ(s.JsonEscape, 1);
  EXPECT_EQ(s.SalesSlices, 0);        // below 0: chosen by the service
  EXPECT_EQ(s.SalesSliceMinRows, 1);  // at least one sale
  EXPECT_EQ(s.MaxRecords, 30000);
  EXPECT_EQ(s.HTTPServerPort, 888);
  EXPECT_EQ(ConfReadInteger(kSet, "Server", "HTTPServerPort", -1), 888);  // written back
  for (const char* bad : {"-1", "100000", "x"}) {
    WriteSet(root, std::string("[Server]\r\nWorkerThreads=") + bad + "\r\n");
    EXPECT_EQ(ReadJsonGateSettings(kSet).WorkerThreads, 0) << bad;
  }
}

// The station connections kept idle: the values as written, the idle time
// between 1 s and a day, and the bound each value gives for the workers and
// slices the service runs.
TEST(Settings, IdleStationConnections) {
  ScopedKoruRoot root;
  TJsonGateSettings s = ReadJsonGateSettings(kSet);
  EXPECT_EQ(s.IdleConnectionsPerDatabase, 0);
  EXPECT_EQ(s.IdleConnectionSeconds, 60);
  WriteSet(root, "[Server]\r\nIdleConnectionsPerDatabase=10000\r\nIdleConnectionSeconds=5\r\n");
  s = ReadJsonGateSettings(kSet);
  EXPECT_EQ(s.IdleConnectionsPerDatabase, 10000);
  EXPECT_EQ(s.IdleConnectionSeconds, 5);
  for (const char* bad : {"0", "-1", "86401", "x"}) {
    WriteSet(root, std::string("[Server]\r\nIdleConnectionSeconds=") + bad + "\r\n");
    EXPECT_EQ(ReadJsonGateSettings(kSet).IdleConnectionSeconds, 60) << bad;
  }
  struct Case {
    int setting, workers, slices, bound;
    bool noted;
  } cases[] = {
      {0, 16, 2, 32, false},     // as many as the workers can use at once
      {1, 16, 2, 1, false},      // one is a bound like any other
      {32, 16, 2, 32, false},    //
      {33, 16, 2, 32, true},     // more than can ever be used
      {10000, 16, 2, 32, true},  //
      {-5, 16, 2, 32, true},     //
      {0, 4, 1, 4, false},       // sales read in one pass
      {0, 1024, 4, kMaxWalkPoolIdlePerFile, false},
      {5, 0, 0, 1, true},        // no workers named: one
  };
  for (const auto& c : cases) {
    std::string note;
    EXPECT_EQ(WalkPoolIdlePerFileFor(c.setting, c.workers, c.slices, &note), c.bound) << c.setting;
    EXPECT_EQ(!note.empty(), c.noted) << c.setting << ": " << note;
    if (c.noted) { EXPECT_NE(note.find(std::to_string(c.bound)), std::string::npos) << note; }
  }
}

TEST(Settings, KeyPasswordInTheClearIsEncipheredAndRemoved) {
  ScopedKoruRoot root;
  WriteSet(root, "[Server]\r\nHTTPServerSSL=1\r\nCertFile=C:\\KORU\\INI\\cert.p12\r\nKeyPasswOpen=p@ss\r\n");
  TJsonGateSettings s = ReadJsonGateSettings(kSet);
  EXPECT_EQ(s.KeyPassword, "p@ss");
  EXPECT_EQ(s.CertFile, "C:\\KORU\\INI\\cert.p12");
  EXPECT_FALSE(ConfValueExists(kSet, "Server", "KeyPasswOpen"));
  std::string stored = ConfReadString(kSet, "Server", "KeyPassw", "");
  EXPECT_EQ(stored, EncryptText("p@ss"));
  EXPECT_EQ(koru::test::ReadFile(root / "INI/JsonGate.set").find("p@ss"), std::string::npos);
  // The note on the key names is written beside them, its trailing space kept.
  EXPECT_EQ(ConfReadString(kSet, "Server", "Note", ""),
            "Список параметров: CertFile - имя файла сертификата; KeyPassw-пароль (зашифрованный) для расшифровки "_cp
            "файла сертификата; KeyPasswOpen - пароль (не зашифрованный), если задан, то служба его удалит и "_cp
            "сгенерирует зашифрованный KeyPassw "_cp);
  // The next start reads the enciphered form.
  EXPECT_EQ(ReadJsonGateSettings(kSet).KeyPassword, "p@ss");
  // A present but empty clear key still replaces the stored one.
  ConfWriteString(kSet, "Server", "KeyPasswOpen", "");
  EXPECT_EQ(ReadJsonGateSettings(kSet).KeyPassword, "");
  ConfWriteString(kSet, "Server", "KeyPassw", "NOT-HEX");
  EXPECT_THROW(ReadJsonGateSettings(kSet), Exception);
}

TEST(Settings, FileCreatedByTheServiceIsPrivate) {
  ScopedKoruRoot root;
  TUsers users;
  TUser u;
  u.Login = "a";
  u.Enabled = true;
  u.SetPassword("pw");
  users.Items().push_back(u);
  users.SaveToSettings(kSet);
  struct stat st {};
  ASSERT_EQ(::stat((root / "INI/JsonGate.set").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A file that exists keeps its mode.
  koru::test::WriteFile(root / "INI/Other.set", "");
  ::chmod((root / "INI/Other.set").c_str(), 0640);
  EnsureSettingsFile("C:\\KORU\\INI\\Other.set");
  ASSERT_EQ(::stat((root / "INI/Other.set").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(Settings, UsersAndProfilesThroughTheFile) {
  ScopedKoruRoot root;
  WriteSet(root, "[APIUsers]\r\nUsers={\"Users\":[{\"Login\":\"u\",\"Password\":\"" + EncryptText("pw") +
                     "\",\"Enabled\":true,\"Profile\":\"Склад\"}]}\r\n"_utf8);
  TUsers users;
  users.LoadFromSettings(kSet);
  ASSERT_EQ(users.Count(), 1u);
  EXPECT_EQ(users.Items()[0].Profile, "Склад"_cp);
  EXPECT_TRUE(users.Items()[0].FromOldForm());
  users.SaveToSettings(kSet);
  TUsers again;
  again.LoadFromSettings(kSet);
  EXPECT_FALSE(again.Items()[0].FromOldForm());
  EXPECT_NE(again.Authenticate("u", "pw"), nullptr);
  EXPECT_EQ(ConfReadString(kSet, "APIUsers", "Users", "").find(EncryptText("pw")), std::string::npos);

  // No users key: no users. An unreadable password stops the loading.
  ScopedKoruRoot other;
  TUsers none;
  none.LoadFromSettings(kSet);
  EXPECT_EQ(none.Count(), 0u);
  EnsureSettingsFile(kSet);
  ConfWriteString(kSet, "APIUsers", "Users", R"({"Users":[{"Login":"u","Password":"xyz"}]})");
  EXPECT_THROW(none.LoadFromSettings(kSet), EUsersError);

  EXPECT_EQ(GetProfilesJson(kSet, false), "");
  EXPECT_EQ(GetProfilesJson(kSet, true), GetDefaultProfileJson(StructureText()));
  ConfWriteString(kSet, "Profiles", "GSMProfiles", "{\"FieldProfiles\":[]}");
  EXPECT_EQ(GetProfilesJson(kSet, true), "{\"FieldProfiles\":[]}");
  EXPECT_EQ(ReadServerStationName(), "МОВРА"_cp);
}

// The station name and the stored profiles are asked for on every request
// and kept between reads of their files: each change of a file is seen on
// the next read, also a rewrite of the same size with its old modification
// time put back, a removed file (the default) and one made again.
TEST(Settings, KeptValuesFollowTheirFiles) {
  ScopedKoruRoot root;
  koru::test::MakeDirs(root / "INI");
  const std::string cnf = root / "INI/CNF.SET";
  const std::string set = root / "INI/JsonGate.set";
  struct Step {
    const char* what;
    std::string cnfText, setText;  // empty: the file is removed
    bool sameTime;                 // the old modification time put back
    std::string name, profiles;    // what the next reads give
  };
  const Step steps[] = {
      {"first files", "[Port]\r\nName=A\r\n", "[Profiles]\r\nGSMProfiles={\"P\":1}\r\n", false, "A", "{\"P\":1}"},
      {"same size, old time", "[Port]\r\nName=B\r\n", "[Profiles]\r\nGSMProfiles={\"P\":2}\r\n", true, "B", "{\"P\":2}"},
      {"files removed", "", "", false, "МОВРА"_cp, ""},
      {"files made again", "[Port]\r\nName=C\r\n", "[Profiles]\r\nGSMProfiles={\"P\":3}\r\n", false, "C", "{\"P\":3}"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    struct stat before {};
    const bool had = ::stat(cnf.c_str(), &before) == 0;
    struct stat beforeSet {};
    ::stat(set.c_str(), &beforeSet);
    for (const auto& [path, text, old] : {std::tuple{cnf, s.cnfText, before}, std::tuple{set, s.setText, beforeSet}}) {
      if (text.empty()) {
        std::remove(path.c_str());
        continue;
      }
      koru::test::WriteFile(path, text);
      if (s.sameTime && had) {
        const struct timespec times[2] = {old.st_atim, old.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
      }
    }
    // A file changed within the last second is read again each time; one
    // older than that is kept, so the reads after the wait come from the kept
    // value, which must be the new one.
    for (int pass = 0; pass < 2; ++pass) {
      EXPECT_EQ(ReadServerStationName(), s.name);
      EXPECT_EQ(GetProfilesJson(kSet, false), s.profiles);
      if (pass == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    }
    EXPECT_EQ(ReadServerStationName(), s.name);
    EXPECT_EQ(GetProfilesJson(kSet, false), s.profiles);
  }
}
