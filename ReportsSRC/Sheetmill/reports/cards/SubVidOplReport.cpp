// The pay-subtype report: for the chosen pay types, how their takings split
// over the pay subtypes (the way a card was read) in one table, a row per
// pay type, a column per subtype found, "Остальное" for sales without one
// and "Итого" for the row. Subtypes are matched without letter case.
#include <map>
#include <vector>

#include "Library/Tools.h"
#include "ReportsSRC/Common/CommonRepConsts.h"
#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "ReportsSRC/Sheetmill/engine/HTMLJetFuncUnit.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/reports/cards/CardsReports.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"

namespace koru {

namespace {


// The character code of a sale's subtype: the stored number, or the code
// of a stored letter; 0 when none.
int SubtypeCode(TField& f) {
  // NULL, blank text and a number too large to convert all give 0, which the report puts under
  // "Остальное".
  if (f.IsNull()) return 0;
  const std::string s = Trim(f.AsString());
  if (s.empty()) return 0;
  bool digits = true;
  for (char c : s) digits = digits && c >= '0' && c <= '9';
  // A stored "65" and a stored "A" both give 65, so the two ways of storing a subtype meet in one
  // column.
  if (digits) return StrToIntDef(s, 0);
  // The cast to unsigned matters for Cyrillic letters: their codes are above 127 and could come
  // out negative as a plain char, which the report would take for no subtype. Only the first
  // character counts.
  return static_cast<unsigned char>(s[0]);
}

// Falls back to the bare number, so a pay type without a known name still gets a labelled row.
std::string PayTypeName(std::int32_t code) {
  std::string name;
  return PayTypeNameOfCode(code, name) ? name : std::to_string(code);
}

}  // namespace

// Takings by pay type and pay subtype (109, shift section 21): the HTML.
std::string CreateSubVidOplReport(TReportCreator& creator, std::int32_t begSmena, std::int32_t endSmena,
                                  TDateTime begDate, TDateTime endDate, Variant vidOplFlags, Variant vidOplList) {
  try {
    TIBDatabase& db = creator.StationDb();
    // The query and the headings below use the range returned here, not the dates passed in.
    const TShiftRange range = ResolveOpenShift(creator.Context(), begSmena, endSmena, begDate, endDate);
    BuildVidOplSelection(vidOplFlags, vidOplList);
    // Becomes a list such as 1,4,7. It is made from integers only, so it can be put into the SQL
    // text directly.
    std::string codes;
    for (const TPayTypeEntry& p : FlaggedPayTypes(vidOplFlags))
      codes += (codes.empty() ? "" : ",") + std::to_string(p.Code);
    // Stops here because IN () with nothing inside is not valid SQL.
    if (codes.empty())
      throw EReportFrameError(
          "Не выбран ни один вид оплаты для формирования отчета. Выберите виды оплаты в свойствах отчёта «Отчет по подвидам оплаты»"_cp);

    // One row for each pair of pay type and stored subtype. The sort by VIDOPL is what lets the
    // second pass finish a table row when the pay type changes. Sales with KA other than 0 are
    // left out unless the context asks for the alternative data.
    TReportQuery q(db,
                   "SELECT VIDOPL, SUBVIDOPL, SUM(SUMMA) FROM LOGTRAN\r\n"
                   "WHERE (SUMMA > 0) AND (DATA BETWEEN :BDate AND :EDate) AND (VIDOPL IN (" +
                       codes + "))\r\n" + (creator.Context().AltData() ? std::string() : std::string("AND (KA = 0)")) +
                       "\r\nGROUP BY VIDOPL, SUBVIDOPL\r\nORDER BY VIDOPL, SUBVIDOPL DESC",
                   creator.Context().RowCap(), TReportQuery::TFetch::Buffered);
    q.ParamByName("BDate").SetAsDateTime(range.BegDate);
    q.ParamByName("EDate").SetAsDateTime(range.EndDate);
    q.Open();
    // All rows are fetched and buffered, since the count is tested next and the rows are then read
    // twice.
    q.FetchAll();
    if (q.RecordCount() == 0) return "Подвиды оплаты не найдены!"_cp;

    // Column keys: subtype letters, each new one in front; then "Остальное"
    // once when a sale has no subtype, and "Итого".
    const std::string rest = "Остальное"_cp, all = "Итого"_cp;
    // The rows arrive with subtypes in descending order and new letters go in front, so C, B, A of
    // one pay type end as A, B, C. A letter first met in a later pay type goes before all of them.
    std::vector<std::string> keys;
    bool anyRest = false;
    // Returns the column of a letter, or -1. The comparison ignores case, so "a" and "A" share a
    // column.
    auto keyOf = [&](const std::string& letter) -> int {
      for (std::size_t i = 0; i < keys.size(); ++i)
        if (AnsiSameText(keys[i], letter)) return static_cast<int>(i);
      return -1;
    };
    for (q.First(); !q.Eof(); q.Next()) {
      const int code = SubtypeCode(q.FieldByName("SUBVIDOPL"));
      // Codes up to 32, the space and the control characters, count as no subtype. The second pass
      // must use the same limit, or its columns would not match.
      if (code > 32) {
        const std::string letter(1, static_cast<char>(code));
        if (keyOf(letter) < 0) keys.insert(keys.begin(), letter);
      } else {
        anyRest = true;
      }
    }
    // Taken before the two extra columns are added, so indexes below it are subtype letters.
    const int letters = static_cast<int>(keys.size());
    if (anyRest) keys.push_back(rest);
    keys.push_back(all);
    const int columns = static_cast<int>(keys.size());

    // One less than the number of columns, as the template already holds one: A, B, "Остальное"
    // and "Итого" make 4 columns and pass 3.
    TReportOutput out(creator.Context(), TemplateFile("Отчёт по подвидам оплаты.html"_cp), true, columns - 1);
    THTML_Jet& jet = out.Html();
    std::vector<std::string> captions;
    for (const std::string& k : keys) {
      std::string name;
      GetSubVidOplName(k, name);
      captions.push_back(name);
    }
    jet.AddStringsText("SubVidOpl", captions);
    jet.Add("SmNum", ShiftRangeText(range));
    jet.AddDateTime("BegDate", "dd.mm.yyyy hh:nn", range.BegDate);
    jet.AddDateTime("EndDate", "dd.mm.yyyy hh:nn", range.EndDate);
    jet.AddDateTime("DateTime", "dd.mm.yyyy hh:nn:ss", Now());

    // Has a slot for each column, but the last one stays 0, since the row's total is kept in its
    // own variable.
    std::vector<std::int64_t> sums(static_cast<std::size_t>(columns), 0);
    std::int64_t total = 0;
    // The first pass left the query at its end.
    q.First();
    while (!q.Eof()) {
      const std::int32_t vidOpl = q.FieldByName("VIDOPL").IsNull() ? 0 : q.FieldByName("VIDOPL").AsInteger();
      jet.AddText("VidOpl", PayTypeName(vidOpl));
      const int code = SubtypeCode(q.FieldByName("SUBVIDOPL"));
      int column;
      if (code <= 32) {
        // "Остальное" stands just before "Итого": with 4 columns it is index 2. It is sure to
        // exist here, because the first pass saw this same row and set anyRest.
        column = columns - 2;
      } else {
        // Several rows may fall into one column, for instance the two cases of a letter, hence the
        // adding below.
        column = keyOf(std::string(1, static_cast<char>(code)));
        if (column < 0 || column >= letters)
          throw EReportFrameError(Format("Не найден подвид оплаты во внутреннем списке: %d"_cp, {code}));
      }
      // A whole number of currency units, so the sums stay exact.
      const std::int64_t sum = q.FieldByName("SUM").AsCurrency();
      sums[static_cast<std::size_t>(column)] += sum;
      total += sum;
      q.Next();
      // Looks at the next row to see whether the pay type is finished; the end of the data
      // finishes the last one.
      if (q.Eof() || q.FieldByName("VIDOPL").AsInteger() != vidOpl) {
        std::vector<std::string> cells;
        // Stops before the last column, whose cell is the total added after the loop.
        for (int i = 0; i + 1 < columns; ++i) cells.push_back(CurrencyToReportStr(sums[static_cast<std::size_t>(i)], creator.Context().Formats()));
        cells.push_back(CurrencyToReportStr(total, creator.Context().Formats()));
        jet.AddStrings("Summa", cells);
        jet.EndLine();
        // Cleared for the next pay type, which may lack some of the subtypes and must show 0 for
        // them.
        std::fill(sums.begin(), sums.end(), 0);
        total = 0;
      }
    }
    jet.MakeItogs("%.2n");
    jet.EndIGroup();
    return out.FinishHtml();
  } catch (...) {
    // Every exception from above, including the one for an empty selection, leaves through here
    // with the report's title.
    RaiseWrapped("Отчет по подвидам оплаты"_cp);
  }
}

}  // namespace koru
