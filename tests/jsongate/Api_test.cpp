// The request object fed by a test reader: byte-exact answers, escaping,
// the echo of the request, Debug, profile fields, the mode matrix, FilterType,
// period and list parameters, and the department walk over real files.
#include "jsongate/Api.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <regex>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include "platform/rtl/Cp1251.h"
#include "jsongate/RequestTypesKit.h"
#include "support/TestEnv.h"

using namespace koru;
using koru::test::ScopedKoruRoot;
using ojson = nlohmann::ordered_json;

namespace {

// The clock behind every DateTime expected in these tests: 10:00 local, written as
// 2023-05-01T10:00:00.000+03:00 in the zone that SetUp chooses.
TDateTime FixedNow() { return EncodeDateTime(2023, 5, 1, 10, 0, 0, 0); }

// Escapes with the production function, so expected texts stay readable. The escaping itself is
// therefore checked elsewhere, against literals such as kServer.
std::string Esc(const std::string& cp) {
  std::string out;
  AppendJsonEscaped(out, cp, TJsonEscape::Full);
  return out;
}

// Writes two rows per station or department: top-level fields and a nested
// object "Card", as the readers of the request types do.
void TestRows(TAPI& api) {
  for (int i = 1; i <= 2; ++i) {
    TJsonWriter& row = api.BeginRow();
    api.WriteStrField("Name", row, "Ряд "_cp + std::to_string(i));
    api.WriteIntField("Number", row, i);
    // 1.25 and 2.5 are exact in binary, so the numbers in the answer have one short spelling that
    // can be compared as text.
    api.WriteFloatField("Summa", row, i * 1.25);
    row.BeginObject("Card");
    // The name "Number" is used on both levels on purpose. The last argument names the enclosing
    // object, by which a field profile can tell Card.Number from the row's own Number.
    api.WriteStrField("Number", row, "C" + std::to_string(i), "Card");
    api.WriteBoolField("Blocked", row, false, "Card");
    row.EndObject();
    api.EndRow();
    // Counted once a row, which gives the DataCount of 2 expected for one station.
    api.AddDataCount();
  }
}

// The outcome of one request: either text with status 200, or the status and message of the
// exception that ended it.
struct Answer {
  int status = 200;
  std::string text;
  std::string error;
};

class ApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Unset and empty are treated alike: both are stored as an empty string, and TearDown then
    // unsets the variable.
    oldTz_ = std::getenv("TZ") ? std::getenv("TZ") : "";
    // POSIX zone strings count westward, so "MSK-3" is three hours ahead of UTC, without any
    // change of the clock over the year.
    setenv("TZ", "MSK-3", 1);
    tzset();
    SetNowFunction(&FixedNow);
    // Only the presence of the file matters here, since the readers are replaced by TestRows and
    // nothing reads its content.
    koru::test::WriteFile(root_ / "DB/VELKMOVRA.FDB", "not a database");
    ctx_.AppMode = kModeServer;
    ctx_.JsonEscape = 0;
    ctx_.OnLog = [this](const std::string& l) { log_ += l + "\n"; };
    // Returns the member at the time of the call, so a test may set profiles_ after SetUp and
    // change it between two requests.
    ctx_.ReadProfiles = [this] { return profiles_; };
    ctx_.ReadStationName = [] { return "АЗС №1"_cp; };
    // Station types read the test's rows per station; the departments'
    // types per department (type 5: the departments themselves).
    for (const auto& t : RequestTypes()) {
      if (t.Shop != TShopRule::Serves)
        types_.Handle(t.JType, [](TAPI& api) {
          // Station readers go in as the first argument. For the department types below, the first
          // argument is the walk over the departments and the second the reader run for each of
          // them.
          api.ProcessAll([](TAPI& a, const TAPI::DeptReader&) { TestRows(a); }, nullptr);
        });
      else if (t.JType == 5)
        types_.Handle(t.JType, [](TAPI& api) { api.ProcessAll(&TAPI::ProcessAllDepartments, nullptr); });
      else
        types_.Handle(t.JType, [](TAPI& api) { api.ProcessAll(&TAPI::ProcessAllDepartments, TestRows); });
    }
    // A test may still call Handle afterwards; the new handler replaces the one from this loop for
    // that type.
    types_.UseIn(ctx_);
  }
  // Clock and time zone belong to the whole process, so both are put back for the tests that
  // follow.
  void TearDown() override {
    SetNowFunction(nullptr);
    if (oldTz_.empty())
      unsetenv("TZ");
    else
      setenv("TZ", oldTz_.c_str(), 1);
    tzset();
  }

  // Runs one request as a caller would and turns an exception into status and message. The limit
  // of 200000 records is fixed here and comes back as DataLimit in the Debug answer; a test that
  // needs another limit has to build the TAPI itself.
  Answer Run(int jtype, const TParamList& params, const std::string& profile = "", bool debug = false) {
    Answer a;
    try {
      TAPI api(ctx_, jtype, params, 200000, profile, debug);
      api.Process(a.text);
    } catch (const std::exception& e) {
      a.status = StatusOf(e);
      a.error = ExceptionMessage(e);
    }
    return a;
  }

  // Declared first and so destroyed last: the folder outlives the context and handlers that work
  // with paths in it.
  ScopedKoruRoot root_;
  test::TTestTypes types_;
  TRequestContext ctx_;
  std::string profiles_;
  std::string log_;
  std::string oldTz_;
};

const std::string kServer = R"(\u0421\u0435\u0440\u0432\u0435\u0440)";

}  // namespace

TEST_F(ApiTest, ByteExactAnswerInFullEscapeMode) {
  // The password key is given in lower case and its value must still come back as "***", while the
  // other parameters are echoed unchanged and in their order. The Note value brings a backslash,
  // quotes and Cyrillic together, so it shows all three kinds of escaping.
  Answer a = Run(2, {{"Login", "u"}, {"password", "x"}, {"JType", "2"}, {"Note", "C:\\KORU \"Сервер\""_utf8}});
  ASSERT_EQ(a.status, 200) << a.error;
  const std::string row1 = R"({"Name":")" + Esc("Ряд 1"_cp) +
                           R"(","Number":1,"Summa":1.25,"Card":{"Number":"C1","Blocked":false}})";
  const std::string row2 = R"({"Name":")" + Esc("Ряд 2"_cp) +
                           R"(","Number":2,"Summa":2.5,"Card":{"Number":"C2","Blocked":false}})";
  // The whole answer is compared as one string, so the order of the keys and the absence of blanks
  // are part of what is fixed here.
  const std::string expected =
      R"({"Mode":")" + kServer + R"(","RepName":")" + Esc("Список видов оплаты"_cp) +
      R"(","Encoding":"UTF-8","DateTime":"2023-05-01T10:00:00.000+03:00",)" +
      R"("Request":{"Login":"u","password":"***","JType":"2","Note":"C:\\KORU \")" + kServer + R"(\""},)" +
      R"("RepSource":"VELKMOVRA","Data":[{"MOVRAName":")" + Esc("АЗС №1"_cp) + R"(","Data":[)" + row1 + "," + row2 +
      R"(]}],"Success":true})";
  EXPECT_EQ(a.text, expected);
  // Checks the constant itself against doubled backslashes: the raw string must hold backslash
  // sequences, not letters already decoded.
  EXPECT_EQ(kServer, "\\u0421\\u0435\\u0440\\u0432\\u0435\\u0440");
  for (unsigned char c : a.text) EXPECT_LT(c, 128) << "mode 0 answers are plain ASCII";
}

TEST_F(ApiTest, NormalEscapeModeSendsUtf8) {
  // Mode 1 leaves Cyrillic as UTF-8, so the beginning of the answer can be compared with readable
  // text.
  ctx_.JsonEscape = 1;
  Answer a = Run(3, {{"JType", "3"}, {"Login", "u"}});
  ASSERT_EQ(a.status, 200) << a.error;
  EXPECT_EQ(a.text.rfind(R"({"Mode":"Сервер","RepName":"Список видов топлива",)"_utf8, 0), 0u) << a.text;
  auto j = ojson::parse(a.text);
  EXPECT_EQ(j["Data"][0]["MOVRAName"], "АЗС №1"_utf8);
}

TEST_F(ApiTest, DebugAddsProfileDiagnosticsAndClosingKeys) {
  // With this set, the answer's DateTime is expected as 01.05.2023 10:00:00.000, in local form and
  // without an offset, instead of ISO 8601.
  ctx_.DebugLocalDate = true;
  // Debug is passed with no value, marked by the third member; the echo shows it as an empty
  // string. One bound of the period is in UTC and the other has the local offset, so that the
  // conversion can be seen.
  Answer a = Run(101,
                 {{"Debug", "", false},
                  {"JType", "101"},
                  {"BDateTime", "2023-05-01T00:00:00Z"},
                  {"EDateTime", "2023-05-02T00:00:00+03:00"}},
                 "", true);
  ASSERT_EQ(a.status, 200) << a.error;
  // The ordered variant keeps keys as they stand in the text, so the loop below can compare their
  // sequence; the plain json type would sort them.
  auto j = ojson::parse(a.text);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(Utf8ToCp1251(it.key()));
  const std::vector<std::string> expected = {"Mode", "RepName", "Encoding", "DateTime", "Request", "RepSource",
                                             "UserProfile", "Даты_запроса_в_обычном_формате"_cp, "DataFiles",
                                             "Queries", "Data", "DataLimit", "DataCount", "ResponceTime", "Success"};
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(j["Request"].dump(),
            R"({"Debug":"","JType":"101","BDateTime":"2023-05-01T00:00:00Z","EDateTime":"2023-05-02T00:00:00+03:00"})");
  EXPECT_EQ(j["DateTime"], "01.05.2023 10:00:00.000");
  // 00:00 UTC becomes 03:00 local, while 00:00+03:00 stays midnight. The end of the period is
  // written before its beginning.
  EXPECT_EQ(j["Даты_запроса_в_обычном_формате"_utf8].dump(), R"({"E":"02.05.2023 00:00:00","B":"01.05.2023 03:00:00"})");
  EXPECT_EQ(j["DataLimit"], 200000);
  EXPECT_EQ(j["DataCount"], 2);
  EXPECT_EQ(j["UserProfile"], "");
}

TEST_F(ApiTest, DottedProfileFieldEnablesTheNestedKeyOnly) {
  // Profile entries match regardless of case: "card.NUMBER" enables Card.Number and "summa"
  // enables Summa. The row's own Number stays out, because the dotted entry speaks only for the
  // nested one.
  profiles_ = Utf8ToCp1251(R"({"FieldProfiles":[{"ProfileName":"По умолчанию","FieldGroups":[]},
      {"ProfileName":"Карты","FieldGroups":[{"JType":2,"Fields":["card.NUMBER","summa"]}]}]})"_utf8);
  Answer a = Run(2, {{"JType", "2"}}, "Карты"_cp);
  ASSERT_EQ(a.status, 200) << a.error;
  auto j = ojson::parse(a.text);
  // "MOVRAName" is not in the list either: the station row is empty but for its data.
  EXPECT_EQ(j["Data"][0].dump(), R"({"Data":[{"Summa":1.25,"Card":{"Number":"C1"}},{"Summa":2.5,"Card":{"Number":"C2"}}]})");
  EXPECT_EQ(log_.find("не найден"_cp), std::string::npos);

  // A profile name that does not exist gets the default profile, and it is logged.
  profiles_ = Utf8ToCp1251(R"({"FieldProfiles":[{"ProfileName":"По умолчанию","FieldGroups":[{"JType":2,"Fields":["Number"]}]}]})"_utf8);
  // The default profile lists "Number" without a dot, which enables the row's field and not the
  // card's. The Card object is still opened and closed by the reader, so it appears as {}.
  a = Run(2, {{"JType", "2"}}, "Нет такого"_cp);
  j = ojson::parse(a.text);
  EXPECT_EQ(j["Data"][0].dump(), R"({"Data":[{"Number":1,"Card":{}},{"Number":2,"Card":{}}]})");
  EXPECT_NE(log_.find("Профиль пользователя «Нет такого» не найден"_cp), std::string::npos) << log_;

  // A profile text that is not JSON is an error, never every field.
  profiles_ = "{not json";
  // Status 500, as the broken text comes from the service's own settings and not from the request.
  a = Run(2, {{"JType", "2"}}, "Карты"_cp);
  EXPECT_EQ(a.status, 500);
  EXPECT_EQ(a.error.rfind("Ошибка разбора рабочего JSON: "_cp, 0), 0u);
}

TEST_F(ApiTest, ModeMatrix) {
  struct Case {
    int mode, jtype, status;
    std::string error;
  };
  // The refusals differ by cause: 403 or 406 for a type that shop mode does not offer, 422 for an
  // unknown type and 406 for an unknown mode. JType 104 gets as far as its parameters and fails
  // there with 400. Types 5 and 6 succeed in shop mode although no departments file is written
  // here.
  const Case cases[] = {
      {kModeShop, 3, 403, "Запрос недоступен в данном режиме работы. Mode: 6; JType: 3"_cp},
      {kModeShop, 1, 403, "Запрос недоступен в данном режиме работы. Mode: 6; JType: 1"_cp},
      {kModeShop, 101, 403, "Запрос недоступен в данном режиме работы. Mode: 6; JType: 101"_cp},
      {kModeShop, 4, 406, "Запрос не предусмотрен для этого режима: 6"_cp},
      {kModeShop, 10, 406, "Запрос не предусмотрен для этого режима: 6"_cp},
      {kModeShop, 5, 200, ""},
      {kModeShop, 6, 200, ""},
      {kModeServer, test::FirstUnusedJType(), 422, "GetRequestName: Неизвестный тип запроса"_cp},
      {kModeServer, 0, 422, "GetRequestName: Неизвестный тип запроса"_cp},
      {kModeServer, 4, 200, ""},
      {kModeServer, 104, 400, "Отсутствует параметр: BDateTime"_cp},
      {7, 2, 406, "Некорректный режим работы: 7"_cp},
  };
  for (const auto& c : cases) {
    ctx_.AppMode = c.mode;
    Answer a = Run(c.jtype, {{"JType", std::to_string(c.jtype)}, {"ID", "1"}});
    EXPECT_EQ(a.status, c.status) << "mode " << c.mode << " jtype " << c.jtype << ": " << a.error;
    EXPECT_EQ(a.error, c.error) << "mode " << c.mode << " jtype " << c.jtype;
  }
}

TEST_F(ApiTest, FilterTypeAndPeriodRules) {
  struct Case {
    const char* what;
    int jtype;
    TParamList params;
    int status;
    std::string error;
  };
  // Both bounds carry no offset and so are read as local time.
  const std::string b = "2023-05-01T00:00:00", e = "2023-05-02T00:00:00";
  // The message tells how far a request got. FilterType 3 is refused for 101, but for 103 the
  // complaint is about BDateTime, so the value was accepted and the period read next. An empty
  // FilterType acts like 0 and asks for the period too. With FilterType 1 a shift list takes the
  // place of the period, and type 4 needs neither.
  const Case cases[] = {
      {"101 without BDateTime", 101, {{"EDateTime", e}}, 400, "Отсутствует параметр: BDateTime"_cp},
      {"101 with a bad EDateTime", 101, {{"BDateTime", b}, {"EDateTime", "2023-13-01"}}, 400,
       "Неправильный параметр: EDateTime=«2023-13-01»"_cp},
      {"day 32", 101, {{"BDateTime", "2023-01-32"}, {"EDateTime", e}}, 400,
       "Неправильный параметр: BDateTime=«2023-01-32»"_cp},
      {"FilterType 3 with 101", 101, {{"FilterType", "3"}, {"BDateTime", b}, {"EDateTime", e}}, 400,
       "Неправильное значение параметра FilterType: 3"_cp},
      {"FilterType 3 with 103 reads the period", 103, {{"FilterType", "3"}}, 400, "Отсутствует параметр: BDateTime"_cp},
      {"FilterType 3 with 103", 103, {{"FilterType", "3"}, {"BDateTime", b}, {"EDateTime", e}}, 200, ""},
      {"FilterType 7", 4, {{"FilterType", "7"}}, 400, "Неправильное значение параметра FilterType: 7"_cp},
      {"FilterType not a number", 102, {{"FilterType", "x"}}, 400, "Неправильное значение параметра FilterType: x"_cp},
      {"FilterType empty counts as 0", 102, {{"FilterType", ""}}, 400, "Отсутствует параметр: BDateTime"_cp},
      {"bad date of type 4", 4, {{"BDateTime", "2024-13-01"}}, 400, "Неправильная дата в параметре «BDateTime»"_cp},
      {"FilterType 1 with a shift list", 101, {{"FilterType", "1"}, {"SmNum", "5:7,9"}}, 200, ""},
      {"FilterType 1 with a bad shift list", 101, {{"FilterType", "1"}, {"SmNum", "5 OR 1=1"}}, 400,
       "Ошибка значения параметра: «SmNum»: «5 OR 1=1»"_cp},
      {"shift list of type 4 without a period", 4, {}, 200, ""},
  };
  // Status and message are both compared, so a request refused for the wrong reason does not pass.
  for (const auto& c : cases) {
    Answer a = Run(c.jtype, c.params);
    EXPECT_EQ(a.status, c.status) << c.what << ": " << a.error;
    EXPECT_EQ(a.error, c.error) << c.what;
  }
}

// Does not use the fixture, so it saves, sets and restores the time zone itself.
TEST(ApiPeriod, Iso8601WithAndWithoutOffset) {
  const char* oldTz = std::getenv("TZ");
  std::string saved = oldTz ? oldTz : "";
  setenv("TZ", "MSK-3", 1);
  tzset();
  struct Case {
    const char* text;
    bool ok;
    int y, mo, d, h, mi, s, ms;
  };
  // Results are local time at UTC+3. 10:00 at -03:00 is 13:00 UTC and 16:00 local; 23:30 at -0300
  // moves to 05:30 of the next day; 10:00 at +05 is 05:00 UTC and 08:00 local. A fraction of ".5"
  // means 500 ms. Refused are dates that do not exist, such as 29 February 2023, text after the
  // offset and an offset of one digit.
  const Case cases[] = {
      {"2023-05-01T10:00:00", true, 2023, 5, 1, 10, 0, 0, 0},
      {"2023-05-01T10:00:00Z", true, 2023, 5, 1, 13, 0, 0, 0},
      {"2023-05-01T10:00:00+03:00", true, 2023, 5, 1, 10, 0, 0, 0},
      {"2023-05-01T10:00:00-03:00", true, 2023, 5, 1, 16, 0, 0, 0},
      {"2023-05-01T23:30:00.250-0300", true, 2023, 5, 2, 5, 30, 0, 250},
      {"2023-05-01T10:00+05", true, 2023, 5, 1, 8, 0, 0, 0},
      {"2023-05-01", true, 2023, 5, 1, 0, 0, 0, 0},
      {"2023-05-01 07:08:09.5", true, 2023, 5, 1, 7, 8, 9, 500},
      {"2023-13-01", false, 0, 0, 0, 0, 0, 0, 0},
      {"2023-02-29T00:00:00", false, 0, 0, 0, 0, 0, 0, 0},
      {"2023-05-01T25:00:00", false, 0, 0, 0, 0, 0, 0, 0},
      {"2023-05-01T10:00:00+03:00x", false, 0, 0, 0, 0, 0, 0, 0},
      {"01.05.2023", false, 0, 0, 0, 0, 0, 0, 0},
      {"", false, 0, 0, 0, 0, 0, 0, 0},
      {"2023-05-01T10:00:00+3", false, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    TDateTime t = 0;
    bool ok = TryIso8601ToLocal(c.text, t);
    EXPECT_EQ(ok, c.ok) << c.text;
    // A refused text has no value to compare, and a wrong verdict has already been reported above.
    if (!ok || !c.ok) continue;
    // Compared as whole milliseconds, so that rounding in the floating-point date does not count
    // as a difference.
    EXPECT_EQ(DateTimeToMilliseconds(t), DateTimeToMilliseconds(EncodeDateTime(c.y, c.mo, c.d, c.h, c.mi, c.s, c.ms)))
        << c.text;
  }
  // The answer's own date-times read back to the same value.
  TDateTime t = EncodeDateTime(2024, 2, 29, 23, 59, 58, 7), back = 0;
  EXPECT_EQ(DateTimeToIso8601(t), "2024-02-29T23:59:58.007+03:00");
  ASSERT_TRUE(TryIso8601ToLocal(DateTimeToIso8601(t), back));
  EXPECT_EQ(DateTimeToMilliseconds(back), DateTimeToMilliseconds(t));
  if (saved.empty())
    unsetenv("TZ");
  else
    setenv("TZ", saved.c_str(), 1);
  tzset();
}

TEST(ApiLists, ListParametersBecomeBoundNumbers) {
  struct Case {
    std::string value;
    std::string filter;  // empty with error set: refused
    std::string error;
    // The list written out number by number, with ranges filled in.
    std::set<int> numbers;
    TListParams bound;  // the values the filter's parameters take
  };
  // Ranges are bound before single values: "1,3,5:7" gives 5 and 7 to PL0 and PL1, then 1 and 3 to
  // PL2 and PL3. Values are sorted, reversed bounds are swapped, and blanks around an item and a
  // plus sign are accepted. An empty parameter means no filter, but an empty item between commas
  // is an error. "0:100000" spans 100001 numbers and is refused, "1:100000" spans 100000 and
  // passes.
  const Case cases[] = {
      {"1,3,5:7", "((o.N BETWEEN :PL0 AND :PL1) OR (o.N IN (:PL2,:PL3)))", "", {1, 3, 5, 6, 7},
       {{"PL0", 5}, {"PL1", 7}, {"PL2", 1}, {"PL3", 3}}},
      {"2:1", "(o.N BETWEEN :PL0 AND :PL1)", "", {1, 2}, {{"PL0", 1}, {"PL1", 2}}},
      {" 7 ", "(o.N IN (:PL0))", "", {7}, {{"PL0", 7}}},
      {"+7,-2", "(o.N IN (:PL0,:PL1))", "", {-2, 7}, {{"PL0", -2}, {"PL1", 7}}},
      {"", "", "", {}, {}},
      {"1,,2", "", "Ошибка значения параметра: «MOVRA»: «»"_cp, {}, {}},
      // A range without one of its bounds is named whole.
      {"1:", "", "Ошибка значения параметра: «MOVRA»: «1:»"_cp, {}, {}},
      {"2, :5", "", "Ошибка значения параметра: «MOVRA»: «:5»"_cp, {}, {}},
      {"a:b", "", "Ошибка значения параметра: «MOVRA»: «a»"_cp, {}, {}},
      {"99999999999", "",
       "Ошибка значения параметра: «MOVRA»: «99999999999» Выход за пределы диапазона значения: 99999999999"_cp, {}, {}},
      {"5 OR 1=1", "", "Ошибка значения параметра: «MOVRA»: «5 OR 1=1»"_cp, {}, {}},
      {"$1F", "", "Ошибка значения параметра: «MOVRA»: «$1F»"_cp, {}, {}},
      {"1e3", "", "Ошибка значения параметра: «MOVRA»: «1e3»"_cp, {}, {}},
      {"0:100000", "", "Ошибка значения параметра: «MOVRA»: «0:100000»"_cp, {}, {}},
      {"1:100000", "(o.N BETWEEN :PL0 AND :PL1)", "", {}, {{"PL0", 1}, {"PL1", 100000}}},
      {"-2147483648:-2147483647", "(o.N BETWEEN :PL0 AND :PL1)", "", {-2147483647 - 1, -2147483647},
       {{"PL0", -2147483648LL}, {"PL1", -2147483647}}},
  };
  for (const auto& c : cases) {
    // The parameter arrives in lower case and is asked for in capitals: the lookup ignores case,
    // and errors use the name that was asked for.
    TParamList params = {{"movra", c.value}};
    std::set<int> numbers;
    TListParams bound;
    try {
      // The widest range is run without a set of numbers, as its 100000 members are not listed in
      // the table; its filter and bound values are still compared.
      std::string f = MakeListFilter(params, "MOVRA", "o.N", c.value == "1:100000" ? nullptr : &numbers, bound);
      // Catches a value that should have been refused. The opposite mistake, refusing a good
      // value, shows in the catch block, where the message is compared with an empty expected
      // error.
      EXPECT_TRUE(c.error.empty()) << "'" << c.value << "' accepted as " << f;
      EXPECT_EQ(f, c.filter) << c.value;
      EXPECT_EQ(bound, c.bound) << c.value;
      if (c.value != "1:100000") {
        EXPECT_EQ(numbers, c.numbers) << c.value;
      }
    } catch (const EJsonAPIError& e) {
      EXPECT_EQ(e.Message(), c.error) << c.value;
      EXPECT_EQ(e.Status(), 400) << c.value;
    }
  }
  // Long lists are merged into intervals the database accepts: overlapping
  // and adjacent items join, a run of three numbers becomes a range.
  struct Merge {
    std::string value, filter;
    TListParams bound;
  };
  std::string run3000, spaced1500, spaced1501, ranges100, ranges101;
  // Counts down from 3000 to 1, so the list has to be sorted before it can merge into a single
  // range.
  for (int i = 3000; i >= 1; --i) run3000 += std::to_string(i) + (i > 1 ? "," : "");
  // Even numbers only, so no two are adjacent and nothing merges: 0 to 2998 make 1500 single
  // values, and 3000 is the one too many.
  for (int i = 0; i < 1501; ++i) (i < 1500 ? spaced1500 : spaced1501) += std::to_string(i * 2) + ",";
  spaced1501 = spaced1500 + spaced1501;
  // The comma after the last item is cut off, since it would add an empty item and the list would
  // be refused for that instead.
  spaced1500.pop_back();
  spaced1501.pop_back();
  // The ranges 0:5, 10:15 and so on leave gaps of four numbers, so they stay separate; the hundred
  // end at 990:995 and the extra one is 1000:1005.
  for (int i = 0; i < 101; ++i) (i < 100 ? ranges100 : ranges101) += std::to_string(i * 10) + ":" + std::to_string(i * 10 + 5) + ",";
  ranges101 = ranges100 + ranges101;
  ranges100.pop_back();
  ranges101.pop_back();
  // In the first case 1:3, 4 and 5 join into 1 to 5, the repeated 9 is dropped, and 9 and 10 stay
  // single values because a run of two does not make a range.
  const Merge merges[] = {
      {"5,1:3,4,9,9,10", "((o.N BETWEEN :PL0 AND :PL1) OR (o.N IN (:PL2,:PL3)))",
       {{"PL0", 1}, {"PL1", 5}, {"PL2", 9}, {"PL3", 10}}},
      {"7:9,8:12", "(o.N BETWEEN :PL0 AND :PL1)", {{"PL0", 7}, {"PL1", 12}}},
      {"1,2,3,6", "((o.N BETWEEN :PL0 AND :PL1) OR (o.N IN (:PL2)))", {{"PL0", 1}, {"PL1", 3}, {"PL2", 6}}},
      {run3000, "(o.N BETWEEN :PL0 AND :PL1)", {{"PL0", 1}, {"PL1", 3000}}},
  };
  for (const auto& m : merges) {
    TParamList params = {{"MOVRA", m.value}};
    TListParams bound;
    // The value is cut to 40 characters in the message, as the longest list here has 3000 numbers.
    EXPECT_EQ(MakeListFilter(params, "MOVRA", "o.N", nullptr, bound), m.filter) << m.value.substr(0, 40);
    EXPECT_EQ(bound, m.bound) << m.value.substr(0, 40);
  }
  // A second list of the same request names its parameters on from the
  // first's, so that one statement may take both.
  {
    TParamList params = {{"NUM", "4"}, {"CODE", "8,9"}};
    // The same bound list is passed to both calls. It already holds PL0 when the second one
    // starts, which therefore begins at PL1.
    TListParams bound;
    EXPECT_EQ(MakeListFilter(params, "NUM", "o.N", nullptr, bound), "(o.N IN (:PL0))");
    EXPECT_EQ(MakeListFilter(params, "CODE", "o.C", nullptr, bound), "(o.C IN (:PL1,:PL2))");
    EXPECT_EQ(bound, (TListParams{{"PL0", 4}, {"PL1", 8}, {"PL2", 9}}));
  }
  // Up to 1500 single values and 100 ranges; one more is the client's
  // mistake, named by the first item over the bound.
  const std::pair<std::string, std::string> bounds[] = {{spaced1500, ""}, {spaced1501, "3000"},
                                                        {ranges100, ""},  {ranges101, "1000:1005"}};
  for (const auto& [value, over] : bounds) {
    TParamList params = {{"MOVRA", value}};
    try {
      TListParams bound;
      std::string f = MakeListFilter(params, "MOVRA", "o.N", nullptr, bound);
      // Every value is a parameter: but for the buckets' own constants the
      // text holds no number.
      const std::regex name(":PL[0-9]+");
      // The constants that the generated SQL may contain by itself. They are removed together with
      // the parameter names, so a digit left over would be a client's value written into the
      // statement.
      const std::regex own(", 1, 0\\)| ELSE 0 END = 1");
      EXPECT_EQ(std::regex_replace(std::regex_replace(f, name, ""), own, "").find_first_of("0123456789"),
                std::string::npos);
      // As many parameter names in the text as there are bound values; otherwise the statement
      // would lack a value or be given one too many.
      EXPECT_EQ(std::distance(std::sregex_iterator(f.begin(), f.end(), name), std::sregex_iterator()),
                static_cast<std::ptrdiff_t>(bound.size()));
      EXPECT_TRUE(over.empty()) << "accepted past the bound at " << over;
    } catch (const EJsonAPIError& e) {
      EXPECT_EQ(e.Status(), 400);
      // If a list within the bounds is refused, "over" is empty and the message differs, so that
      // case fails here as well.
      EXPECT_EQ(e.Message(), "Ошибка значения параметра: «MOVRA»: «"_cp + over + "»"_cp);
    }
  }
  // Two wide ranges may not fill the set past the bound either.
  TParamList wide = {{"DEP", "1:60000,60001:120000"}};
  std::set<int> numbers;
  TListParams bound;
  EXPECT_THROW(MakeListFilter(wide, "DEP", "", &numbers, bound), EJsonAPIError);
}

TEST_F(ApiTest, ValuesThatWouldBreakTheText) {
  types_.Handle(2, [](TAPI& api) {
    api.ProcessAll(
        [](TAPI& a, const TAPI::DeptReader&) {
          TJsonWriter& row = a.BeginRow();
          // The length is given explicitly because the text contains a zero byte, at which the
          // usual constructor would stop. The seven characters include two control characters and
          // a line break.
          a.WriteStrField("Text", row, std::string("a\x01\x1F\0z\r\n", 7));
          // JSON has no notation for NaN or infinity, so both fields are expected as null.
          a.WriteFloatField("NaN", row, std::nan(""));
          a.WriteFloatField("Inf", row, HUGE_VAL);
          a.EndRow();
        },
        nullptr);
  });
  for (int mode : {0, 1}) {
    ctx_.JsonEscape = mode;
    // The parameter's name holds a quote and its value a control character, so the echo of the
    // request must escape names as well as values.
    Answer a = Run(2, {{"JType", "2"}, {"x\"y", "\x02"}});
    ASSERT_EQ(a.status, 200) << a.error;
    // The parser rejects raw control characters inside strings, so a successful parse already
    // shows that they were escaped; the checks below show that they also come back unchanged.
    auto j = ojson::parse(a.text);
    EXPECT_EQ(j["Data"][0]["Data"][0]["Text"], std::string("a\x01\x1F\0z\r\n", 7));
    EXPECT_TRUE(j["Data"][0]["Data"][0]["NaN"].is_null());
    EXPECT_TRUE(j["Data"][0]["Data"][0]["Inf"].is_null());
    EXPECT_EQ(j["Request"]["x\"y"], "\x02");
  }
}

TEST_F(ApiTest, MissingStationDatabaseLeavesTheRowWithoutData) {
  // Takes away the file that SetUp wrote. The request still succeeds: the station keeps its row,
  // without a "Data" key, and the reason goes to the log.
  std::remove((root_ / "DB/VELKMOVRA.FDB").c_str());
  Answer a = Run(2, {{"JType", "2"}});
  ASSERT_EQ(a.status, 200) << a.error;
  auto j = ojson::parse(a.text);
  EXPECT_EQ(j["Data"].dump(), R"([{"MOVRAName":"АЗС №1"}])"_utf8);
  EXPECT_NE(log_.find("ProcessMOVRA: ОШИБКА!!! Отсутствует файл БД: C:\\KORU\\DB\\VELKMOVRA.FDB"_cp), std::string::npos);
}

TEST_F(ApiTest, DepartmentsWalkWithCodesAndFilter) {
  // Four entries, of which three are departments: the one that names the station's own database
  // gets no row. One path ends in a backslash and must lead to the same kind of file name as the
  // others.
  koru::test::WriteFile(root_ / "INI/DEPARTMENTS.SET",
                        Utf8ToCp1251("Магазин=C:\\KORU\\DB\\Shop1\r\nКафе=C:\\KORU\\DB\\Cafe\\\r\nБД МОВРА=C:\\KORU\\DB\r\n"_utf8
                                     "Склад=C:\\KORU\\DB\\Store\r\n"_utf8));
  // Codes are matched to departments by name regardless of case, so "кафе" gives 7 to "Кафе". A
  // code that is not a number leaves the department without DepCode but keeps it in the answer.
  koru::test::WriteFile(root_ / "INI/REPORTS.SET",
                        Utf8ToCp1251("[Main]\r\nX=1\r\n[TradeDepCodes]\r\nМагазин=5\r\nкафе=7\r\nСклад=x\r\n"_utf8));
  ctx_.AppMode = kModeShop;
  std::vector<std::string> files;
  types_.Handle(6, [&files](TAPI& api) {
    api.ProcessAll(&TAPI::ProcessAllDepartments, [&files](TAPI& a) {
      files.push_back(a.DepDBFile());
      TestRows(a);
    });
  });
  Answer a = Run(6, {{"JType", "6"}});
  ASSERT_EQ(a.status, 200) << a.error;
  auto j = ojson::parse(a.text);
  ASSERT_EQ(j["Data"].size(), 3u);
  EXPECT_EQ(j["Data"][0]["DepName"], "Магазин"_utf8);
  EXPECT_EQ(j["Data"][0]["DepCode"], 5);
  EXPECT_EQ(j["Data"][1]["DepCode"], 7);
  EXPECT_FALSE(j["Data"][2].contains("DepCode"));
  EXPECT_EQ(j["Data"][2]["Data"].size(), 2u);
  EXPECT_EQ(files, (std::vector<std::string>{"C:\\KORU\\DB\\Shop1\\Shop1.FDB", "C:\\KORU\\DB\\Cafe\\Cafe.FDB",
                                             "C:\\KORU\\DB\\Store\\Store.FDB"}));

  // DEP filters by the code from REPORTS.SET, so 5 leaves only the first department.
  a = Run(6, {{"JType", "6"}, {"DEP", "5"}});
  j = ojson::parse(a.text);
  ASSERT_EQ(j["Data"].size(), 1u);
  EXPECT_EQ(j["Data"][0]["DepName"], "Магазин"_utf8);

  // JType 5 counts the departments as its rows; without the file there are none.
  a = Run(5, {{"JType", "5"}}, "", true);
  j = ojson::parse(a.text);
  EXPECT_EQ(j["DataCount"], 3);
  // DataFiles is part of the Debug answer, which is why this request was run with debug on.
  EXPECT_EQ(j["DataFiles"][0]["FileExists"], true);
  EXPECT_EQ(j["DataFiles"][0]["Count"], 3);
  EXPECT_FALSE(j["Data"][0].contains("Data"));
  std::remove((root_ / "INI/DEPARTMENTS.SET").c_str());
  a = Run(5, {{"JType", "5"}});
  EXPECT_EQ(ojson::parse(a.text)["Data"].size(), 0u);
}

// A departments file that is a FIFO (or another file that is not a regular
// one) is refused by name at once: opening it would hold the request's
// thread for ever.
TEST_F(ApiTest, ADepartmentsFileThatIsNoRegularFileIsRefusedByName) {
  // An ordinary departments file is present as well, so the refusal can only come from the FIFO
  // beside it.
  koru::test::WriteFile(root_ / "INI/DEPARTMENTS.SET", "Shop=C:\\KORU\\DB\\Shop1\r\n");
  const std::string fifo = root_ / "INI/UNITEDDEPARTMENTS.SET";
  // mkfifo fails if the name already exists, so a leftover is removed first.
  std::remove(fifo.c_str());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ctx_.AppMode = kModeShop;
  types_.Handle(6, [](TAPI& api) { api.ProcessAll(&TAPI::ProcessAllDepartments, [](TAPI& a) { TestRows(a); }); });
  Answer a = Run(6, {{"JType", "6"}});
  // Removed before the checks, so the FIFO is gone whatever they find.
  std::remove(fifo.c_str());
  std::remove((root_ / "INI/DEPARTMENTS.SET").c_str());
  EXPECT_NE(a.status, 200) << a.text;
  EXPECT_NE(a.error.find("Не удалось прочитать файл настроек C:\\KORU\\INI\\UNITEDDEPARTMENTS.SET: это не обычный файл"_cp),
            std::string::npos)
      << a.error;
}

// A settings file a reader needs is told apart as missing, empty or written
// in UTF-8; a Windows-1251 file, Cyrillic included (also one whose only
// characters outside ASCII are "№" and "Ё"), is none of these. The problems
// found end up in the answer once each, joined by "; ".
TEST_F(ApiTest, SettingsFileProblemsAreNamedOnce) {
  struct Case {
    const char* what;
    std::string content;  // "\x01": no file at all
    std::string note;
  };
  const std::string file = "C:\\KORU\\INI\\X.SET";
  // The sign in the eighth case is written as two adjacent literals because a hex escape takes
  // every hex digit that follows it, and the "1" would become part of it.
  const Case cases[] = {
      {"missing", "\x01", "Отсутствует файл настроек: "_cp + file},
      {"empty", "", "Файл настроек пуст: "_cp + file},
      {"blank lines only", "\r\n \r\n", "Файл настроек пуст: "_cp + file},
      {"UTF-8", "[АЗС №1]\r\nМагазин=C:\\KORU\\DB\\Shop1\r\n"_utf8,
       "Файл настроек записан в UTF-8, а не в Windows-1251: "_cp + file},
      {"UTF-8 with its mark", "\xEF\xBB\xBF[GSM]\r\nCount=0\r\n", "Файл настроек записан в UTF-8, а не в Windows-1251: "_cp + file},
      {"Windows-1251", "[АЗС №1]\r\nМагазин=C:\\KORU\\DB\\Shop1\r\n"_cp, ""},
      {"Windows-1251 with one sign", "[Port]\r\nName=\xB9" "1\r\nFull=\xA8\r\n", ""},
      {"ASCII", "[PayList]\r\nCount=1\r\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The file of the previous case has to go, or the case without a file would find it.
    std::remove((root_ / "INI/X.SET").c_str());
    if (c.content != "\x01") koru::test::WriteFile(root_ / "INI/X.SET", c.content);
    types_.Handle(2, [&](TAPI& api) {
      api.ProcessAll(
          [&](TAPI& a, const TAPI::DeptReader&) {
            // The result tells only whether the file exists: an empty file or one in UTF-8 still
            // gives true, and its problem is reported through the warning alone.
            EXPECT_EQ(a.CheckSettingsFile(file), c.content != "\x01");
            a.CheckSettingsFile(file);  // the same problem twice is named once
          },
          nullptr);
    });
    ctx_.AppMode = kModeServer;
    Answer a = Run(2, {{"JType", "2"}});
    ASSERT_EQ(a.status, 200) << a.error;
    auto j = ojson::parse(a.text);
    ASSERT_EQ(j["Data"].size(), 1u);
    // A missing key reads as an empty string, which is what the cases without a problem expect.
    // The warning stands in the station's own row here, not at the root of the answer.
    EXPECT_EQ(j["Data"][0].value("DataWarning", ""), Cp1251ToUtf8(c.note)) << j["Data"][0].dump();
    // "ErrorMsg" belongs to a failed answer only.
    EXPECT_EQ(a.text.find("ErrorMsg"), std::string::npos) << a.text;
  }
}

// Shop mode without its departments file: the answer succeeds with no
// department, and says why under "DataWarning" after "Data", never "ErrorMsg".
TEST_F(ApiTest, ShopModeWithoutItsDepartmentsFileWarnsOnTheRoot) {
  // No departments file is written in this test, so the first read of it finds nothing.
  ctx_.AppMode = kModeShop;
  Answer a = Run(5, {{"JType", "5"}});
  ASSERT_EQ(a.status, 200) << a.error;
  const auto j = ojson::parse(a.text);
  EXPECT_TRUE(j["Data"].empty());
  EXPECT_EQ(j.value("DataWarning", ""), "Отсутствует файл настроек: C:\\KORU\\INI\\DEPARTMENTS.SET"_utf8);
  EXPECT_EQ(j["Success"], true);
  EXPECT_EQ(a.text.find("ErrorMsg"), std::string::npos) << a.text;
}

TEST_F(ApiTest, RecordLimit) {
  // The reader reports 1001 records without producing any, one more than the limit of 1000 given
  // below.
  types_.Handle(2, [](TAPI& api) {
    api.ProcessAll([](TAPI& a, const TAPI::DeptReader&) { a.CheckLimit(1001); }, nullptr);
  });
  Answer a;
  try {
    // Built directly because Run always passes a limit of 200000.
    TAPI api(ctx_, 2, {}, 1000, "", false);
    api.Process(a.text);
  } catch (const std::exception& e) {
    a.status = StatusOf(e);
    a.error = ExceptionMessage(e);
  }
  EXPECT_EQ(a.status, 406);  // the station's wrapping keeps the status of the limit
  // Searched for rather than compared whole, since the station's wrapping may add text around the
  // message.
  EXPECT_NE(a.error.find("За указанный период более 1000 записей. Такое количество (1001) невозможно передать в одном запросе"_cp),
            std::string::npos);
}

TEST(ApiError, ErrorObject) {
  EXPECT_EQ(MakeErrorJson("Ошибка авторизации"_cp, TJsonEscape::Full),
            R"({"Success":false,"ErrorMsg":"\u041E\u0448\u0438\u0431\u043A\u0430 \u0430\u0432\u0442\u043E\u0440\u0438\u0437\u0430\u0446\u0438\u0438"})");
  EXPECT_EQ(MakeErrorJson("a\"b\n", TJsonEscape::Normal), R"({"Success":false,"ErrorMsg":"a\"b\n"})");
}

TEST_F(ApiTest, FuelNameTableLoadersRunForTheirTypes) {
  std::vector<std::string> seen;
  // Decides by request type whether the fuel table is wanted: true for 101 and false for 3, whose
  // reader must then see an empty table even though the station loader below is set.
  ctx_.LoadGSMTable = [](TAPI& api) { api.GSMTbl = api.JType() != 3; };
  ctx_.LoadStationGSMTable = [](TAPI& api) {
    // The text is split into lines for FGSMTable. The station name at its end has no line break
    // and still makes a third entry; it also shows that the name is already known when this loader
    // runs.
    api.FGSMTableText = "АИ-92=Регуляр\r\nДТ=Дизель\r\n"_cp + api.MOVRAName();
  };
  types_.Handle(101, [&seen](TAPI& api) {
    api.ProcessAll([&seen](TAPI& a, const TAPI::DeptReader&) { seen = a.FGSMTable; }, nullptr);
  });
  Answer a = Run(101, {{"BDateTime", "2023-05-01"}, {"EDateTime", "2023-05-02"}});
  EXPECT_EQ(a.status, 200) << a.error;
  EXPECT_EQ(seen, (std::vector<std::string>{"АИ-92=Регуляр"_cp, "ДТ=Дизель"_cp, "АЗС №1"_cp}));
  seen.clear();
  types_.Handle(3, [&seen](TAPI& api) {
    api.ProcessAll([&seen](TAPI& a, const TAPI::DeptReader&) { seen = a.FGSMTable; }, nullptr);
  });
  // No period is passed, because type 3 does not ask for one.
  Run(3, {});
  EXPECT_TRUE(seen.empty());
}

TEST(ApiDates, OffsetsAroundTheClockChangesAgreeWithMktime) {
  // The answer's date-times remember the last offset instead of asking the
  // time-zone rules for every row; around a change of the clock they must
  // still carry the offset mktime gives.
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  // Berlin and New York change their clocks, New York with an offset west of UTC; Moscow and UTC
  // keep one offset for all of 2024 and show that nothing shifts where it should not.
  for (const char* zone : {"Europe/Berlin", "America/New_York", "Europe/Moscow", "UTC"}) {
    SCOPED_TRACE(zone);
    setenv("TZ", zone, 1);
    tzset();
    for (int month : {3, 10, 11}) {
      for (int day = 1; day <= 31; day += month == 3 ? 1 : 3) {
        // Forward and backward, so that the remembered offset is once the
        // one before the change and once the one after it.
        for (int step = 0; step < 2 * 24 * 60; step += 13) {
          // The first 1440 steps run up through the day and the rest run back down: step 1443
          // gives minute 2879 - 1443 = 1436. Advancing by 13 minutes also lands on different
          // minutes each hour.
          const int minute = step < 24 * 60 ? step : 2 * 24 * 60 - 1 - step;
          TDateTime date = 0, time = 0;
          // Skips days the month does not have, such as 31 November.
          if (!TryEncodeDate(2024, month, day, date)) continue;
          ASSERT_TRUE(TryEncodeTime(minute / 60, minute % 60, 7, 0, time));
          const TDateTime t = date + time;
          std::tm tm{};
          tm.tm_year = 124;
          tm.tm_mon = month - 1;
          tm.tm_mday = day;
          tm.tm_hour = minute / 60;
          tm.tm_min = minute % 60;
          tm.tm_sec = 7;
          // -1 leaves it to mktime to decide whether summer time applies; a fixed value would
          // shift the time on one side of the change.
          tm.tm_isdst = -1;
          std::mktime(&tm);
          // Sign and size are taken apart before dividing, since the remainder of a negative
          // number is negative in C++. An offset of -18000 seconds becomes '-' and 18000, printed
          // as -05:00.
          long off = tm.tm_gmtoff, a = off < 0 ? -off : off;
          char expected[40];
          std::snprintf(expected, sizeof expected, "%c%02ld:%02ld", off < 0 ? '-' : '+', a / 3600, (a / 60) % 60);
          std::string text = DateTimeToIso8601(t);
          // The last six characters are the offset. ASSERT stops at the first difference, because
          // one wrong offset would otherwise repeat for many of the following times.
          ASSERT_EQ(text.substr(text.size() - 6), expected) << text;
        }
      }
    }
  }
  // The zone is put back because later tests in the same process read it.
  if (saved.empty())
    unsetenv("TZ");
  else
    setenv("TZ", saved.c_str(), 1);
  tzset();
}
