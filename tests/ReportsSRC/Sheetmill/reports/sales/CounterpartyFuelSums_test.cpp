// The period statement's one-pass sums against the grouped statement the
// engine ran for them before (run here as the reference), on a station
// database whose sales hold what the engine treats its own way: repeated and
// NULL counterparty names, names equal but for a trailing blank, unknown and
// missing ids beside '0', ids and fuels with trailing (and leading) blanks,
// NULL and zero masses, NULL densities, litres and sums, a NULL fuel; under
// both counterparty schemes and with counterparty id lists.
#include <gtest/gtest.h>

#include <map>
#include <unordered_map>

#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "ReportsSRC/Sheetmill/frame/CallerSql.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/frame/ReportQuery.h"
#include "ReportsSRC/Sheetmill/reports/sales/CounterpartyFuelSums.h"
#include "ReportsSRC/Sheetmill/reports/sales/StatementConventions.h"
#include "platform/db/IBDataSet.h"
#include "SalesTestEnv.h"

using namespace koru;
using namespace koru::statements;
using namespace salestest;

namespace {

// A day of its own, far from the other known and generated sales.
const double kFarDay = kDay + 320;

struct TRow {
  std::string Gsm;  // SQL texts (UTF-8), NULL allowed
  const char* Liter;
  const char* Summa;
  const char* Plotn;
  const char* Massa;
  const char* IdCnt;
  int VidOpl = 4, Ka = 0;
};
const TRow kRows[] = {
    {"'АИ-92'"_utf8, "10", "500.10", "0.75", "NULL", "'201'"},
    {"'АИ-92'"_utf8, "2.5", "125.05", "0.75", "0", "'201 '"},       // the same id with a trailing blank; zero mass
    {"'АИ-92 '"_utf8, "4", "200", "0.75", "7.25", "'202'"},         // the same fuel with a trailing blank; a mass
    {"'ДТ'"_utf8, "5", "300.33", "NULL", "NULL", "'202'"},          // no density: no kilograms
    {"'ДТ'"_utf8, "NULL", "12.34", "0.5", "NULL", "'202'"},         // no litres
    {"'ДТ'"_utf8, "8", "NULL", "0.5", "NULL", "'203'"},             // the group's only sum is NULL
    {"'АИ-95'"_utf8, "6", "330", "0.75", "NULL", "'204'"},
    {"NULL", "1", "10", "0.75", "NULL", "'204'"},                   // no fuel
    {"'АИ-92'"_utf8, "1.5", "75", "0.75", "NULL", "'999'"},         // no such counterparty
    {"'АИ-92'"_utf8, "3", "150", "0.75", "NULL", "NULL"},           // no id: shown as '0'
    {"'ДТ'"_utf8, "2", "120", "0.5", "NULL", "'0'"},
    {"'АИ-95'"_utf8, "1", "55", "0.75", "NULL", "' 201'"},          // a leading blank: a number, not the text
    {"'ДТ'"_utf8, "4", "240", "0.5", "NULL", "'205'"},              // a counterparty without a name
    {"'АИ-92'"_utf8, "7", "350", "0.75", "NULL", "'201'", 104},     // another pay type
    {"'АИ-92'"_utf8, "9", "450", "0.75", "NULL", "'201'", 4, 1},    // not a statement sale (KA = 1)
    {"'Газ'"_utf8, "2", "90", "0.5", "NULL", "'201'", 4, 1},        // its fuel still has a column
    {"'АИ-80'"_utf8, "3", "120", "0.75", "NULL", "'202'", 104},     // a fuel of the other pay type
    {"'ДТ'"_utf8, "3", "180", "0.5", "NULL", "'abc'", 204},         // an id that is no number
};

// The counterparties of both schemes; the older one names id 0 apart.
const std::pair<std::string, std::string> kCounterparties[] = {
    {"0", "'Нулевой'"_utf8},   {"201", "'Гамма'"_utf8},  {"202", "'Гамма'"_utf8},
    {"203", "'Дельта '"_utf8}, {"204", "'Дельта'"_utf8}, {"205", "NULL"},
};

std::string Describe(const std::vector<TCounterpartyLine>& lines) {
  std::string s;
  for (const TCounterpartyLine& l : lines) {
    s += "[" + Cp1251ToUtf8(l.Name) + "|" + l.IdCnt + "]";
    for (const TFuelCell& c : l.Cells) {
      char cell[96] = " -";
      if (c.Sold) std::snprintf(cell, sizeof cell, " %g/%g/%g", c.Litre, c.Kg, c.Summa);
      s += cell;
    }
    s += "\n";
  }
  return s;
}

// Lines equal: the names in the same order (counterparties of equal names
// and first fuel have no order in the engine's result), and each id's line
// the same (the engine shows one of an id's blank variants as it likes).
void ExpectSameLines(const std::vector<TCounterpartyLine>& reference, const std::vector<TCounterpartyLine>& onePass,
                     const std::string& what) {
  auto names = [](const std::vector<TCounterpartyLine>& v) {
    std::vector<std::string> n;
    for (const TCounterpartyLine& l : v) n.push_back(l.Name);
    return n;
  };
  auto byId = [](const std::vector<TCounterpartyLine>& v) {
    std::map<std::string, std::vector<std::tuple<bool, double, double, double>>> m;
    for (const TCounterpartyLine& l : v)
      for (const TFuelCell& c : l.Cells) m[WithoutTrailingBlanks(l.IdCnt)].emplace_back(c.Sold, c.Litre, c.Kg, c.Summa);
    return m;
  };
  const std::string shown = what + "\nreference:\n" + Describe(reference) + "one pass:\n" + Describe(onePass);
  EXPECT_EQ(names(reference), names(onePass)) << shown;
  EXPECT_EQ(byId(reference), byId(onePass)) << shown;
}

class CounterpartyFuelSums : public ::testing::Test {
 protected:
  void SetUp() override {
    AddStatementRows(env_ / "DB/VELKMOVRA.FDB");
    HostValues()[{56, 0}] = Variant(1);  // the ordinary data mode
    db_ = test::OpenEmbedded(env_ / "DB/VELKMOVRA.FDB");
    int index = 9500;
    for (const TRow& r : kRows) {
      db_->ExecuteImmediate(Utf8ToCp1251(Format(
          "INSERT INTO LOGTRAN (INDEXSALE, SMNUM, DATA, VIDOPL, GSMNAME, LITER, SUMMA, PLOTN, MASSA, IDCNT, KA) "
          "VALUES (%d, 950, '%s', %d, %s, %s, %s, %s, %s, %s, %d)",
          {index, DateTimeToDBStr(true, kFarDay + (index - 9500) / 1440.0), r.VidOpl, r.Gsm,
           std::string(r.Liter), std::string(r.Summa), std::string(r.Plotn), std::string(r.Massa),
           std::string(r.IdCnt), r.Ka})));
      ++index;
    }
    for (const auto& [id, name] : kCounterparties) {
      db_->ExecuteImmediate(Utf8ToCp1251("INSERT INTO CONTRAGENT (CONTR_ID, NAME) VALUES (" + id + ", " + name + ")"));
      const std::string older = id == "0" ? "'Нулевой (старый)'"_utf8 : name;
      db_->ExecuteImmediate(Utf8ToCp1251("INSERT INTO VDCONTRACTOR (ID, NAME) VALUES (" + id + ", " + older + ")"));
    }
  }
  void TearDown() override {
    db_->Close();
    HostGetValue = nullptr;
  }

  // The grouped statement's clause and parameters for a pay type.
  static TReportQuery::TParams Params(const std::string& org, const TReportQuery::TParams& orgParams, int vidOpl,
                                      std::string& where) {
    TReportQuery::TParams params = orgParams;
    where = "a.DATA BETWEEN :BegDate AND :EndDate AND a.VidOpl = :VidOpl " + org;
    params.push_back({"BegDate", TDbValue::DateTime(kFarDay)});
    params.push_back({"EndDate", TDbValue::DateTime(kFarDay + 1)});
    params.push_back({"VidOpl", TDbValue(vidOpl)});
    return params;
  }
  static std::vector<TPayType> PayTypes(std::vector<int> codes) {
    std::vector<TPayType> p;
    for (int c : codes) p.push_back({static_cast<int>(p.size()), c, "x"});
    return p;
  }
  std::unique_ptr<TPeriodSums> Sums(const std::vector<TPayType>& payTypes, const std::string& org,
                                    const TReportQuery::TParams& orgParams) {
    return std::make_unique<TPeriodSums>(*db_, rowLimit_, payTypes, kFarDay, kFarDay + 1, org, orgParams);
  }
  // The one pass against the grouped statements of each pay type.
  void ExpectSameAsGrouped(bool contragent, const std::string& orgIds, const std::vector<int>& codes) {
    const std::string what =
        Format("scheme %s, ids \"%s\"", {std::string(contragent ? "CONTRAGENT" : "VDContractor"), orgIds});
    TReportQuery::TParams orgParams;
    const std::string org = OrgIdsClause(TReportContext(), orgIds, orgParams);
    const auto sums = Sums(PayTypes(codes), org, orgParams);
    const std::vector<std::string> fuels = FuelColumns(*db_, {rowLimit_}, PayTypes(codes), kFarDay, kFarDay + 1);
    std::vector<std::string> trimmed;
    for (const std::string& f : fuels) trimmed.push_back(WithoutTrailingBlanks(f));
    std::vector<std::string> oneTrimmed;
    for (const std::string& f : sums->Fuels()) oneTrimmed.push_back(WithoutTrailingBlanks(f));
    EXPECT_EQ(trimmed, oneTrimmed) << what;
    TCounterpartyNames names(*db_, contragent);
    for (int code : codes) {
      std::string where;
      const TReportQuery::TParams params = Params(org, orgParams, code, where);
      ExpectSameLines(Grouped(contragent, fuels, where, params), sums->Lines(code, names),
                      what + Format(", pay type %d", {code}));
    }
  }

  // What the report made of the engine's grouped statement: its rows folded
  // into lines by the shown id, the cells found by the fuel's text without
  // trailing blanks. (Found by the exact text, as the report once did, the
  // sales of a fuel went missing when the engine named its group and its
  // column with different blank variants: the one pass keeps them.)
  std::vector<TCounterpartyLine> Grouped(bool contragent, const std::vector<std::string>& fuels,
                                         const std::string& where, const TReportQuery::TParams& params,
                                         int* rows = nullptr) {
    const std::string sql =
        std::string("select o.Name, x.GSM, x.Liter, x.Summa, x.Kg, x.IDCnt\r\n"
                    "from (select a.GSMName as GSM, sum(a.liter) as Liter,\r\n"
                    "SUM(a.Summa) as Summa, SUM(IIF(COALESCE(a.MASSA, 0) <> 0, a.MASSA, a.Liter * a.Plotn)) as Kg, "
                    "COALESCE(a.IDCnt, 0) AS IDCnt, a.IDCnt AS RawCnt\r\nfrom LogTran a\r\nWHERE ") +
        where + "\r\nGROUP BY A.GSMName, a.IDCnt) x\r\n" +
        (contragent ? "LEFT JOIN CONTRAGENT o ON (x.IDCnt = CAST(o.CONTR_ID AS VARCHAR(10)))\r\n"
                    : "LEFT JOIN VDContractor o  ON (x.RawCnt = o.ID)\r\n") +
        "ORDER BY o.Name, x.GSM";
    std::map<std::string, int> fuelColumn;
    for (std::size_t i = 0; i < fuels.size(); ++i) fuelColumn.emplace(WithoutTrailingBlanks(fuels[i]), static_cast<int>(i));
    std::vector<TCounterpartyLine> lines;
    std::unordered_map<std::string, std::size_t> lineOf;
    TReportQuery q(*db_, sql, params, {rowLimit_});
    for (q.Open(); !q.Eof(); q.Next()) {
      const std::string id = q.Field("IDCNT").AsString();
      auto [it, added] = lineOf.emplace(id, lines.size());
      if (added) lines.push_back({q.Field("NAME").AsString(), id, std::vector<TFuelCell>(fuels.size())});
      auto col = fuelColumn.find(WithoutTrailingBlanks(q.Field("GSM").AsString()));
      if (col == fuelColumn.end()) continue;
      TFuelCell& c = lines[it->second].Cells[static_cast<std::size_t>(col->second)];
      c.Sold = true;
      c.Litre += q.Field("LITER").AsFloat();
      c.Kg += q.Field("KG").AsFloat();
      c.Summa += q.Field("SUMMA").AsFloat();
    }
    if (rows) *rows = q.Rows();
    return lines;
  }

  TShiftEnv env_;
  std::unique_ptr<TIBDatabase> db_;
  // The request's report row limit the queries and the sums are capped at.
  int rowLimit_ = TJetSettings().MaxReportRows;
};

TEST_F(CounterpartyFuelSums, EqualTheGroupedStatementInBothSchemesAndWithIdLists) {
  for (bool contragent : {true, false})
    for (const std::string orgIds : {"", " 201, 0", "202,999", "7"}) ExpectSameAsGrouped(contragent, orgIds, {4, 104});
  // The alternative data mode: no counterparty clause, KA = 1 counted too.
  HostValues()[{56, 0}] = Variant(0);
  ExpectSameAsGrouped(true, "", {4, 104});
}

TEST_F(CounterpartyFuelSums, EqualNamesAndFirstFuelsGoByTheSaleId) {
  TReportQuery::TParams orgParams;
  const auto sums = Sums(PayTypes({4, 104}), OrgIdsClause(TReportContext(), "", orgParams), orgParams);
  EXPECT_EQ(sums->Fuels(), (std::vector<std::string>{"", "АИ-80"_cp, "АИ-92"_cp, "АИ-95"_cp, "Газ"_cp, "ДТ"_cp}));
  TCounterpartyNames names(*db_, true);
  const auto lines = sums->Lines(4, names);
  std::vector<std::string> ids;
  for (const TCounterpartyLine& l : lines) ids.push_back(l.IdCnt);
  // Unnamed first (999 and " 201" meet none, 205 has a NULL name: by fuel);
  // then Гамма 201 and 202 (both АИ-92 first: by id), Дельта 204 (no fuel)
  // before "Дельта " 203 (a name equal to it), Нулевой.
  EXPECT_EQ(ids, (std::vector<std::string>{"999", " 201", "205", "201", "202", "204", "203", "0"})) << Describe(lines);
  // The fuel's blank variants are one column: 201's sales of both are there.
  ASSERT_EQ(lines.size(), 8u);
  const TFuelCell& ai92 = lines[3].Cells[2];
  EXPECT_TRUE(ai92.Sold && ai92.Litre == 12.5 && ai92.Kg == 7.5 + 1.875 && ai92.Summa == 625.15) << Describe(lines);
}

TEST_F(CounterpartyFuelSums, AnIdThatIsNoNumberFailsInTheOlderSchemeOnly) {
  TReportQuery::TParams orgParams;
  const std::string org = OrgIdsClause(TReportContext(), "", orgParams);
  std::string where;
  const TReportQuery::TParams params = Params(org, orgParams, 204, where);
  const auto sums = Sums(PayTypes({204}), org, orgParams);
  EXPECT_ANY_THROW(Grouped(false, sums->Fuels(), where, params));
  TCounterpartyNames older(*db_, false);
  try {
    sums->Lines(204, older);
    ADD_FAILURE() << "no error";
  } catch (const EStatementError& e) {
    EXPECT_NE(e.Message().find("\"abc\""), std::string::npos) << Cp1251ToUtf8(e.Message());
  }
  ExpectSameAsGrouped(true, "", {204});
}

TEST_F(CounterpartyFuelSums, TheRowLimitCountsTheGroupedRowsNotTheSales) {
  TReportQuery::TParams orgParams;
  const std::string org = OrgIdsClause(TReportContext(), "", orgParams);
  std::string where;
  const TReportQuery::TParams params = Params(org, orgParams, 4, where);
  const auto fuels = FuelColumns(*db_, {rowLimit_}, PayTypes({4}), kFarDay, kFarDay + 1);
  int grouped = 0;
  Grouped(true, fuels, where, params, &grouped);
  TCounterpartyNames names(*db_, true);
  rowLimit_ = grouped;  // fewer than the sales read
  EXPECT_NO_THROW(Sums(PayTypes({4}), org, orgParams)->Lines(4, names));
  rowLimit_ = grouped - 1;
  EXPECT_THROW(Grouped(true, fuels, where, params), ECallerSqlError);
  EXPECT_THROW(Sums(PayTypes({4}), org, orgParams)->Lines(4, names), ECallerSqlError);
}

TEST(EngineTextNumber, ReadsTextAsTheEngineComparesItWithANumber) {
  struct Case {
    const char* text;
    bool number;
    double value;
  } cases[] = {
      {"5", true, 5},     {"5 ", true, 5},   {" 5", true, 5},    {"+5", true, 5},   {"-5", true, -5},
      {"05", true, 5},    {"5.0", true, 5},  {"5.4", true, 5.4}, {"5e0", true, 5},  {"5E+1", true, 50},
      {".5", true, 0.5},  {"5.", true, 5},   {"", false, 0},     {" ", false, 0},   {"abc", false, 0},
      {"5a", false, 0},   {"0x5", false, 0}, {"5e", false, 0},   {"+", false, 0},   {"5 5", false, 0},
      {"1e999", false, 0},  {"- 5", false, 0}, {".", false, 0},
  };
  for (const Case& c : cases) {
    double v = -1;
    EXPECT_EQ(EngineTextNumber(c.text, v), c.number) << '"' << c.text << '"';
    if (c.number) {
      EXPECT_EQ(v, c.value) << '"' << c.text << '"';
    }
  }
}

}  // namespace
