// Station and department databases replaced under the running service, as a
// restore from a backup does: damaged in place and then removed and copied
// back a moment later, moved away and back, truncated to nothing, replaced by
// another station's database or by a folder. The service runs as installed
// (its own engine settings) with a kept connection to each database; every
// request answers as the docs' table says, the other station is served
// throughout, and the service lives on to stop cleanly.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

#include <nlohmann/json.hpp>

#include "jsongate/Users.h"
#include "jsongate/http/HttpTestKit.h"
#include "platform/db/EngineRoot.h"
#include "platform/rtl/Cp1251.h"
#include "platform/win/RootPath.h"
#include "support/TestEnv.h"

using namespace koru;
using namespace koru::test;
namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;

namespace {

std::string ReplacedDbBin(const std::string& name) { return BinaryDir() + "/bin/" + name; }

const char* const kReplacedDbPeriod = "&BDateTime=2024-05-01T00:00:00&EDateTime=2024-05-03T00:00:00";

class ReplacedDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("KORU_ROOT", root.path().c_str(), 1);
    for (const char* dir : {"INI", "OFFICEDB", "DB/ST1", "DB/ST2", "DB/Shop1"}) MakeDirs(root / dir);
    Make({"office", root / "OFFICEDB/Office.FDB", "--station", "C:\\KORU\\DB\\ST1\\", "--station",
          "C:\\KORU\\DB\\ST2\\"});
    Make({"station", root / "DB/ST1/VELKMOVRA.FDB"});
    Make({"station", root / "DB/ST2/VELKMOVRA.FDB"});
    Make({"trade", root / "DB/Shop1/Shop1.FDB"});
    fs::copy_file(root / "DB/ST1/VELKMOVRA.FDB", out / "station.FDB");
    fs::copy_file(root / "DB/Shop1/Shop1.FDB", out / "shop.FDB");
    // The engine settings an install has (jsongate-setup writes them): the
    // service's engine as it runs at a site.
    EnsureEngineSettings(root / "Firebird");
    port_ = FreeLoopbackPort();
    WriteFile(root / "INI/JsonGate.set", "[Main]\r\nMode=5\r\n[Server]\r\nHTTPServerPort=" + std::to_string(port_) + "\r\n");
    WriteFile(root / "INI/cnf.set", "[OFCDB]\r\nConnStr=127.0.0.1/{fbport}:C:\\KORU\\OFFICEDB\\Office.FDB\r\n");
    WriteFile(root / "INI/TRADEOFFICEDEPARTMENTS.SET", "["_cp + "АЗС №1"_cp + "]\r\n" + "Магазин"_cp + "=C:\\KORU\\DB\\Shop1\r\n");
    WriteFile(root / "INI/REPORTS.SET", "[TradeDepCodes]\r\n"_cp + "Магазин"_cp + "=1\r\n");
    TUsers users;
    users.Items().push_back(EnabledUser("demo", "Dem0Secret"));
    SetModuleNameForSettings("JsonGate");
    users.SaveToSettings(GetModuleSetFileName());
    SetModuleNameForSettings("");
    service_ = StartProgram(TProgramRun{{ReplacedDbBin("jsongate"), "--service"}, out / "svc.txt", out / "svc.txt",
                                        {"KORU_JSONGATE_BIND=127.0.0.1"}});
    ASSERT_GT(service_, 0);
  }
  void TearDown() override {
    if (service_ > 0) {
      ::kill(service_, SIGTERM);
      WaitProgramBounded(service_);
    }
  }
  void Make(std::vector<std::string> args) {
    args.insert(args.begin(), ReplacedDbBin("koru-mkdb"));
    args.push_back("--force");
    ASSERT_EQ(RunProgram(TProgramRun{args, out / "mk.txt", out / "mk.txt", {}}), 0) << ReadFile(out / "mk.txt");
  }
  CurlResult Get(const std::string& query) {
    const std::string url = "http://127.0.0.1:" + std::to_string(port_) + "/GetJson?" + query;
    return Curl({"--max-time", "30", "-u", "demo:Dem0Secret", url}, out / "h.txt");
  }
  // Waits for the service's first answer.
  void WaitForService() {
    for (int i = 0; i < 400; ++i) {
      if (Get("JType=1").status != 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    FAIL() << "the service did not answer: " << ReadFile(out / "svc.txt");
  }
  // The service still runs (it is not reaped here when it does not).
  bool Alive() {
    int status = 0;
    return ::waitpid(service_, &status, WNOHANG) == 0;
  }

  ScopedKoruRoot root;
  TempDir out;
  int port_ = 0;
  pid_t service_ = 0;
};

// An answer without what differs between two requests.
std::string ReplacedDbComparable(const std::string& body) {
  if (!ojson::accept(body)) return "<not JSON> " + body.substr(0, 300);
  ojson j = ojson::parse(body);
  j.erase("DateTime");
  j.erase("Request");
  return j.dump();
}

void OverwriteHead(const std::string& file, std::mt19937& random) {
  std::string bytes(8192, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

TEST_F(ReplacedDatabase, EveryShapeOfAReplacedDatabaseIsAnsweredAndTheServiceLivesOn) {
  WaitForService();
  const std::string station = std::string("JType=4&MOVRA=1") + kReplacedDbPeriod;
  const std::string other = std::string("JType=4&MOVRA=2") + kReplacedDbPeriod;
  const std::string shop = "JType=6&MOVRA=1&DEP=1";
  CurlResult r = Get(station);
  ASSERT_EQ(r.status, 200) << r.body;
  const std::string stationRef = ReplacedDbComparable(r.body);
  r = Get(other);
  ASSERT_EQ(r.status, 200) << r.body;
  const std::string otherRef = ReplacedDbComparable(r.body);
  r = Get(shop);
  ASSERT_EQ(r.status, 200) << r.body;
  const std::string shopRef = ReplacedDbComparable(r.body);
  ASSERT_NE(shopRef.find("\"Data\":[{"), std::string::npos) << shopRef;  // the department has rows

  const std::string stationFile = root / "DB/ST1/VELKMOVRA.FDB";
  const std::string shopFile = root / "DB/Shop1/Shop1.FDB";
  // The answers install.md's table gives a request that meets the file.
  const std::string rootPath = root.path();
  auto failed = [&](const CurlResult& a) {
    const std::string msg = ErrorMsgOf(a.body);
    return a.status == 500 && msg.rfind("Ошибка при формировании JSON: ProcessMOVRA: «"_cp, 0) == 0 &&
           msg.find("» DB: ***"_cp) != std::string::npos && msg.find(rootPath) == std::string::npos &&
           msg.find("VELKMOVRA") == std::string::npos && msg.find("Shop1.FDB") == std::string::npos;
  };
  // A 200 whose rows carry Warning (the missing file's) somewhere.
  auto warns = [](const CurlResult& a, const std::string& warning) {
    if (a.status != 200 || !ojson::accept(a.body)) return false;
    std::function<bool(const ojson&)> find = [&](const ojson& j) {
      if (j.is_object() && j.contains("DataWarning") && j["DataWarning"].is_string() &&
          Utf8ToCp1251(j["DataWarning"].get<std::string>()) == warning)
        return true;
      if (j.is_structured())
        for (const auto& item : j) if (find(item)) return true;
      return false;
    };
    return find(ojson::parse(a.body));
  };
  auto stationMissing = [&](const CurlResult& a) {
    return warns(a, "ProcessMOVRA: ОШИБКА!!! Отсутствует файл БД: C:\\KORU\\DB\\ST1\\VELKMOVRA.FDB"_cp);
  };
  auto shopMissing = [&](const CurlResult& a) {
    return warns(a, "ProcessAllDepartments: ОШИБКА!!! Отсутствует файл БД отдела: C:\\KORU\\DB\\Shop1\\Shop1.FDB"_cp);
  };
  // Whatever a request that meets the changed file answers, it is one of
  // these; a request after the file is back answers whole.
  using TCheck = std::function<bool(const CurlResult&)>;
  struct TShape {
    const char* name;
    bool department;
    std::function<void(const std::string& file, const std::string& good, std::mt19937&)> change;
    TCheck meanwhile;
  };
  auto restore = [](const std::string& file, const std::string& good) {
    std::error_code ec;
    fs::remove_all(file, ec);
    fs::copy_file(good, file);  // cp -p keeps its times; the engine reads none of them
  };
  std::mt19937 random(91);
  auto pause = [&] { std::this_thread::sleep_for(std::chrono::milliseconds(100 + random() % 201)); };
  const std::string otherStation = root / "DB/ST2/VELKMOVRA.FDB";
  const std::vector<TShape> shapes = {
      {"damaged in place, then removed and copied back", false,
       [&](const std::string& f, const std::string&, std::mt19937& g) { OverwriteHead(f, g); },
       [&](const CurlResult& a) { return failed(a) || a.status == 200; }},
      {"moved away and back", false,
       [&](const std::string& f, const std::string&, std::mt19937&) { fs::rename(f, f + ".away"); },
       stationMissing},
      {"truncated to nothing", false,
       [&](const std::string& f, const std::string&, std::mt19937&) { fs::resize_file(f, 0); }, failed},
      {"replaced by another station's database", false,
       [&](const std::string& f, const std::string&, std::mt19937&) {
         fs::remove(f);
         fs::copy_file(otherStation, f);
       },
       // Read as the database the name now names.
       [&](const CurlResult& a) { return a.status == 200 && ojson::accept(a.body); }},
      {"replaced by a folder", false,
       [&](const std::string& f, const std::string&, std::mt19937&) {
         fs::remove(f);
         fs::create_directory(f);
       },
       stationMissing},
      {"department damaged in place, then removed and copied back", true,
       [&](const std::string& f, const std::string&, std::mt19937& g) { OverwriteHead(f, g); },
       [&](const CurlResult& a) { return failed(a) || a.status == 200; }},
      {"department moved away and back", true,
       [&](const std::string& f, const std::string&, std::mt19937&) { fs::rename(f, f + ".away"); }, shopMissing},
      {"department truncated to nothing", true,
       [&](const std::string& f, const std::string&, std::mt19937&) { fs::resize_file(f, 0); }, failed},
      {"department replaced by a folder", true,
       [&](const std::string& f, const std::string&, std::mt19937&) {
         fs::remove(f);
         fs::create_directory(f);
       },
       shopMissing},
  };
  for (int round = 0; round < 50; ++round) {
    const TShape& shape = shapes[static_cast<std::size_t>(round) % shapes.size()];
    SCOPED_TRACE(std::string(shape.name) + ", round " + std::to_string(round));
    const std::string& file = shape.department ? shopFile : stationFile;
    const std::string& good = shape.department ? out / "shop.FDB" : out / "station.FDB";
    const std::string& query = shape.department ? shop : station;
    const std::string& ref = shape.department ? shopRef : stationRef;
    // A kept connection to the file.
    r = Get(query);
    ASSERT_EQ(r.status, 200) << r.body.substr(0, 300) << ReadFile(out / "svc.txt");
    shape.change(file, good, random);
    // A damaged file is met by a request before its restore every other
    // time; otherwise the first request after the restore finds the kept
    // connection's file replaced.
    const bool damaged = std::string(shape.name).find("damaged") != std::string::npos;
    if (!damaged || (round / static_cast<int>(shapes.size())) % 2 == 0) {
      r = Get(query);
      EXPECT_TRUE(shape.meanwhile(r)) << r.status << " " << Utf8ToCp1251(r.body).substr(0, 400);
    }
    r = Get(other);
    EXPECT_EQ(ReplacedDbComparable(r.body), otherRef);
    // A restore from a backup a moment after the damage; the other shapes
    // are put back at once.
    if (damaged) pause();
    if (fs::exists(file + ".away")) {
      fs::rename(file + ".away", file);
    } else {
      restore(file, good);
    }
    r = Get(query);
    ASSERT_NE(r.status, 0) << "the service ended: " << ReadFile(out / "svc.txt");
    EXPECT_EQ(r.status, 200) << r.body.substr(0, 400);
    EXPECT_EQ(ReplacedDbComparable(r.body), ref);
    ASSERT_TRUE(Alive()) << ReadFile(out / "svc.txt");
  }
  // The service stops as usual, and said what it did.
  ::kill(service_, SIGTERM);
  const int status = WaitProgramBounded(service_);
  service_ = 0;
  EXPECT_EQ(status, 0) << ReadFile(out / "svc.txt");
  EXPECT_EQ(ReadFile(out / "svc.txt").find("terminate called"), std::string::npos) << ReadFile(out / "svc.txt");
  const std::string log = ReadFile(root / "LogFiles/jsongate.log");
  EXPECT_NE(log.find("the file was overwritten under a kept connection"), std::string::npos);
  EXPECT_NE(log.find("a file replaced under the same name; its kept connection is closed"), std::string::npos);
}
