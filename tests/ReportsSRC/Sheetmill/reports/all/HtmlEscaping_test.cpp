// Every report family on one station database whose every text column holds
// markup, quotes and an ampersand, on a station whose organisation details,
// station name and cash-register values hold the same: each report's HTML
// carries that text escaped and never as markup, the standard report
// variables and the section error blocks included.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "../shift/ShiftTestEnv.h"
#include "../waybill/WaybillTestEnv.h"
#include "Library/HostCallbacks.h"
#include "ReportsSRC/Sheetmill/frame/ReportQuery.h"
#include "ReportsSRC/Sheetmill/reports/ReportFamilies.h"
#include "platform/db/IBDatabase.h"

using namespace koru;
using namespace shifttest;

namespace {

// What every text column holds; a column shorter than it holds its start.
const std::string kPoison = "<b>&\"'</b>";
// The poison as the page must show it, and what must never reach a page.
const std::string kShown = "&lt;b&gt;&amp;&quot;&#39;&lt;/b&gt;";
const std::string kRawStart = "<b>&\"";
// The marks after the poison in the organisation name and the station name.
const std::string kOrgMark = "Org", kStationMark = "Station";

std::string SqlText(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// Every CHAR, VARCHAR and text BLOB column of every table of the database
// set to the poison (cut to the column's width; columns too narrow to hold
// a tag are left alone); every empty table gets one row of poison, ones and
// a date inside shift 12.
void PoisonDatabase(const std::string& path) {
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
        return c.Length >= static_cast<int>(kRawStart.size()) ? SqlText(kPoison.substr(0, c.Length)) : "'1'";
      case 261: return c.SubType == 1 ? SqlText(kPoison) : "NULL";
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

const std::string& PoisonedDb() {
  static std::string path;
  if (path.empty()) {
    const std::string p = test::ScratchDbPath("poisoned_station");
    std::filesystem::copy_file(ShiftDb(), p);
    {
      // The waybills and their lines of the waybill documents' tests.
      auto db = test::OpenEmbedded(p);
      auto run = [&](const auto& statements) {
        for (const std::string& s : statements) {
          try {
            db->ExecuteImmediate(Utf8ToCp1251(s));
          } catch (const std::exception&) {
          }
        }
      };
      run(waybilltest::kRows);
      db->Close();
    }
    PoisonDatabase(p);
    path = p;
  }
  return path;
}

struct TRequest {
  const char* Family;
  const char* Name;
  int Number;
  std::vector<Variant> Params;
};

Variant D(double t) { return Variant::Date(t); }
Variant Ints(const std::vector<int>& v) {
  std::vector<Variant> a;
  for (int i : v) a.push_back(Variant(i));
  return VarArrayOf(a);
}

// At least one request of every family that makes HTML.
std::vector<TRequest> Requests() {
  const double b12 = fixture::ShiftBegin(12), b13 = fixture::ShiftBegin(13), b15 = fixture::ShiftBegin(15);
  return {
      {"shift", "every section", 45, {Variant(12), Variant(12), Sections(EverySection())}},
      {"shift", "a failing section's error block", 45,
       {Variant(12), Variant(12), Sections({Section(2, "", kPoison + ".html")})}},
      {"dispenser", "resets", 35, {Variant(11), D(b12), D(b15), Variant(12), Variant(12)}},
      {"dispenser", "measuring vessel", 35, {Variant(10), Variant(12), Variant(14)}},
      {"dispenser", "sales history", 10, {Variant(kPoison), Variant(-1), D(b12), D(b15), Variant(false)}},
      {"dispenser", "no change", 35, {Variant(22), Variant(12), Variant(14)}},
      {"dispenser", "login history", 35, {Variant(27), D(0), D(b15 + 3650)}},
      {"sales", "period statement", 11, {D(b12), D(b15), Ints({0, 0, 0, 0, 1, 1})}},
      {"sales", "counterparty statement", 12,
       {D(b12), D(b15), Variant(kPoison), Variant(true), Variant(true), Variant(true)}},
      {"sales", "car statement", 13, {D(b12), D(b15), Variant(kPoison), Variant(kPoison)}},
      {"sales", "driver statement", 53, {D(b12), D(b15), Variant(kPoison), Variant(kPoison), Ints({0, 0, 0, 0, 1, 1})}},
      {"movement", "receipts", 0, {Variant(1), Variant(200)}},
      {"movement", "pump-outs", 31, {Variant(1), Variant(200)}},
      {"movement", "refunds", 19, {Variant(12), D(b12), D(b15), Variant(kPoison), Variant(14)}},
      {"waybill", "goods section", 35, {Variant(4), Variant(1)}},
      {"waybill", "invoice", 35, {Variant(6), Variant(1)}},
      {"waybill", "shipment receipt", 35, {Variant(16), Variant(1)}},
      {"cards", "card report", 52, {Variant(12), Variant(14), D(b12), D(b15)}},
      {"cards", "discount cards", 35, {Variant(1), Variant(0), Variant("*"), Variant("")}},
      {"cards", "keeper moves", 35, {Variant(15), Variant(1), D(b12), D(b15)}},
      {"cards", "coupons", 35, {Variant(12)}},
      {"cards", "bank bonus", 107, {Variant(12), Variant(14), D(b12), D(b15), Variant()}},
      {"period", "cash flow", 35, {Variant(20), Variant(12), Variant(14), D(0), D(0)}},
      {"period", "production", 35, {Variant(28), Variant(1)}},
      {"period", "scanned documents", 35, {Variant(23), D(b12), D(b15)}},
      {"period", "price history", 35, {Variant(18), D(b12), D(b15)}},
      {"frame", "receipt", 8, {Variant(1), Variant(kPoison), Variant(kPoison), Variant(kPoison)}},
  };
  (void)b13;
}

class HtmlEscaping : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterReportFamilies(); }
  HtmlEscaping() : env_(PoisonedDb()) {
    // The currency names the waybill documents write amounts in words with.
    HostValues()[{87, 2}] = Variant("руб."_cp);
    HostValues()[{87, 6}] = Variant("коп."_cp);
    // The station's settings and the host's station and register values:
    // each holds the poison, the organisation name and the station name
    // marked so that the pages that show them can be told.
    std::string organization = "[Organization]\r\n";
    for (const char* key : {"OrgName", "SubOrgName", "Address", "INN", "KPP", "RSchet", "KSchet", "Bank", "BIK", "OKPO",
                            "HeadName", "AccountantName", "ManagerName", "OperatorName"})
      organization += std::string(key) + "=" + kPoison + (std::string(key) == "OrgName" ? kOrgMark : "") + "\r\n";
    test::WriteFile(env_ / "INI/cnf.set", organization);
    HostValues()[{HostValue::StationName, 0}] = Variant(kPoison + kStationMark);
    for (std::int32_t id : {HostValue::KkmModel, HostValue::KkmFactoryNumber, HostValue::KkmRegNumber})
      HostValues()[{id, -1}] = Variant(kPoison);
  }
  TShiftEnv env_;
};

TEST_F(HtmlEscaping, EveryFamilyShowsDatabaseAndRequestTextEscaped) {
  std::set<std::string> shownBy;
  for (const TRequest& r : Requests()) {
    SCOPED_TRACE(std::string(r.Family) + ": " + r.Name);
    auto creator = env_.Creator();
    std::string text;
    creator->MakeReport(static_cast<char>(r.Number), VarArrayOf(r.Params), text);
    const std::string& html = creator->Html;
    const std::size_t raw = html.find(kRawStart);
    EXPECT_EQ(raw, std::string::npos) << Cp1251ToUtf8(html.substr(raw == std::string::npos ? 0 : raw > 300 ? raw - 300 : 0, 600));
    if (html.find(kShown) != std::string::npos) shownBy.insert(r.Family);
    for (const std::string& mark : {kOrgMark, kStationMark})
      if (html.find(kShown + mark) != std::string::npos) shownBy.insert(mark);
  }
  // The standard report variables reached pages, escaped.
  for (const std::string& mark : {kOrgMark, kStationMark}) EXPECT_TRUE(shownBy.count(mark)) << mark;
  // The poison reached the pages of these families, so the check above saw
  // it there (the receipt needs a sale this database does not give: its
  // answer is checked above all the same).
  for (const char* family : {"shift", "dispenser", "sales", "movement", "waybill", "cards", "period"})
    EXPECT_TRUE(shownBy.count(family)) << family;
}

}  // namespace
