// The banknote acceptors' operations over a period, grouped by terminal,
// optionally followed for each terminal by its sums per operation and
// nominal and by its sums of the successful operations.
#include <map>
#include <vector>

#include "Library/AbstractPayment.h"
#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "ReportsSRC/Sheetmill/engine/HTMLJetFuncUnit.h"
#include "ReportsSRC/Sheetmill/engine/ReportVars.h"
#include "ReportsSRC/Sheetmill/frame/BuilderKit.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/reports/period/PeriodReports.h"
#include "ReportsSRC/Sheetmill/reports/period/tide/PeriodTide.h"
#include "platform/db/IBDataSet.h"
#include "platform/rtl/Cp1251.h"

namespace koru {

using namespace period;

namespace {

// Reads the period's operations in one pass ordered by terminal and writes a line for each,
// watching the row ahead to see where a terminal ends. At that point it closes the terminal's
// group and, if asked, adds blocks of sums that GroupRows has read beforehand and keyed by
// terminal. The operation code decides the sign: 0 adds money, 1 takes it away, and other codes
// carry no amount. The grand total is gathered from the detail lines, not from the grouped sums,
// so it does not depend on which blocks are shown.
std::string Red(const std::string& s) {
  std::string r;
  HTMLRedFont(s, r);
  return r;
}

// Codes other than 0 and 1 show as a red error; the main loop leaves such rows without an amount,
// and the grouping statements give them a sum of 0.
std::string OperationName(std::int32_t type) {
  if (type == 0) return "Внесение"_cp;
  if (type == 1) return "Сдача/Возврат"_cp;
  return Red("Ошибка"_cp);
}

// The pay type's name by its code; a code the table lacks shows in red.
std::string PayTypeName(std::int32_t code) {
  // The table's name is text and must be escaped for the page; a bare number needs no escaping.
  std::string name;
  return PayTypeNameOfCode(code, name) ? HtmlEscape(name) : Red(std::to_string(code));
}

// One row of the per-nominal or per-terminal sums.
struct TGroupRow {
  std::int32_t OpType = 0;
  double Nominal = 0;
  // Stays false for the per-terminal sums, so GroupBlock writes no nominal for them rather than a
  // zero.
  bool HasNominal = false;
  std::string Desc;
  std::int64_t Count = 0;
  double Sum = 0;
};

// A grouping statement's rows by terminal, read once.
std::map<std::int32_t, std::vector<TGroupRow>> GroupRows(TIBDatabase& db, TReportQuery::TRowCap cap, const std::string& sql, TDateTime beg,
                                                        TDateTime end, bool byNominal) {
  // Both statements must use the parameters BegDate and EndDate and return CLIENT, OP_TYPE,
  // GRCOUNT and GRSUM.
  TReportQuery q(db, sql, cap);
  q.ParamByName("BegDate").SetAsDateTime(beg);
  q.ParamByName("EndDate").SetAsDateTime(end);
  q.Open();
  std::map<std::int32_t, std::vector<TGroupRow>> rows;
  for (; !q.Eof(); q.Next()) {
    TGroupRow r;
    r.OpType = q.FieldByName("OP_TYPE").AsInteger();
    // Only the per-nominal statement selects NOMINAL and OP_DESC, so the flag has to match the SQL
    // passed in.
    if (byNominal) {
      r.HasNominal = true;
      // AsCurrency gives whole ten-thousandths: 500000 becomes 50.0. A null nominal counts as 0.
      r.Nominal =
          q.FieldByName("NOMINAL").IsNull() ? 0 : static_cast<double>(q.FieldByName("NOMINAL").AsCurrency()) / 10000.0;
      r.Desc = q.FieldByName("OP_DESC").AsString();
    }
    r.Count = q.FieldByName("GRCOUNT").IsNull() ? 0 : q.FieldByName("GRCOUNT").AsLargeInt();
    r.Sum = q.FieldByName("GRSUM").IsNull() ? 0 : q.FieldByName("GRSUM").AsFloat();
    // Rows keep the statement's order inside each terminal; a terminal without rows gets no entry,
    // which the caller passes on as a null pointer.
    rows[q.FieldByName("CLIENT").AsInteger()].push_back(r);
  }
  return rows;
}

// With null rows it writes no lines but still makes the totals and ends the group, so each
// terminal closes the same number of blocks.
void GroupBlock(THTML_Jet& jet, std::int32_t client, const std::vector<TGroupRow>* rows) {
  if (rows)
    for (const TGroupRow& r : *rows) {
      jet.AddInteger("Client", client);
      jet.Add("OpType", OperationName(r.OpType));
      // An empty description reads as success. Rows of the per-terminal sums always take this way,
      // as their statement keeps only OP_RESULT = 0 and selects no description.
      jet.Add("OpResultTxt", r.Desc.empty() ? "Успешно"_cp : Red(HtmlEscape(r.Desc)));
      if (r.HasNominal) jet.AddMoney("Nominal", "", r.Nominal);
      jet.AddInteger("Count", static_cast<double>(r.Count));
      jet.AddMoney("Summa", "", r.Sum);
      jet.EndLine();
    }
  jet.MakeItogs("%.2n");
  jet.EndIGroup();
}

}  // namespace

std::string CreateBanknoteReport(TReportCreator& creator, std::int32_t begSmena, std::int32_t endSmena,
                                 TDateTime begDate, TDateTime endDate, bool isEncashment, bool showGroup1,
                                 bool showGroup2, bool showPages) {
  TIBDatabase& db = creator.StationDb();
  // Shifts 0 to 0 mean the current shift, which may have no end yet; without this the BETWEEN
  // would run up to date zero and find nothing.
  if (begSmena == 0 && endSmena == 0 && endDate == 0) endDate = Now();
  TReportOutput out(creator.Context(), TemplateFile("Отчёт по принятым купюрам.html"_cp));
  THTML_Jet& jet = out.Html();
  // The loop below relies on this order: CLIENT first, or a terminal would split into several
  // groups and repeat its sums, then PAGE_ID, so that rows of one page stay together.
  TReportQuery q(db,
                 "SELECT * FROM MONEYOPERATIONS\r\nWHERE OP_DATA BETWEEN :BegDate AND :EndDate\r\nORDER BY CLIENT, "
                 "PAGE_ID, OP_DATA", creator.Context().RowCap());
  q.ParamByName("BegDate").SetAsDateTime(begDate);
  q.ParamByName("EndDate").SetAsDateTime(endDate);
  q.Open();
  std::map<std::int32_t, std::vector<TGroupRow>> byNominal, byType;
  // Counts operations of every result, failed ones included, with the description as part of the
  // key. The sum is negative for type 1.
  if (showGroup1)
    byNominal = GroupRows(db, creator.Context().RowCap(),
                          "SELECT CLIENT, OP_TYPE, NOMINAL, OP_DESC, SUM(\"COUNT\") AS GrCount,\r\nIIF(OP_TYPE=0, "
                          "SUM(\"COUNT\" * NOMINAL), IIF(OP_TYPE=1, -SUM(\"COUNT\" * NOMINAL), 0)) AS GrSUM\r\nFROM "
                          "MONEYOPERATIONS\r\nWHERE OP_DATA BETWEEN :BegDate AND :EndDate\r\nGROUP BY CLIENT, OP_TYPE, "
                          "NOMINAL, OP_DESC\r\nORDER BY CLIENT, OP_TYPE, NOMINAL, OP_DESC",
                          begDate, endDate, true);
  // Narrower than the per-nominal sums: only rows with OP_RESULT = 0 take part, so the two blocks
  // of one terminal can differ.
  if (showGroup2)
    byType = GroupRows(db, creator.Context().RowCap(),
                       "SELECT CLIENT, OP_TYPE, SUM(\"COUNT\") AS GrCount,\r\nIIF(OP_TYPE=0, SUM(\"COUNT\" * NOMINAL), "
                       "IIF(OP_TYPE=1, -SUM(\"COUNT\" * NOMINAL), 0)) AS GrSUM\r\nFROM MONEYOPERATIONS\r\nWHERE "
                       "OP_RESULT = 0 AND OP_DATA BETWEEN :BegDate AND :EndDate\r\nGROUP BY CLIENT, OP_TYPE\r\nORDER BY "
                       "CLIENT, OP_TYPE",
                       begDate, endDate, false);
  AddCommonReportVars(creator.Context().StationCnfFile(), nullptr, &jet, -1);
  std::string smNums;
  // This is only a caption; the rows are chosen by date. Shifts 5 and 5 give "Смена: 5", 5 and 7
  // give "Смены: 5-7", and a negative number leaves it empty.
  if (isEncashment)
    smNums = "Инкассация"_cp;
  else if (begSmena > -1 && endSmena > -1)
    smNums = begSmena == endSmena ? (begSmena == 0 ? "Текущая смена"_cp : "Смена: "_cp + std::to_string(begSmena))
                                  : "Смены: "_cp + std::to_string(begSmena) + "-" + std::to_string(endSmena);
  jet.Add("SmNums", smNums);
  jet.AddDateTime("BegDate", kDateTimePicture, begDate);
  jet.AddDateTime("EndDate", kDateTimePicture, endDate);

  TUnits total;
  if (!q.Eof()) {
    std::int32_t client = q.FieldByName("CLIENT").AsInteger();
    std::string page = q.FieldByName("PAGE_ID").AsString();
    while (!q.Eof()) {
      auto f = [&](const char* n) -> TField& { return q.FieldByName(n); };
      const std::int32_t type = f("OP_TYPE").AsInteger();
      const bool money = type == 0 || type == 1;
      jet.AddInteger("Client", f("CLIENT").AsInteger());
      jet.AddDateTime("OpDate", kDateTimePicture, f("OP_DATA").AsDateTime());
      jet.Add("OpType", OperationName(type));
      // Success needs a known type and a result that is present and 0. A null result counts as
      // failure and shows the description in red.
      jet.Add("OpResultTxt",
              !f("OP_RESULT").IsNull() && f("OP_RESULT").AsInteger() == 0 && money ? "Успешно"_cp
                                                                                   : Red(HtmlEscape(f("OP_DESC").AsString())));
      const std::int64_t nominal = f("NOMINAL").IsNull() ? 0 : f("NOMINAL").AsCurrency();
      const std::int64_t count = f("COUNT").IsNull() ? 0 : f("COUNT").AsLargeInt();
      jet.AddMoney("Nominal", "", static_cast<double>(nominal) / 10000.0);
      jet.AddInteger("Count", static_cast<double>(count));
      jet.Add("VidOplName", PayTypeName(f("PAYMENT").IsNull() ? 0 : f("PAYMENT").AsInteger()));
      jet.Add("TRK", f("TRK").AsString());
      jet.AddText("GSM", f("GSM").AsString());
      if (money) {
        // Count times ten-thousandths stays in ten-thousandths, so the total adds up in integers
        // without rounding: 3 notes of 100.00 are 3 * 1000000 = 3000000, shown as 300.00, or
        // -300.00 for type 1.
        const std::int64_t amount = type == 1 ? -count * nominal : count * nominal;
        jet.AddMoney("Summa", "", static_cast<double>(amount) / 10000.0);
        total.Units += amount;
      }
      jet.EndLine();
      q.Next();
      // Looks at the row after the one just written, hence the end check first; the empty line
      // comes from ending a line with no values added.
      if (showPages && !q.Eof() && q.FieldByName("PAGE_ID").AsString() != page) {
        jet.EndLine();  // between two sales
        page = q.FieldByName("PAGE_ID").AsString();
      }
      // Here q already stands on the next terminal's first row or at the end, while client still
      // names the finished one. It must keep that value until both blocks have looked up their
      // sums.
      if (q.Eof() || q.FieldByName("CLIENT").AsInteger() != client) {
        jet.MakeItogs("%.2n");
        jet.EndIGroup();
        if (showGroup1) {
          auto it = byNominal.find(client);
          GroupBlock(jet, client, it == byNominal.end() ? nullptr : &it->second);
        }
        if (showGroup2) {
          auto it = byType.find(client);
          GroupBlock(jet, client, it == byType.end() ? nullptr : &it->second);
        }
        if (!q.Eof()) client = q.FieldByName("CLIENT").AsInteger();
      }
    }
  }
  jet.AddOutItogFloat("Summa", "%.2n", total.Value());
  return out.FinishHtml();
}

}  // namespace koru
