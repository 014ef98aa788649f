// Request types of a test's own table over a real station database: the
// station readers' frame (ReadStation) with a reader that fails among its
// rows, a row without a handler, a type the service's table has not, and
// requests of different types at once over the same connection pool.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <mutex>
#include <thread>

#include "jsongate/requests/RequestTestKit.h"
#include "support/FbTestEnv.h"
#include "jsongate/RequestTypesKit.h"

using namespace koru;
using ojson = nlohmann::ordered_json;

namespace {

// The shifts of the station, read through the frame; the row writer fails
// at the row numbered FailAt (0: never).
TStationQuery ShiftNumbers(int failAt) {
  return {.Reader = "ShiftNumbers",
          .Sql = [](TAPI&) { return std::string("SELECT FIRST :Limit SMNUM FROM SMLOG WHERE SMNUM > 0 ORDER BY SMNUM"); },
          .Rows = [failAt](TAPI& api, TIBDataSet& q) -> TRowWriter {
            TField& num = q.FieldByName("SMNUM");
            auto written = std::make_shared<int>(0);
            return [&api, &num, written, failAt](TJsonWriter& row) {
              if (++*written == failAt) throw std::runtime_error("reader failed at row " + std::to_string(failAt));
              api.WriteIntField("Num", row, num.AsInteger());
            };
          }};
}

class StationFrame : public test::RequestSuite {
 protected:
  static void SetUpTestSuite() {
    OpenSuiteRoot();
    fixture::TFixtureOptions o;
    o.Kind = fixture::TFixtureKind::Station;
    o.LogTranRows = 40;
    test::CreateFixtureDbAt(Root() / "DB/VELKMOVRA.FDB", o);
  }
  void SetUp() override {
    RequestSuite::SetUp();
    ctx_.AppMode = kModeServer;
    ctx_.ReadStationName = [] { return "Станция"_cp; };
    // The service's rows and one of the test's own, past every number they use.
    newType_ = test::FirstUnusedJType();
    types_.Add({.JType = newType_,
                .Name = "Номера смен"_cp,
                .Shop = TShopRule::RefusedAtOnce,
                .Handler = [this](TAPI& api) { api.ProcessAll(StationReader(ShiftNumbers(failAt_)), nullptr); }});
    types_.UseIn(ctx_);
  }

  test::TTestTypes types_;
  int newType_ = 0;
  int failAt_ = 0;
};

}  // namespace

// A type the service's table has not is served by the test's own table: its
// name is the answer's "RepName" and its rows are the station's.
TEST_F(StationFrame, ATypeOfTheTestsOwnTableIsServed) {
  std::string text;
  ASSERT_EQ(Run(newType_, {{"JType", std::to_string(newType_)}}, text), 200) << text;
  const ojson j = ojson::parse(text);
  EXPECT_EQ(j["RepName"], "Номера смен"_utf8);
  const std::vector<int> nums = test::IntsOf(test::FirstRows(text), "Num");
  ASSERT_FALSE(nums.empty());
  EXPECT_EQ(count_, static_cast<int>(nums.size()));
  EXPECT_EQ(sql_, "SELECT FIRST :Limit SMNUM FROM SMLOG WHERE SMNUM > 0 ORDER BY SMNUM");
  // The frame's record limit: the whole result is checked before the first row.
  ASSERT_EQ(Run(newType_, {}, text, static_cast<int>(nums.size()) - 1), 416) << text;
  EXPECT_NE(text.find("За указанный период более"_utf8), std::string::npos) << text;
  // The service's own table knows nothing of it.
  TRequestContext plain;
  test::InstallRequestReaders(plain);
  EXPECT_EQ(test::RunRequest(plain, newType_, {}, text), 422) << text;
}

// A reader that fails among its rows fails the request with the station's
// context, and none of the rows it had written reaches the answer.
TEST_F(StationFrame, AReaderThatFailsAmongItsRowsFailsTheStationWhole) {
  failAt_ = 3;
  std::string sent;
  TJsonStringSink sink(sent);
  TAPI api(ctx_, newType_, {}, 200000, "", false);
  try {
    api.Process(sink);
    FAIL() << "no failure";
  } catch (const std::exception& e) {
    EXPECT_EQ(StatusOf(e), 500);
    EXPECT_EQ(ExceptionMessage(e), "ProcessMOVRA: «reader failed at row 3» DB: C:\\KORU\\DB\\VELKMOVRA.FDB"_cp);
  }
  EXPECT_EQ(sent.find("\"Num\""), std::string::npos) << sent;
  EXPECT_EQ(api.DataCount(), 2);
}

// A row without a handler is answered 501 and reads nothing.
TEST_F(StationFrame, ARowWithoutAHandlerIs501) {
  types_.Add({.JType = newType_ + 1, .Name = "Без обработчика"_cp});
  types_.UseIn(ctx_);
  std::string text;
  EXPECT_EQ(Run(newType_ + 1, {}, text), 501) << text;
  EXPECT_EQ(text, "Обработчик запроса не подключен: "_utf8 + std::to_string(newType_ + 1));
  EXPECT_EQ(log_.find("ConnectWalkDatabase"), std::string::npos) << log_;
}

// Requests of different types at once, each in its own request object over
// the same pool of station connections, answer as each does alone.
TEST_F(StationFrame, RequestsOfDifferentTypesAtOnceAnswerAsAlone) {
  const TParamList period = {{"BDateTime", "2024-01-01"}, {"EDateTime", "2025-01-01"}};
  // The log lines of the requests at once, each written whole.
  TRequestContext ctx = ctx_;
  std::mutex logMutex;
  ctx.OnLog = [&](const std::string& line) {
    std::lock_guard<std::mutex> lock(logMutex);
    log_ += line + "\n";
  };
  auto rows = [&](int jtype) {
    std::string text;
    const int status = test::RunRequest(ctx, jtype, period, text);
    return status == 200 ? test::FirstRows(text).dump() : "status " + std::to_string(status) + ": " + text;
  };
  const int types[] = {newType_, 4, 10, 101, 102};
  std::vector<std::string> alone;
  for (int t : types) alone.push_back(rows(t));
  for (const auto& a : alone) EXPECT_NE(a.rfind("status", 0), 0u) << a;
  std::vector<std::vector<std::string>> got(std::size(types));
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < std::size(types); ++i)
    threads.emplace_back([&, i] {
      for (int round = 0; round < 4; ++round) got[i].push_back(rows(types[i]));
    });
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < std::size(types); ++i)
    for (const auto& g : got[i]) EXPECT_EQ(g, alone[i]) << "JType " << types[i];
}
