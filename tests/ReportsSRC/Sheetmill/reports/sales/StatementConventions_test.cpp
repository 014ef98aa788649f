// The conventions the statement reports share: the period line, the
// pay-type selection and its SQL forms, the counterparty clauses and the
// system-table probes.
#include <gtest/gtest.h>

#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/reports/sales/StatementConventions.h"
#include "SalesTestEnv.h"

using namespace koru;
using namespace koru::statements;
using namespace salestest;

namespace {

// Each test gets a new fixture, so env_ is already built when SetUp publishes the pay types and is
// destroyed only after TearDown.
class StatementConventions : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallPayTypes();
    HostValues()[{56, 0}] = Variant(1);
  }
  // HostGetValue is global and would otherwise still point to the test host in the tests that
  // follow.
  void TearDown() override { HostGetValue = nullptr; }
  // Serves for both selection arguments: as flags the index is a position and the value 0 or 1, as
  // a code list the values are pay-type codes.
  static Variant Ints(std::vector<int> v) {
    std::vector<Variant> a;
    for (int i : v) a.push_back(Variant(i));
    return VarArrayOf(a);
  }
  static std::vector<int> Positions(const std::vector<TPayType>& s) {
    std::vector<int> p;
    for (const TPayType& t : s) p.push_back(t.Position);
    return p;
  }
  TShiftEnv env_;
};

// A mode of -1 is settled by the shift numbers: 57 to 57 becomes mode 1, 57 to 59 becomes mode 0.
// Modes 0 to 3 come back unchanged, and for mode 3 no line is made.
TEST_F(StatementConventions, PeriodLineByShiftMode) {
  const double beg = EncodeDate(2023, 3, 1) + 0.5, end = EncodeDate(2023, 3, 2) + 0.25;
  struct Case {
    int mode;
    const char *beg, *end;
    bool set;
    std::string line;
    int resolved;
  } cases[] = {
      {0, "", "", true, "Период с 01.03.2023 12:00:00 по 02.03.2023 6:00:00"_cp, 0},
      {1, "57", "", true, "Смена №57 c 01.03.2023 12:00:00 по 02.03.2023 6:00:00"_cp, 1},
      {2, "57", "", true, "Смена №57 c 01.03.2023 12:00:00 - текущая"_cp, 2},
      {-1, "57", "57", true, "Смена №57 c 01.03.2023 12:00:00 по 02.03.2023 6:00:00"_cp, 1},
      {-1, "57", "59", true, "Период с 01.03.2023 12:00:00 по 02.03.2023 6:00:00"_cp, 0},
      {3, "57", "", false, "", 3},
  };
  for (const Case& c : cases) {
    const int mode = ResolveShiftMode(c.mode, c.beg, c.end);
    EXPECT_EQ(mode, c.resolved) << c.mode << " " << c.end;
    // The marker shows that a PeriodLine call returning false leaves its output argument alone.
    std::string line = "untouched";
    EXPECT_EQ(PeriodLine(mode, c.beg, beg, end, line), c.set) << c.mode;
    EXPECT_EQ(line, c.set ? c.line : std::string("untouched")) << c.mode << " " << c.end;
  }
  // "Период с"_utf8 has the Cyrillic letter, " c " after the shift number the Latin one.
  std::string period, shift;
  PeriodLine(0, "", beg, end, period);
  PeriodLine(1, "1", beg, end, shift);
  // The strings are Windows-1251 with one byte per letter, so byte 7 follows the six letters and
  // the space, and F1 is the Cyrillic letter. The next check relies on the one-digit shift number
  // "1": a longer one would move the offset 8.
  EXPECT_EQ(period.substr(7, 1), "\xF1");
  EXPECT_EQ(shift.substr(8, 3), " c ");
}

// The kind argument has two roles: it says which kind of entry may be selected, and it is the
// position used when neither flags nor list are given. Missing flags therefore select position 4,
// while flags that are all 0 select nothing. A non-empty code list replaces the flags: {104, 77}
// gives position 5 although the flags named position 0, and the unknown 77 is passed over.
TEST_F(StatementConventions, PayTypeSelection) {
  struct Case {
    const char* what;
    Variant flags, list;
    int kind;
    std::vector<int> positions;
  } cases[] = {
      {"no flags, no list: position K alone", Variant(), Variant(), 4, {4}},
      {"no flags, contract kind: position 8", Variant(), Variant(), 8, {8}},
      {"flags of other kinds are ignored", Ints({1, 1, 1, 1, 1, 1, 1, 1, 1, 1}), Variant(), 4, {4, 5}},
      {"longer flags: the extra ones are ignored", Ints({0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 1, 1}), Variant(), 4, {4, 5}},
      {"shorter flags: the rest unselected", Ints({0, 0, 0, 0, 1}), Variant(), 4, {4}},
      {"a code list rebuilds the flags", Ints({1}), Ints({104, 77}), 4, {5}},
      {"codes not in the list select nothing", Variant(), Ints({77}), 4, {}},
      {"an empty code list leaves the flags", Ints({0, 0, 0, 0, 0, 1}), VarArrayCreate({0, -1}, varVariant), 4, {5}},
      {"flags of 0 select nothing", Ints({0, 0, 0, 0, 0, 0}), Variant(), 4, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Positions(SelectPayTypes(c.flags, c.list, c.kind)), c.positions) << c.what;
  // A position K of the wrong kind selects nothing.
  EXPECT_EQ(Positions(SelectPayTypes(Variant(), Variant(), 6)), std::vector<int>{});
  // A list shorter than K: a clear error naming the position.
  try {
    // The list has positions 0 to 9, so 12 lies past its end; position 6 above exists but is of
    // another kind, which is no error.
    SelectPayTypes(Variant(), Variant(), 12);
    ADD_FAILURE() << "no error";
  } catch (const EStatementError& e) {
    EXPECT_NE(std::string(e.what()).find("позиция 12"_cp), std::string::npos) << Cp1251ToUtf8(e.what());
  }
}

// The clauses carry codes, not positions: positions 4 and 5 give "4,104". The two clauses treat an
// empty selection in opposite ways: FuelListClause drops the condition, while RowFilterClause
// compares with 999, a code that no entry of kPayTypes has.
TEST_F(StatementConventions, QueryFormsOfTheSelection) {
  const std::vector<TPayType> two = SelectPayTypes(Ints({0, 0, 0, 0, 1, 1}), Variant(), 4), none;
  EXPECT_EQ(CodeList(two), "4,104");
  EXPECT_EQ(FuelListClause(two), "and a.VidOpl in (4,104)");
  EXPECT_EQ(FuelListClause(none), "");
  EXPECT_EQ(RowFilterClause(two), " and (a.VidOpl in (4,104)) ");
  EXPECT_EQ(RowFilterClause(none), " and (a.VidOpl = 999) ");
  EXPECT_EQ(two[1].Name, "Ведомость 2"_cp);
  EXPECT_EQ(PayTypeName(104), "Ведомость 2"_cp);
  EXPECT_EQ(PayTypeName(77), "Вид оплаты: 77"_cp);
}

TEST_F(StatementConventions, CounterpartyClauses) {
  const TReportContext normal;
  EXPECT_EQ(CounterpartyClause(normal), " AND ((a.KA = 0) ) ");
  // The file is rewritten between calls on the same context and each call must show the new value,
  // so the setting may not be remembered from the first read.
  test::WriteFile(env_ / "INI/cnf.set", "[Misc]\r\nVOMimo=3\r\n");
  EXPECT_EQ(CounterpartyClause(normal), " AND ((a.KA = 0)  OR (a.VIDOPL=3) ) ");
  test::WriteFile(env_ / "INI/cnf.set", "[Misc]\r\nVOMimo=-1\r\n");
  EXPECT_EQ(CounterpartyClause(normal), " AND ((a.KA = 0) ) ");

  struct Case {
    const char* ids;
    std::string clause;
    std::vector<std::string> bound;
  } cases[] = {
      {"12,15", " AND (a.KA = 0) AND (a.IDCnt IN (:OrgId1,:OrgId2)) ", {"12", "15"}},
      {" 12, 15 ", " AND (a.KA = 0) AND (a.IDCnt IN (:OrgId1,:OrgId2)) ", {"12", "15"}},
      {"007", " AND (a.KA = 0) AND (a.IDCnt IN (:OrgId1)) ", {"7"}},
      {"", " AND ((a.KA = 0) ) ", {}},
  };
  // Ids reach the SQL as numbered parameters, never as text in the clause. They are normalised on
  // the way: spaces go and "007" is bound as "7". An empty list falls back to the plain
  // counterparty clause.
  for (const Case& c : cases) {
    TReportQuery::TParams params;
    EXPECT_EQ(OrgIdsClause(normal, c.ids, params), c.clause) << c.ids;
    std::vector<std::string> bound;
    // std::get throws when the parameter holds another type, so this also checks that ids are
    // bound as strings.
    for (const auto& p : params) bound.push_back(std::get<std::string>(p.second.Get()));
    EXPECT_EQ(bound, c.bound) << c.ids;
  }
  for (const char* bad : {"12,,15", "12;15", "1') OR ('1'='1", "x"}) {
    TReportQuery::TParams params;
    EXPECT_THROW(OrgIdsClause(normal, bad, params), EStatementError) << bad;
  }
  EXPECT_EQ(PutOrgWhere("a $ORGWHERE$ b $ORGWHERE$", "X"), "a X b X");
  // The alternative data mode drops the clause, but not a list of ids.
  TReportContext alternative;
  TJetSettings s = GlobalJetSettings();
  // Changed in a local copy and handed to one context, so the global settings and the context
  // named normal keep their mode.
  s.AltDataMode = true;
  alternative.SetSettings(s);
  EXPECT_EQ(CounterpartyClause(alternative), "");
  TReportQuery::TParams params;
  EXPECT_EQ(OrgIdsClause(alternative, "5", params), " AND (a.KA = 0) AND (a.IDCnt IN (:OrgId1)) ");
}

TEST_F(StatementConventions, ProbesReadTheSystemTables) {
  auto db = test::OpenEmbedded(env_ / "DB/VELKMOVRA.FDB");
  TSchemaProbe schema(*db);
  EXPECT_TRUE(schema.HasTable("LOGTRAN"));
  EXPECT_FALSE(schema.HasTable("NOSUCHTABLE"));
  EXPECT_TRUE(schema.HasColumn("LOGTRAN", "VIDOPL"));
  EXPECT_FALSE(schema.HasColumn("LOGTRAN", "NOSUCH"));
  EXPECT_FALSE(schema.HasColumn("NOSUCHTABLE", "VIDOPL"));
  db->Close();
  // A connection that is gone is an error, never "missing"; what was read
  // before stays known.
  TSchemaProbe afterwards(*db);
  EXPECT_ANY_THROW(afterwards.HasTable("LOGTRAN"));
  EXPECT_TRUE(schema.HasColumn("LOGTRAN", "VIDOPL"));
}

TEST(StatementText, HtmlEscapingOfDatabaseText) {
  // An ampersand from the source becomes one entity, and the entities made for the other
  // characters are not escaped a second time.
  EXPECT_EQ(HtmlEscape("ООО \"Альфа\" & <Ко> 'x'"_cp), "ООО &quot;Альфа&quot; &amp; &lt;Ко&gt; &#39;x&#39;"_cp);
  // The text is escaped before it is wrapped, so the nobr tags themselves stay markup.
  EXPECT_EQ(HtmlNoBrText("a<b"), "<nobr>a&lt;b</nobr>");
}

}  // namespace
