// The office database as cnf.set [OFCDB] names it at each request: with the
// service running, the setting changed, removed, broken, naming a missing
// file or a folder, and the file itself removed; each next request answers
// from the database the file names now (the default where it names none),
// or with the setting it tried. A cnf.set rewritten through the settings
// file's lock while requests read it gives every request one whole version.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "Library/SafeIniFiles.h"
#include "jsongate/Users.h"
#include "jsongate/http/HttpTestKit.h"
#include "platform/rtl/Cp1251.h"
#include "platform/win/RootPath.h"
#include "support/TestEnv.h"

using namespace koru;
using namespace koru::test;
namespace fs = std::filesystem;

namespace {

std::string OfficeBin(const std::string& name) { return BinaryDir() + "/bin/" + name; }

class OfficeSetting : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("KORU_ROOT", root.path().c_str(), 1);
    MakeDirs(root / "INI");
    MakeDirs(root / "OFFICEDB");
    MakeDirs(root / "DB/ST1");
    MakeDirs(root / "DB/ST2");
    // The default office lists one station, the other office two.
    MakeOffice(root / "OFFICEDB/Office.FDB", {"C:\\KORU\\DB\\ST1\\"});
    MakeOffice(root / "OFFICEDB/Other.FDB", {"C:\\KORU\\DB\\ST1\\", "C:\\KORU\\DB\\ST2\\"});
    port_ = FreeLoopbackPort();
    WriteFile(root / "INI/JsonGate.set", "[Main]\r\nMode=5\r\n[Server]\r\nHTTPServerPort=" + std::to_string(port_) + "\r\n");
    TUsers users;
    users.Items().push_back(EnabledUser("demo", "Dem0Secret"));
    SetModuleNameForSettings("JsonGate");
    users.SaveToSettings(GetModuleSetFileName());
    SetModuleNameForSettings("");
    SetConnStr("127.0.0.1/{fbport}:C:\\KORU\\OFFICEDB\\Other.FDB");
    service_ = StartProgram(TProgramRun{{OfficeBin("jsongate"), "--service"}, out / "svc.txt", out / "svc.txt",
                                        {"KORU_JSONGATE_BIND=127.0.0.1"}});
    ASSERT_GT(service_, 0);
  }
  void TearDown() override {
    if (service_ > 0) {
      ::kill(service_, SIGTERM);
      EXPECT_EQ(WaitProgram(service_), 0) << ReadFile(out / "svc.txt");
    }
  }
  void MakeOffice(const std::string& file, const std::vector<std::string>& stations) {
    std::vector<std::string> args = {OfficeBin("koru-mkdb"), "office", file, "--force"};
    for (const std::string& s : stations) {
      args.push_back("--station");
      args.push_back(s);
    }
    ASSERT_EQ(RunProgram(TProgramRun{args, out / "mk.txt", out / "mk.txt", {}}), 0) << ReadFile(out / "mk.txt");
  }
  // cnf.set as the system writes it: Windows-1251, CR LF.
  void SetConnStr(const std::string& connStr) {
    WriteFile(root / "INI/cnf.set", "[Port]\r\nName=Office\r\n[OFCDB]\r\nConnStr=" + connStr + "\r\n");
  }
  // Type 1: the stations of the office; the status and body.
  CurlResult Stations() {
    const std::string url = "http://127.0.0.1:" + std::to_string(port_) + "/GetJson?JType=1";
    CurlResult r;
    for (int i = 0; i < 200; ++i) {
      r = Curl({"-u", "demo:Dem0Secret", url}, out / "h.txt");
      if (r.status != 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    r.body = Utf8ToCp1251(r.body);
    return r;
  }
  static int Count(const std::string& body, const std::string& what) {
    int n = 0;
    for (auto p = body.find(what); p != std::string::npos; p = body.find(what, p + 1)) ++n;
    return n;
  }

  ScopedKoruRoot root;
  TempDir out;
  int port_ = 0;
  pid_t service_ = 0;
};

// \u escapes of the answer's Cyrillic text decoded, as a client reads it.
std::string Decoded(const std::string& body) {
  std::string out;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body.compare(i, 2, "\\u") == 0 && i + 6 <= body.size()) {
      const unsigned code = std::stoul(body.substr(i + 2, 4), nullptr, 16);
      std::string utf8;
      if (code < 0x80) utf8 = std::string(1, static_cast<char>(code));
      else if (code < 0x800) {
        utf8 += static_cast<char>(0xC0 | (code >> 6));
        utf8 += static_cast<char>(0x80 | (code & 0x3F));
      } else {
        utf8 += static_cast<char>(0xE0 | (code >> 12));
        utf8 += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        utf8 += static_cast<char>(0x80 | (code & 0x3F));
      }
      out += Utf8ToCp1251(utf8);
      i += 5;
    } else {
      out += body[i];
    }
  }
  return out;
}

TEST_F(OfficeSetting, EachRequestUsesTheSettingAsItIsNow) {
  const std::string prefix = "Ошибка при формировании JSON: БД офиса ("_cp;
  struct Step {
    const char* what;
    std::function<void()> change;
    int status;
    int stations;        // rows of a 200
    std::string error;   // the start of the ErrorMsg of a 500
  };
  const Step steps[] = {
      {"the other office", [] {}, 200, 2, ""},
      {"changed to the default's file", [&] { SetConnStr("127.0.0.1/{fbport}:C:\\KORU\\OFFICEDB\\Office.FDB"); }, 200, 1, ""},
      {"a missing file", [&] { SetConnStr("127.0.0.1/{fbport}:C:\\KORU\\OFFICEDB\\Missing.FDB"); }, 500, 0,
       prefix + "INI\\cnf.set [OFCDB] ConnStr, база Missing.FDB): OfficeDB -> "_cp},
      // Removed after naming a missing file: the default, not the last one.
      {"ConnStr removed", [&] { WriteFile(root / "INI/cnf.set", "[OFCDB]\r\nPassword=\r\n"); }, 200, 1, ""},
      {"back to the other office", [&] { SetConnStr("127.0.0.1/{fbport}:C:\\KORU\\OFFICEDB\\Other.FDB"); }, 200, 2, ""},
      {"cnf.set removed", [&] { fs::remove(root / "INI/cnf.set"); }, 200, 1, ""},
      {"cnf.set and the default's file gone",
       [&] { fs::rename(root / "OFFICEDB/Office.FDB", root / "OFFICEDB/Office.moved"); }, 500, 0,
       prefix + "нет файла настроек INI\\cnf.set, взята база по умолчанию Office.FDB): OfficeDB -> "_cp},
      {"no ConnStr, no default", [&] { WriteFile(root / "INI/cnf.set", "[Port]\r\nName=Office\r\n"); }, 500, 0,
       prefix + "в INI\\cnf.set нет [OFCDB] ConnStr, взята база по умолчанию Office.FDB): OfficeDB -> "_cp},
      {"a folder", [&] { SetConnStr("127.0.0.1/{fbport}:C:\\KORU\\OFFICEDB\\"); }, 500, 0,
       prefix + "INI\\cnf.set [OFCDB] ConnStr, база OFFICEDB\\): OfficeDB -> путь указывает на папку, а не на файл БД"_cp},
      {"a port that is no number", [&] { SetConnStr("127.0.0.1/abc:C:\\KORU\\OFFICEDB\\Other.FDB"); }, 500, 0,
       prefix + "INI\\cnf.set [OFCDB] ConnStr, база Other.FDB): "_cp},
      {"mended", [&] { SetConnStr("127.0.0.1/{fbport}:C:\\KORU\\OFFICEDB\\Other.FDB"); }, 200, 2, ""},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.change();
    const CurlResult r = Stations();
    ASSERT_EQ(r.status, s.status) << Cp1251ToUtf8(r.body) << ReadFile(out / "svc.txt");
    if (s.status == 200) {
      EXPECT_EQ(Count(r.body, "\"Number\":"), s.stations) << Cp1251ToUtf8(r.body);
    } else {
      std::string json;  // the text as the answer writes it: backslashes doubled
      for (char c : s.error) json += c == '\\' ? std::string("\\\\") : std::string(1, c);
      EXPECT_NE(Decoded(r.body).find("\"ErrorMsg\":\"" + json), std::string::npos) << Cp1251ToUtf8(Decoded(r.body));
      // No path of this machine in the answer.
      EXPECT_EQ(r.body.find(root.path()), std::string::npos) << Cp1251ToUtf8(r.body);
    }
  }
}

// A writer that changes cnf.set through the settings file's lock, between
// the two offices, while requests run: every request answers one office or
// the other, whole.
TEST_F(OfficeSetting, ARewriteUnderTheLockIsSeenWholeOrNotAtAll) {
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    TSafeIniFile ini("C:\\KORU\\INI\\cnf.set");
    for (int i = 0; !stop; ++i) {
      ini.ReplaceSection("OFCDB", {{"ConnStr", i % 2 ? "127.0.0.1/{fbport}:C:\\KORU\\OFFICEDB\\Office.FDB" : "127.0.0.1/{fbport}:C:\\KORU\\OFFICEDB\\Other.FDB"},
                                   {"Password", ""}});
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
  });
  int seen[3] = {0, 0, 0};
  for (int i = 0; i < 40; ++i) {
    const CurlResult r = Stations();
    EXPECT_EQ(r.status, 200) << Cp1251ToUtf8(Decoded(r.body));
    const int n = Count(r.body, "\"Number\":");
    EXPECT_TRUE(n == 1 || n == 2) << n;
    if (n == 1 || n == 2) ++seen[n];
  }
  stop = true;
  writer.join();
  EXPECT_EQ(seen[1] + seen[2], 40);
}

}  // namespace
