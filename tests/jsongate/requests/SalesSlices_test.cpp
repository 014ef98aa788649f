// A large sales period read in slices of time at once, each on a connection
// of its own, over a real embedded station database: the answer, the record
// limit, a failing slice and the log must be those of the one-pass read.
// The threshold is lowered so that a small station is sliced.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <regex>

#include "jsongate/JsonGateCore.h"
#include "jsongate/http/ApiBackend.h"
#include "jsongate/http/ServerClass.h"
#include "jsongate/http/HttpTestKit.h"
#include "jsongate/requests/RequestTestKit.h"
#include "support/FbTestEnv.h"

using namespace koru;
using ojson = nlohmann::ordered_json;

namespace {

constexpr int kRows = 240, kShifts = 12;
constexpr double kMs = 1.0 / 86400000.0;

// Besides the generated sales: sales at the very begin of every shift (where
// the slices are cut), runs of sales with equal times (their order is the
// index's), and sales with neither litres nor sum (left out, also inside a
// shift filter's later run).
void AddEdgeSales(TIBDatabase& db) {
  TIBDataSet q;
  test::BindQuery(q, db);
  q.SetSQL("INSERT INTO LOGTRAN (INDEXSALE, SMNUM, DATA, VIDOPL, GSMNAME, LITER, SUMMA, BASEPRICE) "
           "VALUES (:I, :SM, :D, 1, :G, :L, :S, 40)");
  int index = 5000;
  auto add = [&](int shift, double at, double liter) {
    q.ParamByName("I").SetAsInteger(++index);
    q.ParamByName("SM").SetAsInteger(shift);
    q.ParamByName("D").SetAsDateTime(at);
    q.ParamByName("G").SetAsString("АИ-95"_cp);
    q.ParamByName("L").SetAsFloat(liter);
    q.ParamByName("S").SetAsFloat(liter * 50);
    q.ExecSQL();
  };
  for (int s = 1; s <= kShifts; ++s) {
    const double begin = fixture::ShiftBegin(s);
    add(s, begin, 11);
    add(s, begin, 12);
    add(s, begin - kMs, 13);
    for (int i = 0; i < 3; ++i) add(s, begin + 0.1, 20 + i);
    add(s, begin + 0.2, 0);
  }
  db.DefaultTransaction()->Commit();
}

// The answer without its creation time.
std::string Masked(const std::string& answer) {
  static const std::regex stamp("\"DateTime\":\"[^\"]*\"");
  return std::regex_replace(answer, stamp, "\"DateTime\":\"-\"", std::regex_constants::format_first_only);
}

// The lines of missing shifts in a request log, in order.
std::vector<std::string> MissingShiftLines(const std::string& log) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while ((at = log.find("AddSmNumField", at)) != std::string::npos) {
    std::size_t end = log.find('\n', at);
    out.push_back(log.substr(at, end - at));
    at = end;
  }
  return out;
}

class SalesSlices : public test::RequestSuite {
 protected:
  static void SetUpTestSuite() {
    OpenSuiteRoot();
    const std::string st = Root() / "DB/VELKMOVRA.FDB";
    test::MakeDirs(Root() / "INI");
    fixture::TFixtureOptions o;
    o.Seed = 9;
    o.LogTranRows = kRows;
    o.Shifts = kShifts;
    test::CreateFixtureDbAt(st, o);
    AddEdgeSales(*test::OpenEmbedded(st));
  }
  void SetUp() override {
    RequestSuite::SetUp();
    ctx_.AppMode = kModeServer;
    ctx_.ReadStationName = [] { return "Станция"_cp; };
    ctx_.SalesSliceMinRows = 1;
  }
  // One request read in Slices parts (1: in one pass); the log of the
  // request in log_.
  int Run(int slices, const TParamList& params, std::string& text, int limit = 200000) {
    ctx_.SalesSlices = slices;
    log_.clear();
    const int status = RequestSuite::Run(101, test::WithJType(101, params), text, limit);
    text = Masked(text);
    return status;
  }
};

const TParamList kSlicesWholePeriod = {{"BDateTime", "2024-04-01T00:00:00"}, {"EDateTime", "2024-06-01T00:00:00"}};

TEST_F(SalesSlices, SameAnswerAsOnePass) {
  struct Case {
    const char* name;
    TParamList params;
  } cases[] = {
      {"whole period", kSlicesWholePeriod},
      // Bounds that fall on sales of a shift's first moment.
      {"period from a shift's begin", {{"BDateTime", "2024-05-02T08:00:00"}, {"EDateTime", "2024-05-05T08:00:00"}}},
      {"runs of shifts", {{"FilterType", "1"}, {"SmNum", "2:4,7:9,11"}}},
      {"every shift", {{"FilterType", "1"}}},
      {"shifts begun on days", {{"FilterType", "2"}, {"BDateTime", "2024-05-01"}, {"EDateTime", "2024-05-04"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string one, sliced;
    ASSERT_EQ(Run(1, c.params, one), 200) << one;
    EXPECT_EQ(log_.find("slice"), std::string::npos);
    const std::vector<std::string> oneLog = MissingShiftLines(log_);
    EXPECT_FALSE(oneLog.empty());
    ASSERT_GT(test::FirstRows(one).size(), 20u);
    for (int slices : {2, 3, 5}) {
      SCOPED_TRACE(slices);
      ASSERT_EQ(Run(slices, c.params, sliced), 200) << sliced;
      EXPECT_NE(log_.find("slice 2/"), std::string::npos) << log_;
      EXPECT_EQ(sliced, one);
      // The slices' log lines reach the log in the order of the rows.
      EXPECT_EQ(MissingShiftLines(log_), oneLog);
    }
  }
  // Few sales by the shift list: one pass.
  ctx_.SalesSliceMinRows = kRows + 1;
  std::string text;
  ASSERT_EQ(Run(3, {{"FilterType", "1"}, {"SmNum", "2:4"}}, text), 200) << text;
  EXPECT_EQ(log_.find("slice"), std::string::npos) << log_;
}

TEST_F(SalesSlices, RecordLimitAsOnePass) {
  std::string one, sliced;
  ASSERT_EQ(Run(1, kSlicesWholePeriod, one), 200) << one;
  const int rows = static_cast<int>(test::FirstRows(one).size());
  // The limit in the first slice, in the last one, and just enough.
  for (int limit : {3, rows - 1, rows}) {
    SCOPED_TRACE(limit);
    const int status = Run(1, kSlicesWholePeriod, one, limit);
    EXPECT_EQ(status, limit < rows ? 406 : 200) << one;
    for (int slices : {2, 4}) {
      EXPECT_EQ(Run(slices, kSlicesWholePeriod, sliced, limit), status) << sliced;
      EXPECT_EQ(sliced, one);
    }
  }
}

TEST_F(SalesSlices, FailingSliceFailsTheRequest) {
  // A sale of a late shift whose base sum overflows: the database fails the
  // slice that reads it.
  test::TempDir root;
  SetKoruRoot(root.path());
  fixture::TFixtureOptions o;
  o.LogTranRows = 60;
  o.Shifts = 6;
  const std::string st = root / "DB/VELKMOVRA.FDB";
  test::CreateFixtureDbAt(st, o);
  test::ExecSql(*test::OpenEmbedded(st),
                {"INSERT INTO LOGTRAN (INDEXSALE, SMNUM, DATA, VIDOPL, GSMNAME, LITER, SUMMA, BASEPRICE) "
                 "SELECT 9001, 6, BEGTIME + 0.1, 1, 'X', 1e307, 1, 1000000 FROM SMLOG WHERE SMNUM = 6"});
  std::string one, sliced;
  ASSERT_EQ(Run(1, kSlicesWholePeriod, one), 500) << one;
  EXPECT_NE(one.find("overflow"), std::string::npos) << one;
  for (int slices : {2, 3}) {
    EXPECT_EQ(Run(slices, kSlicesWholePeriod, sliced), 500) << sliced;
    EXPECT_EQ(sliced, one);
  }
  // The station answers again once the sale is gone.
  test::ExecSql(*test::OpenEmbedded(st), {"DELETE FROM LOGTRAN WHERE INDEXSALE = 9001"});
  EXPECT_EQ(Run(3, kSlicesWholePeriod, sliced), 200) << sliced;
}

TEST_F(SalesSlices, OverHttp) {
  // Two services over the same station, one reading in one pass and one in
  // slices: the same bytes, plain and compressed.
  auto serve = [](int slices, test::CapturedLog& log) {
    TJsonGateSettings js;
    js.Mode = kModeServer;
    js.SalesSlices = slices;
    js.SalesSliceMinRows = 1;
    TUsers users;
    users.Items().push_back(test::EnabledUser("demo", "demo"));
    auto core = std::make_shared<const TJsonGateCore>(js, users, "", log.Sink(),
                                                    [](TRequestContext& ctx) { UseFirebirdWalk(ctx); });
    return std::make_unique<TServerClass>(test::LoopbackServerSettings(js), std::make_unique<TCoreApiBackend>(core),
                                          log.Sink());
  };
  test::CapturedLog oneLog, slicedLog;
  auto one = serve(1, oneLog), sliced = serve(4, slicedLog);
  ASSERT_TRUE(one->StartServer());
  ASSERT_TRUE(sliced->StartServer());
  test::TempDir dir;
  const std::string query = "/GetJson?JType=101&BDateTime=2024-04-01&EDateTime=2024-06-01";
  for (bool gzip : {false, true}) {
    SCOPED_TRACE(gzip);
    std::vector<std::string> args = {"-u", "demo:demo"};
    if (gzip) args.push_back("--compressed");
    auto ask = [&](TServerClass& server) {
      std::vector<std::string> a = args;
      a.push_back("http://127.0.0.1:" + std::to_string(server.Port()) + query);
      return test::Curl(a, dir / "h.txt");
    };
    test::CurlResult a = ask(*one), b = ask(*sliced);
    ASSERT_EQ(a.status, 200) << a.body;
    ASSERT_EQ(b.status, 200) << b.body;
    if (gzip) {
      EXPECT_EQ(b.Header("content-encoding"), "gzip");
    }
    EXPECT_GT(test::FirstRows(a.body).size(), static_cast<std::size_t>(kRows));
    EXPECT_EQ(Masked(b.body), Masked(a.body));
  }
  EXPECT_TRUE(slicedLog.Contains("slice 4/4"));
  one->StopServer();
  sliced->StopServer();
}

}  // namespace
