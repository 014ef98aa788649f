// The bank bonus report (107) through the dispatcher and through
// sheetmill-run: the kept page of shift 12 with bonus sales matched through
// their discount rows within an hour of the period, returns taken off, a
// fuel without bonus left out, the shop bonus of two trade departments; the
// open shift's header; and the refusals of bad department settings, bad
// department databases and bad station databases.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>

#include "CardsTestEnv.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "platform/db/mkdb/FixtureDb.h"
#include "platform/win/Registry.h"

extern char** environ;

using namespace cardtest;

namespace {

// Minutes from the begin of shift 12 as a database time text.
std::string At(double minutes) { return "'" + DateTimeToDBStr(false, fixture::ShiftBegin(12) + minutes / 1440.0) + "'"; }

// Shift 12 runs from 20:00 for 720 minutes.
constexpr double kEnd = 720;

// Sale rows changed for the bonus cases, their discount rows (type,
// receipt) and the terminal's transactions (id, receipt, type, reversed,
// minutes, returned id, bonus change).
const char* const kSaleRows[] = {
    // 900 paid and 100 in bonus: a 10 % share, 5 of its 50 litres.
    "UPDATE LOGTRAN SET SUMMA = 900, LITER = 50, MASSA = 37.5 WHERE INDEXSALE = 1001",
    "UPDATE LOGTRAN SET MASSA = 15 WHERE INDEXSALE = 1002",
    "UPDATE LOGTRAN SET MASSA = 10 WHERE INDEXSALE = 1004",
};
struct TDsc {
  int Sale, Type;
  const char* Receipt;
};
const TDsc kDscRows[] = {{1001, 3, "R1"}, {1002, 3, "R2"}, {1003, 3, "R3"}, {1004, 3, "R4"},
                         {1005, 3, "R5"}, {1007, 3, "R7"}, {1008, 2, "R8"}};
struct TTerminal {
  long long Id;
  const char* Receipt;
  int Type, Reversed;
  double Minutes;
  long long Returned;
  int Bonus;
};
const TTerminal kTerminalRows[] = {
    {7001, "R1", 0, 0, 10, 0, -10000},
    // Stamped 50 minutes before the shift: still the sale's.
    {7002, "R2", 0, 0, -50, 0, 5000},
    // 70 minutes before: outside the hour, the sale has no bonus.
    {7003, "R3", 0, 0, -70, 0, 99900},
    // 25.00 less a return of 5.00; a reversed return does not count.
    {7004, "R4", 0, 0, 40, 0, 2500},
    {7104, "", 2, 0, 45, 7004, -500},
    {7204, "", 2, 1, 46, 7004, 1000},
    // Returned in full: 0.
    {7005, "R5", 0, 0, 50, 0, -3000},
    {7105, "", 2, 0, 55, 7005, 3000},
    // A reversed sale, and a discount row of another type.
    {7007, "R7", 0, 1, 70, 0, 4000},
    {7008, "R8", 0, 0, 80, 0, 7000},
    // Shop payments: half an hour after the shift, one with a return, one
    // two hours before the shift.
    {8001, "", 0, 0, kEnd + 30, 0, -1500},
    {8002, "", 0, 0, 300, 0, 700},
    {8102, "", 2, 0, 310, 8002, -200},
    {8003, "", 0, 0, -120, 0, 10000},
};

// Department documents: id, minutes, DEBITTRANSACTION (SQL literal).
struct TDoc {
  int Id;
  double Minutes;
  const char* Tran;
};
// "Магазин": 8001 in hexadecimal ended by NUL; 8002 outside the period; an
// empty text.
const TDoc kShopDocs[] = {{501, 200, "'3830303100FF'"}, {502, kEnd + 60, "'8002'"}, {503, 100, "''"}};
// "Кафе": 8002 as stored (its hexadecimal reading has no NUL), 8003.
const TDoc kCafeDocs[] = {{601, 300, "'8002'"}, {602, 100, "'8003'"}};

// A trade department database with the documents (made once per name).
const std::string& DepartmentDb(const std::string& name, const std::vector<TDoc>& docs) {
  static std::map<std::string, std::string> paths;
  std::string& p = paths[name];
  if (p.empty()) {
    p = test::ScratchDbPath("bankbonus_" + name);
    fixture::TFixtureOptions o;
    o.Kind = fixture::TFixtureKind::Trade;
    fixture::CreateFixtureDb(p, o);
    auto db = test::OpenEmbedded(p);
    for (const TDoc& d : docs)
      db->ExecuteImmediate(Format("INSERT INTO DOCUMENTS (ID_DOC, \"TYPE\", DATA, DEBITTRANSACTION) VALUES (%d, 2, %s, %s)",
                                  {d.Id, At(d.Minutes), std::string(d.Tran)}));
    db->Close();
  }
  return p;
}

class BankBonusReport : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterReportFamilies();
  }
  void SetUp() override {
    Station([](TIBDatabase& db) {
      for (const char* s : kSaleRows) db.ExecuteImmediate(s);
      for (const TDsc& d : kDscRows)
        db.ExecuteImmediate(Format("INSERT INTO LOGTRANDSC (INDEXSALE, DSCTYPE, DSCTRAN) VALUES (%d, %d, '%s')",
                                   {d.Sale, d.Type, std::string(d.Receipt)}));
      for (const TTerminal& t : kTerminalRows)
        db.ExecuteImmediate(Format("INSERT INTO TERMINALTRANSACTIONS (TRANSACTIONID, RECEIPTID, TRANSACTIONTYPE, "
                                   "REVERSESTATUS, \"DATETIME\", RETURNTRANSACTIONID, BNSCHANGE) VALUES (%d, %s, %d, %d, "
                                   "%s, %s, %d)",
                                   {t.Id, *t.Receipt ? "'" + std::string(t.Receipt) + "'" : std::string("NULL"), t.Type,
                                    t.Reversed, At(t.Minutes), t.Returned ? std::to_string(t.Returned) : "NULL",
                                    t.Bonus}));
    });
    AddDepartment("SHOP", DepartmentDb("shop", {std::begin(kShopDocs), std::end(kShopDocs)}));
    AddDepartment("CAFE", DepartmentDb("cafe", {std::begin(kCafeDocs), std::end(kCafeDocs)}));
    WriteDepartments({"Магазин=C:\\KORU\\DB\\SHOP"_cp, "Кафе=C:\\KORU\\DB\\CAFE\\"_cp});
  }
  void Station(const std::function<void(TIBDatabase&)>& change) {
    auto db = test::OpenEmbedded(env_ / "DB/VELKMOVRA.FDB");
    change(*db);
    db->Close();
  }
  void AddDepartment(const std::string& folder, const std::string& source) {
    test::MakeDirs(env_ / ("DB/" + folder));
    std::filesystem::copy_file(source, env_ / ("DB/" + folder + "/" + folder + ".FDB"),
                               std::filesystem::copy_options::overwrite_existing);
  }
  void WriteDepartments(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\r\n";
    test::WriteFile(env_ / "INI/Departments.set", text);
  }
  TCardsEnv::TAnswer Ask(int beg = 12, int end = 12, double begDate = fixture::ShiftBegin(12),
                         double endDate = fixture::ShiftBegin(13)) {
    return env_.Ask(107, {Variant(beg), Variant(end), Variant::Date(begDate), Variant::Date(endDate), Variant(),
                          Variant(58), Variant(0), Variant(std::string()), Variant(false), Variant(0)});
  }
  TCardsEnv env_;
};

// The period line from the begin of one shift to the begin of another, UTF-8.
std::string Period(int from, int to) {
  return Cp1251ToUtf8(DateTimeToStr(fixture::ShiftBegin(from)) + " - " + DateTimeToStr(fixture::ShiftBegin(to)));
}

// The texts of the cells of the table row that holds label, without markup.
std::vector<std::string> RowCells(const std::string& html, const std::string& label) {
  std::vector<std::string> cells;
  std::size_t p = html.find(label);
  if (p == std::string::npos) return cells;
  const std::size_t begin = html.rfind("<tr", p), end = html.find("</tr>", p);
  for (std::size_t td = html.find("<td", begin); td < end; td = html.find("<td", td + 3)) {
    const std::size_t e = html.find("</td>", td);
    std::string cell, raw = html.substr(td, e - td);
    bool inTag = false;
    for (char c : raw) {
      if (c == '<') inTag = true;
      else if (c == '>') inTag = false;
      else if (!inTag) cell += c;
    }
    std::string utf8 = Cp1251ToUtf8(cell);
    for (const char* space : {"\xC2\xA0", "&nbsp;"})
      for (std::size_t n = utf8.find(space); n != std::string::npos; n = utf8.find(space)) utf8.replace(n, std::strlen(space), " ");
    while (!utf8.empty() && utf8.back() == ' ') utf8.pop_back();
    while (!utf8.empty() && utf8.front() == ' ') utf8.erase(0, 1);
    cells.push_back(utf8);
  }
  return cells;
}

}  // namespace

TEST_F(BankBonusReport, FuelAndShopBonusesOfTheShiftAndTheKeptPage) {
  const double before = Now();
  auto a = Ask();
  const double after = Now();
  ASSERT_TRUE(a.Made);
  EXPECT_EQ(Cp1251ToUtf8(a.Text), "\"Отчет по бонусам Спасибо от Сбербанка\" доступен только в HTML-версии"_utf8);
  using V = std::vector<std::string>;
  // 100.00 + 50.00 on АИ-92: 5 litres of 1001 and 1.0004 of 1002 (a 5.002 %
  // share of 20 litres). ДТ: 20.00 of 1004 (2.8269 % of 12.5 litres), 0 of the
  // returned 1005. АИ-95 has no bonus and no row; ДТ is still number 2.
  EXPECT_EQ(RowCells(a.Html, "АИ-92"_cp), (V{"1", "АИ-92"_utf8, "150,00", "6,00", "4,50"}));
  EXPECT_EQ(RowCells(a.Html, "ДТ"_cp), (V{"2", "ДТ"_utf8, "20,00", "0,35", "0,28"}));
  EXPECT_FALSE(Has(a.Html, "АИ-95"_utf8));
  EXPECT_EQ(RowCells(a.Html, "Итого:"_cp), (V{"Итого:"_utf8, "170,00", "6,35", "4,78"}));
  // The shop: 15.00 in "Магазин" and 7.00 less 2.00 in "Кафе".
  const std::size_t shop = a.Html.find("МАГАЗИН"_cp);
  ASSERT_NE(shop, std::string::npos);
  EXPECT_EQ(RowCells(a.Html.substr(shop), "20,00"), (V{"20,00"}));
  EXPECT_TRUE(Has(a.Html, "за смену: </FONT><FONT size=3>12<BR>"_utf8 + Period(12, 13) + "<BR>")) << Cp1251ToUtf8(a.Html);

  const std::string page = Cp1251ToUtf8(MaskPrintMoment(a.Html, before, after));
  const std::string file = test::SourceDir() + "/tests/ReportsSRC/Sheetmill/reports/cards/fixtures/bank_bonus.html";
  if (!std::filesystem::exists(file)) {
    test::WriteFile(file, page);
    ADD_FAILURE() << "no kept output: written for review";
  }
  EXPECT_EQ(page, test::ReadFile(file));
}

TEST_F(BankBonusReport, HeaderOfTheOpenShiftAndOfARange) {
  struct TCase {
    int Beg, End;
    double BegDate, EndDate;
    std::string Heading;  // UTF-8
  };
  const std::vector<TCase> cases = {
      // No dates: from the open shift's begin (host value 1) until now.
      {-1, -1, 0, 0, "Текущая смена<BR>"_utf8 + Cp1251ToUtf8(DateTimeToStr(fixture::ShiftBegin(kOpenShift))) +
                         " - не закрыта<BR>"_utf8},
      {12, 14, fixture::ShiftBegin(12), fixture::ShiftBegin(15), " 12 -  14<BR>" + Period(12, 15)},
  };
  for (const TCase& c : cases) {
    auto a = Ask(c.Beg, c.End, c.BegDate, c.EndDate);
    EXPECT_TRUE(Has(a.Html, "<FONT size=3>"_utf8 + c.Heading)) << c.Heading << "\n" << Cp1251ToUtf8(a.Html);
  }
  // The open shift (17) has no sales: no fuel rows and no shop bonus.
  auto open = Ask(-1, -1, 0, 0);
  EXPECT_FALSE(Has(open.Html, "АИ-92"_utf8));
  EXPECT_FALSE(Has(open.Html, "20,00"));
}

TEST_F(BankBonusReport, DepartmentSettingsAndDatabases) {
  struct TCase {
    const char* Name;
    std::function<void()> Arrange;
    std::string Expected;  // part of the answer's text, UTF-8; empty: made, shop 5.00
  };
  auto garbage = [this] {
    test::MakeDirs(env_ / "DB/BROKEN");
    test::WriteFile(env_ / "DB/BROKEN/BROKEN.FDB", "not a database");
  };
  auto docs = [this](const char* text) {
    auto db = test::OpenEmbedded(env_ / "DB/SHOP/SHOP.FDB");
    db->ExecuteImmediate(Format("INSERT INTO DOCUMENTS (ID_DOC, \"TYPE\", DATA, DEBITTRANSACTION) VALUES (509, 2, %s, '%s')",
                                {At(150), std::string(text)}));
    db->Close();
  };
  const std::vector<TCase> cases = {
      {"outside the root",
       [&] { WriteDepartments({"Кафе=C:\\KORU\\DB\\CAFE"_cp, "Настройки=C:\\KORU\\INI"_cp}); },
       "Папка товарного отдела \"Настройки\" (INI) лежит вне папки товарных баз DB"_utf8},
      {"out of the root through ..",
       [&] { WriteDepartments({"Обход=C:\\KORU\\DB\\SHOP\\..\\..\\INI"_cp}); },
       "Папка товарного отдела \"Обход\""_utf8},
      {"another configured root",
       [&] {
         test::WriteFile(env_ / "INI/cnf.set",
                         test::ReadFile(env_ / "INI/cnf.set") + "[Misc]\r\nTovarDBRoot=C:\\KORU\\DB\\CAFE\\\r\n");
         WriteDepartments({"Кафе=C:\\KORU\\DB\\CAFE"_cp, "Магазин=C:\\KORU\\DB\\SHOP"_cp});
       },
       "Папка товарного отдела \"Магазин\" (SHOP) лежит вне папки товарных баз CAFE"_utf8},
      {"a file that is no database",
       [&] {
         garbage();
         WriteDepartments({"Кафе=C:\\KORU\\DB\\CAFE"_cp, "Склад=C:\\KORU\\DB\\BROKEN"_cp});
       },
       ": Ошибка соединения с товарной БД!!! -> "_utf8},
      {"no file on a remote workplace: the server's copy is asked and missing",
       [&] {
         HostValues()[{7, 0}] = Variant("127.0.0.1");
         test::MakeDirs(env_ / "DB/EMPTY");
         WriteDepartments({"Кафе=C:\\KORU\\DB\\CAFE"_cp, "Пусто=C:\\KORU\\DB\\EMPTY"_cp});
       },
       ": Ошибка соединения с товарной БД!!! -> "_utf8},
      {"no file on the station server: skipped",
       [&] {
         // The station server program keeps its open shift in the registry.
         TRegistry reg(HKEY_LOCAL_MACHINE_NAME);
         ASSERT_TRUE(reg.OpenKey(kSmenaRegistryKey, true));
         reg.WriteInteger("IsSmenaOpen", 0);
         reg.CloseKey();
         FrameHooks().WorkMode = [] { return 0; };
         test::MakeDirs(env_ / "DB/EMPTY");
         WriteDepartments({"Кафе=C:\\KORU\\DB\\CAFE"_cp, "Пусто=C:\\KORU\\DB\\EMPTY"_cp});
       },
       ""},
      {"a transaction text that is not hexadecimal",
       [&] { docs("80O1"); },
       "Товарный отдел \"Магазин\", документ 509: номер транзакции \"80O1\" не шестнадцатеричный"_utf8},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string cnf = test::ReadFile(env_ / "INI/cnf.set");
    const auto mode = FrameHooks().WorkMode;
    std::filesystem::copy_file(env_ / "DB/SHOP/SHOP.FDB", env_ / "DB/SHOP.keep", std::filesystem::copy_options::overwrite_existing);
    c.Arrange();
    auto a = Ask();
    ASSERT_TRUE(a.Made);
    if (c.Expected.empty()) {
      EXPECT_EQ(RowCells(a.Html.substr(a.Html.find("МАГАЗИН"_cp)), "5,00"), (std::vector<std::string>{"5,00"}))
          << Cp1251ToUtf8(a.Html);
    } else {
      EXPECT_TRUE(Has(a.Text, "Ошибка при формировании отчета \"Отчет по бонусам Спасибо от Сбербанка\": "_utf8))
          << Cp1251ToUtf8(a.Text);
      EXPECT_TRUE(Has(a.Text, c.Expected)) << Cp1251ToUtf8(a.Text);
    }
    test::WriteFile(env_ / "INI/cnf.set", cnf);
    FrameHooks().WorkMode = mode;
    std::filesystem::rename(env_ / "DB/SHOP.keep", env_ / "DB/SHOP/SHOP.FDB");
    WriteDepartments({"Магазин=C:\\KORU\\DB\\SHOP"_cp, "Кафе=C:\\KORU\\DB\\CAFE\\"_cp});
  }
}

TEST_F(BankBonusReport, StationWithoutTheDiscountOrTerminalTable) {
  // Each table dropped in turn: the terminal's first, so that the discount
  // table is still there when its absence is named.
  for (const char* table : {"TERMINALTRANSACTIONS", "LOGTRANDSC"}) {
    Station([&](TIBDatabase& db) { db.ExecuteImmediate(std::string("DROP TABLE ") + table); });
    auto a = Ask();
    const std::string want = "Ошибка при формировании отчета \"Отчет по бонусам Спасибо от Сбербанка\": "_utf8
                             "В базе данных станции нет таблицы "_utf8 + table;
    EXPECT_TRUE(Has(a.Text, want)) << Cp1251ToUtf8(a.Text);
  }
}

// Kind 107 as a user asks it: sheetmill-run over the same install root.
TEST_F(BankBonusReport, AskedThroughSheetmillRun) {
  const std::string root = env_ / "";
  test::WriteFile(root + "/HostValues.set",
                  "[Values]\r\n0=i:17\r\n1=t:2024-05-14 20:00:00\r\n5=s:C:\\KORU\\DB\\\r\n8=b:0\r\n46=i:1\r\n56=i:1\r\n");
  const TFormatSettings dot = [] {
    TFormatSettings f = DefaultFormatSettings();
    f.DecimalSeparator = '.';
    return f;
  }();
  const std::string json = Format("[12, 12, %.6f, %.6f, [], 58, 0, \"\", false, 0]",
                                  {fixture::ShiftBegin(12), fixture::ShiftBegin(13)}, dot);
  const TRunAnswer run = RunSheetmill(root, "107", json);
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(Cp1251ToUtf8(run.Text), "\"Отчет по бонусам Спасибо от Сбербанка\" доступен только в HTML-версии"_utf8);
  const std::string& html = run.Html;
  EXPECT_EQ(RowCells(html, "АИ-92"_cp), (std::vector<std::string>{"1", "АИ-92"_utf8, "150,00", "6,00", "4,50"}));
  EXPECT_TRUE(Has(html, "МАГАЗИН"_utf8));
  EXPECT_EQ(RowCells(html.substr(html.find("МАГАЗИН"_cp)), "20,00"), (std::vector<std::string>{"20,00"}));
}
