// The limit reports through the dispatcher (35/13 detail, 35/12 balances):
// the kept HTML, sales charged to the car's limit before the general one,
// fuel and driver matching, each sale once, the stored -1 as 0, which limits
// are listed, and the station database without the limit history.
#include <gtest/gtest.h>

#include "CardsTestEnv.h"

using namespace cardtest;

namespace {

// Counterparties, their cars and drivers, limits of type 5 (and two that
// are not listed), the limit history and statement sales of shift 12.
const std::string kLimitRows[] = {
    "INSERT INTO CONTRAGENT (CONTR_ID, NAME) VALUES (301, 'ООО Альфа')"_utf8,
    "INSERT INTO CONTRAGENT (CONTR_ID, NAME) VALUES (302, 'ООО Бета')"_utf8,
    "INSERT INTO CONTRAGENT (CONTR_ID, NAME) VALUES (303, 'ооо бета')"_utf8,
    "INSERT INTO CONTRAGENTTYPE (CONTR_ID, CTYPE, PARAM1) VALUES (301, 1, 104)",
    "INSERT INTO CONTRAGENTTYPE (CONTR_ID, CTYPE, PARAM1) VALUES (302, 1, 104)",
    "INSERT INTO CONTRAGENTTYPE (CONTR_ID, CTYPE, PARAM1) VALUES (303, 1, 104)",
    "INSERT INTO VDCAR (ID, MARKA, NAME) VALUES (11, 'ГАЗ', 'А123ВС')"_utf8,
    "INSERT INTO VDCAR (ID, MARKA, NAME) VALUES (12, 'ЗИЛ', 'В456ОР')"_utf8,
    "INSERT INTO VDDRIVER (ID, NAME) VALUES (21, 'Иванов')"_utf8,
    // A: the car's limit; B: the general one of the same fuel (other letter
    // case); C: every fuel for one driver; D: deleted; E, F: not listed.
    "INSERT INTO VDLIMITS (ID, NAME, LITERS, SUMMA, GSM, VIDOPL, CONTR_ID, CARID, DRIVERID, LIMITTYPE, ISDELETE)"
    " VALUES (1, 'Лимит А', 100, -1, 'АИ-95', 104, 301, 11, NULL, 5, 0)"_utf8,
    "INSERT INTO VDLIMITS (ID, NAME, LITERS, SUMMA, GSM, VIDOPL, CONTR_ID, CARID, DRIVERID, LIMITTYPE, ISDELETE)"
    " VALUES (2, 'Лимит Б', -0.95, 5000, 'аи-95', 104, 301, NULL, NULL, 5, 0)"_utf8,
    "INSERT INTO VDLIMITS (ID, NAME, LITERS, SUMMA, GSM, VIDOPL, CONTR_ID, CARID, DRIVERID, LIMITTYPE, ISDELETE)"
    " VALUES (3, 'Лимит В', -0.8, 1000, 'ВСЕ', 104, 301, NULL, 21, 5, 0)"_utf8,
    "INSERT INTO VDLIMITS (ID, NAME, LITERS, SUMMA, GSM, VIDOPL, CONTR_ID, CARID, DRIVERID, LIMITTYPE, ISDELETE)"
    " VALUES (4, 'Лимит Г', 70, 700, 'ДТ', 104, 301, NULL, NULL, 5, 1)"_utf8,
    "INSERT INTO VDLIMITS (ID, NAME, LITERS, SUMMA, GSM, VIDOPL, CONTR_ID, CARID, DRIVERID, LIMITTYPE, ISDELETE)"
    " VALUES (5, 'Лимит Д', 10, 10, 'ДТ', 7, 301, NULL, NULL, 5, 0)"_utf8,
    "INSERT INTO VDLIMITS (ID, NAME, LITERS, SUMMA, GSM, VIDOPL, CONTR_ID, CARID, DRIVERID, LIMITTYPE, ISDELETE)"
    " VALUES (6, 'Лимит Е', 10, 10, 'ДТ', 104, 301, NULL, NULL, 3, 0)"_utf8,
    "INSERT INTO VDLIMITS (ID, NAME, LITERS, SUMMA, GSM, VIDOPL, CONTR_ID, CARID, DRIVERID, LIMITTYPE, ISDELETE)"
    " VALUES (7, 'Лимит Ж', -1.2, 300, 'ДТ', 104, 302, NULL, NULL, 5, 0)"_utf8,
    "INSERT INTO VDLIMITS (ID, NAME, LITERS, SUMMA, GSM, VIDOPL, CONTR_ID, CARID, DRIVERID, LIMITTYPE, ISDELETE)"
    " VALUES (8, '#ISTIDE#', 20, 200, 'ДТ', 104, 303, NULL, NULL, 5, 0)"_utf8,
};

struct TStatementSale {
  int Index;
  double Minutes;
  int VidOpl;
  std::string Gsm;
  const char* Liter;
  const char* Car;
  const char* Driver;
};

}  // namespace

class LimitReports : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterReportFamilies(); }
  void SetUp() override {
    auto db = test::OpenEmbedded(env_ / "DB/VELKMOVRA.FDB");
    for (const std::string& s : kLimitRows) db->ExecuteImmediate(Utf8ToCp1251(s));
    const double beg = fixture::ShiftBegin(12);
    auto at = [&](double minutes) { return DateTimeToDBStr(false, beg + minutes / 1440.0); };
    // Changes of limits A and B; a change of another type is not shown.
    for (const auto& [lid, minutes, type, l, s] : std::vector<std::tuple<int, double, int, const char*, const char*>>{
             {1, 5, 1, "50", "0"}, {2, 15, 1, "0", "2500"}, {2, 25, 2, "9", "9"}})
      db->ExecuteImmediate(Format("INSERT INTO VDLIMITSHISTORY (LID, DATAAPPLY, DATACHANGE, CHANGETYPE, CHANGEONL,"
                                  " CHANGEONS, BALANCEL, BALANCES) VALUES (%d, '%s', '%s', %d, %s, %s, 150, 2500)",
                                  {lid, at(minutes), at(minutes), type, std::string(l), std::string(s)}));
    const TStatementSale sales[] = {
        {2001, 10, 104, "АИ-95"_utf8, "20", "11", "NULL"},  // the car of A
        {2002, 20, 104, "АИ-95"_utf8, "30", "12", "NULL"},  // another car: B
        {2003, 30, 104, "ДТ"_utf8, "15", "NULL", "21"},     // the driver of C
        {2004, 40, 104, "ДТ"_utf8, "5", "NULL", "NULL"},    // deleted D only
        {2005, 50, 1, "АИ-95"_utf8, "40", "11", "NULL"},    // not a statement pay type
    };
    for (const TStatementSale& s : sales)
      db->ExecuteImmediate(Utf8ToCp1251(Format(
          "INSERT INTO LOGTRAN (INDEXSALE, SMNUM, DATA, VIDOPL, GSMNAME, LITER, GSMPRICE, SUMMA, IDCNT, IDCAR, IDDRV)"
          " VALUES (%d, 12, '%s', %d, '%s', %s, 50, %s * 50, '301', %s, %s)",
          {s.Index, at(s.Minutes), s.VidOpl, std::string(s.Gsm), std::string(s.Liter), std::string(s.Liter),
           std::string(s.Car), std::string(s.Driver)})));
    db->Close();
  }
  TCardsEnv::TAnswer Detail(const std::string& org) {
    return env_.Ask(35, {Variant(13), Variant(Utf8ToCp1251(org)), Variant::Date(fixture::ShiftBegin(12)),
                         Variant::Date(fixture::ShiftBegin(13))});
  }
  void ExpectKept(const std::string& name, const std::string& html) {
    const std::string file = test::SourceDir() + "/tests/ReportsSRC/Sheetmill/reports/cards/fixtures/" + name;
    if (!std::filesystem::exists(file)) {
      test::WriteFile(file, html);
      ADD_FAILURE() << "no kept output " << name << ": written for review";
    }
    EXPECT_EQ(html, test::ReadFile(file)) << name;
  }
  TCardsEnv env_;
};

namespace {

// The text of the group of a limit: from its header to the next header.
std::string GroupOf(const std::string& html, const std::string& limit) {
  const std::string head = Utf8ToCp1251("Лимит: "_utf8 + limit + ";");
  const std::size_t b = html.find(head);
  if (b == std::string::npos) return "";
  std::string group = Cp1251ToUtf8(html.substr(b, html.find("Лимит: "_cp, b + head.size()) - b));
  // Thousands are parted by a no-break space.
  for (std::size_t p = group.find("\xC2\xA0"); p != std::string::npos; p = group.find("\xC2\xA0")) group.replace(p, 2, " ");
  return group;
}

}  // namespace

TEST_F(LimitReports, DetailChargesEachSaleToOneLimit) {
  const double before = Now();
  // The name in other letter case finds the counterparty.
  auto a = Detail("ооо АЛЬФА"_utf8);
  const double after = Now();
  ASSERT_TRUE(a.Made) << Cp1251ToUtf8(a.Text);
  ExpectKept("limit_detail.html", Cp1251ToUtf8(MaskPrintMoment(a.Html, before, after)));
  struct TCase {
    std::string Limit;
    std::vector<std::string> Shown, Hidden;
  };
  const std::vector<TCase> cases = {
      {"Лимит А"_utf8, {"автомобиль \"А123ВС\""_utf8, ">20,00<", ">50,00<"}, {">30,00<", ">40,00<"}},
      {"Лимит Б"_utf8, {">30,00<", "2 500,00", "контрагент"_utf8}, {">20,00<", ">9,00<"}},
      {"Лимит В"_utf8, {"водитель \"Иванов\""_utf8, ">15,00<"}, {">5,00<", ">30,00<"}},
      {"Лимит Г"_utf8, {">5,00<"}, {">15,00<"}},
  };
  for (const TCase& c : cases) {
    const std::string group = GroupOf(a.Html, c.Limit);
    ASSERT_FALSE(group.empty()) << c.Limit;
    for (const std::string& s : c.Shown) EXPECT_NE(group.find(s), std::string::npos) << c.Limit << ": " << s << "\n" << group;
    for (const std::string& s : c.Hidden) EXPECT_EQ(group.find(s), std::string::npos) << c.Limit << ": " << s;
  }
  EXPECT_FALSE(Has(a.Html, "Лимит Д"_utf8));
  EXPECT_FALSE(Has(a.Html, "Лимит Е"_utf8));
}

TEST_F(LimitReports, BalancesCountAStoredMinusOneAsZero) {
  const double before = Now();
  auto a = env_.Ask(35, {Variant(12)});
  const double after = Now();
  ASSERT_TRUE(a.Made) << Cp1251ToUtf8(a.Text);
  ExpectKept("limit_balance.html", Cp1251ToUtf8(MaskPrintMoment(a.Html, before, after)));
  // -1 and -0.95 show as 0; -0.8 and -1.2 as they are; deleted, unregistered
  // and other limit types are left out; names differing in case are two groups.
  for (const std::string& s : {"-0,80"_utf8, "-1,20"_utf8, ">ООО Бета<"_utf8, ">ооо бета<"_utf8, "&#35;ISTIDE&#35;"_utf8})
    EXPECT_TRUE(Has(a.Html, s)) << s;
  for (const std::string& s : {"-1,00"_utf8, "-0,95"_utf8, "Лимит Г"_utf8, "Лимит Д"_utf8, "Лимит Е"_utf8})
    EXPECT_FALSE(Has(a.Html, s)) << s;
}

TEST_F(LimitReports, OldStationDatabaseIsNamed) {
  {
    auto db = test::OpenEmbedded(env_ / "DB/VELKMOVRA.FDB");
    db->ExecuteImmediate("DROP TABLE VDLIMITSHISTORY");
    db->Close();
  }
  auto a = Detail("ООО Альфа"_utf8);
  EXPECT_TRUE(Has(a.Text, "Вероятно установлена слишком старая версия ВЕЛК МОВРА. Ошибка:"_utf8)) << Cp1251ToUtf8(a.Text);
}

TEST_F(LimitReports, CounterpartyWithoutLimitsGivesZeroTotals) {
  auto a = Detail("Нет такого"_utf8);
  ASSERT_TRUE(a.Made) << Cp1251ToUtf8(a.Text);
  EXPECT_TRUE(Has(a.Html, "Контрагент: Нет такого"_utf8)) << Cp1251ToUtf8(a.Html);
  EXPECT_FALSE(Has(a.Html, "Лимит:"_utf8));
  EXPECT_TRUE(Has(a.Html, "ИТОГО:"_utf8));
}

TEST_F(LimitReports, AskedThroughSheetmillRun) {
  const std::string period = DotNumber(fixture::ShiftBegin(12)) + ", " + DotNumber(fixture::ShiftBegin(13));
  ExpectRunCases(env_ / "", {
      {"35", "[13, \"ооо АЛЬФА\", "_utf8 + period + "]", "доступен только в HTML-версии"_utf8, "Лимит А"_utf8},
      {"35", "[12]", "доступен только в HTML-версии"_utf8, ">ООО Бета<"_utf8},
  });
}
