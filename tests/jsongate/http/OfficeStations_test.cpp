// An office of three stations behind the real endpoint, asked with curl:
// the office's common fuel-name table, many requests at once (each answer
// whole and the same as when asked alone), a station database that goes
// missing or is locked while requests run, which fails only the requests
// for that station, and the station connections kept between requests.
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "Library/Tools.h"
#include "jsongate/ApiFirebird.h"
#include "jsongate/ApiRequests.h"
#include "jsongate/http/ApiBackend.h"
#include "jsongate/http/HttpServer.h"
#include "jsongate/http/HttpTestKit.h"
#include "platform/db/mkdb/FixtureDb.h"
#include "platform/rtl/Cp1251.h"
#include "platform/win/RootPath.h"
#include "support/FbTestEnv.h"
#include "support/TestEnv.h"

using namespace koru;
using namespace koru::test;
using ojson = nlohmann::ordered_json;
namespace fs = std::filesystem;

namespace {

const char* const kPeriod = "&BDateTime=2024-05-01T00:00:00&EDateTime=2024-05-03T00:00:00";

// One answer of a batch: the station asked, the status and the body.
struct TAnswer {
  int station = 0;
  int status = 0;
  std::string body;
};

class OfficeStations : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new TempDir();
    SetKoruRoot(root_->path());
    std::vector<std::string> paths;
    for (int n = 1; n <= 3; ++n) {
      const std::string folder = "ST" + std::to_string(n);
      MakeDirs(*root_ / ("DB/" + folder));
      fixture::TFixtureOptions o;
      o.Seed = static_cast<std::uint32_t>(n);
      o.LogTranRows = 120;
      o.Shifts = 8;
      fixture::CreateFixtureDb(*root_ / ("DB/" + folder + "/VELKMOVRA.FDB"), o);
      paths.push_back("C:\\KORU\\DB\\" + folder + "\\");
    }
    MakeDirs(*root_ / "OFFICEDB");
    fixture::TFixtureOptions o;
    o.Kind = fixture::TFixtureKind::Office;
    o.StationPaths = paths;
    fixture::CreateFixtureDb(*root_ / "OFFICEDB/OFFICE.FDB", o);
  }
  static void TearDownTestSuite() {
    ClearWalkPool();
    SetKoruRoot("");
    delete root_;
  }
  void SetUp() override {
    SetKoruRoot(root_->path());
    TJsonGateSettings js;
    js.Mode = kModeOffice;
    js.DetailedLog = false;
    TUsers users;
    users.Items() = {EnabledUser("demo", "demo")};
    core_ = std::make_shared<const TJsonGateCore>(js, std::move(users), "", log_.Sink(),
                                                  [](TRequestContext& ctx) { UseFirebirdWalk(ctx); });
    // The batches send up to 64 requests at once. The default queue is
    // eight requests for each worker and a machine of two processors has
    // four workers: the rest of a batch would be refused with 503.
    TServerSettings s = LoopbackServerSettings(js);
    s.transport.maxQueuedRequests = 128;
    server_ = std::make_unique<TServerClass>(s, std::make_unique<TCoreApiBackend>(core_), log_.Sink());
    ASSERT_TRUE(server_->StartServer());
    base_ = "http://127.0.0.1:" + std::to_string(server_->Port()) + "/GetJson?";
  }
  void TearDown() override {
    server_.reset();
    std::remove((*root_ / "INI/REPORTS.SET").c_str());
  }

  static std::string StationFile(int n) { return *root_ / ("DB/ST" + std::to_string(n) + "/VELKMOVRA.FDB"); }

  CurlResult Get(const std::string& query) { return Curl({"-u", "demo:demo", base_ + query}, dir_ / "h.txt"); }

  // Requests stations 1..3 in turn, `each` times each, `parallel` at once
  // (one curl program); the answers in the order asked.
  std::vector<TAnswer> Batch(int each, int parallel, const std::string& query) {
    const fs::path out = dir_ / ("batch" + std::to_string(++batches_));
    fs::create_directories(out);
    const std::string url = base_ + query + "&MOVRA=[1-3]&N=[1-" + std::to_string(each) + "]";
    ProcessResult r = RunProgram({"curl", "-s", "--parallel", "--parallel-max", std::to_string(parallel),
                                  "--max-time", "60", "-u", "demo:demo", "-o", (out / "#1_#2").string(), "-w",
                                  "%{http_code} %{filename_effective}\\n", url});
    std::vector<TAnswer> answers;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
      TAnswer a;
      a.status = std::atoi(line.c_str());
      const std::string file = line.substr(line.find(' ') + 1);
      a.station = std::atoi(fs::path(file).filename().c_str());
      a.body = ReadFileText(file);
      answers.push_back(std::move(a));
    }
    return answers;
  }

  // An answer without what differs between two requests (its time, the
  // request's own parameters).
  static std::string Comparable(const std::string& body) {
    if (!ojson::accept(body)) return "<not JSON> " + body.substr(0, 200);
    ojson j = ojson::parse(body);
    j.erase("DateTime");
    j.erase("Request");
    return j.dump();
  }

  static std::string ReadFileText(const std::string& file) {
    std::string text;
    if (FILE* f = std::fopen(file.c_str(), "rb")) {
      char buf[65536];
      std::size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
      std::fclose(f);
    }
    return text;
  }

  // The answer of each station asked alone.
  std::map<int, std::string> References(const std::string& query) {
    std::map<int, std::string> ref;
    for (int n = 1; n <= 3; ++n) {
      CurlResult r = Get(query + "&MOVRA=" + std::to_string(n));
      EXPECT_EQ(r.status, 200) << r.body;
      ref[n] = Comparable(r.body);
    }
    return ref;
  }

  static TempDir* root_;
  TempDir dir_;
  CapturedLog log_;
  std::shared_ptr<const TJsonGateCore> core_;
  std::unique_ptr<TServerClass> server_;
  std::string base_;
  int batches_ = 0;
};
TempDir* OfficeStations::root_ = nullptr;

// A station database replaced by a copy that another program holds locked
// (as an engine that has it open alone does), until Release.
class TLockedCopy {
 public:
  explicit TLockedCopy(const std::string& file) : file_(file) {
    fs::rename(file, file + ".away");
    fs::copy_file(file + ".away", file + ".new");
    fd_ = ::open((file + ".new").c_str(), O_RDWR);
    EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0);
    fs::rename(file + ".new", file);
  }
  ~TLockedCopy() { Release(); }
  void Release() {
    if (fd_ < 0) return;
    fs::remove(file_);
    ::close(fd_);
    fd_ = -1;
    fs::rename(file_ + ".away", file_);
  }

 private:
  std::string file_;
  int fd_ = -1;
};

}  // namespace

TEST_F(OfficeStations, CommonFuelNameTableAppliesToEveryStation) {
  // The common table renames ДТ; station 1's own table renames it otherwise.
  const std::string common = "GSMNames2" + StrToHex("ВСЕ МОВРА"_cp) + "=" + "ДТ=Дизель общий|АИ-95=Премиум"_cp;
  const std::string own = "GSMNames2" + StrToHex("АЗС №1"_cp) + "=" + "ДТ=Дизель станции"_cp;
  WriteFile(*root_ / "DB/ST1/MOVRAGSM.SET", "[GSM]\r\nCount=2\r\nItem0="_cp + "ДТ\r\nItem1=АИ-95\r\n"_cp);
  struct Case {
    const char* name;
    const char* oneTable;  // GSMOneTbl line ('' : not set, the default is on)
    std::set<std::string> names;
  } cases[] = {
      {"common table by default", "", {"Дизель общий"_utf8, "Премиум"_utf8}},
      {"common table", "GSMOneTbl=1\r\n", {"Дизель общий"_utf8, "Премиум"_utf8}},
      {"the station's own table", "GSMOneTbl=0\r\n", {"Дизель станции"_utf8, "АИ-95"_utf8}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(*root_ / "INI/REPORTS.SET", "[REPORTS]\r\nGSMTbl=1\r\n" + std::string(c.oneTable) + common + "\r\n" + own +
                                              "\r\n");
    // Sales: the fuel names of the diesel and AI-95 rows.
    CurlResult sales = Get(std::string("JType=101&MOVRA=1") + kPeriod);
    ASSERT_EQ(sales.status, 200) << sales.body;
    std::set<std::string> names;
    const ojson salesJson = ojson::parse(sales.body);
    for (const auto& row : salesJson["Data"][0]["Data"]) {
      const std::string n = row["GSMName"].get<std::string>();
      if (n != "АИ-92"_utf8 && n != "АИ-98"_utf8) names.insert(n);
    }
    EXPECT_EQ(names, c.names);
    // The fuel list: AltName by the same table.
    CurlResult gsm = Get("JType=3&MOVRA=1");
    ASSERT_EQ(gsm.status, 200) << gsm.body;
    std::set<std::string> alt;
    const ojson gsmJson = ojson::parse(gsm.body);
    for (const auto& row : gsmJson["Data"][0]["Data"]) alt.insert(row["AltName"].get<std::string>());
    EXPECT_EQ(alt, c.names);
  }
}

TEST_F(OfficeStations, TwoThousandRequestsThirtyTwoAtOnceAllAnswerWhole) {
  // The shift lists: each request opens the office and a station database.
  const std::string query = std::string("JType=4") + kPeriod;
  const std::map<int, std::string> ref = References(query);
  std::vector<TAnswer> answers = Batch(667, 32, query);  // 2,001 requests
  ASSERT_EQ(answers.size(), 2001u);
  std::map<int, int> ok;
  for (const auto& a : answers) {
    ASSERT_EQ(a.status, 200) << a.body.substr(0, 300);
    ASSERT_EQ(Comparable(a.body), ref.at(a.station)) << "station " << a.station;
    ++ok[a.station];
  }
  EXPECT_EQ(ok, (std::map<int, int>{{1, 667}, {2, 667}, {3, 667}}));
  // The station connections were used again, not opened per request.
  EXPECT_GT(WalkPoolIdleCount(), 0);
  EXPECT_LE(WalkPoolIdleCount(), 3 * WalkPoolIdlePerFile());
}

TEST_F(OfficeStations, MissingOrLockedStationFailsOnlyItsRequests) {
  const std::string query = std::string("JType=101") + kPeriod;
  const std::map<int, std::string> ref = References(query);
  const std::string missingMsg = "ProcessMOVRA: ОШИБКА!!! Отсутствует файл БД: C:\\KORU\\DB\\ST2\\VELKMOVRA.FDB"_cp;
  auto isMissing = [&](const TAnswer& a) {
    if (a.status != 200 || !ojson::accept(a.body)) return false;
    const ojson j = ojson::parse(a.body);
    const ojson& st = j["Data"][0];
    return st.value("DataWarning", "") == Cp1251ToUtf8(missingMsg) && !st.contains("Data") && j["Success"] == true;
  };
  auto isLocked = [&](const TAnswer& a) {
    // The client learns which request failed, never the database's path.
    const std::string msg = ErrorMsgOf(a.body);
    return a.status == 500 && msg.find("ProcessMOVRA") != std::string::npos &&
           msg.find("DB: ***") != std::string::npos && msg.find("VELKMOVRA") == std::string::npos;
  };
  auto isWhole = [&](const TAnswer& a) { return a.status == 200 && Comparable(a.body) == ref.at(a.station); };
  // Every other station answers whole; station 2 as Expect says.
  auto check = [&](const std::vector<TAnswer>& answers, const std::function<bool(const TAnswer&)>& expect) {
    ASSERT_EQ(answers.size(), 90u);
    for (const auto& a : answers) {
      if (a.station == 2)
        EXPECT_TRUE(expect(a)) << a.status << " " << a.body.substr(0, 300);
      else
        EXPECT_TRUE(isWhole(a)) << "station " << a.station << ": " << a.status << " " << a.body.substr(0, 300);
    }
  };
  {
    SCOPED_TRACE("missing");
    fs::rename(StationFile(2), StationFile(2) + ".away");
    check(Batch(30, 16, query), isMissing);
    fs::rename(StationFile(2) + ".away", StationFile(2));
  }
  {
    SCOPED_TRACE("locked");
    TLockedCopy locked(StationFile(2));
    check(Batch(30, 16, query), isLocked);
  }
  {
    SCOPED_TRACE("back again");
    check(Batch(30, 16, query), isWhole);
  }
  {
    SCOPED_TRACE("while requests run");
    std::vector<TAnswer> answers;
    std::thread run([&] { answers = Batch(100, 16, query); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    fs::rename(StationFile(2), StationFile(2) + ".away");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    fs::rename(StationFile(2) + ".away", StationFile(2));
    {
      TLockedCopy locked(StationFile(2));
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    run.join();
    ASSERT_EQ(answers.size(), 300u);
    for (const auto& a : answers) {
      if (a.station == 2)
        EXPECT_TRUE(isWhole(a) || isMissing(a) || isLocked(a)) << a.status << " " << a.body.substr(0, 300);
      else
        EXPECT_TRUE(isWhole(a)) << "station " << a.station << ": " << a.status << " " << a.body.substr(0, 300);
    }
  }
}

TEST_F(OfficeStations, KeptStationConnectionSeesWhatIsCommittedBetweenRequests) {
  // The kept connection's reading transaction runs on between requests; each
  // request must still see the sales as they are when it runs.
  const std::string query = std::string("JType=101&MOVRA=1") + kPeriod;
  auto sales = [&] {
    CurlResult r = Get(query);
    EXPECT_EQ(r.status, 200) << r.body;
    std::vector<double> liters;
    if (!ojson::accept(r.body)) return liters;
    const ojson answer = ojson::parse(r.body);
    for (const auto& row : answer["Data"][0]["Data"]) liters.push_back(row["Kolvo"].get<double>());
    return liters;
  };
  const std::vector<double> before = sales();
  ASSERT_FALSE(before.empty());
  ASSERT_GE(WalkPoolIdleCount(), 1);
  std::unique_ptr<TIBDatabase> db = test::OpenEmbedded(StationFile(1));
  test::ExecSql(*db, {"INSERT INTO LOGTRAN (INDEXSALE, SMNUM, DATA, VIDOPL, GSMNAME, LITER, SUMMA) "
                      "VALUES (90001, 1, TIMESTAMP '2024-05-01 12:00:00', 1, 'X', 7.25, 362.5)"});
  const std::vector<double> added = sales();
  EXPECT_EQ(added.size(), before.size() + 1);
  EXPECT_EQ(std::count(added.begin(), added.end(), 7.25), std::count(before.begin(), before.end(), 7.25) + 1);
  test::ExecSql(*db, {"DELETE FROM LOGTRAN WHERE INDEXSALE = 90001"});
  EXPECT_EQ(sales(), before);
}

TEST_F(OfficeStations, IdleStationConnectionsCloseAfterTheTimeOut) {
  // From an empty pool: closing the many connections earlier tests left
  // would keep the sweeper busy past this test's wait.
  ClearWalkPool();
  CurlResult first = Get(std::string("JType=101&MOVRA=3") + kPeriod);
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_GE(WalkPoolIdleCount(), 1);
  SetWalkPoolIdleTimeout(std::chrono::milliseconds(200));
  int idle = -1;
  for (int i = 0; i < 600 && idle != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    idle = WalkPoolIdleCount();
  }
  EXPECT_EQ(idle, 0);
  SetWalkPoolIdleTimeout(std::chrono::milliseconds(60000));
  // This test program's engine runs in the machine's mode (Super), which
  // lets go of a file a few seconds after its last connection closed.
  std::this_thread::sleep_for(std::chrono::milliseconds(4000));
  // A request after that opens its station again.
  CurlResult again = Get(std::string("JType=101&MOVRA=3") + kPeriod);
  EXPECT_EQ(again.status, 200) << again.body;
}

TEST_F(OfficeStations, SixtyFourAtOnceOpenNoMoreConnectionsThanTheWorkersUse) {
  // 64 connections ask the three stations at once, twice over: the pool
  // keeps what the workers used, so no station is opened more often than
  // the workers can read it at once, and the second round opens nothing
  // that the first closed.
  ClearWalkPool();
  const std::string query = std::string("JType=4") + kPeriod;
  const std::map<int, std::string> ref = References(query);
  const TWalkPoolCounts before = WalkPoolCounts();
  for (int round = 0; round < 2; ++round) {
    std::vector<TAnswer> answers = Batch(128, 64, query);
    ASSERT_EQ(answers.size(), 384u);
    for (const auto& a : answers) {
      ASSERT_EQ(a.status, 200) << a.body.substr(0, 300);
      ASSERT_EQ(Comparable(a.body), ref.at(a.station)) << "station " << a.station;
    }
  }
  // Each request asks the pool for the office connection and for its
  // station's: four files in all.
  const TWalkPoolCounts after = WalkPoolCounts();
  EXPECT_EQ(after.Asked - before.Asked, 2 * 768);
  EXPECT_LE(after.Opened - before.Opened, 4 * static_cast<std::int64_t>(http::WorkerCount(0)));
  EXPECT_EQ(after.Dropped, before.Dropped);
  EXPECT_LE(WalkPoolIdleCount(), 4 * WalkPoolIdlePerFile());
}

TEST_F(OfficeStations, OneIdleConnectionPerStationStillAnswersEveryRequest) {
  SetWalkPoolIdlePerFile(1);
  EXPECT_LE(WalkPoolIdleCount(), 4);  // the others were closed (three stations and the office)
  const std::string query = std::string("JType=4") + kPeriod;
  const std::map<int, std::string> ref = References(query);
  std::vector<TAnswer> answers = Batch(20, 16, query);
  ASSERT_EQ(answers.size(), 60u);
  for (const auto& a : answers) {
    ASSERT_EQ(a.status, 200) << a.body.substr(0, 300);
    ASSERT_EQ(Comparable(a.body), ref.at(a.station)) << "station " << a.station;
  }
  EXPECT_LE(WalkPoolIdleCount(), 4);
  SetWalkPoolIdlePerFile(DefaultWalkPoolIdlePerFile());
}

TEST_F(OfficeStations, ConnectionsThatDiedInThePoolAreReplaced) {
  const std::string query = std::string("JType=4") + kPeriod;
  const std::map<int, std::string> ref = References(query);
  Batch(4, 8, query);
  ASSERT_GE(WalkPoolIdleCount(), 3);
  const TWalkPoolCounts before = WalkPoolCounts();
  // Another connection ends every other connection of station 1, as a
  // restarted server or an administrator would. It stays open while the
  // requests run: were it the database's last connection to close, the
  // engine would be shutting the database down as the pool opens it again,
  // and an open then fails ("Database already opened with engine instance,
  // incompatible with current") whatever the pool does.
  std::unique_ptr<TIBDatabase> db = test::OpenEmbedded(StationFile(1));
  test::ExecSql(*db, {"DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION"});
  std::vector<TAnswer> answers = Batch(10, 8, query);
  db.reset();
  ASSERT_EQ(answers.size(), 30u);
  for (const auto& a : answers) {
    ASSERT_EQ(a.status, 200) << a.body.substr(0, 300);
    ASSERT_EQ(Comparable(a.body), ref.at(a.station)) << "station " << a.station;
  }
  const TWalkPoolCounts after = WalkPoolCounts();
  EXPECT_GE(after.Dropped - before.Dropped, 1);
  EXPECT_GE(after.Opened - before.Opened, 1);
}
