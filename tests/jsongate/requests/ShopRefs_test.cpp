// The trade department reference requests (types 5-9) over a real embedded
// trade database: one department with a database, one whose database file is
// missing, in shop and server mode.
#include <algorithm>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "jsongate/requests/RequestTestKit.h"
#include "platform/db/IBDatabase.h"
#include "platform/db/mkdb/FixtureDb.h"
#include "support/FbTestEnv.h"

using namespace koru;
using koru::fixture::TFixtureKind;
using ojson = nlohmann::ordered_json;

namespace {

// A small known set of reference rows (with Cyrillic text) in place of the
// trade fixture's own.
std::string ReferenceScript() {
  // The deletes run from the referring table to the one it refers to (BARCODES, then GOODS, then
  // CATEGORY) and the inserts run the other way, so no row points at a missing parent. The values
  // are chosen for contrast: deleted and live goods, barcodes, pay kinds and suppliers, and good
  // -7 with no category, barcode or deletion flag. The tests compare against these exact values,
  // so a changed row means changed expectations.
  return std::string(
             "DELETE FROM BARCODES;\nDELETE FROM GOODS;\nDELETE FROM CATEGORY;\nDELETE FROM PAYMENT;\n"
             "DELETE FROM SUPPLIER;\nDELETE FROM STOREHOUSE;\n") +
         "INSERT INTO CATEGORY (ID_CATEGORY, NAME) VALUES (1, '"_cp + "Напитки"_cp + "');\n" +
         "INSERT INTO GOODS (ID_GOODS, ID_CATEGORY, NAME, KOD, UNIT, COUNTRY, ZPRICE, RPRICE, NDS, QUOTA,"
         " ISDELETE) VALUES (12, 1, '"_cp + "Вода"_cp + "', 'W12', 'pcs', 'RU', 30.25, 45.50, 20, 1.5, 0);\n" +
         "INSERT INTO GOODS (ID_GOODS, ID_CATEGORY, NAME, KOD, UNIT, ISDELETE) VALUES (13, 1, 'Cola', 'C13', 'pcs',"
         " 1);\n"
         "INSERT INTO GOODS (ID_GOODS, NAME, KOD, UNIT) VALUES (-7, 'Wash', 'S7', 'svc');\n"
         "INSERT INTO BARCODES (ID_GOODS, BARCODE, ISDELETE) VALUES (12, '4600001', 0);\n"
         "INSERT INTO BARCODES (ID_GOODS, BARCODE, ISDELETE) VALUES (12, '4600002', 1);\n"
         "INSERT INTO BARCODES (ID_GOODS, BARCODE, ISDELETE) VALUES (13, '4600013', 0);\n"
         "INSERT INTO PAYMENT (ID, NAME, \"TYPE\", \"CHECK\", GSMVO, ISDELETE) VALUES (1, 'Cash', 0, 1, 10, 0);\n"
         "INSERT INTO PAYMENT (ID, NAME, \"TYPE\", \"CHECK\", GSMVO, ISDELETE) VALUES (4, 'Card', 2, 3, 11, 1);\n"
         "INSERT INTO SUPPLIER (ID, NAME, FULLNAME, INN, ADDRESS, PHONES, CONTACTINFO, SUPTYPE, ISDELETE,"
         " ISSUPPLIER, ISMANUFACTURER) VALUES (12, 'Aqua', 'Aqua Ltd', '7701000012', 'Main st 1', '555-12', 'Ivan',"
         " 0, 0, 1, 0);\n"
         "INSERT INTO SUPPLIER (ID, NAME, SUPTYPE, ISDELETE, ISSUPPLIER, ISMANUFACTURER) VALUES (13, 'Bank', 1, 0,"
         " 0, 0);\n"
         "INSERT INTO SUPPLIER (ID, NAME, SUPTYPE, ISDELETE, ISSUPPLIER, ISMANUFACTURER) VALUES (14, 'Farm', 0, 1,"
         " 0, 1);\n"
         "INSERT INTO STOREHOUSE (ID, KOD, NAME, ISDELETE, INTERNAL, INN, KPP) VALUES (3, 'K3', 'Main', 0, 1,"
         " '7701000003', '770101001');\n";
}

// Both databases and the settings files are built once and shared by the tests of this suite, so a
// test that altered rows would affect those after it. Mode and station name are set per test in
// SetUp.
class ShopRefs : public test::RequestSuite {
 protected:
  static void SetUpTestSuite() {
    OpenSuiteRoot();
    test::MakeDirs(Root() / "INI");
    // The database file takes the name of its folder, SHOP/SHOP.FDB. The missing-file warning
    // expected below follows the same rule: folder CAFE gives CAFE\CAFE.FDB.
    const std::string trade = Root() / "DB/SHOP/SHOP.FDB";
    fixture::TFixtureOptions o;
    o.Kind = TFixtureKind::Trade;
    test::CreateFixtureDbAt(trade, o);
    {
      // The block ends this connection before any request opens the same file.
      auto db = test::OpenEmbedded(trade);
      fixture::RunSqlScript(*db, ReferenceScript());
      db->Close();
    }
    fixture::TFixtureOptions s;
    s.Kind = TFixtureKind::Station;
    s.LogTranRows = 5;
    fixture::CreateFixtureDb(Root() / "DB/VELKMOVRA.FDB", s);
    // The second department's folder has no database.
    test::WriteFile(Root() / "INI/DEPARTMENTS.SET",
                    "Shop=C:\\KORU\\DB\\SHOP\\\r\n"_cp + "Кафе"_cp + "=C:\\KORU\\DB\\CAFE\r\n");
    // Codes are tied to departments by name, so the names here must match those in
    // DEPARTMENTS.SET. One path there ends in a backslash and the other does not, which covers
    // both spellings.
    test::WriteFile(Root() / "INI/REPORTS.SET", "[TradeDepCodes]\r\nShop=5\r\n"_cp + "Кафе"_cp + "=7\r\n");
  }
  // Runs before each test, after the base class's own setup, so a mode changed inside one test
  // does not carry over to the next.
  void SetUp() override {
    RequestSuite::SetUp();
    ctx_.AppMode = kModeShop;
    ctx_.ReadStationName = [] { return std::string("Station"); };
  }

  // Takes the request type from the JType parameter, so a test states it only once. Returns the
  // status and leaves the body in text.
  int Run(const TParamList& params, std::string& text, int limit = 200000, const std::string& profile = "") {
    return RequestSuite::Run(test::JTypeOf(params), params, text, limit, profile);
  }
  // A wrong status is recorded but does not stop the helper: the body is still parsed, and parse
  // throws if it is not JSON. The ordered JSON type keeps keys as received, so the dump()
  // comparisons also pin the field order.
  ojson RunOk(const TParamList& params, int limit = 200000) {
    std::string text;
    EXPECT_EQ(Run(params, text, limit), 200) << text;
    return ojson::parse(text);
  }
  static std::vector<int> Ids(const ojson& rows, const char* key) { return test::IntsOf(rows, key); }
};

}  // namespace

TEST_F(ShopRefs, DepartmentsWithCodesAndFilter) {
  ojson j = RunOk({{"JType", "5"}});
  EXPECT_EQ(j["Data"].dump(), R"([{"DepName":"Shop","DepCode":5},{"DepName":"Кафе","DepCode":7}])"_utf8);
  EXPECT_EQ(count_, 2);
  // DEP selects by department code, not by name.
  j = RunOk({{"JType", "5"}, {"DEP", "7"}});
  EXPECT_EQ(j["Data"].dump(), R"([{"DepName":"Кафе","DepCode":7}])"_utf8);
}

TEST_F(ShopRefs, GoodsWithTheirBarcodes) {
  ojson j = RunOk({{"JType", "6"}});
  ASSERT_EQ(j["Data"].size(), 2u);
  const ojson& rows = j["Data"][0]["Data"];
  // The order is checked too, as the lines below reach the goods by position: 0 is -7, 1 is 12, 2
  // is 13.
  EXPECT_EQ(Ids(rows, "ID"), (std::vector<int>{-7, 12, 13}));
  // Barcode rows add to no count: three goods.
  EXPECT_EQ(count_, 3);
  EXPECT_EQ(rows[0]["IsService"], true);
  // A good without barcodes has no CODES key at all, rather than an empty array.
  EXPECT_FALSE(rows[0].contains("CODES"));
  const ojson& water = rows[1];
  EXPECT_EQ(water["IsService"], false);
  EXPECT_EQ(water["Name"], "Вода"_utf8);
  EXPECT_EQ(water["Code"], "W12");
  EXPECT_EQ(water["Category"], "Напитки"_utf8);
  EXPECT_EQ(water["Deleted"], false);
  EXPECT_DOUBLE_EQ(water["ZPrice"].get<double>(), 30.25);
  EXPECT_DOUBLE_EQ(water["RPrice"].get<double>(), 45.5);
  EXPECT_DOUBLE_EQ(water["NDS"].get<double>(), 20);
  EXPECT_DOUBLE_EQ(water["Quota"].get<double>(), 1.5);
  EXPECT_EQ(water["Country"], "RU");
  EXPECT_EQ(water["Unit"], "pcs");
  EXPECT_EQ(water["CODES"].dump(),
            R"([{"Code":"4600001","IsDeleted":false},{"Code":"4600002","IsDeleted":true}])");
  // Deleted goods stay in the list and are only flagged, as are deleted barcodes.
  EXPECT_EQ(rows[2]["Deleted"], true);
  EXPECT_EQ(rows[2]["CODES"].dump(), R"([{"Code":"4600013","IsDeleted":false}])");
  // The department without a database has no data and says why.
  EXPECT_EQ(j["Data"][1].dump(),
            R"({"DepName":"Кафе","DepCode":7,"Data":[],"DataWarning":"ProcessAllDepartments: ОШИБКА!!! )"_utf8
            R"(Отсутствует файл БД отдела: C:\\KORU\\DB\\CAFE\\CAFE.FDB"})"_utf8);

  j = RunOk({{"JType", "6"}, {"ID", "12"}});
  ASSERT_EQ(j["Data"][0]["Data"].size(), 1u);
  EXPECT_EQ(j["Data"][0]["Data"][0]["CODES"].size(), 2u);
  std::string text;
  // An ID that is not a plain number ends in 400 instead of widening the selection.
  EXPECT_EQ(Run({{"JType", "6"}, {"ID", "12 OR 1=1"}}, text), 400) << text;
}

TEST_F(ShopRefs, BarcodeRowsCountTowardTheLimit) {
  // Three goods and three barcodes: six rows of the query.
  ojson j = RunOk({{"JType", "6"}}, 6);
  // The limit is inclusive: six rows pass with a limit of 6, and a limit of 5 gives 416.
  EXPECT_EQ(j["Data"][0]["Data"].size(), 3u);
  std::string text;
  EXPECT_EQ(Run({{"JType", "6"}}, text, 5), 416);
  EXPECT_NE(text.find("более 5 записей. Такое количество (6)"_utf8), std::string::npos) << text;
  // Two suppliers of type 0 are already over a limit of 1.
  EXPECT_EQ(Run({{"JType", "8"}}, text, 1), 416) << text;
}

TEST_F(ShopRefs, PayKindsSuppliersAndStorehouses) {
  ojson j = RunOk({{"JType", "7"}});
  // The pay-kind query has no ORDER BY: rows come in the table's storage order, which
  // after the fixture's DELETE and INSERT need not be the order of insertion.
  ojson pays = j["Data"][0]["Data"];
  std::sort(pays.begin(), pays.end(),
            [](const ojson& a, const ojson& b) { return a["Num"].get<int>() < b["Num"].get<int>(); });
  EXPECT_EQ(pays.dump(),
            R"([{"Num":1,"Name":"Cash","Type":0,"Check":1,"GSMVO":10,"Deleted":false},)"
            R"({"Num":4,"Name":"Card","Type":2,"Check":3,"GSMVO":11,"Deleted":true}])");
  j = RunOk({{"JType", "7"}, {"NUM", "4"}});
  EXPECT_EQ(Ids(j["Data"][0]["Data"], "Num"), (std::vector<int>{4}));

  // Only suppliers of type 0; the bank (type 1) never shows. Their query
  // has no ORDER BY either.
  j = RunOk({{"JType", "8"}});
  ojson sup = j["Data"][0]["Data"];
  std::sort(sup.begin(), sup.end(),
            [](const ojson& a, const ojson& b) { return a["ID"].get<int>() < b["ID"].get<int>(); });
  EXPECT_EQ(Ids(sup, "ID"), (std::vector<int>{12, 14}));
  EXPECT_EQ(sup[0].dump(),
            R"({"ID":12,"ИНН":"7701000012","Name":"Aqua","FullName":"Aqua Ltd","Deleted":false,"IsSupplier":true,)"_utf8
            R"("IsManufacturer":false,"Address":"Main st 1","Phones":"555-12","Info":"Ivan"})"_utf8);
  EXPECT_EQ(sup[1]["Deleted"], true);
  EXPECT_EQ(sup[1]["IsManufacturer"], true);
  EXPECT_EQ(Ids(RunOk({{"JType", "8"}, {"ID", "12"}})["Data"][0]["Data"], "ID"), (std::vector<int>{12}));
  // The ID filter does not lift the type condition: asking for the bank by its ID succeeds with an
  // empty list.
  EXPECT_TRUE(RunOk({{"JType", "8"}, {"ID", "13"}})["Data"][0]["Data"].empty());

  j = RunOk({{"JType", "9"}});
  EXPECT_EQ(j["Data"][0]["Data"].dump(),
            R"([{"ID":3,"Kod":"K3","Name":"Main","Deleted":false,"Internal":true,"ИНН":"7701000003",)"_utf8
            R"("KPP":"770101001"}])"_utf8);
}

TEST_F(ShopRefs, MissingDepartmentDatabaseIsMarkedByEveryReader) {
  for (const char* type : {"6", "7", "8", "9"}) {
    SCOPED_TRACE(type);
    // Without this, a CAFE entry logged for an earlier type would satisfy the log check of a later
    // one.
    log_.clear();
    ojson j = RunOk({{"JType", type}, {"DEP", "7"}});
    ASSERT_EQ(j["Data"].size(), 1u);
    EXPECT_EQ(j["Data"][0]["Data"].dump(), "[]");
    // The default makes an absent warning fail as a plain mismatch. The text is already parsed
    // here, so the path has single backslashes.
    EXPECT_EQ(j["Data"][0].value("DataWarning", ""),
              "ProcessAllDepartments: ОШИБКА!!! Отсутствует файл БД отдела: C:\\KORU\\DB\\CAFE\\CAFE.FDB"_utf8);
    EXPECT_EQ(count_, 0);
    EXPECT_NE(log_.find("CAFE"), std::string::npos) << log_;
  }
}

TEST_F(ShopRefs, ModesAndWrongCalls) {
  // Server mode walks the departments of the station.
  ctx_.AppMode = kModeServer;
  ojson j = RunOk({{"JType", "9"}});
  ASSERT_EQ(j["Data"].size(), 1u);
  // Server mode adds a level: Data[0] is the station, its Data[0] the department, and that one's
  // Data the rows. In shop mode the department is at the top.
  EXPECT_EQ(j["Data"][0]["Data"][0]["DepName"], "Shop");
  EXPECT_EQ(j["Data"][0]["Data"][0]["Data"][0]["Kod"], "K3");
  ctx_.AppMode = 3;
  std::string text;
  EXPECT_EQ(Run({{"JType", "6"}}, text), 406) << text;

  // Back to a mode the requests accept, so the failures below come from the request type and not
  // from the mode.
  ctx_.AppMode = kModeShop;
  struct Case {
    void (*handler)(TAPI&);
    const char* text;
  } cases[] = {{GetDepList, "GetDepList"},         {GetGoodsList, "GetGoodsList"},
               {GetShopVOList, "GetShopVOList"},   {GetSupplierList, "GetSupplierList"},
               {GetStoreHouseList, "GetStoreHouseList"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The handlers are called directly with type 10, which none of them serves; each must throw
    // with its own name in the message.
    TAPI api(ctx_, 10, {{"JType", "10"}}, 100, "", false);
    try {
      c.handler(api);
      ADD_FAILURE() << "no failure";
    } catch (const std::exception& e) {
      EXPECT_EQ(StatusOf(e), 500);
      EXPECT_EQ(ExceptionMessage(e), std::string(c.text) + ": Неправильный вызов функции"_cp);
    }
  }
}

TEST_F(ShopRefs, ProfileDecidesTheBarcodeList) {
  profiles_ = Utf8ToCp1251(R"({"FieldProfiles":[{"ProfileName":"Default","FieldGroups":[]},
      {"ProfileName":"Names","FieldGroups":[{"JType":6,"Fields":["ID","Name"]}]},
      {"ProfileName":"Codes","FieldGroups":[{"JType":6,"Fields":["ID","Code"]}]}]})"_utf8);
  // CODES follows the Code field. "Names" does not list Code, so the whole array disappears;
  // "Codes" lists it, so both barcodes stay, the deleted 4600002 included, but without IsDeleted,
  // which the profile does not name.
  struct Case {
    const char* profile;
    std::string water;
  } cases[] = {
      {"Names", R"({"ID":12,"Name":"Вода"})"_utf8},
      {"Codes", R"({"ID":12,"Code":"W12","CODES":[{"Code":"4600001"},{"Code":"4600002"}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.profile);
    std::string text;
    ASSERT_EQ(Run({{"JType", "6"}, {"ID", "12"}}, text, 200000, c.profile), 200) << text;
    ojson j = ojson::parse(text);
    EXPECT_EQ(j["Data"][0]["Data"][0].dump(), c.water);
  }
}
