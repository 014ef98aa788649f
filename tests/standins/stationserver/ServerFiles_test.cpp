// Server file names and the sandbox file operations of the station-server
// stand-in, on real files.
#include "standins/stationserver/ServerFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>

#include "Library/VariantStream.h"
#include "platform/link/ServerPath.h"
#include "standins/stationserver/StationServer.h"
#include "platform/rtl/Cp1251.h"
#include "support/TestEnv.h"

using namespace koru;

// Checks the server file rules from the inside out. ServerNameParts is tested first, as plain
// string work that turns a client's name into path parts or throws. TServerFiles then applies such
// names to a temporary folder, where links and missing folders matter as well. HostileTargetsTest
// sends the same kinds of operation through a running TStationServer and compares the disk before
// and after. The last test covers ClientErrorText, which cuts failure messages down to what a
// client may read.
TEST(ServerPath, NamesUnderTheRootSplitIntoParts) {
  // The root prefix matches in either letter case and with either slash, while the parts keep the
  // case they came in. A doubled backslash adds no empty part, and the root itself gives an empty
  // list. "a..b" and "..." are ordinary names, because only a whole part of one or two dots is
  // special.
  struct Case {
    std::string name;
    std::vector<std::string> parts;
  } cases[] = {
      {"C:\\KORU\\FORMS\\WEBREP\\a.htm", {"FORMS", "WEBREP", "a.htm"}},
      {"c:\\koru\\INI\\Reports.set", {"INI", "Reports.set"}},
      {"C:/KORU/x", {"x"}},
      {"C:\\KORU\\", {}},
      {"FORMS\\\\REPORT\\b.frm", {"FORMS", "REPORT", "b.frm"}},
      {"Отчеты\\Сумма.htm"_cp, {"Отчеты"_cp, "Сумма.htm"_cp}},
      {"a..b\\...", {"a..b", "..."}},
  };
  for (const auto& c : cases) EXPECT_EQ(ServerNameParts(c.name), c.parts) << c.name;
}

TEST(ServerPath, NamesOutsideTheRootAreRefused) {
  // "C:\KORUX\a" is here because the root must match as a whole folder name, not as a leading
  // string. "C:x" has a drive but no separator after it, and a colon or a line break is refused
  // inside a later part too.
  const char* bad[] = {"",
                       "C:\\KORU\\..\\Windows\\win.ini",
                       "FORMS\\..\\..\\etc\\passwd",
                       "..",
                       ".\\x",
                       "C:\\KORUX\\a",
                       "D:\\data\\x.fdb",
                       "C:\\Windows\\win.ini",
                       "\\\\SRV\\C\\KORU\\x",
                       "/etc/passwd",
                       "\\x",
                       "C:x",
                       "a\\b:c",
                       "a\nb"};
  for (const char* name : bad) EXPECT_THROW(ServerNameParts(name), EServerPathError) << name;
}

// Each refusal says what the name holds: "." is the same folder, not one
// above.
TEST(ServerPath, ARefusalNamesWhatTheNameHolds) {
  const struct {
    const char* name;
    // Held in UTF-8, while the exception carries Windows-1251 text, so the message is converted
    // before the two are compared.
    std::string why;
  } cases[] = {
      {"INI/./cnf.set", "ссылка на ту же папку (.) вместо имени"_utf8},
      {".\\x", "ссылка на ту же папку (.) вместо имени"_utf8},
      {"INI\\..\\cnf.set", "ссылка на папку выше (..)"_utf8},
  };
  for (const auto& c : cases) {
    try {
      ServerNameParts(c.name);
      // Reached only when nothing was thrown. It records the failure without leaving the loop, so
      // the remaining names are still tried.
      ADD_FAILURE() << c.name;
    } catch (const EServerPathError& e) {
      EXPECT_EQ(Cp1251ToUtf8(e.Message()),
                "Недопустимое имя файла на сервере \""_utf8 + c.name + "\": "_utf8 + c.why);
    }
  }
}

class ServerFilesTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  // Must stay below dir: members are initialised in declaration order, and this one takes the
  // folder's path.
  TServerFiles files{dir.path()};
};

TEST_F(ServerFilesTest, WholeFilesAndBlocksRoundTrip) {
  std::string data;
  // The cast keeps the low byte, so i = 37 gives 259, stored as 3. The run covers all 256 byte
  // values, zero and line ends included, which would expose text handling on the way.
  for (int i = 0; i < 3000; ++i) data += static_cast<char>(i * 7);
  // PutFile does not create missing folders (FailuresCarryWindowsCodes relies on that), so the
  // folder has to come first.
  files.MakeFolder("C:\\KORU\\FORMS\\WEBREP\\");
  ASSERT_TRUE(files.PutFile("C:\\KORU\\FORMS\\WEBREP\\a.bin", data).Ok);
  EXPECT_EQ(test::ReadFile(dir / "FORMS/WEBREP/a.bin"), data);
  EXPECT_TRUE(files.FileExists("forms\\webrep\\A.BIN"));  // any letter case
  EXPECT_FALSE(files.FileExists("FORMS\\WEBREP"));         // a folder is no file
  EXPECT_EQ(files.GetFile("FORMS\\WEBREP\\a.bin").Data, data);

  // With 3000 bytes stored, Eof is set as soon as offset plus count reaches the size: 2000 + 1000
  // is a full block and also the last one. Offsets at or past the end succeed with no data rather
  // than fail.
  struct Case {
    std::int64_t offset;
    std::uint32_t size;
    std::size_t count;
    bool eof;
  } cases[] = {{0, 1000, 1000, false}, {2000, 1000, 1000, true}, {2500, 1000, 500, true}, {3000, 10, 0, true},
               {9000, 10, 0, true}};
  for (const auto& c : cases) {
    auto r = files.GetBlock("FORMS\\WEBREP\\a.bin", c.offset, c.size);
    ASSERT_TRUE(r.Ok) << c.offset;
    EXPECT_EQ(r.Data.size(), c.count) << c.offset;
    EXPECT_EQ(r.Eof, c.eof) << c.offset;
    // substr throws when its start lies past the end, so offset 9000 is lowered to 3000, which
    // yields the expected empty string.
    EXPECT_EQ(r.Data, data.substr(std::min<std::size_t>(c.offset, data.size()), c.count)) << c.offset;
  }
}

TEST_F(ServerFilesTest, FailuresCarryWindowsCodes) {
  auto missing = files.GetBlock("nope.txt", 0, 10);
  EXPECT_FALSE(missing.Ok);
  // Windows code 2 is "file not found". A missing folder on the way to the file, below, gives the
  // same code.
  EXPECT_EQ(missing.ErrorCode, 2);
  EXPECT_NE(missing.ErrorText.find("nope.txt"), std::string::npos);
  auto noFolder = files.PutFile("no\\such\\folder\\x.txt", "x");
  EXPECT_FALSE(noFolder.Ok);
  EXPECT_EQ(noFolder.ErrorCode, 2);
  EXPECT_FALSE(files.GetFile("C:\\KORU\\").Ok);
}

TEST_F(ServerFilesTest, SymbolicLinksOutOfTheRootAreRefused) {
  test::TempDir outside;
  test::WriteFile(outside / "secret.txt", "secret");
  // The name "out\secret.txt" is made of harmless parts, so checking the text alone would let it
  // pass. The refusal has to come from looking at the folder on disk, and it is an exception
  // rather than a result with Ok false.
  ASSERT_EQ(::symlink(outside.path().c_str(), (dir / "out").c_str()), 0);
  EXPECT_THROW(files.GetFile("out\\secret.txt"), EServerPathError);
  EXPECT_THROW(files.PutFile("out\\new.txt", "x"), EServerPathError);
  EXPECT_THROW(files.GetFile("C:\\KORU\\..\\x"), EServerPathError);
}

namespace {

// A station server on a sandbox holding a target of every kind the file
// functions must not write through or wait on, called over the link.
class HostileTargetsTest : public ::testing::Test {
 protected:
  // The targets and the settings file must exist before Start, and the settings text is kept in
  // key for comparison at the end. The port is known only once Start returns, so link.Port is
  // filled last, for the clients that Utils creates.
  void SetUp() override {
    test::MakeDirs(dir / "INI");
    test::MakeDirs(dir / "DB");
    test::WriteFile(dir / "plain.txt", "plain");
    test::WriteFile(dir / "private.txt", "[A]\r\nB=private\r\n");
    ::chmod((dir / "private.txt").c_str(), 0600);
    test::WriteFile(dir / "DB/VELKMOVRA.FDB", "database pages");
    test::WriteFile(dir / "DB/station.db", "database pages");  // the open one, under another name
    // Opening a FIFO that has no partner normally blocks, so a server that simply opened it would
    // hang the call.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    ASSERT_EQ(::symlink((dir / "plain.txt").c_str(), (dir / "link").c_str()), 0);
    // Character device 1,3 is the null device on Linux. Creating one needs privileges, so a
    // failure here only skips that case.
    haveDevice = ::mknod((dir / "device").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    link.Key = "hostile-targets-key-0123456789";
    link.TimeoutMs = 5000;
    WriteLinkSettings(dir / "INI/StationLink.set", link);
    key = test::ReadFile(dir / "INI/StationLink.set");
    TStationServerOptions o;
    o.Root = dir.path();
    o.Link = link;
    // Only station.db is listed. VELKMOVRA.FDB is expected to be refused without being named here.
    o.ProtectedFiles = {dir / "DB/station.db"};
    o.Log = [this](const std::string& line) { log += line + "\n"; };
    server = std::make_unique<TStationServer>(o);
    link.Port = server->Start();
  }
  // Makes one call on a client of its own. The first element of args is the function number and
  // the rest are that function's arguments.
  Variant Utils(std::vector<Variant> args) {
    TLinkClient c("127.0.0.1", link.Port, link);
    const Variant call = VarArrayOf({Variant(0), Variant("Servix.dll"), Variant("UtilsFunc"), VarArrayOf(args)});
    return VariantFromStream(c.Call("/CallFuncModule", VariantToStream(call)));
  }
  static Variant Bytes(const std::string& s) {
    // The bounds are inclusive, so "new" becomes an array from 0 to 2.
    Variant v = VarArrayCreate({0, static_cast<int>(s.size()) - 1}, varByte);
    std::memcpy(v.Array().Data(), s.data(), s.size());
    return v;
  }
  // Uses lstat so that a link is described itself and not the file it points to. If the call fails
  // the structure stays zeroed, which S_ISREG reports as no regular file.
  struct stat Lstat(const std::string& name) {
    struct stat st {};
    ::lstat((dir / name).c_str(), &st);
    return st;
  }

  test::TempDir dir;
  TLinkSettings link;
  std::string key, log;
  bool haveDevice = false;
  // Declared last and so destroyed first, while the log string its callback appends to and the
  // folder it serves still exist.
  std::unique_ptr<TStationServer> server;
};

}  // namespace

// PutFile (3), GetFile (5), GetBlock (14) and WriteString (10) against a
// device, a FIFO, a link, a 0600 file, the database files and the key file:
// refused targets stay as they were, a regular 0600 file keeps its mode,
// nothing waits on the FIFO.
TEST_F(HostileTargetsTest, FileFunctionsTakeOnlyPlainFiles) {
  struct Case {
    const char* name;  // as the client names it
    const char* file;  // under the root
    bool refused;
  } cases[] = {{"device", "device", true},
               {"fifo", "fifo", true},
               {"link", "link", true},
               {"private.txt", "private.txt", false},
               {"DB\\VELKMOVRA.FDB", "DB/VELKMOVRA.FDB", true},
               {"DB\\station.db", "DB/station.db", true},
               {"INI\\StationLink.set", "INI/StationLink.set", true},
               {"ini\\stationlink.SET", "INI/StationLink.set", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string native = dir / c.file;
    if (std::string(c.name) == "device" && !haveDevice) continue;
    const struct stat before = Lstat(c.file);
    // Only regular files are read here, since reading the FIFO would block the test itself.
    const std::string content = S_ISREG(before.st_mode) ? test::ReadFile(native) : std::string();
    const auto t = std::chrono::steady_clock::now();

    Variant put = Utils({Variant(3), Variant(c.name), Bytes("new"), Variant(3)});
    EXPECT_EQ(put[0].AsBoolean(), !c.refused) << Cp1251ToUtf8(VarToStr(put[2]));
    Variant got = Utils({Variant(5), Variant(c.name)});
    EXPECT_EQ(got[0].AsBoolean(), !c.refused) << Cp1251ToUtf8(VarToStr(got[2]));
    Variant block = Utils({Variant(14), Variant(c.name), Variant(0), Variant(10)});
    EXPECT_EQ(block[0].AsBoolean(), !c.refused) << Cp1251ToUtf8(VarToStr(block[2]));
    // A refusal names the file as the client did, never its native path.
    for (const Variant* reply : {&put, &got, &block}) {
      const std::string text = VarToStr((*reply)[2]);
      EXPECT_EQ(text.find(dir.path()), std::string::npos) << "native path sent to the client: " << Cp1251ToUtf8(text);
      // (A database keeps no name in an answer, not even the client's.)
      if (c.refused && std::string(c.name).find(".FDB") == std::string::npos) {
        EXPECT_NE(text.find(c.name), std::string::npos) << Cp1251ToUtf8(text);
      }
    }
    // WriteString reports a refusal by raising, unlike the three calls above, whose replies carry
    // a success flag in element 0 and a text in element 2.
    bool wrote = true;
    std::string why;
    try {
      Utils({Variant(10), Variant(std::string("C:\\KORU\\") + c.name), Variant("A"), Variant("B"), Variant("x")});
    } catch (const EOleException& e) {
      wrote = false;
      why = e.Message();
    }
    EXPECT_EQ(wrote, !c.refused) << Cp1251ToUtf8(why);
    EXPECT_EQ(why.find(dir.path()), std::string::npos) << "native path sent to the client: " << Cp1251ToUtf8(why);
    // The limit lies below the link's 5 s time-out, so a call that waited on the FIFO until it
    // timed out would fail here.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count(), 3.0);

    const struct stat after = Lstat(c.file);
    // Holds for the accepted file as well: private.txt has been rewritten by now and must still be
    // 0600.
    EXPECT_EQ(after.st_mode, before.st_mode);
    if (c.refused) {
      EXPECT_EQ(after.st_ino, before.st_ino);  // (a replaced file's number may come back)
    }
    if (c.refused && S_ISREG(before.st_mode)) {
      EXPECT_EQ(test::ReadFile(native), content);
    }
  }
  // A settings file that is not there, nor its folder, reads as its default.
  EXPECT_EQ(VarToStr(Utils({Variant(9), Variant("C:\\KORU\\NoSuchFolder\\x.set"), Variant("A"), Variant("B"),
                             Variant("default")})),
            "default");
  EXPECT_EQ(test::ReadFile(dir / "plain.txt"), "plain");  // never written through the link
  EXPECT_EQ(test::ReadFile(dir / "INI/StationLink.set"), key);
  EXPECT_EQ(Lstat("INI/StationLink.set").st_mode & 0777, 0600u);
  EXPECT_EQ(Lstat("private.txt").st_mode & 0777, 0600u);
  // PutFile had replaced the whole content with "new", so this line can only come from the
  // WriteString call that followed.
  EXPECT_NE(test::ReadFile(dir / "private.txt").find("B=x"), std::string::npos);
  // The whole failures are in the server's log.
  EXPECT_NE(log.find("Ошибка вызова"_cp), std::string::npos) << log;
  server->Stop();
}

// A failure's text as the client gets it: no statement, no native path.
TEST(StationServerText, ClientErrorTextLeavesOutStatementsAndPaths) {
  // The blank in the root shows that a path cannot be taken to end at the first space.
  const std::string root = "/srv/koru root";
  // A statement is dropped from the colon before it up to the arrow, and the reason after the
  // arrow stays. Native paths become ***, while a name in the client's own form, such as
  // C:\KORU\a.txt, is kept unless it is a database.
  struct Case {
    std::string message, client;
  } cases[] = {
      {"Open on \"/srv/koru root/DB/VELKMOVRA.FDB\": SELECT A FROM T WHERE B = 'x' -> conversion error from string",
       "Open on \"***\" -> conversion error from string"},
      {"Провайдер OrgListProvider: SELECT *\r\nFROM X -> Table unknown"_cp, "Провайдер OrgListProvider -> Table unknown"_cp},
      {"Ошибка записи файла C:\\KORU\\a.txt: /srv/koru root/a.txt: Permission denied"_cp,
       "Ошибка записи файла C:\\KORU\\a.txt: ***: Permission denied"_cp},
      {"cannot attach host/3050:/data/X.FDB", "cannot attach ***"},
      // A database keeps no name, in whatever form; the root alone is hidden too.
      {"Open on \"C:\\KORU\\DB\\VELKMOVRA.FDB\": lock", "Open on \"***\": lock"},
      {"Корень /srv/koru root недоступен"_cp, "Корень *** недоступен"_cp},
      {"Запрос прерван: время его выполнения больше 2 с"_cp, "Запрос прерван: время его выполнения больше 2 с"_cp},
  };
  for (const auto& c : cases) EXPECT_EQ(ClientErrorText(c.message, root), c.client) << Cp1251ToUtf8(c.message);
}
