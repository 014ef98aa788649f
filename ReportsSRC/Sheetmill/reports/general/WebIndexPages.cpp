// The web index page fragment: a year and month menu from one query and the
// documents table of the chosen period from another. Values from the
// database are escaped; the texts that go into attributes and scripts are
// checked first, so that a value can never leave its attribute.
#include <cctype>
#include <memory>

#include "ReportsSRC/Sheetmill/frame/CallerSql.h"
#include "ReportsSRC/Common/CommonRepConsts.h"
#include "ReportsSRC/Sheetmill/reports/general/GeneralReports.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "Library/ErrorTexts.h"
#include "Library/Tools.h"
#include "platform/db/IBDataSet.h"
#include "platform/db/IBDatabase.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"

namespace koru {

namespace {

// Turns two SQL statements of the caller into one HTML string. BuildDocumentsTable packs its
// arguments into a struct; BuildDocumentsTableOf checks them, has the menu built and then runs the
// documents query. The menu comes first because it may change the year and month, and the changed
// values are what the documents query is bound to and the title shows. A failure in the menu puts
// its message in the menu's place and the table still follows, while a failure in the table
// replaces everything, menu included, with the error box. Both are logged and noted in the
// context.
const std::string kCrLf = "\r\n";

// RowLink and MenuLink are beginnings of links: each has to leave a double quote open, which the
// code closes after appending the id or the period. A MenuLink of href="list?Year= with 2024 and
// month 5 becomes href="list?Year=2024&Month=5".
struct TDocumentsTableArgs {
  std::string DocsSQL, RowLink;
  int IdField = 0;
  std::string YearsSQL, MenuLink, Year, Month, RowIdPrefix;
  bool ExcelAvailable = false;
};


bool IsWhole(const std::string& s, int& v) { return TryStrToInt(s, v); }
bool IsWhole(const std::string& s) {
  int v;
  return IsWhole(s, v);
}
bool IsAll(const std::string& s) { return AnsiUpperCase(s) == "ALL"; }

// Accepts texts that can stand unescaped in an attribute or a script string. An empty text passes,
// so an empty row prefix is allowed. The cast matters because isalnum is undefined for a negative
// char, which a Cyrillic letter may be.
bool IsIdText(const std::string& s) {
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (!(std::isalnum(u) || c == '_' || c == '-' || c == '.')) return false;
  }
  return true;
}

// A link text goes into a tag (and, for rows, into a script in a single-quoted
// attribute): it may not end the tag, the attribute or the line.
void CheckLinkText(const std::string& s, bool inSingleQuotes, const char* what) {
  // A double quote passes, because the link text itself has to open the quoted string that is
  // closed after the id.
  for (char c : s)
    if (c == '<' || c == '>' || c == '\r' || c == '\n' || (inSingleQuotes && c == '\''))
      throw ECallerSqlError(Format("Недопустимый символ в параметре %s"_cp, {std::string(what)}));
}

// The range is checked before the 1-based month becomes a 0-based index; the throw ends in the
// catch block of the builder that asked.
const std::string& MonthName(int m) {
  if (m < 1 || m > 12) throw ECallerSqlError(Format("Неверный номер месяца: %d"_cp, {m}));
  return MonthNames()[static_cast<std::size_t>(m - 1)];
}

// Returns the opening tag only; the caller adds the value and the closing tag. Numbers get class
// f, dates and times class d.
std::string CellClass(TFieldType t) {
  switch (t) {
    case TFieldType::ftInteger:
    case TFieldType::ftFloat:
    case TFieldType::ftBCD: return "<td class=f>";
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime: return "<td class=d>";
    default: return "<td>";
  }
}

// Returns the menu and may also change year and month. The caller passes the fields of the same
// struct that a refers to, so a change is visible through a as well, in spite of its const.
std::string BuildYearMenu(const TReportContext& context, TIBDatabase& db, const TDocumentsTableArgs& a, std::string& year,
                          std::string& month) {
  const int rowLimit = context.QueryRowLimit();
  if (a.YearsSQL.empty() || a.MenuLink.empty()) return std::string();
  std::string menu;
  try {
    menu = "<div class=YearFilterMenu><ul>" + kCrLf;
    std::unique_ptr<TIBDataSet> ds = CallerQuery(db, a.YearsSQL);
    OpenCallerQuery(*ds, rowLimit);
    if (ds->IsEmpty()) {
      // With no periods to offer, both values become ALL, so the documents query gets the widest
      // range and the no-data notice offers the way back.
      year = "ALL";
      month = "ALL";
    } else {
      // Counted before the loop, since the last row is recognised below by its number being equal
      // to this count.
      const int rows = ds->RecordCount();
      const std::string warn =
          rows > 2 ? " title=\"Осторожно! Эта команда может занять много времени\""_cp : std::string();
      menu += "<li><a" + warn + " " + a.MenuLink + "ALL" + "&Month=" + "ALL" + "\">" + "Всё"_cp + "</a></li>" + kCrLf;
      int thisYear, m, d;
      DecodeDate(Now(), thisYear, m, d);
      TField& yearField = ds->FieldByName("YEAR");
      TField& minField = ds->FieldByName("MINMONTH");
      TField& maxField = ds->FieldByName("MAXMONTH");
      for (ds->First(); !ds->Eof(); ds->Next()) {
        if (yearField.IsNull()) continue;
        const std::string y = yearField.AsString();
        // The year goes into the links unescaped, so nothing but a number may pass. One bad row
        // gives up the whole menu.
        if (!IsWhole(y)) throw ECallerSqlError("Год не является числом: "_cp + y);
        const int m1 = minField.AsInteger(), m2 = maxField.AsInteger();
        // With m1 at least 1 and m2 at most 12, each n of the month loop is a valid month; m1
        // above m2 just gives a year without months.
        if (m1 < 1 || m2 > 12) throw ECallerSqlError(Format("Неверный номер месяца: %d..%d"_cp, {m1, m2}));
        // When the current year was asked for but the last row holds another one, that row's year
        // is taken: in 2025, with rows 2023 and 2024, "2025" becomes "2024". This suits a
        // statement that sorts the years ascending.
        if (ds->RecNo() == rows && year == std::to_string(thisYear) && year != y) year = y;
        int sel;
        // Comes after the change of year, so that the month is cut to the last month of the year
        // really shown: "11" with m2 = 9 becomes "9". An empty month or ALL is not a number and
        // stays.
        if (AnsiSameText(year, y) && IsWhole(month, sel) && sel > m2) month = std::to_string(m2);
        menu += "<li><a " + a.MenuLink + y + "&Month=" + "ALL" + "\">" + y + "</a>" + kCrLf + "<ul>" + kCrLf;
        for (int n = m1; n <= m2; ++n)
          menu += "<li><a " + a.MenuLink + y + "&Month=" + std::to_string(n) + "\">" + MonthName(n) + "</a></li>";
        menu += "</ul></li>" + kCrLf + kCrLf;
      }
    }
    menu += "</ul></div>" + kCrLf;
  } catch (const std::exception& e) {
    const std::string msg =
        Format("Ошибка при генерации Year-строки -> %s. SQL: %s"_cp, {OneLineText(e.what()), OneLineText(a.YearsSQL)});
    ReportsLog(2, msg);
    context.NoteFailure(msg);
    // Discards the half-built menu. A year or month already changed above keeps its new value for
    // the documents query.
    menu = HtmlEscape(ClientErrorText(msg, TPathsShown::FileNames));
  }
  return menu;
}

// Runs before any query. An empty value and ALL both mean no filter; the numeric comparisons rely
// on IsWhole having filled the variable first.
void CheckInputs(const TDocumentsTableArgs& a) {
  int m;
  if (!a.Month.empty() && !IsAll(a.Month) && !(IsWhole(a.Month, m) && m >= 1 && m <= 12))
    throw ECallerSqlError("Неверный номер месяца: "_cp + a.Month);
  int y;
  if (!a.Year.empty() && !IsAll(a.Year) && !(IsWhole(a.Year, y) && y >= 0 && y <= 9999))
    throw ECallerSqlError("Неверный год: "_cp + a.Year);
  // Only the lower bound can be tested here; the upper one needs the field count of the opened
  // query.
  if (a.IdField < 0) throw ECallerSqlError(Format("Неверный номер поля идентификатора: %d"_cp, {a.IdField}));
  if (!IsIdText(a.RowIdPrefix)) throw ECallerSqlError("Недопустимый символ в префиксе строк"_cp);
  CheckLinkText(a.RowLink, true, "RowLink");
  CheckLinkText(a.MenuLink, false, "MenuLink");
}

}  // namespace

// Escapes neither argument, so callers have to pass finished HTML.
std::string ErrorBox(const std::string& header, const std::string& content) {
  return "<div id=\"ErrorBox\"><div id=\"ErrorBoxHeader\">" + header + "</div><div id=\"ErrorContent\">" + content +
         "</div></div>";
}

namespace {

std::string BuildDocumentsTableOf(TReportCreator& creator, TDocumentsTableArgs a) {
  std::string html;
  try {
    CheckInputs(a);
    TIBDatabase& db = creator.StationDb();
    html = BuildYearMenu(creator.Context(), db, a, a.Year, a.Month);

    std::unique_ptr<TIBDataSet> ds = CallerQuery(db, a.DocsSQL);
    ds->Prepare();
    // Parameter names are known only after Prepare. The period is bound only to exactly these four
    // names in this order; a statement with other parameters is opened without it.
    if (ds->ParamCount() == 4 && ds->Params(0).Name() == "YEAR1" && ds->Params(1).Name() == "YEAR2" &&
        ds->Params(2).Name() == "MONTH1" && ds->Params(3).Name() == "MONTH2") {
      const bool anyYear = a.Year.empty() || IsAll(a.Year);
      const bool anyMonth = a.Month.empty() || IsAll(a.Month);
      // Each pair is a range from lower to upper bound. Year 2024 with month ALL gives 2024, 2024,
      // 0, 13; the open ranges enclose every valid year and month.
      ds->Params(0) = anyYear ? TDbValue(0) : TDbValue(a.Year);
      ds->Params(1) = anyYear ? TDbValue(9999) : TDbValue(a.Year);
      ds->Params(2) = anyMonth ? TDbValue(0) : TDbValue(a.Month);
      ds->Params(3) = anyMonth ? TDbValue(13) : TDbValue(a.Month);
    }
    OpenCallerQuery(*ds, creator.Context().QueryRowLimit());

    // Read after the menu was built, so the notice and the title name the period that was really
    // queried.
    int month = 0;
    const bool monthWhole = IsWhole(a.Month, month);
    const bool yearWhole = IsWhole(a.Year);
    if (ds->IsEmpty()) {
      std::string x1;
      if (monthWhole)
        x1 = " за "_cp + MonthName(month);
      else if (a.Year != "ALL")
        x1 = " за весь год"_cp;
      const std::string x2 = yearWhole ? " " + a.Year : std::string();
      // The link back appears only when both values are ALL, since no wider period is left to
      // choose.
      const std::string x3 =
          a.Year == "ALL" && a.Month == "ALL"
              ? "<br><br><font color=blue size=+1><a href=\"javascript:history.back()\">Вернуться на предыдущую страницу</a></font>"_cp
              : std::string();
      html += "<br><font color=red size=+2>Отсутствуют данные"_cp + x1 + HtmlEscape(x2) + ".</font>" + x3;
      return html;
    }
    if (a.IdField >= ds->FieldCount())
      throw ECallerSqlError(Format("Неверный номер поля идентификатора: %d (полей в запросе: %d)"_cp,
                                   {a.IdField, ds->FieldCount()}));
    // A month with a year gives its name and the year, a year alone "Весь 2024".
    const std::string t1 = monthWhole ? MonthName(month) : yearWhole ? "Весь"_cp : std::string();
    const std::string t2 = a.Year.empty() || a.Year == "ALL" ? "Всё"_cp : " " + a.Year;
    std::string table = "<div id=dTableDiv>";
    table += "<span id=dTableRight>Документов: "_cp + std::to_string(ds->RecordCount()) + "</span>";
    table += "<span id=dTableTitle>" + HtmlEscape(t1 + t2) + "</span>";
    table += "<table id=dtable align=center>" + kCrLf + "<tr>";
    for (int i = 0; i < ds->FieldCount(); ++i) table += "<th>" + HtmlEscape(ds->Fields(i).FieldName()) + "</th>";
    table += "</tr>" + kCrLf;
    for (ds->First(); !ds->Eof(); ds->Next()) {
      const std::string id = ds->Fields(a.IdField).AsString();
      // The id stands unescaped in the row's id attribute and in script strings, hence the check.
      // A single bad id turns the whole fragment into the error box.
      if (!IsIdText(id)) throw ECallerSqlError("Недопустимый символ в идентификаторе документа: "_cp + id);
      const std::string rowId = "g_" + a.RowIdPrefix + "_" + id;
      // The handler stands in single quotes and its strings in double quotes. A RowLink of
      // href="doc?id= with id 17 runs window.location.href="doc?id=17".
      if (!a.RowLink.empty())
        table += "<tr class=a id=\"" + rowId + "\" onclick='setCookie(\"" + rowId +
                 "\");this.className = \"b\";window.location." + a.RowLink + id + "\"'>";
      else
        table += "<tr>";
      for (int i = 0; i < ds->FieldCount(); ++i) {
        TField& f = ds->Fields(i);
        table += CellClass(f.DataType()) + HtmlEscape(f.AsString()) + "</td>";
      }
      // The cell lies inside the clickable row; cancelBubble keeps the click from also running the
      // row's handler, which would open the document instead of the export.
      if (a.ExcelAvailable)
        table += "<td id=tdxls onclick='event.cancelBubble=true;window.location." + a.RowLink + id + "&" +
                 "ExportToExcel" + "=" + "1" + "\"'>" + "<img src=\"../ZovUzirizIdarod/xls.png\" alt=\"" +
                 "Сформировать файл для MS Excel"_cp + "\">" + "</td>" + kCrLf;
      table += "</tr>" + kCrLf;
    }
    table += "</table></div>";
    // The fragment defines neither this function nor setCookie, so the page around it has to
    // supply both.
    table += "<script>markVisitedLinks();</script>";
    html += table;
  } catch (const std::exception& e) {
    const std::string err = e.what();
    // This database message is recognised by its English wording and replaced by a hint about
    // field names; other errors keep their text.
    const std::string m =
        err.find("Name longer than database column size") != std::string::npos
            ? "Ошибка запроса. Наименование поля в запросе превышает 32 символа на латинице или 16 символов на русском. Ограничение firebird 3."_cp
            : Format("Ошибка при генерации HTML-таблицы -> %s."_cp, {OneLineText(err)});
    // The log gets the raw error and the SQL, while the context and the page are given only m.
    ReportsLog(2, m + Format("%sErrMsg: «%s»%s SQL: «%s»"_cp, {kCrLf, err, kCrLf, a.DocsSQL}));
    creator.Context().NoteFailure(m);
    // The page shows the error without the SQL and the database's path.
    html = ErrorBox("Генерация HTML-таблицы"_cp, HtmlEscape(ClientErrorText(m, TPathsShown::FileNames)));
  }
  return html;
}

}  // namespace

// The year and month menu and the documents table (or the no-data notice, or
// the error box) as an HTML fragment; never raises.
std::string BuildDocumentsTable(TReportCreator& creator, std::string docsSql, std::string rowLink,
                                int idField, bool /*read by the dispatcher, no effect*/, std::string yearsSql,
                                std::string menuLink, std::string year, std::string month,
                                std::string rowIdPrefix, bool excelAvailable) {
  TDocumentsTableArgs a;
  a.DocsSQL = docsSql;
  a.RowLink = rowLink;
  a.IdField = idField;
  a.YearsSQL = yearsSql;
  a.MenuLink = menuLink;
  a.Year = year;
  a.Month = month;
  a.RowIdPrefix = rowIdPrefix;
  a.ExcelAvailable = excelAvailable;
  return BuildDocumentsTableOf(creator, std::move(a));
}

}  // namespace koru
