// The goods operations (type 103, with service folding) and goods batches
// (type 104) over real embedded trade databases: the known department of the
// trade fixture, one department whose database is missing and one holding
// 1501 services, in shop, server and office mode, and over HTTP with curl.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "jsongate/requests/RequestTestKit.h"
#include "jsongate/Api.h"
#include "jsongate/JsonGateCore.h"
#include "jsongate/http/ApiBackend.h"
#include "jsongate/http/HttpTestKit.h"
#include "platform/db/IBDatabase.h"
#include "platform/db/mkdb/FixtureDb.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/DateTime.h"
#include "platform/win/RootPath.h"
#include "support/FbTestEnv.h"
#include "support/TestEnv.h"

using namespace koru;
using koru::fixture::TFixtureKind;
using ojson = nlohmann::ordered_json;

namespace {

// 1501 services in one document of 2025, each a line of its own; the last
// one has the line type 2, so that "Type=1" leaves exactly 1500.
const char* const kManyServices =
    "INSERT INTO DOCUMENTS (ID_DOC, \"TYPE\", \"NUMBER\", DATA, MODIFYDATE)"
    " VALUES (100, 2, 'S-100', '2025-01-01 10:00:00', '2025-01-01 10:00:00');\n"
    "SET TERM ^ ;\n"
    "EXECUTE BLOCK AS DECLARE i INTEGER = 1; BEGIN\n"
    "  WHILE (i <= 1501) DO BEGIN\n"
    "    INSERT INTO GOODSMOTION (ID, ID_DOC, ID_GOODS, DATA, \"COUNT\", PPRICE, RPRICE, \"TYPE\")\n"
    "      VALUES (1000 + :i, 100, -1000 - :i, '2025-01-01 10:00:00', 1, 0, 1, IIF(:i = 1501, 2, 1));\n"
    "    INSERT INTO SERVICES_HISTORY (ID_SERVICE, ID_GOODS, KOLVO, ADDTIME)\n"
    "      VALUES (-1000 - :i, -1000 - :i, 1, '2024-01-01 00:00:00');\n"
    "    i = i + 1;\n"
    "  END\n"
    "END^\n"
    "SET TERM ; ^\n";

const TParamList kMay = {{"BDateTime", "2024-05-01T00:00:00"}, {"EDateTime", "2024-05-02T23:59:59"}};

TParamList With(TParamList base, const TParamList& more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

std::string Iso(int y, int m, int d, int h, int n) { return DateTimeToIso8601(EncodeDateTime(y, m, d, h, n, 0, 0)); }

class ShopOps : public test::RequestSuite {
 protected:
  static void SetUpTestSuite() {
    OpenSuiteRoot();
    for (const char* d : {"DB/SHOP", "DB/BIG", "DB/ST1", "OFFICEDB", "INI"}) test::MakeDirs(Root() / d);
    fixture::TFixtureOptions trade;
    trade.Kind = TFixtureKind::Trade;
    // The shop and the big department also hold the documents whose
    // services cannot be folded.
    const std::string faults = test::ReadFile(fixture::FixtureScriptDir() + "/trade_faults.sql");
    for (const char* shop : {"DB/SHOP/SHOP.FDB", "DB/BIG/BIG.FDB"}) {
      fixture::CreateFixtureDb(Root() / shop, trade);
      auto db = test::OpenEmbedded(Root() / shop);
      fixture::RunSqlScript(*db, faults);
      db->Close();
    }
    {
      auto db = test::OpenEmbedded(Root() / "DB/BIG/BIG.FDB");
      fixture::RunSqlScript(*db, kManyServices);
      db->Close();
    }
    fixture::TFixtureOptions station;
    station.Kind = TFixtureKind::Station;
    station.LogTranRows = 5;
    fixture::CreateFixtureDb(Root() / "DB/VELKMOVRA.FDB", station);
    fixture::CreateFixtureDb(Root() / "DB/ST1/VELKMOVRA.FDB", station);
    fixture::TFixtureOptions office;
    office.Kind = TFixtureKind::Office;
    office.StationPaths = {"C:\\KORU\\DB\\ST1\\", "C:\\KORU\\DB\\ST2\\", "C:\\KORU\\DB\\ST3"};
    fixture::CreateFixtureDb(Root() / "OFFICEDB/OFFICE.FDB", office);
    // The cafe's folder has no database.
    test::WriteFile(Root() / "INI/DEPARTMENTS.SET", "Shop=C:\\KORU\\DB\\SHOP\\\r\n"_cp + "Кафе"_cp +
                                                        "=C:\\KORU\\DB\\CAFE\r\nBig=C:\\KORU\\DB\\BIG\r\n");
    test::WriteFile(Root() / "INI/TRADEOFFICEDEPARTMENTS.SET",
                    "["_cp + "АЗС №1"_cp + "]\r\nShop=C:\\KORU\\DB\\SHOP\\\r\n");
    test::WriteFile(Root() / "INI/REPORTS.SET", "[TradeDepCodes]\r\nShop=5\r\n"_cp + "Кафе"_cp + "=7\r\nBig=9\r\n");
    // The office database is the default one, C:\KORU\OFFICEDB\OFFICE.FDB.
  }
  void SetUp() override {
    RequestSuite::SetUp();
    ctx_.AppMode = kModeShop;
    ctx_.ReadStationName = [] { return std::string("Station"); };
  }

  int Run(int jtype, const TParamList& params, std::string& text, int limit = 200000,
          const std::string& profile = "") {
    return RequestSuite::Run(jtype, test::WithJType(jtype, params), text, limit, profile);
  }
  // The rows of the first department walked (the shop's with DEP=5).
  ojson Rows(int jtype, const TParamList& params, const std::string& profile = "") {
    std::string text;
    EXPECT_EQ(Run(jtype, With({{"DEP", "5"}}, params), text, 200000, profile), 200) << text;
    if (text.empty() || text[0] != '{') return ojson::array();
    return test::FirstRows(text);
  }
  static std::vector<int> Ids(const ojson& rows, const char* key = "ID") { return test::IntsOf(rows, key); }
  // The lines of document-mode rows, each document's lines in turn.
  static std::vector<int> DocIds(const ojson& docs) { return Ids(docs, "DocID"); }
};

}  // namespace

TEST_F(ShopOps, OperationLinesOfAPeriod) {
  ojson rows = Rows(103, kMay);
  // Document date, document, goods; the receipt's line without quantity is left out.
  EXPECT_EQ(Ids(rows), (std::vector<int>{12, 21, -7, 12, 21, 21, 22, 22, 12, 21, -8, 22, 22, -7, -7, 21, 22}));
  EXPECT_EQ(count_, 17);
  ojson water = rows[0];
  EXPECT_EQ(water["Date"], Iso(2024, 5, 1, 9, 0));
  water.erase("Date");
  // A positive batch sum gives the purchase price sum / count; the line's
  // PPRICE goes out as "RPrice", its RPRICE as "PPrice".
  EXPECT_EQ(water.dump(), R"({"ID":12,"BatchID":10,"Name":"Water","Type":0,"Count":10,"ZPrice":30.25,)"
                          R"("RPrice":30.25,"PPrice":45.5,"RNDS":20,"ZNDS":20})");
  // A batch without a sum gives its price.
  EXPECT_DOUBLE_EQ(rows[1]["ZPrice"].get<double>(), 40);
  // Only a negative ID_SERVICE writes "SrvID": the service and its own component.
  std::vector<bool> srv;
  for (int i : {10, 11, 12}) srv.push_back(rows[static_cast<std::size_t>(i)].contains("SrvID"));
  EXPECT_EQ(srv, (std::vector<bool>{true, false, true}));  // -8, the Wax sold alone, the Wax of the Polish
  EXPECT_EQ(rows[10]["SrvID"], -8);
  EXPECT_FALSE(rows[2].contains("SrvID"));  // the Wash composed by its history
}

TEST_F(ShopOps, DocumentModeAndDocumentMembers) {
  struct Case {
    const char* name;
    TParamList doc;
    bool grouped;
  } cases[] = {{"absent", {}, false},
               {"Doc=0", {{"Doc", "0"}}, false},
               {"Doc=1", {{"Doc", "1"}}, true},
               {"Doc=yes", {{"Doc", "yes"}}, true},
               {"bare Doc", {TParamLine{"Doc", "", false}}, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ojson rows = Rows(103, With(kMay, c.doc));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].contains("DocID"), c.grouped);
    EXPECT_EQ(count_, 17);  // documents do not count
  }
  ojson docs = Rows(103, With(kMay, {{"Doc", "1"}}));
  ASSERT_EQ(DocIds(docs), (std::vector<int>{1, 2, 5, 6, 7, 3, 4}));
  EXPECT_EQ(docs[0]["DocDate"], Iso(2024, 5, 1, 9, 0));
  EXPECT_EQ(docs[0]["Modify"], Iso(2024, 5, 1, 9, 30));
  // Members by document, dates and lines aside: the supplier only among
  // SUPTYPE 0 (the bank recipient of 1 is none), the sender only for lines of
  // type 8, the storehouse as recipient of 4, the reason of 40.
  const std::string expected[] = {
      R"({"DocID":1,"DocNum":"PR-1","DocType":0,"VO":0,"SubVO":0,"VOGSM":0,"Card":"","KKM":1,)"
      R"("Note":"first delivery","SuppId":12,"OrigNum":"TN-77","OrigDate":"30.04.2024"})",
      R"({"DocID":2,"DocNum":"S-2","DocType":2,"VO":1,"SubVO":3,"VOGSM":10,"Card":"7788","KKM":1})",
      R"({"DocID":5,"DocNum":"T-5","DocType":8,"VO":0,"SubVO":0,"VOGSM":0,"Card":"","KKM":0,"SuppId":12,"SendId":3})",
      R"({"DocID":6,"DocNum":"T-6","DocType":4,"VO":0,"SubVO":0,"VOGSM":0,"Card":"","KKM":0,"RecipId":3})",
      R"({"DocID":7,"DocNum":"W-7","DocType":40,"VO":0,"SubVO":0,"VOGSM":0,"Card":"","KKM":0,"Reason":"Spoiled"})",
      R"({"DocID":3,"BaseID":2,"DocNum":"S-3","DocType":2,"VO":4,"SubVO":0,"VOGSM":11,"Card":"","KKM":2,)"
      R"("ClientAddr":"buyer@example.org"})",
      R"({"DocID":4,"DocNum":"S-4","DocType":2,"VO":1,"SubVO":0,"VOGSM":10,"Card":"","KKM":1})",
  };
  std::vector<std::size_t> lines;
  for (std::size_t i = 0; i < docs.size(); ++i) {
    ojson d = docs[i];
    lines.push_back(d["Data"].size());
    for (const char* k : {"DocDate", "Modify", "Data"}) d.erase(k);
    EXPECT_EQ(d.dump(), expected[i]);
  }
  EXPECT_EQ(lines, (std::vector<std::size_t>{2, 5, 1, 1, 1, 3, 4}));
  EXPECT_EQ(Ids(docs[1]["Data"]), (std::vector<int>{-7, 12, 21, 21, 22}));
}

TEST_F(ShopOps, DocIdListsAndBadInput) {
  struct Case {
    const char* name;
    TParamList params;
    int status;
    std::vector<int> docs;
    std::string error;  // UTF-8, a part of the message
  } cases[] = {
      // The identifier list replaces the period: June's document 9 comes too.
      {"list and range", With(kMay, {{"DocID", "5,7:9"}}), 200, {5, 7, 9}, ""},
      {"reversed range", {{"DocID", "3:2"}}, 200, {2, 3}, ""},
      {"no such document", {{"DocID", "50"}}, 200, {}, ""},
      {"type list", With(kMay, {{"Type", "4,8"}}), 200, {5, 6}, ""},
      {"word", {{"DocID", "x"}}, 400, {}, "Ошибка значения параметра: «DocID»: «x»"_utf8},
      {"SQL text", {{"DocID", "1) OR (1=1"}}, 400, {}, "«DocID»: «1) OR (1=1»"_utf8},
      {"open range", {{"DocID", "1:"}}, 400, {}, "Ошибка значения параметра: «DocID»"_utf8},
      {"past 32 bits", {{"DocID", "4294967297"}}, 400, {}, "«DocID»: «4294967297»"_utf8},
      {"huge range", {{"DocID", "1:2000000"}}, 400, {}, "«DocID»: «1:2000000»"_utf8},
      {"bad type list", With(kMay, {{"Type", "1;2"}}), 400, {}, "«Type»: «1;2»"_utf8},
      {"no period", {}, 400, {}, "Отсутствует параметр: BDateTime"_utf8},
      {"month 13", {{"BDateTime", "2024-13-01"}, {"EDateTime", "2024-05-02"}}, 400, {},
       "Неправильный параметр: BDateTime=«2024-13-01»"_utf8},
      {"end not a date", {{"BDateTime", "2024-05-01"}, {"EDateTime", "yesterday"}}, 400, {},
       "Неправильный параметр: EDateTime=«yesterday»"_utf8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    ASSERT_EQ(Run(103, With({{"DEP", "5"}, {"Doc", "1"}}, c.params), text), c.status) << text;
    if (c.status != 200) {
      EXPECT_NE(text.find(c.error), std::string::npos) << text;
      continue;
    }
    EXPECT_EQ(DocIds(ojson::parse(text)["Data"][0]["Data"]), c.docs);
  }
}

TEST_F(ShopOps, FilterTypesInShopMode) {
  struct Case {
    const char* name;
    TParamList params;
    int status;
    std::vector<int> docs;
  } cases[] = {
      {"dates", {{"FilterType", "0"}}, 200, {1, 2, 5, 6, 7, 3, 4}},
      {"modified", {{"FilterType", "3"}}, 200, {1, 2, 5, 6, 7, 3, 4}},
      {"modified 30 minutes late", {{"FilterType", "3"}, {"ModifyDiff", "30"}}, 200, {1, 7}},
      {"modified an hour late", {{"FilterType", "3"}, {"ModifyDiff", "60"}}, 200, {7}},
      {"lag 0", {{"FilterType", "3"}, {"ModifyDiff", "0"}}, 200, {1, 2, 5, 6, 7, 3, 4}},
      {"lag with spaces", {{"FilterType", "3"}, {"ModifyDiff", " 30 "}}, 200, {1, 7}},
      // A lag that is not a number is refused, with FilterType 3 or without.
      {"lag not a number", {{"FilterType", "3"}, {"ModifyDiff", "30 OR 1=1"}}, 400, {}},
      {"lag of text", {{"ModifyDiff", "abc"}}, 400, {}},
      {"lag past 32 bits", {{"FilterType", "3"}, {"ModifyDiff", "99999999999"}}, 400, {}},
      // A lag without FilterType 3 does nothing.
      {"lag on dates", {{"ModifyDiff", "60"}}, 200, {1, 2, 5, 6, 7, 3, 4}},
      // No station database to take shifts from.
      {"shifts", {{"FilterType", "1"}, {"SmNum", "1"}}, 400, {}},
      {"shifts of the period", {{"FilterType", "2"}}, 400, {}},
      {"unknown", {{"FilterType", "5"}}, 400, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    ASSERT_EQ(Run(103, With(With({{"DEP", "5"}, {"Doc", "1"}}, kMay), c.params), text), c.status) << text;
    if (c.status == 200) {
      EXPECT_EQ(DocIds(ojson::parse(text)["Data"][0]["Data"]), c.docs);
    }
  }
  EXPECT_EQ(sql_.find("DATEDIFF"), std::string::npos);
  // The lag and the department's lists reach the statement as parameters.
  {
    std::string text;
    ASSERT_EQ(Run(103, With(With({{"DEP", "5"}, {"Doc", "1"}, {"Type", "47"}}, kMay),
                            {{"FilterType", "3"}, {"ModifyDiff", "31"}}),
                  text),
              200)
        << text;
    EXPECT_NE(sql_.find("DATEDIFF(MINUTE, d.DATA, d.MODIFYDATE) >= :PL"), std::string::npos) << sql_;
    EXPECT_NE(sql_.find("(gm.\"TYPE\" IN (:PL"), std::string::npos) << sql_;
    EXPECT_EQ(sql_.find("31"), std::string::npos) << sql_;
    EXPECT_EQ(sql_.find("47"), std::string::npos) << sql_;
  }
  // With a document list the period, and so a shift filter, is not needed.
  EXPECT_EQ(DocIds(Rows(103, {{"Doc", "1"}, {"DocID", "2"}, {"FilterType", "1"}})), (std::vector<int>{2}));
}

TEST_F(ShopOps, FoldingServices) {
  struct Line {
    int id;
    double count, zprice, rprice, pprice;
    std::size_t components;  // -1: no "Data"
  };
  const std::size_t none = static_cast<std::size_t>(-1);
  // Document 2: two Wash by the first recorded composition (the document is
  // dated exactly at the second), the Shampoo taken from its first line and
  // then from the next. 3: the Polish by its own lines; the Wax sold alone
  // stays. 4: two Wash lines, both folded onto the first.
  const std::vector<Line> folded = {
      {-7, 2, 95, 95, 240, 3}, {12, 1, 30.25, 30.25, 45.5, none}, {21, 1, 40, 40, 60, none},
      {-8, 1, 27.5, 27.5, 70, 1}, {22, 3, 55, 55, 80, none},
      {-7, 1, 210, 210, 410, 4}, {-7, 1, 0, 0, 100, 4}};
  for (int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    ojson rows = Rows(103, {{"DocID", "2:4"}, {"FoldSrv", std::to_string(mode)}});
    ASSERT_EQ(rows.size(), folded.size()) << rows.dump();
    EXPECT_EQ(count_, static_cast<int>(folded.size()));
    for (std::size_t i = 0; i < folded.size(); ++i) {
      const Line& l = folded[i];
      const ojson& r = rows[i];
      SCOPED_TRACE(i);
      EXPECT_EQ(r["ID"], l.id);
      EXPECT_DOUBLE_EQ(r["Count"].get<double>(), l.count);
      EXPECT_DOUBLE_EQ(r["ZPrice"].get<double>(), l.zprice);
      EXPECT_DOUBLE_EQ(r["RPrice"].get<double>(), l.rprice);
      EXPECT_DOUBLE_EQ(r["PPrice"].get<double>(), l.pprice);
      EXPECT_EQ(r.contains("Data") ? r["Data"].size() : none, mode == 2 ? l.components : none);
    }
    if (mode == 2) {
      EXPECT_EQ(rows[0]["Data"].dump(),
                R"([{"ID":21,"Name":"Shampoo","Count":1.5,"ZPrice":40,"RPrice":40,"PPrice":60},)"
                R"({"ID":21,"Name":"Shampoo","Count":0.5,"ZPrice":40,"RPrice":40,"PPrice":60},)"
                R"({"ID":22,"Name":"Wax","Count":2,"ZPrice":55,"RPrice":55,"PPrice":80}])");
      EXPECT_EQ(rows[3]["Data"].dump(),
                R"([{"ID":22,"Name":"Wax","Count":0.5,"ZPrice":55,"RPrice":55,"PPrice":80}])");
    }
  }
  EXPECT_NE(log_.find("FoldingServices: Найдено услуг: 4 из 12"_cp), std::string::npos) << log_;
  EXPECT_NE(log_.find("FoldingServices: Cворачивание услуг: (cds• -5)"_cp), std::string::npos) << log_;

  // Folded lines come in document and goods order, not in date order.
  EXPECT_EQ(Ids(Rows(103, With(kMay, {{"FoldSrv", "1"}}))),
            (std::vector<int>{12, 21, -7, 12, 21, -8, 22, -7, -7, 22, 12, 21}));
  // Folding inside document mode keeps the documents.
  EXPECT_EQ(DocIds(Rows(103, With(kMay, {{"FoldSrv", "1"}, {"Doc", "1"}}))), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
  // FoldSrv 0 or negative: no folding.
  for (const char* v : {"0", "-1"}) EXPECT_EQ(Rows(103, {{"DocID", "2:4"}, {"FoldSrv", v}}).size(), 12u) << v;
  // Not a number: refused before any database is read.
  for (const char* v : {"x", "1x", "1.5", "2 OR 1=1"}) {
    std::string text;
    EXPECT_EQ(Run(103, {{"DocID", "2:4"}, {"FoldSrv", v}}, text), 400) << v;
    EXPECT_EQ(text, "Неправильное значение параметра FoldSrv: "_utf8 + v);
  }
  std::string text;
  EXPECT_EQ(Run(103, {{"DocID", "2:4"}, {"ModifyDiff", "x"}}, text), 400);
  EXPECT_EQ(text, "Неправильное значение параметра ModifyDiff: x"_utf8);
}

TEST_F(ShopOps, FoldingEdgeCasesAndFailures) {
  // A rest of 0.0001 is dropped; a composition holding only the service's own row takes nothing.
  ojson rows = Rows(103, {{"DocID", "10"}, {"FoldSrv", "1"}});
  ASSERT_EQ(Ids(rows), (std::vector<int>{-7}));
  EXPECT_NEAR(rows[0]["ZPrice"].get<double>(), 104.996, 1e-9);
  EXPECT_NEAR(rows[0]["PPrice"].get<double>(), 254.994, 1e-9);
  rows = Rows(103, {{"DocID", "11"}, {"FoldSrv", "2"}});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].dump().find("\"Data\""), std::string::npos);
  EXPECT_DOUBLE_EQ(rows[0]["PPrice"].get<double>(), 5);
  // A result without services is left as it is.
  log_.clear();
  EXPECT_EQ(Ids(Rows(103, {{"DocID", "1"}, {"FoldSrv", "1"}})), (std::vector<int>{12, 21}));
  EXPECT_EQ(log_.find("Найдено услуг"_cp), std::string::npos);

  struct Case {
    const char* doc;
    std::string error;
  } cases[] = {
      // The composition's lines follow their order in the history table.
      {"9", "FoldingServices: Обработка услуг. Не найден товар из услуги. IDDOC: 9 ServiceId: -7 ID_GOODS: 21 "_utf8
            "Count: 0,25 \r\nСостав услуги (2):\r\n"_utf8},
      {"12", "FoldingServices: Не найден состав услуги ID_GOODS: -10 на дату 04.06.2024 10:00:00"_utf8},
      {"13", "TServicesList.LoadServInfo: не найдено описание для ID_GOODS=99 (ServId=-11; ServAddTime=01.04.2024)"_utf8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    std::string text;
    ASSERT_EQ(Run(103, {{"DEP", "5"}, {"DocID", c.doc}, {"FoldSrv", "1"}}, text), 500) << text;
    if (std::string(c.doc) == "9") {
      EXPECT_NE(text.find("ID: 21\tCount: 1,25\tName: Shampoo\r\n"), std::string::npos) << text;
      EXPECT_NE(text.find("ID: 22\tCount: 1\tName: Wax\r\n"), std::string::npos) << text;
    }
    EXPECT_EQ(text.rfind("DB: «C:\\KORU\\DB\\SHOP\\SHOP.FDB»: "_utf8 + c.error, 0), 0u) << text;
    // Unfolded, the same document is answered.
    ASSERT_EQ(Run(103, {{"DEP", "5"}, {"DocID", c.doc}}, text), 200) << text;
  }
}

TEST_F(ShopOps, AtMost1500ServicesAreFolded) {
  const TParamList year = {{"DEP", "9"}, {"BDateTime", "2025-01-01"}, {"EDateTime", "2025-01-02"}, {"FoldSrv", "1"}};
  std::string text;
  ASSERT_EQ(Run(103, With(year, {{"Type", "1"}}), text), 200) << text.substr(0, 300);
  EXPECT_EQ(count_, 1500);
  ASSERT_EQ(Run(103, year, text), 500);
  EXPECT_EQ(text, "DB: «C:\\KORU\\DB\\BIG\\BIG.FDB»: FoldingServices: Количество найденных уникальных услуг превышает "_utf8
                  "1500 (1501). Попробуйте уменьшить период."_utf8);
}

TEST_F(ShopOps, RecordLimit) {
  std::string text;
  // 17 lines in the shop; folding does not change what the limit counts.
  ASSERT_EQ(Run(103, With({{"DEP", "5"}, {"FoldSrv", "1"}}, kMay), text, 17), 200) << text;
  ASSERT_EQ(Run(103, With({{"DEP", "5"}, {"FoldSrv", "1"}}, kMay), text, 16), 416) << text;
  EXPECT_EQ(text, "DB: «C:\\KORU\\DB\\SHOP\\SHOP.FDB»: За указанный период более 16 записей. Такое количество (17) "_utf8
                  "невозможно передать в одном запросе"_utf8);
  ASSERT_EQ(Run(104, With({{"DEP", "5"}}, kMay), text, 3), 416) << text;
  EXPECT_NE(text.find("более 3 записей. Такое количество (4)"_utf8), std::string::npos) << text;
}

TEST_F(ShopOps, ProfilesChooseMembersAndJoins) {
  profiles_ = R"({"FieldProfiles":[{"ProfileName":"Default","FieldGroups":[]},
      {"ProfileName":"Supp","FieldGroups":[{"JType":103,"Fields":["DocId","SuppId","Count"]},
                                           {"JType":104,"Fields":["Id","ZSum"]}]},
      {"ProfileName":"Lines","FieldGroups":[{"JType":103,"Fields":["Id","Name"]}]}]})";
  struct Case {
    const char* profile;
    std::string first;      // the first document
    bool counterparties;    // the supplier joins in the query
    bool original, reason;  // the primary document and reason joins
  } cases[] = {
      {"Supp", R"({"DocID":1,"SuppId":12,"Data":[{"Count":10},{"Count":20}]})", true, false, false},
      {"Lines", R"({"Data":[{"ID":12,"Name":"Water"},{"ID":21,"Name":"Shampoo"}]})", false, false, false},
      {"", "", true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.profile);
    ojson docs = Rows(103, With(kMay, {{"Doc", "1"}}), c.profile);
    ASSERT_EQ(docs.size(), 7u);
    if (!c.first.empty()) {
      EXPECT_EQ(docs[0].dump(), c.first);
    }
    EXPECT_EQ(sql_.find("LEFT JOIN SUPPLIER") != std::string::npos, c.counterparties);
    EXPECT_EQ(sql_.find("RECEIPTDOC") != std::string::npos, c.original);
    EXPECT_EQ(sql_.find("REASONS") != std::string::npos, c.reason);
  }
  // The batches: "ZSum" only where a sum is carried.
  EXPECT_EQ(Rows(104, kMay, "Supp").dump(), R"([{"ID":10,"ZSum":302.5},{"ID":11},{"ID":12},{"ID":13}])");
}

TEST_F(ShopOps, Batches) {
  ojson rows = Rows(104, kMay);
  ASSERT_EQ(Ids(rows), (std::vector<int>{10, 11, 12, 13}));
  EXPECT_EQ(count_, 4);
  ojson first = rows[0];
  EXPECT_EQ(first["Use"].get<std::string>().substr(0, 10), "2025-01-01");
  first.erase("Use");
  // A positive sum: "ZSum" and no "ZPrice"; a sum of 0 or none: "ZPrice"
  // and no "ZSum"; a negative sum: neither. No expiry, no supplier: no member.
  EXPECT_EQ(first.dump(), R"({"ID":10,"GoodsID":12,"Type":0,"Count":10,"ZSum":302.5,"Markup":50,"Balance":7,)"
                          R"("Nds":20,"SuppId":12})");
  EXPECT_EQ(rows[1].dump(), R"({"ID":11,"GoodsID":21,"Type":0,"Count":20,"ZPrice":40,"Markup":50,"Balance":12.5,)"
                            R"("Nds":20})");
  EXPECT_EQ(rows[2].dump(), R"({"ID":12,"GoodsID":22,"Type":8,"Count":20,"ZPrice":55,"Markup":45.5,"Balance":15.5,)"
                            R"("Nds":10,"SuppId":12})");
  EXPECT_EQ(rows[3].dump(), R"({"ID":13,"GoodsID":13,"Type":0,"Count":4,"Markup":0,"Balance":4,"Nds":20})");

  struct Case {
    const char* name;
    TParamList params;
    int status;
    std::vector<int> ids;
  } cases[] = {
      // The identifier list replaces the period (June holds no batch).
      {"range", {{"ID", "10:12"}, {"BDateTime", "2024-06-01"}, {"EDateTime", "2024-06-02"}}, 200, {10, 11, 12}},
      {"list", {{"ID", "18,14"}}, 200, {14, 18}},
      {"type", With(kMay, {{"Type", "8"}}), 200, {12}},
      {"June", {{"BDateTime", "2024-06-01"}, {"EDateTime", "2024-06-30"}}, 200, {}},
      {"modified", With(kMay, {{"FilterType", "3"}}), 400, {}},
      {"shifts in shop mode", With(kMay, {{"FilterType", "2"}}), 400, {}},
      {"bad list", {{"ID", "10:x"}}, 400, {}},
      {"bad type", With(kMay, {{"Type", "a"}}), 400, {}},
      {"no period", {}, 400, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    ASSERT_EQ(Run(104, With({{"DEP", "5"}}, c.params), text), c.status) << text;
    if (c.status == 200) {
      EXPECT_EQ(Ids(ojson::parse(text)["Data"][0]["Data"]), c.ids);
    }
  }

  // Document mode in batch order: document 1 is written once per run of its batches.
  ojson docs = Rows(104, With(kMay, {{"Doc", "1"}}));
  EXPECT_EQ(DocIds(docs), (std::vector<int>{1, 5, 1}));
  EXPECT_EQ(Ids(docs[0]["Data"]), (std::vector<int>{10, 11}));
  ojson d = docs[0];
  EXPECT_EQ(d["DocDate"], Iso(2024, 5, 1, 9, 0));
  for (const char* k : {"DocDate", "Modify", "Data"}) d.erase(k);
  EXPECT_EQ(d.dump(), R"({"DocID":1,"DocNum":"PR-1","DocType":0,"KKM":1,"Note":"first delivery"})");
  EXPECT_EQ(count_, 4);
}

TEST_F(ShopOps, MissingDepartmentDatabaseIsSkipped) {
  for (int type : {103, 104}) {
    SCOPED_TRACE(type);
    log_.clear();
    std::string text;
    ASSERT_EQ(Run(type, With({{"DEP", "5,7"}}, kMay), text), 200) << text;
    ojson j = ojson::parse(text);
    ASSERT_EQ(j["Data"].size(), 2u);
    EXPECT_FALSE(j["Data"][0]["Data"].empty());
    EXPECT_EQ(j["Data"][1]["DepName"], "Кафе"_utf8);
    EXPECT_EQ(j["Data"][1]["Data"].dump(), "[]");
    EXPECT_NE(j["Data"][1].value("DataWarning", "").find("CAFE.FDB"), std::string::npos) << j["Data"][1].dump();
    EXPECT_EQ(j["Success"], true);
    EXPECT_NE(log_.find("CAFE"), std::string::npos) << log_;
  }
}

TEST_F(ShopOps, ServerAndOfficeModes) {
  // Server mode: the departments under the one station, with shift numbers
  // from its database; shifts can choose the documents.
  ctx_.AppMode = kModeServer;
  std::string text;
  ASSERT_EQ(Run(103, With({{"DEP", "5"}, {"Doc", "1"}}, kMay), text), 200) << text;
  ojson j = ojson::parse(text);
  ASSERT_EQ(j["Data"].size(), 1u);
  EXPECT_EQ(j["Data"][0]["MOVRAName"], "Station");
  ojson docs = j["Data"][0]["Data"][0]["Data"];
  EXPECT_EQ(DocIds(docs), (std::vector<int>{1, 2, 5, 6, 7, 3, 4}));
  EXPECT_EQ(docs[0]["SmNum"], 1);
  EXPECT_EQ(docs[5]["SmNum"], 3);
  ASSERT_EQ(Run(103, {{"DEP", "5"}, {"Doc", "1"}, {"FilterType", "1"}, {"SmNum", "1"}}, text), 200) << text;
  EXPECT_EQ(DocIds(ojson::parse(text)["Data"][0]["Data"][0]["Data"]), (std::vector<int>{1, 2, 5, 6, 7}));
  ASSERT_EQ(Run(104, {{"DEP", "5"}, {"FilterType", "1"}, {"SmNum", "3"}}, text), 200) << text;
  EXPECT_TRUE(ojson::parse(text)["Data"][0]["Data"][0]["Data"].empty());

  // Office mode: the departments of each station of the office.
  ctx_.AppMode = kModeOffice;
  for (int type : {103, 104}) {
    SCOPED_TRACE(type);
    ASSERT_EQ(Run(type, kMay, text), 200) << text;
    j = ojson::parse(text);
    ASSERT_EQ(j["Data"].size(), 3u);
    EXPECT_EQ(j["Data"][0]["MOVRAName"], "АЗС №1"_utf8);
    EXPECT_EQ(j["Data"][0]["Data"][0]["DepName"], "Shop");
    EXPECT_EQ(j["Data"][0]["Data"][0]["Data"].size(), type == 103 ? 17u : 4u);
    EXPECT_FALSE(j["Data"][1].contains("Data"));  // no station database
  }

  // A mode that serves no requests.
  ctx_.AppMode = 3;
  EXPECT_EQ(Run(103, kMay, text), 406) << text;
  ctx_.AppMode = kModeShop;
  for (int type : {103, 104}) {
    TAPI api(ctx_, 10, {{"JType", "10"}}, 100, "", false);
    try {
      (type == 103 ? GetShopOperations : GetBatchList)(api);
      ADD_FAILURE() << type;
    } catch (const std::exception& e) {
      EXPECT_EQ(StatusOf(e), 500);
      EXPECT_EQ(ExceptionMessage(e), std::string(type == 103 ? "GetShopOperations" : "GetBatchList") +
                                  ": Неправильный вызов функции"_cp);
    }
  }
}

TEST_F(ShopOps, OverHttp) {
  TJsonGateSettings js;
  js.Mode = kModeShop;
  TUsers users;
  users.Items().push_back(test::EnabledUser("demo", "demo"));
  test::CapturedLog log;
  auto core = std::make_shared<const TJsonGateCore>(js, users, "", log.Sink(),
                                                    [](TRequestContext& ctx) { UseFirebirdWalk(ctx); });
  TServerClass server(test::LoopbackServerSettings(js), std::make_unique<TCoreApiBackend>(core), log.Sink());
  ASSERT_TRUE(server.StartServer());
  test::TempDir dir;
  const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/GetJson";

  test::CurlResult r =
      test::Curl({"-u", "demo:demo", url + "?JType=103&DEP=5&DocID=3&Doc&FoldSrv=2"}, dir / "h.txt");
  ASSERT_EQ(r.status, 200) << r.body;
  ojson j = ojson::parse(r.body);
  EXPECT_EQ(j["Success"], true);
  const ojson& doc = j["Data"][0]["Data"][0];
  EXPECT_EQ(doc["DocID"], 3);
  EXPECT_EQ(Ids(doc["Data"]), (std::vector<int>{-8, 22}));
  EXPECT_EQ(doc["Data"][0]["Data"][0]["Count"], 0.5);

  r = test::Curl({"-u", "demo:demo", "-H", "Content-Type: application/json", "--data",
                  R"({"JType":104,"DEP":"5","ID":"10:12","Doc":"1"})", url},
                 dir / "h.txt");
  ASSERT_EQ(r.status, 200) << r.body;
  j = ojson::parse(r.body);
  EXPECT_EQ(DocIds(j["Data"][0]["Data"]), (std::vector<int>{1, 5}));

  r = test::Curl({"-u", "demo:demo", url + "?JType=103&DEP=5&DocID=1;2"}, dir / "h.txt");
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_NE(test::ErrorMsgOf(r.body).find("Ошибка значения параметра: «DocID»: «1;2»"_cp), std::string::npos)
      << r.body;
  r = test::Curl({"-u", "demo:demo", url + "?JType=104&DEP=5&BDateTime=2024-05-01&EDateTime=2024-02-30"},
                 dir / "h.txt");
  EXPECT_EQ(r.status, 400) << r.body;
  server.StopServer();
}

// Lists at their bound (1,500 single values and 100 ranges) reach the
// database as their span alone and are tested on each row fetched; they
// select exactly the rows the same numbers select in a short list, for each
// list of types 6, 103 and 104, also at a record limit that the rows reach.
TEST_F(ShopOps, ListsAtTheBoundSelectWhatShortListsDo) {
  // Padding: single values below every identifier of the fixture and ranges
  // above them, so that the short list's items fall into buckets in between.
  auto padded = [](const std::string& shortList, int singles, int ranges) {
    std::string list = shortList;
    for (int i = 0; i < singles; ++i) list += "," + std::to_string(-1000000 - 2 * i);
    for (int i = 0; i < ranges; ++i) list += "," + std::to_string(1000000 + 10 * i) + ":" + std::to_string(1000003 + 10 * i);
    return list;
  };
  struct Case {
    int jtype;
    const char* param;
    std::string shortList;
    int singles, ranges;  // of the short list
    TParamList more;
  };
  const std::vector<Case> cases = {
      {6, "ID", "10,12,20:22", 2, 1, {}},
      {103, "DocID", "1,3,5:6,100", 3, 1, {}},
      {103, "Type", "0,2:3", 1, 1, kMay},
      {104, "ID", "10,12:13", 1, 1, {}},
      {104, "Type", "0:9", 0, 1, kMay},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.jtype) + " " + c.param);
    TParamList shortParams = c.more, longParams = c.more;
    shortParams.push_back({c.param, c.shortList});
    longParams.push_back({c.param, padded(c.shortList, 1500 - c.singles, 100 - c.ranges)});
    const ojson expected = Rows(c.jtype, shortParams);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(Rows(c.jtype, longParams), expected);
    // The statement holds the span, none of the values inside it.
    EXPECT_EQ(sql_.find("-1000002"), std::string::npos) << sql_;
    EXPECT_LT(sql_.size(), 4000u);
    for (int limit : {1, 2, 3}) {
      SCOPED_TRACE(limit);
      std::string shortText, longText;
      const int status = Run(c.jtype, With({{"DEP", "5"}}, shortParams), shortText, limit);
      EXPECT_EQ(Run(c.jtype, With({{"DEP", "5"}}, longParams), longText, limit), status) << longText;
      if (status == 200)
        EXPECT_EQ(test::FirstRows(longText), test::FirstRows(shortText));
      else
        EXPECT_EQ(test::ErrorMsgOf(longText), test::ErrorMsgOf(shortText));
    }
    // One single value more is past the bound.
    TParamList over = c.more;
    over.push_back({c.param, padded(c.shortList, 1501 - c.singles, 100 - c.ranges)});
    std::string text;
    EXPECT_EQ(Run(c.jtype, With({{"DEP", "5"}}, over), text), 400) << text;
  }
}

// A department's books as a sound shop keeps them (the fixture without its
// faulty documents, as the demos make it): every service sold has its
// composition, so that a whole year's operations fold in both ways.
class SoundShopOps : public test::RequestSuite {
 protected:
  static void SetUpTestSuite() {
    OpenSuiteRoot();
    for (const char* d : {"DB/SHOP", "INI"}) test::MakeDirs(Root() / d);
    fixture::TFixtureOptions trade;
    trade.Kind = TFixtureKind::Trade;
    fixture::CreateFixtureDb(Root() / "DB/SHOP/SHOP.FDB", trade);
    test::WriteFile(Root() / "INI/DEPARTMENTS.SET", "Shop=C:\\KORU\\DB\\SHOP\\\r\n");
    test::WriteFile(Root() / "INI/REPORTS.SET", "[TradeDepCodes]\r\nShop=5\r\n");
  }
  void SetUp() override {
    RequestSuite::SetUp();
    ctx_.AppMode = kModeShop;
    ctx_.ReadStationName = [] { return std::string("Station"); };
  }
};

TEST_F(SoundShopOps, AYearsServicesFoldInBothWays) {
  const TParamList year = {{"BDateTime", "2024-01-01T00:00:00"}, {"EDateTime", "2024-12-31T23:59:59"}};
  for (const char* mode : {"0", "1", "2"}) {
    std::string text;
    ASSERT_EQ(RequestSuite::Run(103, test::WithJType(103, With(year, {{"FoldSrv", mode}})), text, 200000, ""), 200)
        << mode << ": " << text;
    const ojson rows = ojson::parse(text)["Data"];
    EXPECT_FALSE(rows.empty()) << mode;
  }
}
