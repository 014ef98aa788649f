// Every row of the report generator's dispatch table asked, as its client
// asks it, on one station database whose every text column holds markup and
// template text, on a station whose organisation details, station name,
// cash-register values and currency names hold the same: each page carries
// that text escaped and never as markup or as a live tag, and every figure
// of every page is the figure of the same request on a twin database whose
// texts are plain letters of the same length, and carries the same table
// heads. A second run puts in every text column the text the template
// engine once marked its table head rows with.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <regex>
#include <string>
#include <vector>

#include "../shift/ShiftTestEnv.h"
#include "../waybill/WaybillTestEnv.h"
#include "Library/HostCallbacks.h"
#include "ReportsSRC/Common/HtmlText.h"
#include "ReportsSRC/Common/ReportRequests.h"
#include "ReportsSRC/Sheetmill/frame/Dispatcher.h"
#include "ReportsSRC/Sheetmill/frame/ReportQuery.h"
#include "ReportsSRC/Sheetmill/reports/ReportFamilies.h"
#include "platform/db/IBDatabase.h"
#include "platform/rtl/Cp1251.h"

using namespace koru;
using namespace shifttest;

namespace {

// What every text column holds (a column shorter than it holds its start):
// markup, quotes, an ampersand, a tag and an escaped formula.
const std::string kPoison = "<b>&\"'</b><#summa>&lt;#P(=0)&gt;";
// The same start, the text the engine once marked its table head rows with
// and a tag, short enough for the columns the first poison fills whole.
const std::string kHeadMarkPoison = "<b>&\"'</b> row$thead<#summa>";
// The twin's text: letters where the poison has none of its digit.
std::string Neutral(const std::string& poison) {
  std::string n = poison;
  for (char& c : n) c = c == '0' ? '0' : 'x';
  return n;
}
// What must never reach a page: the poison's markup or its tag unescaped.
const std::string kRawStart = "<b>&\"", kRawTag = "<#summa";
// The marks after the poison in the organisation name, the station name and
// the currency name.
const std::string kOrgMark = "Org", kStationMark = "Station", kCurrencyMark = "Rub";
// How the page shows the end of the poison and a mark after it.
std::string ShownEnd(const std::string& poison, const std::string& mark) {
  return HtmlEscape(poison.substr(poison.size() - 14)) + mark;
}
// Whether the escaper writes "#" so that escaped text cannot form a tag; a
// poison tag is inert, and kept whole on the page, only then.
std::string SqlText(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// Every CHAR, VARCHAR and text BLOB column of every table of the database
// set to text (cut to the column's width; columns too narrow to hold
// a tag are left alone); every empty table gets one row of that text, ones and
// a date inside shift 12.
void PoisonDatabase(const std::string& path, const std::string& text) {
  auto db = test::OpenEmbedded(path);
  struct TColumn {
    std::string Table, Name;
    int Type = 0, SubType = 0, Length = 0;
  };
  std::vector<TColumn> columns;
  {
    TReportQuery q(*db,
                   "SELECT TRIM(rf.RDB$RELATION_NAME) AS T, TRIM(rf.RDB$FIELD_NAME) AS C, f.RDB$FIELD_TYPE AS FT,"
                   " COALESCE(f.RDB$FIELD_SUB_TYPE, 0) AS ST, COALESCE(f.RDB$CHARACTER_LENGTH, 0) AS L"
                   " FROM RDB$RELATION_FIELDS rf JOIN RDB$FIELDS f ON f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE"
                   " JOIN RDB$RELATIONS r ON r.RDB$RELATION_NAME = rf.RDB$RELATION_NAME"
                   " WHERE COALESCE(r.RDB$SYSTEM_FLAG, 0) = 0 AND r.RDB$VIEW_BLR IS NULL AND f.RDB$COMPUTED_BLR IS NULL"
                   " ORDER BY 1, rf.RDB$FIELD_POSITION",
                   {}, TReportQuery::TRowCap::None);
    for (q.Open(); !q.Eof(); q.Next())
      columns.push_back({q.Field("T").AsString(), q.Field("C").AsString(), q.Field("FT").AsInteger(),
                         q.Field("ST").AsInteger(), q.Field("L").AsInteger()});
  }
  auto isText = [](const TColumn& c) { return c.Type == 14 || c.Type == 37 || (c.Type == 261 && c.SubType == 1); };
  auto value = [&](const TColumn& c) -> std::string {
    switch (c.Type) {
      case 14:
      case 37:
        return c.Length >= static_cast<int>(kRawStart.size()) ? SqlText(text.substr(0, c.Length)) : "'1'";
      case 261: return c.SubType == 1 ? SqlText(text) : "NULL";
      case 12: return "'" + FormatDateTime("yyyy-mm-dd", fixture::ShiftBegin(12)) + "'";
      case 13: return "'12:00:00'";
      case 35: return "'" + FormatDateTime("yyyy-mm-dd hh:nn:ss", fixture::ShiftBegin(12) + 0.1) + "'";
      case 23: return "FALSE";
      default: return "1";
    }
  };
  std::set<std::string> tables;
  for (const TColumn& c : columns) tables.insert(c.Table);
  for (const std::string& t : tables) {
    bool empty = false;
    {
      TReportQuery q(*db, "SELECT COUNT(*) AS N FROM \"" + t + "\"", {}, TReportQuery::TRowCap::None);
      q.Open();
      empty = q.Field("N").AsInteger() == 0;
    }
    std::string names, values, sets;
    for (const TColumn& c : columns) {
      if (c.Table != t) continue;
      names += (names.empty() ? "\"" : ", \"") + c.Name + "\"";
      values += (values.empty() ? "" : ", ") + value(c);
      if (isText(c) && (c.Type == 261 || c.Length >= static_cast<int>(kRawStart.size())))
        sets += (sets.empty() ? "\"" : ", \"") + c.Name + "\" = " + value(c);
    }
    // A row the table's constraints refuse is left out: the rows the
    // fixture already has carry the poison then.
    try {
      if (empty) db->ExecuteImmediate("INSERT INTO \"" + t + "\" (" + names + ") VALUES (" + values + ")");
      if (!sets.empty()) db->ExecuteImmediate("UPDATE \"" + t + "\" SET " + sets);
    } catch (const std::exception&) {
    }
  }
  db->Close();
}

// The station database of the shift tests with the waybills of the
// waybill tests, every text set to text; made once a text.
const std::string& TextDb(const std::string& text) {
  static std::map<std::string, std::string> paths;
  std::string& path = paths[text];
  if (path.empty()) {
    const std::string p = test::ScratchDbPath("text_station_" + std::to_string(paths.size()));
    std::filesystem::copy_file(ShiftDb(), p);
    {
      auto db = test::OpenEmbedded(p);
      for (const std::string& s : waybilltest::kRows) {
        try {
          db->ExecuteImmediate(Utf8ToCp1251(s));
        } catch (const std::exception&) {
        }
      }
      db->Close();
    }
    PoisonDatabase(p, text);
    path = p;
  }
  return path;
}

// The first sale of the database, for the sale receipt.
std::int32_t FirstSale(const std::string& path) {
  auto db = test::OpenEmbedded(path);
  std::int32_t id = 0;
  {
    TReportQuery q(*db, "SELECT MIN(INDEXSALE) AS ID FROM LOGTRAN", {}, TReportQuery::TRowCap::None);
    q.Open();
    id = q.Field("ID").AsInteger();
  }
  db->Close();
  return id;
}

struct TRequest {
  const char* Name;
  int Number;
  std::vector<Variant> Params;
};

Variant D(double t) { return Variant::Date(t); }
Variant I(int v) { return Variant(v); }
Variant B(bool v) { return Variant(v); }
Variant S(const std::string& v) { return Variant(v); }
Variant Ints(const std::vector<int>& v) {
  std::vector<Variant> a;
  for (int i : v) a.push_back(Variant(i));
  return VarArrayOf(a);
}

// One request a dispatch row at least, with the element types and counts
// the report client sends (sub-numbers as one byte where the client sends
// them so), every text element the text of the run.
std::vector<TRequest> Requests(const std::string& t, std::int32_t sale) {
  using rq::Byte;
  using rq::ShortInt;
  const double b12 = fixture::ShiftBegin(12), b15 = fixture::ShiftBegin(15);
  const Variant flags = Ints({1, 1, 1, 1, 1, 1}), codes = Ints({0, 1, 2, 104});
  const Variant shiftSections = Sections(EverySection());
  const std::string docs =
      "SELECT INDEXSALE AS ID, GSMNAME, SUMMA, DATA, POKUPATEL FROM LOGTRAN WHERE EXTRACT(YEAR FROM DATA) BETWEEN"
      " :Year1 AND :Year2 AND EXTRACT(MONTH FROM DATA) BETWEEN :Month1 AND :Month2 ORDER BY INDEXSALE";
  const std::string years =
      "SELECT EXTRACT(YEAR FROM DATA) AS \"YEAR\", MIN(EXTRACT(MONTH FROM DATA)) AS MINMONTH,"
      " MAX(EXTRACT(MONTH FROM DATA)) AS MAXMONTH FROM LOGTRAN GROUP BY 1 ORDER BY 1";
  return {
      {"fuel receipts", rq::kPrxReceipts, {I(1), I(200)}},
      {"shift report of one shift", 2, {I(12)}},
      {"shift report of the open shift", 3, {}},
      {"shift report of a range", 4, {I(12), I(14)}},
      {"bonuses", rq::kBonus, {I(12), flags, B(true), I(14), B(true), B(true), B(true), codes}},
      {"dispenser sales history", rq::kTrkHistory, {S(t), ShortInt(-1), D(b12), D(b15), B(false), B(false), B(true)}},
      {"period statement", rq::kStatementPeriod, {D(b12), D(b15), flags, codes}},
      {"counterparty statement", rq::kCounterpartyPeriod, {D(b12), D(b15), S(t), B(true), B(true), B(true), flags, codes}},
      {"car statement", rq::kCarPeriod, {D(b12), D(b15), S(t), S(t), flags, codes}},
      {"statement of shifts", rq::kStatementShift, {D(b12), D(b15), S("12"), S(t), S("14"), flags, S(t), codes}},
      {"counterparty statement of shifts", rq::kCounterpartyShift,
       {D(b12), D(b15), S(t), S("12"), S(t), S("14"), flags, B(true), B(true), B(true), codes}},
      {"statement of the open shift", rq::kStatementCurrentShift, {flags, codes}},
      {"counterparty statement of the open shift", rq::kCounterpartyCurrentShift,
       {S(t), flags, B(true), B(true), B(true), codes}},
      {"terminal returns of the open shift", 18, {}},
      {"terminal returns", rq::kTerminalReturns, {I(12), D(b12), D(b15), S(t), I(14)}},
      {"refund act", 21, {D(b12), D(b15), I(12), S(t), I(1), I(14)}},
      {"refund act of the open shift", 22, {I(1)}},
      {"contracts of shifts", rq::kContractsShift, {D(b12), D(b15), S("12"), S(t), flags, codes}},
      {"contracts of the open shift", rq::kContractsCurrentShift, {Byte(0), flags, codes}},
      {"fuel pump-outs", rq::kPrxPumpOuts, {I(1), I(200)}},
      {"refunds", rq::kReturns,
       {VarArrayOf({flags, I(5), I(3), D(b12), D(b15), I(12), S(t), I(14), I(1)}), VarArrayOf({codes})}},
      {"refunds unwrapped", rq::kReturns, {flags, I(5), I(3), D(b12), D(b15), I(12), S(t), I(14), I(1)}},
      {"shift report", rq::kShiftReport,
       {I(12), I(14), shiftSections, I(3), I(0), S("C:\\KORU\\DB\\" + t), B(false), flags, I(0), codes}},
      {"a failing section's error block", rq::kShiftReport,
       {I(12), I(12), Sections({Section(2, "", t + ".html")}), I(3), I(0), S(""), B(false), flags, I(0), codes}},
      {"coupon fuellings", rq::kCouponFuelling, {D(b12), D(b15), flags, codes}},
      {"coupon fuellings of the open shift", 47, {}},
      {"card report", rq::kCardReport,
       {I(12), I(14), D(b12), D(b15), flags, S("%"), B(false), codes, I(-1), S("CardRep")}},
      {"driver statement", rq::kDriverPeriod, {D(b12), D(b15), S(t), S(t), flags, codes}},
      {"the last report's HTML", rq::kHtmlOfLast, {}},
      {"bank bonus", rq::kBankBonus,
       {I(12), I(14), D(b12), D(b15), shiftSections, I(3), I(0), S(t), B(false), I(0)}},
      {"pay subtypes", rq::kSubVidOpl, {I(12), I(14), D(b12), D(b15), flags, codes}},
      {"discount cards", rq::kSubRequest, {I(rq::kSubDscCard), I(1), S("*"), S(t)}},
      {"provider data", rq::kSubRequest, {Byte(rq::kSubProviderData), S("SELECT GSMNAME, POKUPATEL FROM LOGTRAN"), I(0)}},
      {"web index page", rq::kSubRequest,
       {Byte(3), S(docs), S("href=\"doc.html?Id="), I(0), B(false), S(years), S("href=\"index.html?Year="), S(""),
        S(""), S("ttn")}},
      {"consignment note goods", rq::kSubRequest, {Byte(4), I(1)}},
      {"consignment note transport", rq::kSubRequest, {Byte(5), I(1)}},
      {"invoice", rq::kSubRequest, {Byte(6), I(1)}},
      {"goods waybill", rq::kSubRequest, {Byte(7), I(1), I(0)}},
      {"sale receipt", rq::kSubRequest, {Byte(8), I(sale), S(t), S(t), S(t)}},
      {"receipt template", rq::kSubRequest, {Byte(9), I(0)}},
      {"measuring vessel", rq::kSubRequest, {Byte(rq::kSubMernik), I(12), I(14)}},
      {"resets", rq::kSubRequest, {Byte(rq::kSubResetTrk), D(b12), D(b15), I(12), I(14)}},
      {"limit balances", rq::kSubRequest, {Byte(rq::kSubLimitBalance)}},
      {"limit detail", rq::kSubRequest, {Byte(rq::kSubLimitDetail), S(t), D(b12), D(b15)}},
      {"returns probe", rq::kSubRequest, {Byte(rq::kSubProbe)}},
      {"keeper moves", rq::kSubRequest, {I(rq::kSubKeeperMove), I(1), D(b12), D(b15)}},
      {"shipment receipt", rq::kSubRequest, {Byte(16), I(1)}},
      {"price history", rq::kSubRequest, {Byte(rq::kSubGSMReprice), D(b12), D(b15)}},
      {"fuel transfers", rq::kSubRequest, {Byte(rq::kSubPrxTransfers), I(1), I(200)}},
      {"cash flow", rq::kSubRequest, {Byte(rq::kSubMoneyMove), I(12), I(14), D(b12), D(b15)}},
      {"unused coupons", rq::kSubRequest, {Byte(rq::kSubCouponUnused), I(12), I(14)}},
      {"no change", rq::kSubRequest, {Byte(rq::kSubNoChange), I(12), I(14)}},
      {"scanned documents", rq::kSubRequest, {Byte(rq::kSubScanDoc), D(b12), D(b15)}},
      {"card fuellings of a period", rq::kSubRequest,
       {I(rq::kSubPeriodTide), I(0), D(b12), D(b15), S("%"), S("%"), I(0), B(false), S("%")}},
      {"issued coupons", rq::kSubRequest, {Byte(rq::kSubCouponIssued), I(12), I(14)}},
      {"coupon moves", rq::kSubRequest, {Byte(rq::kSubCouponMove), I(12), I(14)}},
      {"login history", rq::kSubRequest, {Byte(rq::kSubLoginHistory), D(0), D(b15 + 3650), B(false)}},
      {"production document", rq::kSubRequest, {Byte(28), I(1)}},
      {"production document, second form", rq::kSubRequest, {Byte(29), I(1)}},
      {"goods note goods", rq::kSubRequest, {Byte(30), I(1)}},
      {"goods note transport", rq::kSubRequest, {Byte(31), I(1)}},
      {"banknotes", rq::kSubRequest,
       {Byte(rq::kSubBanknotes), D(b12), D(b15), I(12), I(14), B(true), B(true), B(true), B(true)}},
      {"report 1000", rq::kSubRequest, {I(1000)}},
  };
}

// The dispatch row a request reaches: its number's row, for 35 the row of
// its sub-number; nullptr when none.
const TDispatchRow* RowOf(const TRequest& r) {
  const Variant p = VarArrayOf(r.Params);
  return FindDispatchRow(r.Number, r.Number == rq::kSubRequest ? p.Get({0}).AsInteger() : -1);
}

std::string RowName(const TDispatchRow& r) {
  return std::to_string(r.Number) + (r.Sub >= 0 ? "/" + std::to_string(r.Sub) : std::string());
}

// The figures of a page in order: its digit runs, the digits of character
// references and the clock times left out (a page's print time, and the open
// shift's end, which is the moment of asking, to the minute or the second).
std::string Figures(const std::string& shown) {
  static const std::regex clock("[0-9]{1,2}:[0-9]{2}(:[0-9]{2})?");
  const std::string page = std::regex_replace(shown, clock, "T");
  std::string out;
  bool inRun = false;
  for (std::size_t i = 0; i < page.size(); ++i) {
    if (page.compare(i, 2, "&#") == 0) {
      const std::size_t end = page.find(';', i);
      if (end != std::string::npos && end - i < 10) {
        i = end;
        inRun = false;
        continue;
      }
    }
    const bool digit = page[i] >= '0' && page[i] <= '9';
    if (digit) out += page[i];
    else if (inRun) out += ' ';
    inRun = digit;
  }
  return out;
}

// The table heads of a page: for each thead section, in order, the number
// of rows it holds.
std::vector<std::size_t> HeadRows(const std::string& html) {
  const std::string page = AnsiLowerCase(html);
  std::vector<std::size_t> heads;
  for (std::size_t p = page.find("<thead"); p != std::string::npos; p = page.find("<thead", p + 6)) {
    const std::size_t end = page.find("</thead>", p);
    std::size_t rows = 0;
    for (std::size_t r = page.find("<tr", p); r < end; r = page.find("<tr", r + 3)) ++rows;
    heads.push_back(end == std::string::npos ? 0 : rows);
  }
  return heads;
}

struct TAnswer {
  std::string Text, Html;
};

// A station whose every outside text holds text: its database, its
// settings' organisation details, the host's station name, cash-register
// values and currency names.
class TTextStation {
 public:
  explicit TTextStation(const std::string& text) : text_(text), env_(TextDb(text)), sale_(FirstSale(TextDb(text))) {
    std::string organization = "[Organization]\r\n";
    for (const char* key : {"OrgName", "SubOrgName", "Address", "INN", "KPP", "RSchet", "KSchet", "Bank", "BIK", "OKPO",
                            "HeadName", "AccountantName", "ManagerName", "OperatorName"})
      organization += std::string(key) + "=" + text + (std::string(key) == "OrgName" ? kOrgMark : "") + "\r\n";
    test::WriteFile(env_ / "INI/cnf.set", organization);
    HostValues()[{HostValue::StationName, 0}] = Variant(text + kStationMark);
    for (std::int32_t id : {HostValue::KkmModel, HostValue::KkmFactoryNumber, HostValue::KkmRegNumber})
      HostValues()[{id, -1}] = Variant(text);
    HostValues()[{HostValue::Currency, 2}] = Variant(text + kCurrencyMark);
    HostValues()[{HostValue::Currency, 6}] = Variant(text);
  }
  std::vector<TRequest> Requests() const { return ::Requests(text_, sale_); }
  TAnswer Ask(const TRequest& r) {
    auto creator = env_.Creator();
    TAnswer a;
    creator->MakeReport(static_cast<char>(r.Number), VarArrayOf(r.Params), a.Text);
    a.Html = creator->Html();
    return a;
  }

 private:
  std::string text_;
  TShiftEnv env_;
  std::int32_t sale_;
};

class HtmlEscaping : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterReportFamilies(); }
};

}  // namespace

// Every dispatch row is asked by the table below with an element count one
// of its variants takes (not the fallback of a row with several), and every
// request reaches a row: a row added without a poison request fails here.
TEST_F(HtmlEscaping, EveryDispatchRowHasAPoisonRequest) {
  std::set<const TDispatchRow*> asked;
  for (const TRequest& r : Requests(kPoison, 1)) {
    SCOPED_TRACE(r.Name);
    const TDispatchRow* row = RowOf(r);
    ASSERT_NE(row, nullptr) << "a request of no dispatch row: " << r.Number;
    asked.insert(row);
    if (row->Variants.size() < 2) continue;
    const int count = static_cast<int>(r.Params.size());
    bool taken = false;
    for (const TDispatchVariant& v : row->Variants) taken = taken || (count >= v.MinCount && count <= v.MaxCount);
    EXPECT_TRUE(taken) << RowName(*row) << ": " << count << " elements reach the row's fallback";
  }
  for (const TDispatchRow& row : DispatchTable()) {
    // Row 35 itself only leads to its sub-numbers' rows.
    if (row.Number == rq::kSubRequest && row.Sub < 0) continue;
    EXPECT_TRUE(asked.count(&row)) << "dispatch row " << RowName(row) << " has no poison request";
  }
}

namespace {

// Every request on the station whose outside texts hold poison, against the
// same request on its plain twin.
void ExpectEveryRequestEscapedWithItsFiguresAndHeads(const std::string& poison) {
  // The plain twin's answers first: one station at a time holds the host.
  std::map<std::string, TAnswer> plain;
  {
    TTextStation station(Neutral(poison));
    for (const TRequest& r : station.Requests()) plain[r.Name] = station.Ask(r);
  }
  TTextStation station(poison);
  const std::string shownStart = HtmlEscape("<b>&\"'</b>");
  std::set<std::string> shown;
  for (const TRequest& r : station.Requests()) {
    SCOPED_TRACE(r.Name);
    const TAnswer a = station.Ask(r);
    const std::string& html = a.Html;
    for (const std::string& raw : {kRawStart, kRawTag}) {
      const std::size_t at = html.find(raw);
      EXPECT_EQ(at, std::string::npos) << Cp1251ToUtf8(html.substr(at == std::string::npos ? 0 : at > 300 ? at - 300 : 0, 600));
    }
    if (html.find(shownStart) != std::string::npos) shown.insert(r.Name);
    for (const std::string& mark : {kOrgMark, kStationMark, kCurrencyMark})
      if (html.find(ShownEnd(poison, mark)) != std::string::npos) shown.insert(mark);
    // No tag is left live on a page, the poison's tag is shown whole, and
    // no outside text changed a figure.
    const std::size_t live = html.find("&lt;#");
    EXPECT_EQ(live, std::string::npos) << Cp1251ToUtf8(html.substr(live == std::string::npos ? 0 : live > 300 ? live - 300 : 0, 600));
    if (html.find(shownStart) != std::string::npos) {
      EXPECT_NE(html.find(HtmlEscape(poison)), std::string::npos) << "the poison's tag is not shown whole";
    }
    EXPECT_EQ(Figures(html), Figures(plain[r.Name].Html));
    // The provider data's text is the data packet itself, whose lengths and
    // codes follow the texts it carries.
    if (std::string(r.Name) != "provider data") {
      EXPECT_EQ(Figures(a.Text), Figures(plain[r.Name].Text));
    }
    // No outside text makes a row a table head or takes one away.
    EXPECT_EQ(HeadRows(html), HeadRows(plain[r.Name].Html));
  }
  // The standard report variables and the currency names reached pages.
  for (const std::string& mark : {kOrgMark, kStationMark, kCurrencyMark}) EXPECT_TRUE(shown.count(mark)) << mark;
  // The poison reached the pages of these requests, so the checks above saw
  // it there.
  std::string names;
  for (const std::string& n : shown) names += n + "; ";
  for (const char* name : {"shift report", "period statement", "fuel receipts", "goods waybill",
                           "production document", "sale receipt", "web index page", "refunds"})
    EXPECT_TRUE(shown.count(name)) << name << " (shown by: " << names << ")";
  EXPECT_GE(shown.size(), 30u) << names;
}

}  // namespace

TEST_F(HtmlEscaping, EveryRequestShowsOutsideTextEscapedAndKeepsItsFigures) {
  ExpectEveryRequestEscapedWithItsFiguresAndHeads(kPoison);
}

// Text like the engine's old head-row mark prints as typed and makes no
// row of any page a table head.
TEST_F(HtmlEscaping, TextLikeTheOldHeadRowMarkPrintsAsTypedAndMakesNoHead) {
  ExpectEveryRequestEscapedWithItsFiguresAndHeads(kHeadMarkPoison);
}
