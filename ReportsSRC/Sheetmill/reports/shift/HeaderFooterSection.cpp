// Sections 0 and 1 of the shift report, its title and closing parts: one
// text form and one HTML template filled once with the shift numbers, the
// times of the range, the operators and the organisation's details.
#include <memory>

#include "Library/ErrorTexts.h"
#include "ReportsSRC/Sheetmill/frame/BuilderKit.h"
#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "ReportsSRC/Sheetmill/engine/RepGen.h"
#include "ReportsSRC/Sheetmill/engine/ReportVars.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/reports/shift/CloseSmenaRep.h"
#include "ReportsSRC/Sheetmill/reports/shift/SectionKit.h"
#include "ReportsSRC/Sheetmill/reports/shift/ShiftSections.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"

namespace koru {

namespace {

// One variable in both outputs; the HTML one is text, escaped there.
struct TBothOutputs {
  TRepGen& Text;
  THTML_Jet& Html;
  // The form text gets the value unescaped, while AddText passes it to the HTML side, so one call
  // keeps a variable equal in both outputs.
  void Add(const std::string& name, const std::string& value) {
    Text.SetVar(name, value);
    Html.AddText(name, value);
  }
  // The form receives the finished string, but the HTML engine receives the format and the raw
  // value and does the formatting itself.
  void AddDateTime(const std::string& name, const std::string& format, TDateTime value) {
    Text.SetVar(name, FormatDateTime(format, value));
    Html.AddDateTime(name, format, value);
  }
  // The engine shows the format itself for a negative date-time; an empty
  // text shows as a non-breaking space.
  void AddFixed(const std::string& name, const std::string& text) {
    Text.SetVar(name, text);
    if (text.empty())
      Html.Add(name, text);
    else
      Html.AddDateTime(name, text, -1);
  }
};

// Resolves both file names before any output is opened, so a refused name throws to the calling
// builder and nothing is appended. The header flag picks the default form and decides whether
// EndOGroup is called.
void FillTitleOrClosing(TCloseSmenaRep& rep, const std::string& textForm, const std::string& htmlTemplate,
                        bool header, std::string& sectionText) {
  const std::string form = rep.FormFileName(textForm, header ? "SmenaBeg.FRM" : "SmenaEnd.FRM");
  const std::string html = rep.HtmlFileName(htmlTemplate);
  {
    TReportOutput output(rep.Context(), {form}, html);
    TFileRepGen& gen = output.Text();
    THTML_Jet& jet = output.Html();
    TBothOutputs out{gen, jet};
    std::string smNum = std::to_string(rep.BegSmena());
    // Shifts 12 to 15 show as "12 - 15", and a single shift 12 as "12".
    if (rep.EndSmena() != rep.BegSmena()) smNum += " - " + std::to_string(rep.EndSmena());
    out.Add("SmNum", smNum);
    const TDateTime now = Now();
    out.AddDateTime("Date", "dd.mm.yy", now);
    out.AddDateTime("DateT", "hh:nn", now);
    // LocateShift leaves SmLogData on the row it finds, and the field reads below depend on that
    // position. Without a row the opening time and operator variables are not set at all.
    if (rep.LocateShift(rep.BegSmena())) {
      const TDateTime beg = rep.SmLogData()->FieldByName("BEGTIME").AsDateTime();
      out.AddDateTime("Beg", "dd.mm.yy", beg);
      out.AddDateTime("BegT", "hh:nn", beg);
      out.AddDateTime("BegTime", "dd.mm.yyyy hh:nn", beg);
      // A range covers several log rows with their own operators, so the names are filled in only
      // when the report is about one shift.
      if (rep.BegSmena() == rep.EndSmena()) {
        out.Add("Operator", rep.SmLogData()->FieldByName("OPERATOR").AsString());
        out.Add("Operator2", rep.SmLogData()->FieldByName("OPERATOR2").AsString());
        out.Add("Operator3", rep.SmLogData()->FieldByName("OPERATOR3").AsString());
      }
    }
    // The open shift is tested first and gets fixed wording instead of an end time; the log is
    // searched for an end only when the shift is closed.
    if (rep.IsCurrent()) {
      out.AddFixed("End", "не закрыта"_cp);
      out.AddFixed("EndT", std::string());
      out.AddFixed("EndTime", "не закрыта"_cp);
    } else if (rep.LocateShift(rep.EndSmena())) {
      // The log now stands on the last shift's row, no longer on the first one's, so anything
      // needed from the opening row must be read before this branch.
      const TDateTime end = rep.SmLogData()->FieldByName("ENDTIME").AsDateTime();
      out.AddDateTime("End", "dd.mm.yy", end);
      out.AddDateTime("EndT", "hh:nn", end);
      out.AddDateTime("EndTime", "dd.mm.yyyy hh:nn", end);
    }
    AddCommonReportVars(rep.Context().StationCnfFile(), &gen, &jet, rep.KKMNo());
    if (header) jet.EndOGroup();
    AppendSection(rep, output, sectionText);
  }
}

}  // namespace

// Reports a caught failure in three places: the log, the section's text and the report's HTML. It
// replaces whatever sectionText held and does not rethrow, so the calling builder returns
// normally.
void ReportSectionFailure(TCloseSmenaRep& rep, const std::string& errorText, const std::exception& e,
                      std::string& sectionText) {
  // The log keeps the whole text; the page shows it without SQL and paths.
  ReportsLog(2, errorText + e.what());
  sectionText = ClientErrorText(errorText + e.what(), TPathsShown::FileNames);
  // The page block is built from the shortened text, not from the full message that went to the
  // log.
  rep.AppendHtml(HtmlErrorBlock(rep.Context(), sectionText));
}

// The try covers the file name checks as well as the filling, so a refused template also ends up
// as an error block in the report.
void BuildHeaderSection(TCloseSmenaRep& rep, const std::string& textForm, const std::string& htmlTemplate,
                        std::string& sectionText) {
  try {
    FillTitleOrClosing(rep, textForm, htmlTemplate, true, sectionText);
  } catch (const std::exception& e) {
    ReportSectionFailure(rep, "Ошибка при формировании заголовка сменного отчета: "_cp, e, sectionText);
  }
}

void BuildFooterSection(TCloseSmenaRep& rep, const std::string& textForm, const std::string& htmlTemplate,
                        std::string& sectionText) {
  try {
    FillTitleOrClosing(rep, textForm, htmlTemplate, false, sectionText);
  } catch (const std::exception& e) {
    ReportSectionFailure(rep, "Ошибка при формировании подвала сменного отчета: "_cp, e, sectionText);
  }
}

}  // namespace koru
