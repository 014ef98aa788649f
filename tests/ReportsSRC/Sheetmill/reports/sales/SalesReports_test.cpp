// The sales reports through the dispatcher and as shift report sections on a
// small station database: the period statement (fuel columns, limits, hidden
// zeros, both counterparty schemes), the counterparty, car and driver
// statements (groups and subtotals, per-fuel lines, sum rounding), the
// contract report, the outstanding terminal refunds, the open-shift
// wrappers, the waybill statement, and their bad inputs.
#include <gtest/gtest.h>

#include "../ReportTestKit.h"
#include "ReportsSRC/Sheetmill/reports/ReportFamilies.h"
#include "ReportsSRC/Sheetmill/frame/ReportQuery.h"
#include "ReportsSRC/Sheetmill/reports/sales/SalesReports.h"
#include "ReportsSRC/Sheetmill/reports/sales/StatementConventions.h"
#include "platform/db/ClientDataSet.h"
#include "platform/db/IBDataSet.h"
#include "SalesTestEnv.h"

using namespace koru;
using namespace salestest;

namespace {

std::string FixtureDir() { return test::SourceDir() + "/tests/ReportsSRC/Sheetmill/reports/sales/fixtures"; }

// Compares with the kept file of this family (reporttest::ExpectKeptFile).
void ExpectGolden(const std::string& cp1251, const std::string& name) {
  reporttest::ExpectKeptFile(cp1251, FixtureDir() + "/" + name);
}

bool Has(const std::string& s, const std::string& utf8) { return s.find(Utf8ToCp1251(utf8)) != std::string::npos; }
std::size_t Count(const std::string& s, const std::string& utf8) {
  const std::string n = Utf8ToCp1251(utf8);
  std::size_t c = 0;
  for (std::size_t p = s.find(n); p != std::string::npos; p = s.find(n, p + n.size())) ++c;
  return c;
}

struct TAnswer {
  bool Made = false;
  std::string Text, Html;
};

class SalesReports : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterReportFamilies();
  }
  void SetUp() override {
    AddStatementRows(env_ / "DB/VELKMOVRA.FDB");
    InstallPayTypes();
    HostValues()[{1, 0}] = Variant::Date(At(0));
    HostValues()[{2, 0}] = Variant(Utf8ToCp1251("Оператор Смирнова"_utf8));
    HostValues()[{56, 0}] = Variant(1);  // the ordinary data mode
  }
  void TearDown() override { HostGetValue = nullptr; }

  TAnswer Ask(int reportNo, const std::vector<Variant>& params) {
    auto creator = env_.Creator();
    TAnswer a;
    before_ = Now();
    a.Made = creator->MakeReport(static_cast<char>(reportNo), VarArrayOf(params), a.Text);
    after_ = Now();
    a.Html = creator->Html();
    return a;
  }
  // The print date and time (and "now" as the end of an open shift) in a
  // fixed form, so that outputs compare with kept files.
  std::string Masked(std::string text) const {
    for (double t = before_ - 1.0 / 86400; t <= after_ + 1.0 / 86400; t += 0.5 / 86400)
      for (const auto& [s, mask] : std::vector<std::pair<std::string, std::string>>{
               {DateTimeToStr(t), "DD.MM.YYYY HH:NN:SS"}, {FormatDateTime("hh:nn:ss", t), "HH:NN:SS"},
               {TimeToStr(t), "HH:NN:SS"}})
        for (std::size_t p = text.find(s); p != std::string::npos; p = text.find(s, p)) text.replace(p, s.size(), mask);
    for (const std::string& d : {FormatDateTime("dd.mm.yyyy", before_), DateToStr(before_), FormatDateTime("dd.mm.yyyy", after_)})
      for (std::size_t p = text.find(d); p != std::string::npos; p = text.find(d, p)) text.replace(p, d.size(), "DD.MM.YYYY");
    return text;
  }
  void Golden(const TAnswer& a, const std::string& name) {
    ASSERT_TRUE(a.Made);
    ExpectGolden(Masked(a.Text), name + ".txt");
    ExpectGolden(Masked(a.Html), name + ".html");
  }
  void Exec(const std::string& sql) {
    auto db = test::OpenEmbedded(env_ / "DB/VELKMOVRA.FDB");
    db->ExecuteImmediate(Utf8ToCp1251(sql));
    db->Close();
  }
  void Settings(const std::string& reportsSet) { test::WriteFile(env_ / "INI/Reports.set", Utf8ToCp1251(reportsSet)); }

  static Variant D(double t) { return Variant::Date(t); }
  static Variant S(const std::string& utf8) { return Variant(Utf8ToCp1251(utf8)); }
  static Variant Ints(std::vector<int> v) {
    std::vector<Variant> a;
    for (int i : v) a.push_back(Variant(i));
    return VarArrayOf(a);
  }

  TShiftEnv env_;
  double before_ = 0, after_ = 0;
};

// ---- period statement ------------------------------------------------------

TEST_F(SalesReports, PeriodStatementGolden) {
  Golden(Ask(11, {D(At(0)), D(At(6)), Ints({0, 0, 0, 0, 1, 1})}), "period");
}

// With nine integer digits in every litre cell the text form keeps its
// frame, and each pay type's lines end with that pay type's own totals.
TEST_F(SalesReports, PeriodStatementTextHoldsNineDigitLitresAndTotalsEachPayType) {
  Exec("UPDATE LOGTRAN SET LITER = LITER + 100000000");
  TAnswer a = Ask(11, {D(At(0)), D(At(6)), Ints({0, 0, 0, 0, 1, 1})});
  ASSERT_TRUE(a.Made) << Cp1251ToUtf8(a.Text);
  std::vector<std::string> frame;
  std::vector<std::string> totals;
  std::size_t from = 0;
  while (from < a.Text.size()) {
    std::size_t end = a.Text.find('\n', from);
    if (end == std::string::npos) end = a.Text.size();
    std::string line = a.Text.substr(from, end - from);
    from = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || (line[0] != '+' && line[0] != '|')) continue;
    frame.push_back(line);
    if (line.find("Итого"_cp) != std::string::npos) totals.push_back(line);
  }
  ASSERT_GT(frame.size(), 8u) << Cp1251ToUtf8(a.Text);
  for (const std::string& line : frame) EXPECT_EQ(line.size(), frame.front().size()) << Cp1251ToUtf8(line);
  auto digits = [](const std::string& line) {
    std::string d;
    for (char c : line) if ((c >= '0' && c <= '9') || c == '|') d += c;
    return d;
  };
  // The kept outputs' groups: 2,50 + 0,50 + 10,00 of АИ-92 in the first, 8,00 in the second.
  ASSERT_EQ(totals.size(), 2u) << Cp1251ToUtf8(a.Text);
  EXPECT_NE(digits(totals[0]).find("|30000001300|"), std::string::npos) << Cp1251ToUtf8(totals[0]);
  EXPECT_NE(digits(totals[1]).find("|10000000800|"), std::string::npos) << Cp1251ToUtf8(totals[1]);
}

TEST_F(SalesReports, PeriodStatementNamesTheOperatorsOfItsShifts) {
  // A period names no operator of its own: its "Оператор:" line shows the
  // operators of the shifts it overlaps, each once, in shift order; a
  // shift wholly outside it adds nobody.
  auto shift = [&](int n, double beg, double end, const std::string& op) {
    Exec("INSERT INTO SMLOG (SMNUM, BEGTIME, ENDTIME, \"OPERATOR\") VALUES (" + std::to_string(900 + n) + ", '" +
         DateTimeToDBStr(true, At(beg)) + "', '" + DateTimeToDBStr(true, At(end)) + "', '" + op + "')");
  };
  shift(1, -1, 0.5, "Ковалев"_utf8);
  shift(2, 0.5, 3, "Ершова"_utf8);
  shift(3, 3, 8, "Ковалев"_utf8);
  shift(4, 9, 10, "Посторонний"_utf8);
  TAnswer a = Ask(11, {D(At(0)), D(At(6)), Ints({0, 0, 0, 0, 1, 1})});
  ASSERT_TRUE(a.Made) << Cp1251ToUtf8(a.Text);
  EXPECT_NE(a.Html.find("Оператор: Ковалев, Ершова<"_cp), std::string::npos) << Cp1251ToUtf8(a.Html);
  EXPECT_EQ(a.Html.find("Посторонний"_cp), std::string::npos);
  EXPECT_NE(a.Text.find("Ковалев, Ершова"_cp), std::string::npos) << Cp1251ToUtf8(a.Text);
}

TEST_F(SalesReports, PeriodStatementColumnsLimitsAndHiddenZeros) {
  TAnswer a = Ask(11, {D(At(0)), D(At(6)), Ints({0, 0, 0, 0, 1, 1})});
  ASSERT_TRUE(a.Made) << Cp1251ToUtf8(a.Text);
  // Fuel columns in name order (letter case apart), then the total column.
  const std::size_t a92 = a.Html.find(">АИ-92<"_cp), a95 = a.Html.find(">АИ-95<"_cp), dt = a.Html.find(">ДТ<"_cp),
                    total = a.Html.find(">ИТОГО<"_cp);
  EXPECT_TRUE(a92 < a95 && a95 < dt && dt < total) << Cp1251ToUtf8(a.Html);
  // One group per selected statement pay type, the kind-8 flag ignored.
  EXPECT_TRUE(Has(a.Html, "Ведомость 2"_utf8));
  EXPECT_EQ(Count(a.Html, "Договор"_utf8), 0u);
  // Names are escaped; the unknown counterparty is marked.
  EXPECT_TRUE(Has(a.Html, "ООО &quot;Альфа&quot; &amp; &lt;Ко&gt;"_utf8)) << Cp1251ToUtf8(a.Html);
  EXPECT_TRUE(Has(a.Html, "<b>Имя контрагента неизвестно</b>"_utf8));
  // The sale with KA = 1 is left out: 20 litres of diesel, not 23.
  EXPECT_FALSE(Has(a.Html, "23,00"));
  EXPECT_TRUE(Has(a.Html, "<nobr>20,00</nobr>"));
  // A counterparty that bought no АИ-95 has blank cells there.
  EXPECT_TRUE(Has(a.Html, "<td class=mso-prc align=right><FONT size=2> </FONT></td>")) << Cp1251ToUtf8(a.Html);

  Settings("[Reports]\r\nVedHide0=0\r\n");
  TAnswer shown = Ask(11, {D(At(0)), D(At(6)), Ints({0, 0, 0, 0, 1, 1})});
  EXPECT_FALSE(Has(shown.Html, "<FONT size=2> </FONT>"));
  // A fuel sold with a sum but no litres has price 0.
  EXPECT_TRUE(Has(shown.Html, "<nobr>100,00</nobr>"));
}

TEST_F(SalesReports, PeriodLimitsReadOnceEqualTheFourQueriesALine) {
  // What one query per limit type and line gives.
  auto db = test::OpenEmbedded(env_ / "DB/VELKMOVRA.FDB");
  auto limit = [&](int cnt, int type) {
    TReportQuery q(*db,
                   "SELECT Min(Liters) AS LimLiter FROM vdLimits WHERE LimitType = " + std::to_string(type) +
                       " AND CONTR_ID = '" + std::to_string(cnt) + "' AND CarID IS NULL AND DriverID IS NULL", TReportQuery::TRowCap::None);
    q.Open();
    double v = q.Field("LIMLITER").IsNull() ? 0 : q.Field("LIMLITER").AsFloat();
    return v == 999999999 || v < 0 ? 0.0 : v;
  };
  std::vector<std::string> expected;
  for (int cnt : {101, 102})
    for (int type = 0; type < 4; ++type) expected.push_back(Format("%.2n", {limit(cnt, type)}));
  db->Close();
  const std::string z = Format("%.2n", {0.0});
  EXPECT_EQ(expected, (std::vector<std::string>{Format("%.2n", {80.0}), z, z, z, z, z, Format("%.2n", {1500.0}), z}));
  // The report's lines carry the same limits, shown by a template that
  // prints all four.
  test::WriteFile(env_ / "FORMS/WEBREP/limits.html",
                  "<html><head></head><body><table><tr><td>h</td><td>&lt;#GSM&gt;</td></tr>"
                  "<tr><td colspan=2>&lt;#Group&gt;</td></tr><tr><td colspan=2>&lt;#Repeat&gt;</td></tr>"
                  "<tr><td>[&lt;#DayLimit&gt;|&lt;#WeekLimit&gt;|&lt;#MonthLimit&gt;|&lt;#AllLimit&gt;]</td>"
                  "<td>&lt;#Liter&gt;</td></tr><tr><td colspan=2>&lt;#EndRepeat&gt;</td></tr>"
                  "<tr><td colspan=2>&lt;#EndGroup&gt;</td></tr></table></body></html>");
  auto creator = env_.Creator();
  CreateVedPeriodReport(*creator, "", "", At(0), At(6), 0, "", Ints({0, 0, 0, 0, 1, 1}), "",
                        "C:\\KORU\\FORMS\\WEBREP\\limits.html", "", Variant());
  std::vector<std::string> shown;
  for (std::size_t p = creator->Html().find('['); p != std::string::npos; p = creator->Html().find('[', p + 1))
    shown.push_back(StringReplace(StringReplace(creator->Html().substr(p, creator->Html().find(']', p) - p + 1), "<nobr>", "",
                                                rfReplaceAll),
                                  "</nobr>", "", rfReplaceAll));
  auto line = [&](int i) {
    return "[" + expected[4 * i] + "|" + expected[4 * i + 1] + "|" + expected[4 * i + 2] + "|" + expected[4 * i + 3] + "]";
  };
  // Pay type 4: the unknown counterparty (no limits), Бета, Альфа; pay type 104: Бета.
  EXPECT_EQ(shown, (std::vector<std::string>{"[0,00|0,00|0,00|0,00]", line(1), line(0), line(1)}));
}

TEST_F(SalesReports, CounterpartyClauseFollowsTheDataModeAndVOMimo) {
  const Variant all = Ints({0, 0, 0, 0, 1, 1});
  const std::string withKa1 = ">23,00<";  // the diesel of the sale with KA = 1 counted in
  EXPECT_FALSE(Has(Ask(12, {D(At(0)), D(At(6)), S("ООО \"Альфа\" & <Ко>"_utf8), Variant(false), Variant(false),
                            Variant(true), all}).Html, "PL-9"));
  test::WriteFile(env_ / "INI/cnf.set", "[Misc]\r\nVOMimo=4\r\n");
  TAnswer mimo = Ask(11, {D(At(0)), D(At(6)), all});
  EXPECT_TRUE(Has(mimo.Html, "<nobr>" + withKa1.substr(1, 5) + "</nobr>")) << Cp1251ToUtf8(mimo.Html);
  test::WriteFile(env_ / "INI/cnf.set", "");
  HostValues()[{56, 0}] = Variant(0);  // the alternative data mode: no clause
  EXPECT_TRUE(Has(Ask(12, {D(At(0)), D(At(6)), S("ООО \"Альфа\" & <Ко>"_utf8), Variant(false), Variant(false),
                           Variant(true), all}).Html, "PL-9"));
}

TEST_F(SalesReports, PeriodStatementByShiftsAndTheOpenShift) {
  struct Case {
    const char* what;
    std::vector<Variant> params;
    std::string line;
    bool operatorShown;
  } cases[] = {
      {"4 parameters: one shift", {D(At(0)), D(At(6)), S("57"), S("Ковалев"_utf8)}, "Смена №57 c "_utf8, true},
      {"5 parameters, equal shift texts", {D(At(0)), D(At(6)), S("57"), S("Ковалев"_utf8), S("57")}, "Смена №57 c "_utf8, true},
      {"5 parameters, a range", {D(At(0)), D(At(6)), S("57"), S("Ковалев"_utf8), S("59")}, "Период с "_utf8, false},
  };
  for (const Case& c : cases) {
    TAnswer a = Ask(14, c.params);
    ASSERT_TRUE(a.Made) << c.what;
    EXPECT_TRUE(Has(a.Html, c.line)) << c.what << "\n" << Cp1251ToUtf8(a.Html);
    EXPECT_EQ(Has(a.Html, "Оператор: Ковалев"_utf8), c.operatorShown) << c.what;
  }
  // The open shift: number, begin and operator from the host, only position 4.
  TAnswer open = Ask(16, {});
  EXPECT_TRUE(Has(open.Html, "Смена №17 c "_utf8)) << Cp1251ToUtf8(open.Html);
  EXPECT_TRUE(Has(open.Html, " - текущая"_utf8));
  EXPECT_TRUE(Has(open.Html, "Оператор: Оператор Смирнова"_utf8));
  EXPECT_FALSE(Has(open.Html, "Ведомость 2"_utf8));
}

TEST_F(SalesReports, PeriodStatementOlderCounterpartySchemeAndIds) {
  Exec("DELETE FROM CONTRAGENTTYPE");
  Exec("UPDATE VDCONTRACTOR SET NAME = 'Альфа (старая схема)' WHERE ID = 101"_utf8);
  TAnswer a = Ask(11, {D(At(0)), D(At(6)), Ints({0, 0, 0, 0, 1, 1})});
  EXPECT_TRUE(Has(a.Html, "Альфа (старая схема)"_utf8)) << Cp1251ToUtf8(a.Html);

  // Counterparty ids are trimmed numbers, bound; anything else is refused.
  auto creator = env_.Creator();
  CreateVedPeriodReport(*creator, "", "", At(0), At(6), 0, "", Ints({0, 0, 0, 0, 1, 1}), "", "", " 102, 101 ", Variant());
  EXPECT_TRUE(Has(creator->Html(), "Бета"_utf8));
  CreateVedPeriodReport(*creator, "", "", At(0), At(6), 0, "", Ints({0, 0, 0, 0, 1, 1}), "", "", "102", Variant());
  EXPECT_FALSE(Has(creator->Html(), "Альфа"_utf8));
  EXPECT_THROW(CreateVedPeriodReport(*creator, "", "", At(0), At(6), 0, "", Variant(), "", "", "1') OR (1=1", Variant()),
               EStatementError);
}

TEST_F(SalesReports, PeriodStatementBadInputs) {
  // Fewer than four parameters of kind 14: the dispatcher's error text.
  TAnswer few = Ask(14, {D(At(0)), D(At(6)), S("57")});
  EXPECT_TRUE(Has(few.Text, "Ошибка при формировании отчета \"Отпуск по ведомости по закрытой смене\": "_utf8))
      << Cp1251ToUtf8(few.Text);
  // No vdLimits table.
  Exec("DROP TABLE VDLIMITS");
  TAnswer noLimits = Ask(11, {D(At(0)), D(At(6))});
  EXPECT_TRUE(Has(noLimits.Text, "Ошибка при формировании отчета"_utf8)) << Cp1251ToUtf8(noLimits.Text);
  EXPECT_TRUE(Has(noLimits.Text, "VDLIMITS")) << Cp1251ToUtf8(noLimits.Text);
}

TEST_F(SalesReports, MoreFuelsThanTheTextFormHoldsIsAClearError) {
  auto db = test::OpenEmbedded(env_ / "DB/VELKMOVRA.FDB");
  for (int i = 0; i < 255; ++i)
    db->ExecuteImmediate(Format("INSERT INTO LOGTRAN (INDEXSALE, DATA, VIDOPL, GSMNAME, LITER, SUMMA, KA) VALUES "
                                "(%d, '%s', 4, 'F%.3d', 1, 1, 0)",
                                {20000 + i, DateTimeToDBStr(true, At(10)), i}));
  db->Close();
  TAnswer a = Ask(11, {D(At(9)), D(At(11))});
  EXPECT_TRUE(Has(a.Text, "Слишком много видов ГСМ для отчета: 255 (не более 254)"_utf8)) << Cp1251ToUtf8(a.Text);
}

TEST_F(SalesReports, TheDefaultPositionMissingFromThePayTypeListIsNamed) {
  HostValues()[{23, 0}] = VarArrayOf({S("Наличные"_utf8), S("Карта"_utf8)});
  HostValues()[{57, 0}] = VarArrayOf({VarArrayOf({Variant(0), Variant(static_cast<std::uint8_t>(0)), Variant(true)}),
                                      VarArrayOf({Variant(1), Variant(static_cast<std::uint8_t>(0)), Variant(true)})});
  UpdateVidOpl();
  TAnswer a = Ask(11, {D(At(0)), D(At(6))});
  EXPECT_TRUE(Has(a.Text, "позиция 4 в списке видов оплаты"_utf8)) << Cp1251ToUtf8(a.Text);
}

// ---- counterparty, car and driver statements -------------------------------

TEST_F(SalesReports, CounterpartyStatementGolden) {
  // Drivers outer, cars inner; the name typed in another letter case.
  Golden(Ask(12, {D(At(0)), D(At(6)), S("ооо \"альфа\" & <ко>"_utf8), Variant(true), Variant(true), Variant(true)}),
         "counterparty");
}

TEST_F(SalesReports, CounterpartyGroupsAndFuelLines) {
  const Variant name = S("ООО \"Альфа\" & <Ко>"_utf8);
  // Drivers outer: Иванов (cars А123ВС, В456ОР), then Петров on В456ОР: the
  // driver subtotal comes between them, the car group В456ОР goes on.
  TAnswer both = Ask(12, {D(At(0)), D(At(6)), name, Variant(true), Variant(true), Variant(true)});
  ASSERT_TRUE(both.Made) << Cp1251ToUtf8(both.Text);
  EXPECT_EQ(Count(both.Text, "Итого:"_utf8), 5u) << Cp1251ToUtf8(both.Text);  // 2 drivers + 2 cars + the total line
  // Per-fuel lines of fuels met first, letter case apart, joined by <br>.
  EXPECT_TRUE(Has(both.Html, "<nobr>Итого по АИ-92: </nobr><br><nobr>Итого по ДТ: </nobr>"_utf8)) << Cp1251ToUtf8(both.Html);
  EXPECT_FALSE(Has(both.Html, "Итого по аи-92"_utf8));
  // Subtotal rows show no figure of the sale above them.
  EXPECT_EQ(Count(both.Html, "PL-3"), 1u);

  TAnswer none = Ask(12, {D(At(0)), D(At(6)), name, Variant(false), Variant(false), Variant(true)});
  EXPECT_EQ(Count(none.Text, "Итого:"_utf8), 1u);
  // Nothing selected: header, no rows, zero totals.
  TAnswer empty = Ask(12, {D(At(0)), D(At(6)), name, Variant(true), Variant(true), Variant(true), Ints({1, 1, 1})});
  EXPECT_EQ(Count(empty.Text, "Итого:"_utf8), 1u);
  EXPECT_FALSE(Has(empty.Html, "PL-"));
}

TEST_F(SalesReports, CounterpartyShiftFormsAndTheOpenShift) {
  TAnswer one = Ask(15, {D(At(0)), D(At(6)), S("Бета"_utf8), S("57"), S("Ковалев"_utf8)});
  EXPECT_TRUE(Has(one.Html, "Смена №57 c "_utf8)) << Cp1251ToUtf8(one.Html);
  TAnswer range = Ask(15, {D(At(0)), D(At(6)), S("Бета"_utf8), S("57"), S("Ковалев"_utf8), S("59"), Variant(), Variant(false),
                           Variant(false), Variant(true)});
  EXPECT_TRUE(Has(range.Html, "Период с "_utf8)) << Cp1251ToUtf8(range.Html);
  TAnswer open = Ask(17, {S("Бета"_utf8)});
  EXPECT_TRUE(Has(open.Html, "Смена №17 c "_utf8)) << Cp1251ToUtf8(open.Html);
  EXPECT_TRUE(Has(open.Html, " - текущая"_utf8));
  // Kind 17 with too few options fails in the dispatcher.
  TAnswer bad = Ask(17, {S("Бета"_utf8), Variant(), Variant(true)});
  EXPECT_TRUE(Has(bad.Text, "Ошибка при формировании отчета"_utf8)) << Cp1251ToUtf8(bad.Text);
}

TEST_F(SalesReports, SumFromPriceTimesLitresRoundsEachItsOwnWay) {
  struct Case {
    int repSmType;
    const char* agentSum;  // half away from zero
    const char* mobilSum;  // ties to even
  } cases[] = {{0, "0,13", "0,13"}, {1, "0,13", "0,12"}, {2, "0,13", "0,13"}};
  for (const Case& c : cases) {
    FrameHooks().LoadReportSettings = [m = c.repSmType](TJetSettings& s) { s.Numbers.RepSmType = static_cast<std::uint8_t>(m); };
    TAnswer agent = Ask(12, {D(At(5.4)), D(At(6)), S("Бета"_utf8), Variant(false), Variant(false), Variant(true)});
    TAnswer car = Ask(13, {D(At(5.4)), D(At(6)), S("Бета"_utf8), S("с789ту"_utf8)});
    EXPECT_TRUE(Has(agent.Html, std::string(">") + c.agentSum + "<")) << c.repSmType << Cp1251ToUtf8(agent.Html);
    EXPECT_TRUE(Has(car.Html, std::string(">") + c.mobilSum + "<")) << c.repSmType << Cp1251ToUtf8(car.Html);
  }
  EXPECT_TRUE(Logged(2, "RepSmType=2"_cp));
}

TEST_F(SalesReports, CarAndDriverStatementGoldens) {
  Golden(Ask(13, {D(At(0)), D(At(6)), S("ООО \"Альфа\" & <Ко>"_utf8), S("в456ор"_utf8)}), "car");
  Golden(Ask(53, {D(At(0)), D(At(6)), S("Бета"_utf8), S("ПЕТРОВ"_utf8), Ints({0, 0, 0, 0, 1, 1})}), "driver");
}

TEST_F(SalesReports, DriverSharedByTwoCounterpartiesShowsOnlyTheGivenOne) {
  TAnswer a = Ask(53, {D(At(0)), D(At(6)), S("Бета"_utf8), S("Петров"_utf8), Ints({0, 0, 0, 0, 1, 1})});
  EXPECT_FALSE(Has(a.Html, "PL-3")) << Cp1251ToUtf8(a.Html);
  EXPECT_TRUE(Has(a.Html, "PL-4"));
  // The pay type's name with non-breaking spaces.
  EXPECT_TRUE(Has(a.Html, "Ведомость&nbsp;2"_utf8));
  TAnswer nobody = Ask(13, {D(At(0)), D(At(6)), S("Бета"_utf8), S("Х000ХХ"_utf8)});
  EXPECT_FALSE(Has(nobody.Html, "PL-"));
}

// ---- contract sales --------------------------------------------------------

TEST_F(SalesReports, ContractReportGolden) {
  Golden(Ask(25, {D(At(0)), D(At(6)), S("57"), S("Ковалев"_utf8), Ints({0, 0, 0, 0, 0, 0, 0, 0, 1, 1})}), "contracts");
}

TEST_F(SalesReports, ContractReportBuyersAndTotals) {
  TAnswer a = Ask(25, {D(At(0)), D(At(6)), S("57"), S("Ковалев"_utf8), Ints({0, 0, 0, 0, 0, 0, 0, 0, 1, 1})});
  ASSERT_TRUE(a.Made) << Cp1251ToUtf8(a.Text);
  EXPECT_TRUE(Has(a.Html, "ООО &lt;Гамма&gt;"_utf8));
  // The buyer's total column: 15 + 10 litres, the last buyer's sums counted too.
  EXPECT_TRUE(Has(a.Html, "25,00"));
  EXPECT_TRUE(Has(a.Html, "30,00")) << Cp1251ToUtf8(a.Html);
  // A selected contract pay type without sales: one empty buyer row.
  EXPECT_TRUE(Has(a.Html, "Договор 2"_utf8));
  // Nothing selected: only the total column's heading, no groups.
  TAnswer none = Ask(25, {D(At(0)), D(At(6)), S("57"), S("Ковалев"_utf8), Ints({1})});
  EXPECT_TRUE(Has(none.Html, ">ИТОГО<"_utf8));
  EXPECT_FALSE(Has(none.Html, "Вид оплаты: "_utf8));
  TAnswer open = Ask(26, {Variant(0), Ints({0, 0, 0, 0, 0, 0, 0, 0, 1})});
  EXPECT_TRUE(Has(open.Html, " - текущая"_utf8)) << Cp1251ToUtf8(open.Html);
  EXPECT_TRUE(Has(open.Html, "ИП Сидоров"_utf8));
}

// ---- terminal refunds ------------------------------------------------------

TEST_F(SalesReports, TerminalRefundsGolden) {
  Golden(Ask(19, {Variant(57), D(At(0)), D(At(6)), S("Ковалев"_utf8), Variant(59)}), "refunds");
}

TEST_F(SalesReports, TerminalRefundsColumnsShiftsAndTheOpenShift) {
  TAnswer a = Ask(19, {Variant(57), D(At(0)), D(At(6)), S("Ковалев"_utf8), Variant(59)});
  ASSERT_TRUE(a.Made) << Cp1251ToUtf8(a.Text);
  EXPECT_TRUE(Has(a.Html, "57 - 59"));
  EXPECT_FALSE(Has(a.Html, "9999"));  // STATUS 1: already made
  // The transaction: the first 79 bytes as upper-case hex, raw.
  std::string hex;
  static const char digits[] = "0123456789ABCDEF";
  for (int b = 0; b < 79; ++b) hex += std::string{digits[b * 37 % 256 / 16], digits[b * 37 % 16]};
  test::WriteFile(env_ / "FORMS/WEBREP/tran.html",
                  "<html><head></head><body><div>&lt;#Group&gt;</div><table><tr><td>h</td><td>c</td></tr>"
                  "<tr><td colspan=2>&lt;#Repeat&gt;</td></tr><tr><td>[&lt;#Tran&gt;]</td><td>&lt;#COMMENT&gt;</td></tr>"
                  "<tr><td colspan=2>&lt;#EndRepeat&gt;</td></tr></table><div>&lt;#EndGroup&gt;</div></body></html>");
  auto creator = env_.Creator();
  CreateBackCardReport(*creator, 57, 1, At(0), At(6), "", 57, "", "C:\\KORU\\FORMS\\WEBREP\\tran.html");
  EXPECT_TRUE(Has(creator->Html(), "[" + hex + "]")) << Cp1251ToUtf8(creator->Html());
  EXPECT_TRUE(Has(creator->Html(), "[&nbsp;]")) << Cp1251ToUtf8(creator->Html());  // an empty transaction
  EXPECT_TRUE(Has(creator->Html(), "возврат &lt;1&gt;"_utf8));

  TAnswer one = Ask(19, {Variant(57), D(At(0)), D(At(6)), S("")});
  EXPECT_TRUE(Has(one.Html, "Смена № 57 "_utf8)) << Cp1251ToUtf8(one.Html);
  TAnswer open = Ask(18, {});
  EXPECT_TRUE(Has(open.Html, "Не закрыта"_utf8)) << Cp1251ToUtf8(open.Html);
  EXPECT_TRUE(Has(open.Html, "Смена № 17 Оператор: Оператор Смирнова"_utf8));
  // Both times 0: the open shift's begin to now.
  TAnswer zero = Ask(19, {Variant(17), D(0), D(0), S("")});
  EXPECT_TRUE(Has(zero.Html, "Не закрыта"_utf8));
  EXPECT_TRUE(Has(zero.Html, "Оператор Смирнова"_utf8));

  // Without STATUS every row counts; without COMMENT nothing breaks.
  Exec("ALTER TABLE BACKCARD DROP STATUS");
  Exec("ALTER TABLE BACKCARD DROP \"COMMENT\"");
  TAnswer old = Ask(19, {Variant(57), D(At(0)), D(At(6)), S("Ковалев"_utf8)});
  EXPECT_TRUE(Has(old.Html, "9999")) << Cp1251ToUtf8(old.Html);
  Exec("DROP TABLE BACKCARD");
  TAnswer gone = Ask(19, {Variant(57), D(At(0)), D(At(6)), S("Ковалев"_utf8)});
  EXPECT_TRUE(Has(gone.Text, "В базе данных нет таблицы непроизведенных возвратов BackCard"_utf8)) << Cp1251ToUtf8(gone.Text);
}

// ---- engine limits and templates -------------------------------------------

TEST_F(SalesReports, MissingTemplateAndTheRowLimit) {
  std::filesystem::remove(env_ / "FORMS/WEBREP/Ведомость по автомобилю.html"_utf8);
  TAnswer noTemplate = Ask(13, {D(At(0)), D(At(6)), S("Бета"_utf8), S("С789ТУ"_utf8)});
  EXPECT_TRUE(Has(noTemplate.Text, "Файл шаблона не найден: "_utf8)) << Cp1251ToUtf8(noTemplate.Text);
  // The query's cap and the engine's row limit (subtotal rows count too).
  Settings("[Reports]\r\nMaxRows=1\r\n");
  TAnswer fetched = Ask(12, {D(At(0)), D(At(6)), S("ООО \"Альфа\" & <Ко>"_utf8), Variant(false), Variant(false), Variant(true)});
  EXPECT_TRUE(Has(fetched.Text, "Запрос возвращает больше 1 строк"_utf8)) << Cp1251ToUtf8(fetched.Text);
  Settings("[Reports]\r\nMaxRows=2\r\n");
  TAnswer capped = Ask(12, {D(At(0)), D(At(6)), S("ООО \"Альфа\" & <Ко>"_utf8), Variant(true), Variant(true), Variant(true)});
  EXPECT_TRUE(Has(capped.Text, "Превышено максимальное число строк в отчете: 2"_utf8)) << Cp1251ToUtf8(capped.Text);
}

// ---- shift report sections ---------------------------------------------------

TEST_F(SalesReports, ShiftSectionsOfStatementsWaybillsAndRefunds) {
  auto creator = env_.Creator();
  // Shift 12's range holds none of the known rows; the sections still build.
  const Variant sections = Sections({Section(14, "", ""), Section(15, "", ""), Section(20, "", "Отчет по ТТН.html"_cp)});
  const std::string text = CallReportBuilder(
      bn::CreateShiftReport, *creator,
      {Variant(12), Variant(12), sections, Variant(-1), Variant(0), Variant(std::string()), Variant(false), Variant(),
       Variant(0), Variant()});
  EXPECT_TRUE(Has(creator->Html(), "Непроизведенные возвраты на терминал"_utf8)) << Cp1251ToUtf8(creator->Html());
  EXPECT_TRUE(Has(creator->Html(), "Отпуск по ведомостям"_utf8));
  EXPECT_TRUE(Has(creator->Html(), "Расшифровка отгрузки топлива"_utf8));
  EXPECT_FALSE(Has(creator->Html(), "Ошибка"_utf8));
  EXPECT_TRUE(Has(text, "ОТПУСК ПО ВЕДОМОСТИ"_utf8)) << Cp1251ToUtf8(text);
}

// The waybill section as the workplace seeds it names no template and no
// form: it shows its waybills from the waybill statement's own template, one
// row a waybill line, and adds no text, so the statements section before it
// is the only one under "Отпуск по ведомостям" and in the text. Named, it
// shows them too; a text form alone adds its text.
TEST_F(SalesReports, WaybillSectionAsSeededShowsItsWaybills) {
  // Shift 900 holds sale 9001 and its two waybill lines, and a sale without one.
  Exec("INSERT INTO SMLOG (SMNUM, BEGTIME, ENDTIME, \"OPERATOR\") VALUES (900, '" + DateTimeToDBStr(true, At(0)) +
       "', '" + DateTimeToDBStr(true, At(1.2)) + "', 'Ковалев')"_utf8);
  struct TCase {
    const char* name;
    std::string form, tpl;
    std::size_t waybills, htmlHeads, textHeads;
  };
  const std::string ttn = "Отчет по ТТН.html"_cp;
  for (const TCase& c : {TCase{"as seeded", "", "", 2, 1, 1}, TCase{"its template", "", ttn, 2, 1, 2},
                         TCase{"a text form alone", "vdPeriod.frm", "", 2, 1, 2}}) {
    SCOPED_TRACE(c.name);
    auto creator = env_.Creator();
    const std::string text = CallReportBuilder(
        bn::CreateShiftReport, *creator,
        {Variant(900), Variant(900), Sections({Section(15, "", ""), Section(20, c.form, c.tpl)}), Variant(-1),
         Variant(0), Variant(std::string()), Variant(false), Variant(), Variant(0), Variant()});
    const std::string html = creator->Html();
    EXPECT_FALSE(Has(html, "Ошибка"_utf8)) << Cp1251ToUtf8(html);
    EXPECT_EQ(Count(html, "АА №77"_utf8), c.waybills) << Cp1251ToUtf8(html);
    EXPECT_EQ(Count(html, "Расшифровка отгрузки топлива"_utf8), c.waybills ? 1u : 0u);
    EXPECT_EQ(Count(html, "Отпуск по ведомостям"_utf8), c.htmlHeads) << Cp1251ToUtf8(html);
    EXPECT_EQ(Count(text, "ОТПУСК ПО ВЕДОМОСТИ"_utf8), c.textHeads) << Cp1251ToUtf8(text);
  }
}

// The open shift has no closing time: its embedded reports cover its opening
// to the time the report is made, as the same shift closed just now would.
TEST_F(SalesReports, OpenShiftSectionsShowTheOpenShiftsRows) {
  const Variant sections = Sections({Section(14, "", ""), Section(15, "", ""), Section(18, "", ""),
                                     Section(19, "", ""), Section(20, "", "Отчет по ТТН.html"_cp), Section(21, "", "")});
  HostValues()[{0, 0}] = Variant(900);
  HostValues()[{1, 0}] = Variant::Date(At(-0.5));
  Exec("INSERT INTO LOGTRANDSC (INDEXSALE, DSCNAME) VALUES (9006, 'ОТЛИВБЕЗСДАЧИ')"_utf8);
  Exec("INSERT INTO BCHECK (INDEXSALE, DATA, CLIENT, GSM, VIDOPL, CHECKTYPE, SUMMA, KOLVO, PRICE, TRKINDEX, \"NUMBER\")"
       " VALUES (9006, '" + DateTimeToDBStr(true, At(3.01)) + "', 1, 'АИ-92', 8, 0, 800, 16, 50, 1, 9101)"_utf8);
  auto report = [&](int smNum, bool open) {
    auto creator = env_.Creator();
    if (open)
      creator->SaveCurrentData = [](std::int32_t kind, TClientDataSet& t) {
        if (kind != 1) return;
        t.Append();
        t.FieldByName("SMNUM").SetAsInteger(900);
        t.FieldByName("BEGTIME").SetAsDateTime(At(-0.5));
        t.Post();
      };
    std::string text;
    EXPECT_TRUE(creator->MakeReport(45, VarArrayOf({Variant(smNum), Variant(smNum), sections}), text));
    EXPECT_EQ(text.find("Ошибка"_cp), std::string::npos) << Cp1251ToUtf8(text);
    return creator->Html();
  };
  // The shift closed a day after now, then the same shift still open.
  Exec("INSERT INTO SMLOG (SMNUM, BEGTIME, ENDTIME, \"OPERATOR\") VALUES (900, '" + DateTimeToDBStr(true, At(-0.5)) +
       "', '" + DateTimeToDBStr(true, Now() + 1) + "', 'Ковалев')"_utf8);
  const std::string closed = report(900, false);
  Exec("DELETE FROM SMLOG WHERE SMNUM = 900");
  const std::string open = report(-1, true);
  // A refund, a counterparty's statement total, the card sales' fuel totals,
  // the waybill, a fuelling without change.
  for (const std::string& row : {"1234567890123456"_utf8, "28,05"_utf8, "Итого по ГСМ:"_utf8, "АА №77"_utf8,
                                 "ИП Сидоров"_utf8}) {
    EXPECT_GT(Count(closed, row), 0u) << row << "\n" << Cp1251ToUtf8(closed);
    EXPECT_EQ(Count(open, row), Count(closed, row)) << row << "\n" << Cp1251ToUtf8(open);
  }
}

TEST_F(SalesReports, WaybillStatementGolden) {
  // Sale 9001 has a waybill line under its index and one under its negative.
  auto creator = env_.Creator();
  before_ = Now();
  TAnswer a;
  a.Made = true;
  a.Text = CallReportBuilder(bn::CreateVedTTNReport, *creator,
                             {S("57"), S("Ковалев"_utf8), D(At(0)), D(At(1.2)), Variant(-1), S("57"), Variant(), S(""),
                              S("C:\\KORU\\FORMS\\WEBREP\\Отчет по ТТН.html"_utf8), S(""), Variant()});
  after_ = Now();
  a.Html = creator->Html();
  EXPECT_EQ(Count(a.Html, "АА №77"_utf8), 2u) << Cp1251ToUtf8(a.Html);
  EXPECT_EQ(Count(a.Html, " №<"_utf8), 1u);  // the sale without a waybill
  Golden(a, "waybills");
  // Without a template of its own it fills the period statement's, which
  // groups inside its table: every sale is still a row there.
  auto fallback = env_.Creator();
  CallReportBuilder(bn::CreateVedTTNReport, *fallback,
                    {S("57"), S("Ковалев"_utf8), D(At(0)), D(At(1.2)), Variant(-1), S("57"), Variant(), S(""), S(""),
                     S(""), Variant()});
  EXPECT_EQ(Count(fallback->Html(), "<tr><td align=left><FONT size=2>"), 3u) << Cp1251ToUtf8(fallback->Html());
  // A section whose template names the waybill report gets the waybill statement.
  Exec("DROP TABLE TTNDETAIL");
  const std::string text = CallReportBuilder(
      bn::CreateShiftReport, *creator,
      {Variant(12), Variant(12), Sections({Section(15, "", "Отчет по ТТН.html"_cp)}), Variant(-1), Variant(0),
       Variant(std::string()), Variant(false), Variant(), Variant(0), Variant()});
  EXPECT_TRUE(Has(text, "Ошибка при формировании сменного отчета по ведомостям: "_utf8)) << Cp1251ToUtf8(text);
}

}  // namespace
