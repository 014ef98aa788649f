// The refund documents: the old act of kinds 21 and 22 (the request's
// shapes, the pay types of the act, the open shift), the refund check report
// 34 (the act and the periodic forms, option bits, cash-desk scope) with the
// goods returns of two trade departments, the test answer 35/14, the older
// receipt table, and the bad inputs.
#include <cstdio>

#include "MovementTestEnv.h"

using namespace movementtest;

namespace {

const double kT12 = fixture::ShiftBegin(12), kT13 = fixture::ShiftBegin(13);

std::string Sql(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

// Refunds of shifts 12 and 13: desk 1 cash on dispensers 1 and 3, desk 1
// bank card, desk 2 cash, a coupon refund in shift 13, and rows that are no
// refunds (a sale, a sum above -0.001, a row marked KA).
std::vector<std::string> Refunds(bool optional) {
  const std::string cols = optional ? ", CHECKNUM, KKM, KA" : "";
  auto row = [&](int id, double at, int client, const std::string& gsm, int vidOpl, const char* sum, double kolvo, double price,
                 int trk, const char* ka) {
    return Format("INSERT INTO BCHECK (INDEXSALE, DATA, CLIENT, GSM, VIDOPL, SUMMA, KOLVO, PRICE, TRKINDEX%s) VALUES"
                  " (%d, %s, %d, '%s', %d, %s, %s, %s, %d%s)",
                  {cols, id, At(at), client, std::string(gsm), vidOpl, std::string(sum), Sql(kolvo), Sql(price), trk,
                   optional ? Format(", %d, '0', %s", {500 + id, std::string(ka)}) : std::string()});
  };
  std::vector<std::string> s = {"DELETE FROM BCHECK"};
  if (optional) s.push_back("ALTER TABLE BCHECK ADD CHECKNUM INTEGER");
  for (const std::string& r :
       {row(1, kT12 + 0.10, 1, "АИ-92"_utf8, 0, "-455", 10, 45.5, 0, "NULL"), row(2, kT12 + 0.11, 1, "ДТ"_utf8, 1, "-275", 5, 55, 2, "NULL"),
        row(3, kT12 + 0.12, 2, "АИ-92"_utf8, 0, "-91", 2, 45.5, 0, "NULL"), row(4, kT12 + 0.13, 1, "АИ-95"_utf8, 0, "-50", 1, 50, 2, "NULL"),
        row(5, kT13 + 0.10, 1, "АИ-92"_utf8, 2, "-45.5", 1, 45.5, 1, "NULL"), row(6, kT12 + 0.14, 1, "АИ-92"_utf8, 0, "455", 10, 45.5, 0, "NULL"),
        row(7, kT12 + 0.15, 1, "АИ-92"_utf8, 0, "-0.0005", 0, 45.5, 0, "NULL")})
    s.push_back(r);
  // Marked KA: left out of the refund report, where the column exists.
  if (optional) s.push_back(row(8, kT12 + 0.16, 1, "АИ-92"_utf8, 0, "-999", 1, 999, 0, "'1'"));
  return s;
}

// A trade department's database with its returns (document type 3).
void MakeDepartment(const std::string& path, const std::vector<std::string>& rows) {
  fixture::TFixtureOptions o;
  o.Kind = fixture::TFixtureKind::Trade;
  test::CreateFixtureDbAt(path, o);
  auto db = test::OpenEmbedded(path);
  for (const std::string& s : rows) db->ExecuteImmediate(Utf8ToCp1251(s));
  db->Close();
}

std::vector<std::string> ReturnRows(int doc, double at, int client, int payId, int payCode, const std::string& goods,
                                    const char* count, const char* price, int motionType, const char* batchCount) {
  return {
      Format("INSERT INTO PAYMENT (ID, NAME, GSMVO) VALUES (%d, 'P%d', %d)", {payId, payId, payCode}),
      Format("INSERT INTO GOODS (ID_GOODS, ID_CATEGORY, NAME) VALUES (%d, 50, '%s')", {doc, std::string(goods)}),
      Format("INSERT INTO BATCHES (ID_P, ID_GOODS, \"COUNT\", ZSUMMA, ZPRICE) VALUES (%d, %d, %s, 10, 4)",
             {doc, doc, std::string(batchCount)}),
      Format("INSERT INTO DOCUMENTS (ID_DOC, \"TYPE\", DATA, CLIENTNUM) VALUES (%d, 3, %s, %d)", {doc, At(at), client}),
      Format("INSERT INTO SALEDOC (ID_DOC, PAYMENT) VALUES (%d, %d)", {doc, payId}),
      Format("INSERT INTO GOODSMOTION (ID, ID_DOC, ID_P, \"COUNT\", RPRICE, PPRICE, \"TYPE\") VALUES (%d, %d, %d, %s, %s, 1, %d)",
             {doc, doc, doc, std::string(count), std::string(price), motionType}),
  };
}

std::vector<std::string> Join(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> all = {"INSERT INTO CATEGORY (ID_CATEGORY, NAME) VALUES (50, 'Напитки')"_utf8};
  for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

class RefundReports : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterReportFamilies(); }
  void SetUp() override { env_.Exec(Refunds(true)); }

  // Two departments: the shop returns water paid in cash at desk 1 (its
  // batch counted 0) and juice at desk 2; the cafe returns a card-paid tea
  // and holds a coupon return whose goods line is of another type.
  void Departments() {
    MakeDepartment(env_ / "DB/Shop1/Shop1.FDB",
                   Join({ReturnRows(9001, kT12 + 0.2, 1, 91, 0, "Вода"_utf8, "2", "45", 3, "0"),
                         ReturnRows(9002, kT12 + 0.21, 2, 93, 0, "Сок"_utf8, "1", "80", 3, "5")}));
    MakeDepartment(env_ / "DB/Cafe/Cafe.FDB",
                   Join({ReturnRows(9101, kT12 + 0.22, 1, 92, 1, "Чай"_utf8, "3", "20", 3, "1"),
                         ReturnRows(9102, kT12 + 0.23, 1, 94, 2, "Кофе"_utf8, "1", "90", 2, "1")}));
    test::WriteFile(env_ / "INI/Departments.set", "Магазин=C:\\KORU\\DB\\Shop1\\\r\nКафе=C:\\KORU\\DB\\Cafe\r\n"_cp);
    Settings("PutTovarBackSalesToAkt=1\r\n");
  }
  void Settings(const std::string& lines) { test::WriteFile(env_ / "INI/Reports.set", "[Reports]\r\n" + lines); }

  // Kind 34 over shifts beg..end for desk 1.
  TAnswer Report34(int beg, int end, int options, int clientMode = 0, Variant payTypes = Variant()) {
    if (payTypes.IsEmpty()) payTypes = VarArrayCreate({0, -1}, varVariant);
    return env_.Ask(34, {payTypes, Variant(options), Variant(1), Variant::Date(fixture::ShiftBegin(beg)),
                         Variant::Date(fixture::ShiftBegin(end) + 0.5), Variant(beg), Variant("Сидоров С.С."_cp),
                         Variant(end), Variant(clientMode)});
  }
  static int Count(const std::string& text, const std::string& utf8) {
    int n = 0;
    const std::string part = Utf8ToCp1251(utf8);
    for (std::size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
    return n;
  }

  TMovementEnv env_;
};

}  // namespace

TEST_F(RefundReports, OldActTakesItsArgumentsByTheRequestsLength) {
  const Variant beg = Variant::Date(kT12), end = Variant::Date(kT12 + 0.5);
  const Variant shift = Variant(12), op = Variant("Сидоров С.С."_cp);
  struct {
    const char* what;
    int kind;
    std::vector<Variant> params;
    int rows;  // printed refunds
  } cases[] = {
      {"four elements: desk 1", 21, {beg, end, shift, op}, 3},
      {"five elements: the desk given", 21, {beg, end, shift, op, Variant(2)}, 1},
      {"six elements, scope 2: every desk", 21, {beg, end, shift, op, Variant(2), Variant(2)}, 4},
      {"the current shift of desk 1", 22, {Variant(1)}, 0},
  };
  for (const auto& c : cases) {
    const TAnswer a = env_.Ask(c.kind, c.params);
    EXPECT_EQ(Count(a.Text, "ТРК"_utf8), c.rows) << c.what << "\n" << Cp1251ToUtf8(a.Text);
    EXPECT_TRUE(Has(a.Html, "Данный отчет устарел"_utf8)) << c.what;
  }
  // The current shift is open until now: its end reads "Не закрыта (...)"_utf8.
  const TAnswer open = env_.Ask(22, {Variant(1), Variant(-1)});
  EXPECT_TRUE(Has(open.Text, "Дата и время закрытия смены Не закрыта ("_utf8)) << Cp1251ToUtf8(open.Text);
  const TAnswer kept = env_.Ask(21, {beg, end, shift, op, Variant(1)});
  ExpectGolden(kept.Text, "old_act.txt");
}

TEST_F(RefundReports, OldActPayTypesComeFromTheHost) {
  const Variant beg = Variant::Date(kT12), end = Variant::Date(kT13 + 0.5);
  auto rows = [&] { return Count(env_.Ask(21, {beg, end, Variant(12), Variant("X"), Variant(1)}).Text, "ТРК"_utf8); };
  struct {
    const char* what;
    Variant setting;
    int rows;
  } cases[] = {
      {"no setting: the built-in list keeps cash only", Variant("none"), 3},
      {"a shorter array: the pay types beyond it are not in the act", VarArrayOf({Variant(0), Variant(0)}), 4},
      {"every entry nonzero: no condition, every pay type", VarArrayOf({Variant(1), Variant(1), Variant(1), Variant(1)}), 5},
      {"coupons only", VarArrayOf({Variant(1), Variant(1), Variant(0), Variant(1)}), 1},
  };
  for (const auto& c : cases) {
    HostValues()[{27, 0}] = c.setting;
    EXPECT_EQ(rows(), c.rows) << c.what;
  }
}

TEST_F(RefundReports, ActAndPeriodicFormsWithTheGoodsReturns) {
  Departments();
  const double before = Now();
  const TAnswer act = Report34(12, 12, 0), periodic = Report34(12, 13, 0);
  const double after = Now();
  ExpectGolden(MaskNow(act.Text, before, after), "refund_act.txt");
  ExpectGolden(MaskNow(act.Html, before, after), "refund_act.html");
  ExpectGolden(MaskNow(periodic.Text, before, after), "refund_periodic.txt");
  ExpectGolden(MaskNow(periodic.Html, before, after), "refund_periodic.html");
  // The act's template puts the category into the dispenser column and the
  // goods into the fuel column; it shows no department.
  EXPECT_TRUE(Has(act.Html, ">Напитки<"_utf8)) << Cp1251ToUtf8(act.Html);
  EXPECT_TRUE(Has(act.Html, ">Вода<"_utf8));
  EXPECT_TRUE(Has(act.Html, ">Чай<"_utf8));
  EXPECT_FALSE(Has(act.Html, "Магазин"_utf8));
  // Desk 2's juice is not in desk 1's report; the coupon group is shown for
  // the cafe's return document although it lists no goods line.
  EXPECT_FALSE(Has(act.Html, ">Сок<"_utf8));
  EXPECT_TRUE(Has(act.Html, "Талоны"_utf8));
  EXPECT_FALSE(Has(act.Html, ">Кофе<"_utf8));
  // The periodic form names the range and each refund's shift.
  EXPECT_TRUE(Has(periodic.Text, "По сменнам №№ 12 - 13"_utf8));
  EXPECT_TRUE(Has(periodic.Html, ">13<"));
}

TEST_F(RefundReports, GoodsReturnsRefuseADepartmentFolderOutsideTheRoot) {
  Departments();
  test::WriteFile(env_ / "INI/Departments.set", "Магазин=C:\\KORU\\DB\\Shop1\\\r\nОбход=C:\\KORU\\DB\\Shop1\\..\\..\\INI\r\n"_cp);
  const TAnswer a = Report34(12, 12, 0);
  // The page names the folders by their last names alone; the log has them whole.
  EXPECT_TRUE(Has(a.Text, "Папка товарного отдела \"Обход\" (INI) лежит вне папки товарных баз DB"_utf8))
      << Cp1251ToUtf8(a.Text);
}

TEST_F(RefundReports, OptionBitsAndCashDeskScope) {
  struct {
    const char* what;
    int options, clientMode;
    std::string settings;
    std::vector<std::string> present, absent;
  } cases[] = {
      {"plain: groups of pay types with refunds", 0, 0, "", {"Банковские карты"_utf8, "275,00"}, {"Талоны"_utf8, "91,00"}},
      {"bit 1: a selected pay type without refunds too", 1, 0, "", {"Талоны"_utf8, "Ведомость"_utf8}, {}},
      {"bit 2: one table of every pay type", 2, 0, "", {"Итого:   780,00"_utf8}, {"Вид оплаты: Наличные"_utf8}},
      {"bits 2 and 4: dispenser subtotals", 6, 0, "", {"Итого по ТРК"_utf8}, {}},
      {"client mode 5: every desk", 0, 5, "", {"Итого:   596,00"_utf8}, {}},
      {"OneBRep: every desk", 0, 0, "OneBRep=1\r\n", {"Итого:   596,00"_utf8}, {}},
  };
  for (const auto& c : cases) {
    Settings(c.settings);
    const TAnswer a = Report34(12, 12, c.options, c.clientMode);
    const std::string both = a.Text + a.Html;
    for (const std::string& p : c.present) EXPECT_TRUE(Has(both, p)) << c.what << ": " << p << "\n" << Cp1251ToUtf8(a.Text);
    for (const std::string& p : c.absent) EXPECT_FALSE(Has(both, p)) << c.what << ": " << p << "\n" << Cp1251ToUtf8(a.Text);
  }
  // With dispenser subtotals each subtotal names the fuel of its own rows:
  // dispenser 1's line shows its АИ-92, not the next dispenser's fuel.
  Settings("");
  const TAnswer sub = Report34(12, 12, 6);
  const std::size_t line = sub.Html.find("Итого по ТРК"_cp);
  ASSERT_NE(line, std::string::npos) << Cp1251ToUtf8(sub.Html);
  const std::string row = sub.Html.substr(line, sub.Html.find("</tr>", line) - line);
  EXPECT_TRUE(Has(row, "АИ-92"_utf8)) << Cp1251ToUtf8(row);
  EXPECT_TRUE(Has(sub.Text, "455,00")) << Cp1251ToUtf8(sub.Text);
}

TEST_F(RefundReports, GoodsReturnsFollowTheCashDeskScope) {
  Departments();
  // Every desk: desk 2's juice is listed too.
  EXPECT_TRUE(Has(Report34(12, 12, 0, 5).Html, ">Сок<"_utf8));
  EXPECT_FALSE(Has(Report34(12, 12, 0, 0).Html, ">Сок<"_utf8));
}

TEST_F(RefundReports, TheCurrentShiftFormAndTheTestAnswer) {
  env_.Exec({Format("INSERT INTO BCHECK (INDEXSALE, DATA, CLIENT, GSM, VIDOPL, SUMMA, KOLVO, PRICE, TRKINDEX) VALUES"
                    " (40, %s, 1, 'ДТ', 0, -10, 1, 10, 0)"_utf8,
                    {At(Now() - 0.01)})});
  HostValues()[{1, 0}] = Variant::Date(Now() - 0.05);
  const TAnswer a = env_.Ask(34, {VarArrayCreate({0, -1}, varVariant), Variant(0), Variant(1), Variant(0)});
  EXPECT_TRUE(Has(a.Text, "Дата и время закрытия смены: Не закрыта ("_utf8)) << Cp1251ToUtf8(a.Text);
  EXPECT_TRUE(Has(a.Html, "Не закрыта ("_utf8));
  EXPECT_TRUE(Has(a.Text, "Смена №  17"_utf8));
  // The client asks 35/14 before it sends the two-element form.
  std::string text;
  auto creator = std::make_unique<TReportCreator>();
  creator->MakeReport(35, VarArrayOf({Variant(14)}), text);
  EXPECT_EQ(text, "OK");
  // The two-element form: the parameters and a list of pay codes (coupons).
  const TAnswer codes = env_.Ask(
      34, {VarArrayOf({VarArrayCreate({0, -1}, varVariant), Variant(0), Variant(1), Variant::Date(kT12),
                       Variant::Date(kT13 + 0.5), Variant(12), Variant("X"), Variant(13), Variant(0)}),
           VarArrayOf({VarArrayOf({Variant(2)})})});
  EXPECT_TRUE(Has(codes.Text, "45,50 |безналичные"_utf8)) << Cp1251ToUtf8(codes.Text);
  EXPECT_FALSE(Has(codes.Text, "455,00"));
}

TEST_F(RefundReports, BadInputsFailClearly) {
  Departments();
  std::remove((env_ / "DB/Cafe/Cafe.FDB").c_str());
  const TAnswer missing = Report34(12, 12, 0);
  EXPECT_TRUE(Has(missing.Text, "Нет базы данных отдела \"Кафе\""_utf8)) << Cp1251ToUtf8(missing.Text);
  EXPECT_TRUE(Has(missing.Text, "Cafe.FDB")) << Cp1251ToUtf8(missing.Text);
  test::WriteFile(env_ / "DB/Cafe/Cafe.FDB", "not a database");
  const TAnswer broken = Report34(12, 12, 0);
  EXPECT_TRUE(Has(broken.Text, "Не открывается база данных отдела \"Кафе\""_utf8)) << Cp1251ToUtf8(broken.Text);
  const TAnswer shortRequest =
      env_.Ask(34, {VarArrayCreate({0, -1}, varVariant), Variant(0), Variant(1), Variant::Date(kT12), Variant::Date(kT13)});
  EXPECT_TRUE(Has(shortRequest.Text, "в запросе нет параметра 5"_utf8)) << Cp1251ToUtf8(shortRequest.Text);
  const TAnswer noForm = [&] {
    std::remove((env_ / "FORMS/REPORT/AktVozvr.frm").c_str());
    return env_.Ask(21, {Variant::Date(kT12), Variant::Date(kT13), Variant(12), Variant("X")});
  }();
  EXPECT_TRUE(Has(noForm.Text, "AktVozvr.frm")) << Cp1251ToUtf8(noForm.Text);
}

TEST_F(RefundReports, NullsInEveryNullableColumn) {
  env_.Exec({Format("INSERT INTO BCHECK (INDEXSALE, DATA, SUMMA) VALUES (41, %s, -7)", {At(kT12 + 0.3)})});
  // Without a pay type the refund is in no pay type's group, and only in the
  // one table of every pay type of every desk.
  const TAnswer groups = Report34(12, 12, 0, 5);
  EXPECT_TRUE(Has(groups.Text, "Итого:   596,00"_utf8)) << Cp1251ToUtf8(groups.Text);
  const TAnswer all = Report34(12, 12, 2, 5);
  EXPECT_TRUE(Has(all.Text, "Итого:   878,00"_utf8)) << Cp1251ToUtf8(all.Text);
}

TEST(RefundReportsOldTable, WithoutTheOptionalReceiptColumns) {
  RegisterReportFamilies();
  TMovementEnv env(false);
  env.Exec(Refunds(false));
  const TAnswer a = env.Ask(34, {VarArrayCreate({0, -1}, varVariant), Variant(0), Variant(1), Variant::Date(kT12),
                                 Variant::Date(kT12 + 0.5), Variant(12), Variant("X"), Variant(12), Variant(0)});
  EXPECT_TRUE(Has(a.Text, "Наличные"_utf8)) << Cp1251ToUtf8(a.Text);
  EXPECT_TRUE(Has(a.Html, "45,50")) << Cp1251ToUtf8(a.Html);
}
