// The "User" field of fuel sales: the workplace of a sale's newest receipt
// and the login in force there at the sale's time, over a real embedded
// station database with a hand-made login history.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
#include <nlohmann/json.hpp>

#include "jsongate/requests/RequestTestKit.h"
#include "support/FbTestEnv.h"

using namespace koru;
using ojson = nlohmann::ordered_json;

namespace {

constexpr double kMin = 1.0 / 1440.0;
const double kT0 = fixture::ShiftBegin(1);

class SalesUser : public test::RequestSuite {
 protected:
  static void SetUpTestSuite() {
    OpenSuiteRoot();
    const std::string st = Root() / "DB/VELKMOVRA.FDB";
    fixture::TFixtureOptions o;
    o.LogTranRows = 1;
    o.Shifts = 2;
    test::CreateFixtureDbAt(st, o);
    auto db = test::OpenEmbedded(st);
    test::ExecSql(*db, {"DELETE FROM HISTAUTENF", "DELETE FROM BCHECK", "DELETE FROM LOGTRAN"});
    TIBDataSet q;
    test::BindQuery(q, *db);
    // Logins (minutes after the first shift's begin): workplace 1 by two
    // users at the same moment, then by a third; workplace 2; a failed login
    // and a login without a workplace number, which are not used.
    struct Login {
      double at;
      std::string user;
      int client;  // 0 and below: no workplace
      int ok;
      const char* comp;
    };
    const Login logins[] = {{10, "Анна"_cp, 1, 0, "K1"},  {10, "Борис"_cp, 1, 0, "K1"}, {60, "Вера"_cp, 1, 0, "K1"},
                            {30, "Глеб"_cp, 2, 0, "K2"},  {20, "Взлом"_cp, 1, 1, "K1"}, {5, "Служба"_cp, 0, 0, "SRV"},
                            {6, "Сервис"_cp, -3, 0, "SRV"}};
    q.SetSQL("INSERT INTO HISTAUTENF (DATA, USRNAME, CLIENT, ISOK, COMPNAME) VALUES (:D, :U, :C, :OK, :COMP)");
    for (const auto& l : logins) {
      q.ParamByName("D").SetAsDateTime(kT0 + l.at * kMin);
      q.ParamByName("U").SetAsString(l.user);
      q.ParamByName("C").SetAsInteger(l.client);
      q.ParamByName("OK").SetAsInteger(l.ok);
      q.ParamByName("COMP").SetAsString(l.comp);
      q.ExecSQL();
    }
    // Sales, each with the receipts (minutes, workplace) that name its workplace.
    struct Sale {
      int index;
      double at;
      std::vector<std::pair<double, int>> receipts;
    };
    const Sale sales[] = {{1, 1, {{1, 1}}},     {2, 15, {{15, 1}}},  {3, 70, {{70, 1}}},
                          {4, 40, {{40, 2}}},   {5, 45, {{45, 3}}},  {6, 50, {}},
                          {7, 80, {{80, 1}, {81, 2}}},
                          // Sale numbers far apart and out of time order, after minute 200.
                          {9000, 210, {{210, 2}}},  {8192, 211, {{211, 1}}}, {17192, 212, {{212, 1}}},
                          {17191, 213, {{213, 2}, {214, 1}}}, {100000, 215, {}}, {8999, 216, {{216, 2}}},
                          {2147483000, 217, {{217, 2}}}};
    TIBDataSet chk;
    test::BindQuery(chk, *db);
    chk.SetSQL("INSERT INTO BCHECK (INDEXSALE, DATA, CLIENT) VALUES (:I, :D, :C)");
    q.SetSQL("INSERT INTO LOGTRAN (INDEXSALE, SMNUM, DATA, VIDOPL, GSMNAME, LITER, SUMMA) "
             "VALUES (:I, 1, :D, 1, :G, 10, 500)");
    for (const auto& s : sales) {
      q.ParamByName("I").SetAsInteger(s.index);
      q.ParamByName("D").SetAsDateTime(kT0 + s.at * kMin);
      q.ParamByName("G").SetAsString("ДТ"_cp);
      q.ExecSQL();
      for (const auto& [at, client] : s.receipts) {
        chk.ParamByName("I").SetAsInteger(s.index);
        chk.ParamByName("D").SetAsDateTime(kT0 + at * kMin);
        chk.ParamByName("C").SetAsInteger(client);
        chk.ExecSQL();
      }
    }
    // The first shift holds every sale number: its count of sales tells a
    // large period from a small one.
    q.SetSQL("UPDATE SMLOG SET INDEXSALE_BEG = 1, INDEXSALE_END = 2147483000 WHERE SMNUM = 1");
    q.ExecSQL();
    db->DefaultTransaction()->Commit();
    db.reset();
  }
  void SetUp() override {
    RequestSuite::SetUp();
    ctx_.AppMode = kModeServer;
    ctx_.ReadStationName = [] { return "Станция"_cp; };
  }
  // The names of logins at one moment, in the order the database gives
  // them: its query orders by workplace and time alone, so those of one
  // moment come in the table's storage order. Sorted here.
  static std::string SortedNames(const std::string& names) {
    std::vector<std::string> parts;
    for (std::size_t at = 0;;) {
      const std::size_t comma = names.find(", ", at);
      parts.push_back(names.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
      if (comma == std::string::npos) break;
      at = comma + 2;
    }
    std::sort(parts.begin(), parts.end());
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : ", ") + p;
    return out;
  }
  // The "User" of each sale by index ("-" when the row has none).
  std::map<int, std::string> Users(double fromMinute, const std::string& profile = "", bool debug = false,
                                   double toMinute = 200) {
    TParamList params = {{"JType", "101"},
                         {"BDateTime", DateTimeToIso8601(kT0 + fromMinute * kMin)},
                         {"EDateTime", DateTimeToIso8601(kT0 + toMinute * kMin)}};
    std::string text;
    if (Run(101, params, text, 1000, profile, debug) != 200) {
      ADD_FAILURE() << text;
      return {};
    }
    std::map<int, std::string> out;
    int n = 0;
    const ojson answer = ojson::parse(text);
    for (const auto& r : answer["Data"][0]["Data"]) {
      ++n;
      int index = debug ? r["IndexSale"].get<int>() : n;
      out[index] = r.contains("User") ? SortedNames(Utf8ToCp1251(r["User"].get<std::string>())) : "-";
    }
    return out;
  }
};

}  // namespace

TEST_F(SalesUser, TheLoginInForceAtTheSaleTime) {
  // Sales come in time order: 1 (1 min), 2 (15), 4 (40), 5 (45), 6 (50), 3 (70), 7 (80).
  std::map<int, std::string> got = Users(0);
  const std::map<int, std::string> want = {
      {1, "Анна, Борис"_cp},  // before the workplace's first login: that login
      {2, "Анна, Борис"_cp},  // two logins at one time; the failed login at 20 is not one
      {3, "Глеб"_cp},         // sale 4, workplace 2
      {4, "-"},               // sale 5: workplace 3 has no login
      {5, "-"},               // sale 6: no receipt, no workplace
      {6, "Вера"_cp},         // sale 3
      {7, "Глеб"_cp},         // sale 7: the newest receipt's workplace (2)
  };
  EXPECT_EQ(got, want);
  EXPECT_NE(log_.find("AddUserField.FAutenf: Ошибка! Пользователь не найден!"_cp), std::string::npos);
  // Logins without a workplace number are skipped and logged, not fatal.
  EXPECT_NE(log_.find("GetAuthenticationInfo: пропущен вход без номера рабочего места: CLIENT: 0"_cp),
            std::string::npos)
      << log_;
  EXPECT_NE(log_.find("CLIENT: -3"), std::string::npos);
}

TEST_F(SalesUser, ThePeriodStartsFromTheLoginInForce) {
  // From minute 65: workplace 1's login in force is Вера's (60) and
  // workplace 2's is Глеб's (30), both before the period.
  std::map<int, std::string> got = Users(65);
  EXPECT_EQ(got, (std::map<int, std::string>{{1, "Вера"_cp}, {2, "Глеб"_cp}}));
}

TEST_F(SalesUser, ReceiptsOfSaleNumbersFarApartAndOutOfOrder) {
  // A large period reads the receipts by runs of sale numbers as the sales
  // come: numbers below a run read before, at a run's either end, with no
  // receipt, and next to the largest number. A small one reads them ahead.
  const std::map<int, std::string> want = {
      {9000, "Глеб"_cp}, {8192, "Вера"_cp}, {17192, "Вера"_cp}, {17191, "Вера"_cp},
      {100000, "-"},     {8999, "Глеб"_cp}, {2147483000, "Глеб"_cp},
  };
  for (int minRows : {1, INT_MAX}) {
    SCOPED_TRACE(minRows);
    ctx_.SalesSliceMinRows = minRows;
    std::map<int, std::string> got;
    for (const auto& [index, user] : Users(205, "", true, 230)) got[index] = user.substr(0, user.find(" ("));
    EXPECT_EQ(got, want);
  }
}

TEST_F(SalesUser, ComputerNameAndProfiles) {
  ctx_.UserWithCompName = true;
  EXPECT_EQ(Users(65)[1], "Вера (K1)"_cp);
  ctx_.UserWithCompName = false;
  // With Debug the name carries the computer and the login time; rows carry
  // ClientNum and IndexSale.
  std::map<int, std::string> debug = Users(65, "", true);
  EXPECT_EQ(debug[3].rfind("Вера (K1) "_cp, 0), 0u) << debug[3];

  // A profile without "User" gets no user and reads no login history.
  const std::string profiles = Utf8ToCp1251(
      R"({"FieldProfiles":[{"ProfileName":"По умолчанию","FieldGroups":[]},)"_utf8
      R"({"ProfileName":"Без пользователя","FieldGroups":[{"JType":101,"Fields":["Date","Kolvo"]}]},)"_utf8
      R"({"ProfileName":"Пользователь","FieldGroups":[{"JType":101,"Fields":["Date","User"]}]}]})"_utf8);
  ctx_.ReadProfiles = [profiles] { return profiles; };
  log_.clear();
  for (const auto& [i, user] : Users(0, "Без пользователя"_cp)) EXPECT_EQ(user, "-") << i;
  EXPECT_EQ(log_.find("GetAuthenticationInfo"), std::string::npos);
  EXPECT_EQ(Users(0, "Пользователь"_cp)[6], "Вера"_cp);
  ctx_.ReadProfiles = nullptr;
}

TEST(Autenf, AddAndFind) {
  TAutenf a;
  a.Add(2, "A", 10);
  a.Add(2, "B", 10 + 0.1 / 86400000.0);  // the same millisecond
  a.Add(2, "C", 11);
  ASSERT_EQ(a.Lists().size(), 2u);
  EXPECT_TRUE(a.Lists()[0].Items().empty());
  EXPECT_EQ(a.Lists()[1].Num(), 2);
  struct Case {
    int client;
    double at;
    const char* want;  // nullptr: none
  };
  const Case cases[] = {{2, 9, "A, B"}, {2, 10, "A, B"}, {2, 10.5, "A, B"}, {2, 11, "C"},
                        {2, 99, "C"},   {1, 10, nullptr}, {3, 10, nullptr}, {0, 10, nullptr}};
  for (const auto& c : cases) {
    auto got = a.UserAt(c.at, c.client);
    if (!c.want)
      EXPECT_FALSE(got) << c.client << " " << c.at;
    else
      EXPECT_EQ(got.value_or("-"), c.want) << c.client << " " << c.at;
  }
  // A login earlier than the last one, and a workplace below 1, fail.
  try {
    a.Add(2, "D", 10.5);
    FAIL();
  } catch (const EJsonAPIError& e) {
    EXPECT_EQ(e.Status(), 500);
    EXPECT_EQ(e.Message().rfind("TAutenf.Add: ANum: 2  TAutenfList.Add: Ошибка добавления: AName: \"D\""_cp, 0), 0u)
        << e.Message();
  }
  EXPECT_THROW(a.Add(0, "E", 12), EJsonAPIError);
}
