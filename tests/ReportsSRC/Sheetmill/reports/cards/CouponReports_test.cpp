// The coupon reports on known coupons of shift 12: the coupon fuelling
// report (46, 47) in its use-log and coupon-list modes with its kept text
// and HTML, the pay-type selection and the notice of a period without
// coupon use; the stock reports (35/21, 35/25, 35/26) with their kept HTML,
// the unfilled threshold, the opening balance and the closing balance
// never below 0; every number through sheetmill-run; and the bad inputs.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "CardsTestEnv.h"

using namespace cardtest;

namespace {

// Pay types by position: the coupon pay types 9 and 109 at positions 9 and
// 10, the position reported when a request chooses none being 9.
const std::vector<std::pair<int, std::string>>& CouponPayTypes() {
  static const std::vector<std::pair<int, std::string>> p = {
      {0, "Наличные"_cp},         {1, "Банковские карты"_cp}, {7, "Топливные карты"_cp}, {104, "Ведомость"_cp},
      {2, "Безнал"_cp},           {3, "Терминал"_cp},         {4, "Мерник"_cp},          {5, "Самообслуживание"_cp},
      {8, "Товарные карты"_cp},   {9, "Талоны"_cp},           {109, "Талоны <партнера>"_cp}};
  return p;
}

double CouponAt(double minutes) { return fixture::ShiftBegin(12) + minutes / 1440.0; }

// Coupons: number, pay type, fuel, issued (minutes after shift 12's begin),
// litres, money, litres used so far.
struct TCoupon {
  const char* Id;
  int VidOpl;
  std::string Gsm;
  double Issued;
  double Litre, Summa, UseLitre;
};
const std::vector<TCoupon>& Coupons() {
  static const std::vector<TCoupon> c = {
      {"12", 9, "АИ-92"_utf8, 5, 20, 1000, 20},
      {"123", 9, "АИ-92"_utf8, 6, 10, 500, 10},
      {"40", 9, "ДТ"_utf8, 7, 30, 1650, 25},
      // 0.005 litres left is none; 0.01 litres is some.
      {"50", 109, "АИ-95"_utf8, 8, 10, 520, 9.995},
      {"51", 109, "АИ-95"_utf8, 9, 10, 520, 9.99},
      {"60", 9, "АИ-92"_utf8, 10, 10, 500, 0},
      // A coupon of another pay type than the coupon ones.
      {"70", 1, "АИ-92"_utf8, 11, 10, 500, 10},
      // Issued a day before the period: 20 litres used before it, two equal
      // uses of 10 in it.
      {"7", 9, "АИ-92"_utf8, -1440, 40, 2000, 40},
      // Issued before without litres, used in the period.
      {"8", 9, "ДТ"_utf8, -1440, 0, 0, 0},
  };
  return c;
}

// Sales paid by coupon: index, minutes, pay type, buyer text, fuel, litres,
// base price, density.
struct TCouponSale {
  int Index;
  double Minutes;
  int VidOpl;
  std::string Buyer, Gsm;
  double Liter, Base, Plotn;
};
const std::vector<TCouponSale>& CouponSales() {
  static const std::vector<TCouponSale> s = {
      {2001, 15, 9, "Талон 12"_utf8, "АИ-92"_utf8, 20, 50, 0.75},
      // Names coupon 123, not coupon 12; another base price, so that a
      // match inside the number would add a line to coupon 12.
      {2002, 16, 9, "Талон 123"_utf8, "АИ-92"_utf8, 10, 51, 0.75},
      {2003, 17, 9, "Талон №40"_utf8, "ДТ"_utf8, 25, 55, 0.84},
      {2004, 18, 109, "50", "АИ-95"_utf8, 9.995, 52, 0.76},
      {2005, 19, 109, "51", "АИ-95"_utf8, 9.99, 52, 0.76},
      {2006, 20, 9, "Талон 7"_utf8, "АИ-92"_utf8, 10, 50, 0.75},
      {2007, 21, 9, "Талон 7"_utf8, "АИ-92"_utf8, 10, 50, 0.75},
      {2009, 22, 1, "70", "АИ-92"_utf8, 10, 50, 0.75},
  };
  return s;
}

// Uses: coupon, pay type, sale, minutes, litres, money.
struct TUse {
  const char* Id;
  int VidOpl, Sale;
  double Minutes, Litre, Summa;
};
const std::vector<TUse>& Uses() {
  static const std::vector<TUse> u = {
      {"7", 9, 1900, -720, 20, 1000},  // before the period: the log starts there
      {"12", 9, 2001, 15, 20, 1000},
      {"40", 9, 2003, 17, 25, 1375},
      {"50", 109, 2004, 18, 9.995, 519.74},
      {"51", 109, 2005, 19, 9.99, 519.48},
      {"7", 9, 2006, 20, 10, 500},
      {"7", 9, 2007, 21, 10, 500},
      {"70", 1, 2009, 22, 10, 500},
      {"8", 9, 0, 23, 3, 150},
      // Used in the period but not in the coupon list.
      {"99", 9, 0, 24, 5, 250},
  };
  return u;
}

class CouponReports : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterReportFamilies(); }
  void SetUp() override {
    auto db = test::OpenEmbedded(env_ / "DB/VELKMOVRA.FDB");
    for (const TCoupon& c : Coupons())
      db->ExecuteImmediate(Utf8ToCp1251(Format(
          "INSERT INTO COUPONLIST (ID, VIDOPL, GSM, CDATE, LITRE, SUMMA, USELITRE, USESUMMA) VALUES ('%s', %d, '%s', '%s',"
          " %s, %s, %s, 0)",
          {std::string(c.Id), c.VidOpl, c.Gsm, DateTimeToDBStr(false, CouponAt(c.Issued)), DotNumber(c.Litre), DotNumber(c.Summa),
           DotNumber(c.UseLitre)})));
    for (const TCouponSale& s : CouponSales())
      db->ExecuteImmediate(Utf8ToCp1251(Format(
          "INSERT INTO LOGTRAN (INDEXSALE, SMNUM, DATA, POKUPATEL, VIDOPL, GSMNAME, LITER, GSMPRICE, BASEPRICE, SUMMA,"
          " PLOTN, KA) VALUES (%d, 12, '%s', '%s', %d, '%s', %s, %s, %s, %s, %s, 0)",
          {s.Index, DateTimeToDBStr(false, CouponAt(s.Minutes)), s.Buyer, s.VidOpl, s.Gsm, DotNumber(s.Liter), DotNumber(s.Base),
           DotNumber(s.Base), DotNumber(s.Liter * s.Base), DotNumber(s.Plotn)})));
    for (const TUse& u : Uses())
      db->ExecuteImmediate(Format(
          "INSERT INTO COUPONLOG (ID, VIDOPL, INDEXSALE, USEDATE, USELITRE, USESUMMA) VALUES ('%s', %d, %d, '%s', %s, %s)",
          {std::string(u.Id), u.VidOpl, u.Sale, DateTimeToDBStr(false, CouponAt(u.Minutes)), DotNumber(u.Litre), DotNumber(u.Summa)}));
    db->Close();
    UsePayTypes(CouponPayTypes());
  }
  void UsePayTypes(const std::vector<std::pair<int, std::string>>& list) {
    std::vector<Variant> names, objects;
    std::vector<std::int32_t> codes;
    for (const auto& [code, name] : list) {
      names.push_back(Variant(name));
      objects.push_back(VarArrayOf({Variant(code), Variant(0), Variant(true)}));
      codes.push_back(code);
    }
    HostValues()[{23, -1}] = VarArrayOf(names);
    HostValues()[{57, -1}] = VarArrayOf(objects);
    UpdateVidOpl();
    FrameHooks().PayTypeCodes = [codes] { return codes; };
  }
  void Sql(const std::string& statement) {
    auto db = test::OpenEmbedded(env_ / "DB/VELKMOVRA.FDB");
    db->ExecuteImmediate(statement);
    db->Close();
  }
  // Report 46 over shift 12's day.
  TCardsEnv::TAnswer Coupon(std::vector<Variant> selection = {}) {
    std::vector<Variant> p = {Variant::Date(fixture::ShiftBegin(12)), Variant::Date(fixture::ShiftBegin(13))};
    p.insert(p.end(), selection.begin(), selection.end());
    return env_.Ask(46, p);
  }
  TCardsEnv::TAnswer Stock(int sub, int beg = 12, int end = 12) {
    return env_.Ask(35, {Variant(sub), Variant(beg), Variant(end)});
  }
  static std::string Kept(const std::string& name) {
    return test::SourceDir() + "/tests/ReportsSRC/Sheetmill/reports/cards/fixtures/" + name;
  }

  TCardsEnv env_;
};

const std::string kCouponFailed = "Ошибка при формировании отчета"_utf8;
const std::string kNone = "Отпуска по талонам не производилось"_utf8;

Variant BothCouponTypes() { return Flags({0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1}); }

double CouponAmount(std::string s) {
  std::string t;
  for (char c : s)
    if (c != ' ') t += c == ',' ? '.' : c;
  return t.empty() ? 0.0 : std::stod(t);
}

// The text form's fuel tables: each row "|number |date |litres |poured |"
// has both figures and a date, and the "Итого:" line under the table gives
// the sums of that table's rows alone.
void ExpectFuelFootersAddUp(const std::string& text, int tables) {
  const std::string total = "Итого:"_cp;
  int seen = 0;
  double litres = 0, poured = 0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("Вид топлива:"_cp, 0) == 0) litres = poured = 0;
    if (line.size() == 48 && line[0] == '|' && line[16] == '|' && line[29] == '|' && line.find('-') == std::string::npos &&
        line.find("Дата"_cp) == std::string::npos) {
      EXPECT_EQ(line.substr(19, 1), ".") << Cp1251ToUtf8(line);
      litres += CouponAmount(line.substr(30, 8));
      poured += CouponAmount(line.substr(39, 8));
    }
    if (line.rfind(total, 0) == 0) {
      ++seen;
      std::istringstream figures(line.substr(total.size()));
      std::string l, p;
      figures >> l >> p;
      EXPECT_NEAR(CouponAmount(l), litres, 0.005) << Cp1251ToUtf8(line);
      EXPECT_NEAR(CouponAmount(p), poured, 0.005) << Cp1251ToUtf8(line);
    }
  }
  EXPECT_EQ(seen, tables) << Cp1251ToUtf8(text);
}

}  // namespace

TEST_F(CouponReports, UseLogGivesTheKeptTextAndHtml) {
  const double before = Now();
  auto a = Coupon({BothCouponTypes()});
  const double after = Now();
  ASSERT_FALSE(Has(a.Text, kCouponFailed)) << Cp1251ToUtf8(a.Text);
  ExpectKeptFile(MaskPrintMoment(a.Text, before, after), Kept("coupon_log.txt"));
  ExpectKeptFile(MaskPrintMoment(a.Html, before, after), Kept("coupon_log.html"));
  // One table per pay type, its fuels closed by their own totals.
  EXPECT_EQ(Count(a.Html, "Вид оплаты: "_utf8), 2);
  EXPECT_EQ(Count(a.Html, "ИТОГО:"_utf8), 2);
  EXPECT_TRUE(Has(a.Html, "Итого по АИ-92:"_utf8));
  EXPECT_TRUE(Has(a.Html, "Итого по ДТ:"_utf8));
  EXPECT_TRUE(Has(a.Html, "Талоны &lt;партнера&gt;"_utf8));
  // The two equal uses of coupon 7 are two lines; every fuel's footer in
  // the text is the sum of that fuel's own lines, its date column filled.
  EXPECT_EQ(Count(a.Text, "|7 "), 2) << Cp1251ToUtf8(a.Text);
  ExpectFuelFootersAddUp(a.Text, 3);
  // Uses of coupons missing from the list, and of another pay type, are left out.
  EXPECT_FALSE(Has(a.Html, ">99<"));
  EXPECT_FALSE(Has(a.Html, ">70<"));
}

TEST_F(CouponReports, CouponListModeMatchesTheWholeNumber) {
  // The use log starting inside the period lists the coupons issued in it.
  Sql("DELETE FROM COUPONLOG WHERE INDEXSALE = 1900");
  auto a = Coupon({BothCouponTypes()});
  ASSERT_FALSE(Has(a.Text, kCouponFailed)) << Cp1251ToUtf8(a.Text);
  ExpectKeptFile(a.Html, Kept("coupon_list.html"));
  // Coupon 12 has one line although "Талон 123" holds its number; coupon 60
  // was never used; the fuelling time shows the issue time.
  EXPECT_EQ(Count(a.Text, "|12 "), 1) << Cp1251ToUtf8(a.Text);
  EXPECT_EQ(Count(a.Text, "|123 "), 1);
  EXPECT_EQ(Count(a.Text, "|40 "), 1);
  EXPECT_EQ(Count(a.Text, "|60 "), 0);
  EXPECT_EQ(Count(a.Html, FormatDateTime("dd.mm.yyyy hh:nn:ss", CouponAt(5))), 2) << Cp1251ToUtf8(a.Html);
}

TEST_F(CouponReports, PayTypeSelection) {
  struct TCase {
    const char* Name;
    std::vector<Variant> Selection;
    std::vector<std::string> Shown, Hidden;
  };
  const std::vector<TCase> cases = {
      // No selection: the pay type at position 9 only.
      {"none", {}, {"Вид оплаты: Талоны<"_utf8}, {"партнера"_utf8}},
      {"codes", {Variant(), VarArrayOf({Variant(109)})}, {"партнера"_utf8}, {"Вид оплаты: Талоны<"_utf8}},
      // A selected pay type that is not a coupon one is skipped.
      {"not coupons", {Flags({0, 1, 0, 0, 0, 0, 0, 0, 0, 1})}, {"Вид оплаты: Талоны<"_utf8}, {">70<", "Банковские"_utf8}},
      // An empty selection reports no pay type.
      {"empty", {VarArrayCreate({0, -1}, varVariant)}, {"Отчет по отливам по талонам"_utf8}, {"Вид оплаты"_utf8}},
  };
  for (const TCase& c : cases) {
    auto a = Coupon(c.Selection);
    ASSERT_FALSE(Has(a.Text, kCouponFailed)) << c.Name << Cp1251ToUtf8(a.Text);
    for (const std::string& s : c.Shown) EXPECT_TRUE(Has(a.Html, s)) << c.Name << ": " << s;
    for (const std::string& s : c.Hidden) EXPECT_FALSE(Has(a.Html, s)) << c.Name << ": " << s;
  }
}

TEST_F(CouponReports, PeriodWithoutCouponUseGivesTheNotice) {
  // Shift 15 has no coupon use; the open shift (47, and 46 from 0) neither.
  const std::vector<std::pair<int, std::vector<Variant>>> asks = {
      {46, {Variant::Date(fixture::ShiftBegin(15)), Variant::Date(fixture::ShiftBegin(16))}},
      {47, {}},
      {46, {Variant::Date(0), Variant::Date(0)}},
  };
  for (const auto& [no, params] : asks) {
    auto a = env_.Ask(no, params);
    ASSERT_FALSE(Has(a.Text, kCouponFailed)) << no << Cp1251ToUtf8(a.Text);
    EXPECT_TRUE(Has(a.Text, kNone)) << no << Cp1251ToUtf8(a.Text);
    EXPECT_TRUE(Has(a.Html, kNone)) << no;
    EXPECT_FALSE(Has(a.Html, "Вид оплаты"_utf8)) << no;
    EXPECT_FALSE(Has(a.Html, "<table")) << no;
  }
  // The notice stands after the headings; no fuel group is printed.
  auto shift15 = env_.Ask(46, asks[0].second);
  ExpectKeptFile(shift15.Text, Kept("coupon_none.txt"));
  ExpectKeptFile(shift15.Html, Kept("coupon_none.html"));
  // The open shift runs from its begin.
  const std::string begin = "Начало периода: "_utf8 + FormatDateTime("dd.mm.yyyy hh:nn:ss", fixture::ShiftBegin(kOpenShift));
  EXPECT_TRUE(Has(env_.Ask(47, {}).Html, begin));
}

TEST_F(CouponReports, StockReportsGiveTheKeptHtml) {
  for (const auto& [sub, name] :
       std::vector<std::pair<int, std::string>>{{21, "coupon_unfilled.html"}, {25, "coupon_issued.html"}, {26, "coupon_move.html"}}) {
    auto a = Stock(sub);
    ASSERT_TRUE(a.Made) << sub << Cp1251ToUtf8(a.Text);
    ExpectKeptFile(a.Html, Kept(name));
  }
}

TEST_F(CouponReports, UnfilledThreshold) {
  auto a = Stock(21);
  ASSERT_TRUE(a.Made) << Cp1251ToUtf8(a.Text);
  for (const char* shown : {">51<", ">40<", ">60<"}) EXPECT_TRUE(Has(a.Html, shown)) << shown;
  for (const char* hidden : {">50<", ">12<", ">123<"}) EXPECT_FALSE(Has(a.Html, hidden)) << hidden;
  EXPECT_FALSE(Has(a.Html, "Итого"_utf8));
}

// The fuel and the amounts of the movement row of a coupon number, the
// thousands separator written as a blank.
std::vector<std::string> MoveRow(const std::string& html, const std::string& num) {
  std::vector<std::string> cells;
  const std::size_t at = html.find("<td align=center><FONT size=2>" + num + "</FONT></td>");
  if (at == std::string::npos) return cells;
  const std::size_t gsmEnd = html.rfind("</FONT></td>", at);
  const std::size_t gsmOpen = html.rfind("size=2>", gsmEnd);
  cells.push_back(Cp1251ToUtf8(html.substr(gsmOpen + 7, gsmEnd - gsmOpen - 7)));
  const std::size_t rowEnd = html.find("</tr>", at);
  for (std::size_t p = html.find("<nobr>", at); p != std::string::npos && p < rowEnd; p = html.find("<nobr>", p + 6)) {
    std::string v = html.substr(p + 6, html.find("</nobr>", p) - p - 6);
    for (char& c : v)
      if (c == '\xA0') c = ' ';
    cells.push_back(v);
  }
  return cells;
}

TEST_F(CouponReports, MovementBalances) {
  auto a = Stock(26);
  ASSERT_TRUE(a.Made) << Cp1251ToUtf8(a.Text);
  // Per coupon: fuel, then opening, in, out and closing, litres and money.
  struct TCase {
    const char* Num;
    std::vector<std::string> Row;
  };
  const std::vector<TCase> cases = {
      // Both later uses added back to the opening balance, both counted out.
      {"7", {"АИ-92"_utf8, "20,00", "1 000,00", "0,00", "0,00", "20,00", "1 000,00", "0,00", "0,00"}},
      // No litres: no money in the opening balance; the closing one never below 0.
      {"8", {"ДТ"_utf8, "3,00", "0,00", "0,00", "0,00", "3,00", "150,00", "0,00", "0,00"}},
      // Not in the coupon list: no fuel.
      {"99", {"&nbsp;", "0,00", "0,00", "0,00", "0,00", "5,00", "250,00", "0,00", "0,00"}},
      {"40", {"ДТ"_utf8, "0,00", "0,00", "30,00", "1 650,00", "25,00", "1 375,00", "5,00", "275,00"}},
  };
  for (const TCase& c : cases) EXPECT_EQ(MoveRow(a.Html, c.Num), c.Row) << c.Num;
}

// Kopecks of a shown amount ("1 275,78").
long long Cents(const std::string& shown) {
  long long v = 0;
  bool negative = false;
  for (char c : shown) {
    if (c == '-') negative = true;
    if (c >= '0' && c <= '9') v = v * 10 + (c - '0');
  }
  return negative ? -v : v;
}

TEST_F(CouponReports, MovementFiguresAddUpAsShown) {
  // Coupons issued before the period and not moved in it, whose money
  // balance has parts of a kopeck: 2 of 3 litres left of 100,00 (66,666...),
  // and 1 litre of 10,3 left of 3,45 (0,33495...).
  for (const char* id : {"301", "302", "303"})
    Sql(Format("INSERT INTO COUPONLIST (ID, VIDOPL, GSM, CDATE, LITRE, SUMMA, USELITRE, USESUMMA) VALUES ('%s', 9, 'A',"
               " '%s', 3, 100, 1, 0)",
               {std::string(id), DateTimeToDBStr(false, CouponAt(-1440))}));
  Sql("INSERT INTO COUPONLIST (ID, VIDOPL, GSM, CDATE, LITRE, SUMMA, USELITRE, USESUMMA) VALUES ('310', 9, 'A', '" +
      DateTimeToDBStr(false, CouponAt(-1440)) + "', 10.3, 3.45, 9.3, 0)");
  auto a = Stock(26);
  ASSERT_TRUE(a.Made) << Cp1251ToUtf8(a.Text);
  // An unmoved coupon closes as it opened.
  const std::vector<std::string> kept = {"A", "2,00", "66,67", "0,00", "0,00", "0,00", "0,00", "2,00", "66,67"};
  EXPECT_EQ(MoveRow(a.Html, "301"), kept);
  const std::vector<std::string> small = MoveRow(a.Html, "310");
  ASSERT_EQ(small.size(), 9u);
  EXPECT_EQ(small[2], "0,33");
  EXPECT_EQ(small[8], small[2]);
  // Every total is the sum of its column as shown.
  std::vector<std::string> ids = {"301", "302", "303", "310", "99"};
  for (const TCoupon& c : Coupons()) ids.push_back(c.Id);
  std::vector<long long> sums(8, 0);
  std::set<std::string> seen;
  for (const std::string& id : ids) {
    if (!seen.insert(id).second) continue;
    const std::vector<std::string> row = MoveRow(a.Html, id);
    if (row.empty()) continue;
    ASSERT_EQ(row.size(), 9u) << id;
    for (std::size_t i = 0; i < 8; ++i) sums[i] += Cents(row[i + 1]);
  }
  const std::size_t total = a.Html.find("Итого:"_cp);
  ASSERT_NE(total, std::string::npos);
  std::size_t p = total;
  for (std::size_t i = 0; i < 8; ++i) {
    p = a.Html.find("<nobr>", p);
    ASSERT_NE(p, std::string::npos) << i;
    p += 6;
    EXPECT_EQ(Cents(a.Html.substr(p, a.Html.find("</nobr>", p) - p)), sums[i]) << "column " << i;
  }
}

TEST_F(CouponReports, OpenShiftRange) {
  // Shifts 0 and 0: the open shift from its begin until now, no coupon in it.
  auto a = Stock(25, 0, 0);
  ASSERT_TRUE(a.Made) << Cp1251ToUtf8(a.Text);
  EXPECT_TRUE(Has(a.Html, "Начало периода: "_utf8 + FormatDateTime("dd.mm.yyyy hh:nn:ss", fixture::ShiftBegin(kOpenShift))));
  EXPECT_FALSE(Has(a.Html, ">12<"));
}

TEST_F(CouponReports, BadInputsGiveClearErrors) {
  // A shift range the shift log does not hold.
  auto range = Stock(26, 90, 95);
  EXPECT_TRUE(Has(range.Text, kCouponFailed)) << Cp1251ToUtf8(range.Text);
  EXPECT_TRUE(Has(range.Text, "Смены 90 - 95 не найдены"_utf8)) << Cp1251ToUtf8(range.Text);
  // A pay-type list too short for the default coupon position: nothing
  // failed, the answer of the period and of the open shift says why there is
  // no report.
  UsePayTypes(PayTypes());
  for (const TCardsEnv::TAnswer& shortList : {Coupon(), env_.Ask(47, {})}) {
    EXPECT_TRUE(shortList.Made) << Cp1251ToUtf8(shortList.Text);
    EXPECT_EQ(Cp1251ToUtf8(shortList.Text),
              "Виды оплаты не выбраны, а в списке видов оплаты 4 позиций: талоны по умолчанию берутся с позиции 10"_utf8);
  }
}

TEST_F(CouponReports, MissingUseLogIsNamed) {
  Sql("DROP TABLE COUPONLOG");
  auto noLog = Coupon({BothCouponTypes()});
  EXPECT_TRUE(Has(noLog.Text, kCouponFailed));
  EXPECT_TRUE(Has(noLog.Text, "COUPONLOG")) << Cp1251ToUtf8(noLog.Text);
}

TEST_F(CouponReports, EveryNumberThroughSheetmillRun) {
  test::WriteFile(env_ / "HostValues.set", HostValuesFile(CouponPayTypes()));
  const std::string period = DotNumber(fixture::ShiftBegin(12)) + ", " + DotNumber(fixture::ShiftBegin(13));
  struct TCase {
    const char* Number;
    std::string Json;
    std::string Html;  // UTF-8
  };
  const std::vector<TCase> cases = {
      {"46", "[" + period + "]", "Вид оплаты: Талоны<"_utf8},
      {"46", "[" + period + ", [0,0,0,0,0,0,0,0,0,0,1]]", "партнера"_utf8},
      {"46", "[" + period + ", [], [109]]", "партнера"_utf8},
      {"47", "[]", kNone},
      {"35", "[21, 12, 12]", ">51<"},
      {"35", "[25, 12, 12]", "Отчет по выданным талонам"_utf8},
      {"35", "[26, 12, 12]", ">99<"},
  };
  for (const TCase& c : cases) {
    const TRunAnswer a = RunSheetmill(env_ / "", c.Number, c.Json);
    ASSERT_EQ(a.Status, 0) << c.Number << " " << c.Json << ": " << a.Err;
    EXPECT_TRUE(Has(a.Html, c.Html)) << c.Number << " " << c.Json << "\n" << Cp1251ToUtf8(a.Html);
    EXPECT_FALSE(a.Text.empty()) << c.Number;
  }
  // The text form of 46 comes along.
  EXPECT_TRUE(Has(RunSheetmill(env_ / "", "46", "[" + period + "]").Text, "Вид топлива: АИ-92"_utf8));
}
