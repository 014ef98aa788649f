// The decisions of the configuration windows without a screen: controls per
// service state, the settings the window reads and writes, the checks of OK
// and of a start, the users dialog checks and the field-profile editor rules.
#include "jsongate/window/ConfigLogic.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "jsongate/Settings.h"
#include "jsongate/service/ServiceControl.h"
#include "platform/rtl/Cp1251.h"
#include "support/TestEnv.h"

using namespace koru;
using namespace koru::test;

namespace {

// Each test hands the window's decision functions plain values or a settings file and checks the
// answer, so no widget is created. ConfigFile tests write a file under a private root, call the
// load, check or save function with the Windows-style path below, then read the bytes back through
// Path(). FieldsEditor tests share one loaded TFieldsEditor and address profiles by index, 0 being
// the default one. Messages come back in CP1251, so expected texts are either written with _cp or
// compared after conversion to UTF-8.
const char* kSet = "C:\\KORU\\INI\\jsongate.set";

// Reduces a settings file to its key names per section, so a test can compare the whole layout
// without fixing values or order. Repeated keys collapse into one, and a line without '=' is kept
// whole, because find then returns npos.
std::map<std::string, std::set<std::string>> KeysOf(const std::string& text) {
  std::map<std::string, std::set<std::string>> out;
  std::istringstream in(text);
  std::string line, section;
  while (std::getline(in, line)) {
    // getline cuts only at '\n'; without this a blank CRLF line would not look empty and a header
    // would keep its bracket.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line[0] == '[') {
      // Drops both brackets: "[Main]" has 6 characters, and substr(1, 4) gives "Main".
      section = line.substr(1, line.size() - 2);
      continue;
    }
    out[section].insert(line.substr(0, line.find('=')));
  }
  return out;
}

// A list of one user whose password is "secret"; the saving test later searches the file for that
// word, so the two must stay the same.
TUsers OneUser(const std::string& login, bool enabled, const std::string& profile = "") {
  TUsers users;
  TUser u;
  u.Login = login;
  u.Enabled = enabled;
  u.Profile = profile;
  u.SetPassword("secret");
  users.Items().push_back(u);
  return users;
}

}  // namespace

// One row per service state, plus a running service with the controls switched off: every button
// and the autorun box go dead, but the status text stays. Install is offered only when the service
// is absent, and a pending start or an error blocks all four buttons while autorun stays usable.
TEST(ServiceControlsFor, ButtonsAndTextPerState) {
  struct Row {
    int state;
    bool enabled, install, uninstall, run, stop, autorun, red;
    std::string text;
  } rows[] = {
      {kServiceNotInstalled, true, true, false, false, false, false, true, "НЕ УСТАНОВЛЕНА"_utf8},
      {kServiceStopped, true, false, true, true, false, true, false, "ОСТАНОВЛЕНА"_utf8},
      {kServiceRunning, true, false, true, false, true, true, false, "РАБОТАЕТ"_utf8},
      {kServiceStartPending, true, false, false, false, false, true, false, "СТАРТУЕТ"_utf8},
      {kServiceError, true, false, false, false, false, true, true, "ОШИБКА!"_utf8},
      {kServiceRunning, false, false, false, false, false, false, false, "РАБОТАЕТ"_utf8},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    TServiceControlsState s = ServiceControlsFor(r.state, r.enabled);
    EXPECT_EQ(s.Install, r.install);
    EXPECT_EQ(s.Uninstall, r.uninstall);
    EXPECT_EQ(s.Run, r.run);
    EXPECT_EQ(s.Stop, r.stop);
    EXPECT_EQ(s.AutoRun, r.autorun);
    EXPECT_EQ(s.StatusRed, r.red);
    EXPECT_EQ(Cp1251ToUtf8(s.StatusText), r.text);
  }
  // Autorun is ticked for automatic start and clear for start on demand. A disabled service brings
  // up the hint, and an unknown start type (-1) disables the box itself.
  EXPECT_EQ(AutoRunFor(kStartAutomatic).Check, 1);
  EXPECT_EQ(AutoRunFor(kStartOnDemand).Check, 0);
  EXPECT_TRUE(AutoRunFor(kStartDisabled).HintShown);
  EXPECT_FALSE(AutoRunFor(-1).Enabled);
}

class ConfigFile : public ::testing::Test {
 protected:
  // The host path of the same file that kSet names; tests use this one for raw bytes and kSet for
  // the code under test.
  std::string Path() { return root / "INI/jsongate.set"; }
  ScopedKoruRoot root;
};

// Only Mode and the port are in the file, so every other value checked here has to come from the
// window's defaults.
TEST_F(ConfigFile, MissingKeysShowTheWindowDefaults) {
  MakeDirs(root / "INI");
  WriteFile(Path(), "[Main]\r\nMode=6\r\n[Server]\r\nHTTPServerPort=9000\r\n");
  CheckSettingsFile(kSet);
  TConfigValues v = LoadConfigValues(kSet);
  EXPECT_EQ(v.Port, 9000);
  EXPECT_EQ(v.MaxRecords, 50);
  // The service's own default: a window saved unchanged keeps the detail on.
  EXPECT_TRUE(v.DetailLog);
  EXPECT_EQ(v.ModeIndex, 3);
  EXPECT_EQ(v.CertSavePath, "C:\\KORU\\SSLKeys\\");
  // Mode values have gaps, so the list position differs from the stored number: 5 sits at index 2
  // and 6 at index 3. The unknown 7 falls back to index 0, which maps back to 0 and not 7, hence
  // no round trip for it.
  for (auto [value, index] : {std::pair{0, 0}, {1, 1}, {5, 2}, {6, 3}, {7, 0}}) {
    EXPECT_EQ(ModeIndexFromValue(value), index);
    if (value != 7) {
      EXPECT_EQ(ModeValueFromIndex(index), value);
    }
  }
}

// The window and the service read one file alike: for a missing key, 0 and 1
// the box shows what the service does, and a window saved unchanged leaves
// the service's detailed log as it was.
TEST_F(ConfigFile, DetailedLogReadsAsTheServiceReadsIt) {
  MakeDirs(root / "INI");
  for (const char* main : {"", "DetailedLog=0\r\n", "DetailedLog=1\r\n"}) {
    WriteFile(Path(), std::string("[Main]\r\nMode=5\r\n") + main);
    // Read before the save below, which rewrites the file; a later read could only show what the
    // window had just written.
    const bool service = ReadJsonGateSettings(kSet).DetailedLog;
    TConfigValues v = LoadConfigValues(kSet);
    EXPECT_EQ(v.DetailLog, service) << main;
    SaveConfigValues(kSet, v, GetDefaultProfileJson(StructureText()), OneUser("api", true));
    EXPECT_EQ(ReadJsonGateSettings(kSet).DetailedLog, service) << main;
  }
  // The loop proves only that both readers agree; this pins down that a missing key means the log
  // is on.
  WriteFile(Path(), "[Main]\r\nMode=5\r\n");
  EXPECT_TRUE(ReadJsonGateSettings(kSet).DetailedLog);
}

// Compares the complete set of sections and keys, so a key written by mistake fails the test just
// as a forgotten one does.
TEST_F(ConfigFile, SavingWritesExactlyTheWindowsKeys) {
  TConfigValues v;
  v.Port = 8443;
  v.SSL = true;
  v.CertFile = "C:\\KORU\\SSLKeys\\a.p12";
  v.ModeIndex = 2;
  v.DetailLog = false;
  TUsers users = OneUser("api", true);
  SaveConfigValues(kSet, v, GetDefaultProfileJson(StructureText()), users);
  std::string text = ReadFile(Path());
  std::map<std::string, std::set<std::string>> want = {
      {"Server", {"HTTPServerPort", "HTTPServerSSL", "MaxRecordsLimit", "CertFile"}},
      {"Main", {"CertificatSavePath", "Mode", "DetailedLog", "JsonEscape"}},
      {"Profiles", {"GSMProfiles"}},
      {"APIUsers", {"Users"}},
  };
  EXPECT_EQ(KeysOf(text), want) << text;
  // ModeIndex 2 must be stored as the mode value 5, not as the index.
  EXPECT_NE(text.find("Mode=5"), std::string::npos);
  // MaxRecords was not set above, so the default of 50 is what gets written.
  EXPECT_NE(text.find("MaxRecordsLimit=50"), std::string::npos);
  EXPECT_NE(text.find("DetailedLog=0"), std::string::npos);
  EXPECT_NE(text.find("HTTPServerSSL=1"), std::string::npos);
  EXPECT_EQ(text.find("secret"), std::string::npos);  // only the hash is stored
  // The file holds password hashes, so other accounts on the machine must have no read permission.
  EXPECT_EQ(std::filesystem::status(Path()).permissions() & std::filesystem::perms::others_read,
            std::filesystem::perms::none);
}

// Checking must end in EConfigError with a reason the user can act on, and must never repair,
// replace or delete what it found. The first row counts lines from 1: the bad text is on the third
// line and the message says 3.
TEST_F(ConfigFile, BadFilesAreRefusedAndLeftAlone) {
  MakeDirs(root / "INI");
  struct Row {
    const char* what;
    std::string content;
    std::string message;
  } rows[] = {
      {"not an ini line", "[Main]\r\nMode=1\r\ngarbage here\r\n", "Строка 3 не является строкой настроек"_utf8},
      {"users not JSON", "[APIUsers]\r\nUsers={\"Users\":[\r\n", "не является JSON"_utf8},
      {"bad password", "[APIUsers]\r\nUsers={\"Users\":[{\"Login\":\"a\",\"Password\":\"$pbkdf2-sha256$x\"}]}\r\n",
       "Файл настроек поврежден"_utf8},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    WriteFile(Path(), r.content);
    try {
      CheckSettingsFile(kSet);
      // ADD_FAILURE does not leave the test, so the remaining rows still run after one is wrongly
      // accepted.
      ADD_FAILURE() << "accepted";
    } catch (const EConfigError& e) {
      EXPECT_NE(Cp1251ToUtf8(e.Message()).find(r.message), std::string::npos) << Cp1251ToUtf8(e.Message());
    }
    // Byte for byte the same file: a refusal must not cost the user the damaged settings.
    EXPECT_EQ(ReadFile(Path()), r.content);
  }
  // A folder in the file's place cannot be read; a FIFO (whose open held
  // the window for ever), a link to /dev/zero (read until memory ran out)
  // and a file too large are refused at once with the reason, and stay.
  std::filesystem::remove(Path());
  MakeDirs(Path());
  EXPECT_THROW(CheckSettingsFile(kSet), EConfigError);
  const struct {
    const char* what;
    // Each lambda puts one unsuitable object at Path(). An ASSERT inside returns from the lambda
    // only; the lstat check after the call catches an object that was not created.
    std::function<void()> plant;
    std::string reason;  // UTF-8
  } planted[] = {
      {"fifo", [&] { ASSERT_EQ(::mkfifo(Path().c_str(), 0600), 0); }, "это не обычный файл"_utf8},
      {"link to /dev/zero", [&] { ASSERT_EQ(::symlink("/dev/zero", Path().c_str()), 0); }, "это ссылка"_utf8},
      {"too large",
       [&] {
         WriteFile(Path(), "[Main]\r\n");
         // Grows the file to 16777217 bytes, one over the limit of 16777216, without writing the
         // data.
         ASSERT_EQ(::truncate(Path().c_str(), (16 << 20) + 1), 0);
       },
       "он больше 16777216 байт"_utf8},
  };
  for (const auto& p : planted) {
    SCOPED_TRACE(p.what);
    // Clears the folder from the check above or the object of the previous row. For a symbolic
    // link it removes the link and not its target.
    std::filesystem::remove_all(Path());
    p.plant();
    // lstat looks at the entry itself; stat would follow the link and report on /dev/zero.
    struct stat before {};
    ASSERT_EQ(::lstat(Path().c_str(), &before), 0);
    try {
      CheckSettingsFile(kSet);
      ADD_FAILURE() << "accepted";
    } catch (const EConfigError& e) {
      EXPECT_NE(Cp1251ToUtf8(e.Message()).find("Не удалось прочитать файл настроек: "_utf8 + Path() + "\r\n" + p.reason),
                std::string::npos)
          << Cp1251ToUtf8(e.Message());
    }
    struct stat after {};
    ASSERT_EQ(::lstat(Path().c_str(), &after), 0);
    // The same inode means the object was left in place and not swapped for a new file.
    EXPECT_EQ(after.st_ino, before.st_ino);
  }
}

// The decision is taken from the saved file, which is why it gets a path and no user list. A file
// whose only user is disabled is refused; saving an enabled one lifts the refusal.
TEST_F(ConfigFile, StartIsRefusedWithoutAnEnabledSavedUser) {
  OneUser("off", false).SaveToSettings(kSet);
  std::string msg;
  // Starts as false so that a true value afterwards proves the call set it.
  bool isError = false;
  EXPECT_TRUE(ConfigStartServiceDenied(kSet, msg, isError));
  EXPECT_TRUE(isError);
  EXPECT_EQ(msg, "Нет ни одного разрешенного пользователя!\r\nНет смысла запускать службу! Создайте хотя бы одного "_cp
                 "разрешенного пользователя и сохраните настройки для правильной работы службы."_cp);
  OneUser("on", true).SaveToSettings(kSet);
  EXPECT_FALSE(ConfigStartServiceDenied(kSet, msg, isError));
}

TEST(CheckConfigOk, CertificateAndPortChecks) {
  TConfigValues v;
  v.SSL = true;
  // The lookups are passed in as callbacks, so a verdict can be forced without real files or
  // ports. Here both answer false, which for the port one means nobody is using it.
  auto none = [](const std::string&) { return false; };
  auto free = [](std::uint16_t, std::string&) { return false; };
  TOkCheck c = CheckConfigOk(v, kServiceStopped, none, free);
  EXPECT_EQ(c.Verdict, TOkVerdict::NeedCertificate);
  EXPECT_EQ(c.Message, "Для работы сервера в режиме SSL необходимо выбрать файл сертификата!"_cp);

  // A real listener of this process holds the port.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  // sin_port stays 0, so the system picks a free port and the test cannot clash with a fixed one.
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(fd, 1), 0);
  socklen_t len = sizeof a;
  // Reads back the port that was picked; it is in network byte order, hence ntohs below.
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  // With SSL left on, the missing certificate would be reported and the port question never
  // reached.
  v.SSL = false;
  v.Port = ntohs(a.sin_port);
  auto used = [](std::uint16_t port, std::string& owner) { return TCPPortsUsed(port, owner); };
  c = CheckConfigOk(v, kServiceStopped, none, used);
  EXPECT_EQ(c.Verdict, TOkVerdict::AskPortBusy);
  EXPECT_EQ(c.Caption, "Проверка порта"_cp);
  std::string pid = "(PID: " + std::to_string(getpid()) + ")";
  EXPECT_NE(c.Message.find(pid), std::string::npos) << c.Message;
  // rfind with position 0 matches only at the start, so this checks how the message begins.
  EXPECT_EQ(c.Message.rfind("Порт «"_cp + std::to_string(v.Port) + "» занят другим процессом:\r\n«"_cp, 0), 0u);
  EXPECT_NE(c.Message.find("Служба не сможет запустить сервер на этом порту!"_cp), std::string::npos);
  // A running service holds its own port: no question.
  EXPECT_EQ(CheckConfigOk(v, kServiceRunning, none, used).Verdict, TOkVerdict::Proceed);
  close(fd);
}

// An empty message means the dialog may close. Editing a user may keep its own login, but renaming
// "Other" to the existing "Admin" is a clash. The last row has a good login and fails only because
// no profile is chosen.
TEST(CheckUserDialog, LoginRules) {
  TUsers users = OneUser("Admin", true);
  struct Row {
    const char* login;
    bool isEdit;
    const char* oldLogin;
    bool profile;
    std::string message;
  } rows[] = {
      {"", false, "", true, "Введите логин пользователя"_utf8},
      {"Admin", false, "", true, "Пользователь с таким логином уже существует. Введите другой логин."_utf8},
      {"admin", false, "", true, ""},  // letter case makes another user
      {"Admin", true, "Admin", true, ""},
      {"Admin", true, "Other", true, "Пользователь с таким логином уже существует. Введите другой логин."_utf8},
      {"new", false, "", false, "Выберите профиль настройки полей."_utf8},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.login);
    EXPECT_EQ(Cp1251ToUtf8(CheckUserDialog(users, r.login, r.isEdit, r.oldLogin, r.profile)), r.message);
  }
}

class FieldsEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    // The third argument lists which profile is used by whom. Two lines differ only in letter
    // case, so a lookup that ignores case has to choose; the messages below expect the first,
    // kassa.
    editor.Load(StructureText(), GetDefaultProfileJson(StructureText()),
                "Склад=Пользователь: kassa\r\nсклад=Пользователь: other\r\n"_cp);
  }
  // The group and row of a field of profile 0.
  std::pair<int, int> Find(const std::string& name) {
    auto& groups = editor.Model().Profiles()[0].Groups;
    for (std::size_t g = 0; g < groups.size(); ++g)
      for (std::size_t r = 0; r < groups[g].Fields.size(); ++r)
        if (groups[g].Fields[r].Name == name) return {static_cast<int>(g), static_cast<int>(r)};
    // No such field: tests assert that the group is not negative before using it as an index.
    return {-1, -1};
  }
  TFieldsEditor editor;
};

// The proposed name takes the lowest free number: with 1 and 3 in use it is 2. Duplicate names are
// judged with letter case, whereas the question whether a profile is in use ignores it.
TEST_F(FieldsEditor, NamesAndProfilesInUse) {
  EXPECT_EQ(editor.ProposedName(), "Профиль 1"_cp);
  editor.Model().AddProfile("Профиль 1"_cp);
  editor.Model().AddProfile("Профиль 3"_cp);
  EXPECT_EQ(editor.ProposedName(), "Профиль 2"_cp);
  std::string msg;
  // A name of blanks counts as empty. The last argument is the name the profile already has, empty
  // for a new one.
  EXPECT_FALSE(editor.CheckProfileName("  ", msg, ""));
  EXPECT_EQ(msg, "Введите наименование"_cp);
  EXPECT_FALSE(editor.CheckProfileName("Профиль 3"_cp, msg, ""));
  EXPECT_EQ(msg, "Такое наименование уже используется\r\nВведите другое наименование"_cp);
  EXPECT_TRUE(editor.CheckProfileName("Профиль 3"_cp, msg, "Профиль 3"_cp));  // keeping its own name
  EXPECT_TRUE(editor.CheckProfileName("профиль 3"_cp, msg, ""));

  editor.Model().AddProfile("СКЛАД"_cp);
  // Index 0 is the default profile and the three added ones follow it, so the newest is 3.
  int i = 3;
  EXPECT_EQ(editor.RenameRefusal(i),
            "Нельзя изменить наименование профиля: «СКЛАД»\r\nПрофиль используется. \r\nПользователь: kassa"_cp);
  EXPECT_EQ(editor.DeleteRefusal(i), "Нельзя удалить профиль: СКЛАД\r\nПрофиль привязан и используется.\r\nПользователь: kassa"_cp);
  // An empty refusal means the action is allowed; nobody is listed as using this profile.
  EXPECT_TRUE(editor.RenameRefusal(1).empty());
  // Removes the third of four profiles: the selection lands on the one before it and the label
  // counts 3.
  editor.Model().DeleteProfile(2);
  EXPECT_EQ(editor.Model().Selected(), 1);
  EXPECT_EQ(editor.Model().CountLabel(), "Профилей: 3"_cp);
}

TEST_F(FieldsEditor, MandatoryFieldsAndGroupActions) {
  editor.Model().AddProfile("P"_cp);
  // Find searches profile 0, but its group and row are applied to profile 1, which relies on both
  // having the same layout.
  auto [g, nameRow] = Find("Name");
  ASSERT_GE(g, 0);
  EXPECT_FALSE(editor.Toggle(1, g, nameRow));  // mandatory
  EXPECT_TRUE(editor.Model().Profiles()[1].Groups[g].Fields[nameRow].Enabled);
  // Everything is ticked first so that clearing has work to do; afterwards only the mandatory
  // fields, those with Default set, may remain on.
  editor.SelectAll(1, g);
  editor.ClearAll(1, g);
  for (const auto& f : editor.Model().Profiles()[1].Groups[g].Fields) EXPECT_EQ(f.Enabled, f.Default) << f.Name;

  auto [tg, levelRow] = Find("TankStateAfter.Level");
  ASSERT_GE(tg, 0);
  editor.SelectAll(1, tg);
  // The prefix runs up to and including the dot, and it decides which rows SetGroup changes
  // together.
  EXPECT_EQ(editor.GroupPrefix(1, tg, levelRow), "TankStateAfter.");
  editor.SetGroup(1, tg, levelRow, false);
  // Counts wrong rows on both sides: fields of the cleared prefix still on, and fields of the
  // neighbouring prefix that went off. Both must be 0.
  int after = 0, before = 0;
  for (const auto& f : editor.Model().Profiles()[1].Groups[tg].Fields) {
    if (f.Name.rfind("TankStateAfter.", 0) == 0) after += f.Enabled;
    if (f.Name.rfind("TankStateBefore.", 0) == 0) before += !f.Enabled;
  }
  EXPECT_EQ(after, 0);
  EXPECT_EQ(before, 0);
}

// The second editor starts from the first one's result, so the added profile is part of its
// baseline; renaming abc to ABC then counts as no change.
TEST_F(FieldsEditor, ChangesAreComparedWithoutLetterCase) {
  EXPECT_FALSE(editor.Changed());
  editor.Model().AddProfile("abc");
  EXPECT_TRUE(editor.Changed());
  TFieldsEditor other;
  other.Load(StructureText(), editor.Result(), "");
  other.Model().RenameProfile(1, "ABC");
  EXPECT_FALSE(other.Changed());
}
