// The measuring-vessel report: the volumes poured into the measuring vessel
// per nozzle (SMTRK.TRKSMENAM) as a cross table, a row a shift and a column
// a nozzle, then a column a fuel and the grand total. The open shift's rows
// come from the host's save-current-data callback.
//
// Made in three steps: LoadVesselData reads the range's shift tables (or the
// host's rows of the open shift), GroupColumns and GroupShiftRows give the
// table's columns and one row a shift with its figures, WriteVesselTable
// fills the template.
#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "ReportsSRC/Sheetmill/engine/ReportVars.h"
#include "ReportsSRC/Sheetmill/frame/ClientDataSetCopy.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/reports/dispenser/DispenserReports.h"
#include "platform/db/ClientDataSet.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"

namespace koru {

namespace {

using namespace dispenser;

// ---- Load -------------------------------------------------------------

// The range's SMTRK and SMLOG rows as memory tables: copied from the
// database, or the host's rows when the range's first shift is the open one.
struct TVesselData {
  TComponent Owner;  // the copies find their providers among its components
  TClientDataSet Trk{&Owner}, Log{&Owner};
  bool OpenShift = false;
};

// Whether the range's first shift is the open one: the creator says so, or
// it is the host's open shift and the shift log lacks it.
bool FirstShiftIsOpen(TReportCreator& creator, TReportQuery& smLog, std::int32_t begSmena) {
  if (creator.Context().Shift().IsKeptOpen(begSmena)) return true;
  if (!IsOpenShift(creator.Context(), begSmena)) return false;
  smLog.Open();
  bool logged = false;
  for (smLog.First(); !smLog.Eof() && !logged; smLog.Next())
    logged = smLog.FieldByName("SMNUM").AsInteger() == begSmena;
  return !logged;
}

void LoadVesselData(TReportCreator& creator, std::int32_t begSmena, std::int32_t endSmena, TVesselData& data) {
  TIBDatabase& db = creator.StationDb();
  const std::string range = " WHERE SmNum BETWEEN :BegSmena AND :EndSmena ORDER BY SmNum";
  const TReportQuery::TParams shifts = {{"BegSmena", begSmena}, {"EndSmena", endSmena}};
  // The shift tables are copied whole into the memory tables the report
  // reduces: no report row cap on them.
  TReportQuery smTrk(db, "select * from SMTRK " + range, shifts, TReportQuery::TRowCap::None);
  TReportQuery smLog(db, "select * from SMLOG " + range, shifts, TReportQuery::TRowCap::None,
                     TReportQuery::TFetch::Buffered);
  data.OpenShift = FirstShiftIsOpen(creator, smLog, begSmena);
  if (data.OpenShift) {
    // An open shift without the host's rows would print as an empty one.
    if (!creator.SaveCurrentData) throw EReportFrameError("not assigned SaveCurrentData");
    CopyDataSetStructure(smLog.DataSet(), data.Log);
    CopyDataSetStructure(smTrk.DataSet(), data.Trk);
    creator.SaveCurrentData(1, data.Log);
    creator.SaveCurrentData(2, data.Trk);
  } else {
    CopyToClientDataSet(smTrk.DataSet(), data.Trk);
    CopyToClientDataSet(smLog.DataSet(), data.Log);
  }
}

// ---- Group ------------------------------------------------------------

struct TNozzle {
  std::string Key;  // PISTOLET=GSMNAME
  std::string Gsm;
};
struct TDispenser {
  std::string Key;  // TRKINDEX=TRKNUM
  std::string Index, Num;
  std::vector<TNozzle> Nozzles;
};

// The table's columns: every dispenser's nozzles in dispenser order, then
// the fuels (sorted; none when every nozzle has a fuel of its own), then the
// grand total when there is more than one fuel.
struct TColumns {
  std::vector<TDispenser> Dispensers;
  std::vector<std::string> Fuels;
  std::size_t Nozzles = 0;
  bool GrandTotal = false;
};

TColumns GroupColumns(TClientDataSet& trk) {
  TColumns c;
  trk.SetIndexFieldNames("TRKINDEX;PISTOLET;SMNUM");
  for (trk.First(); !trk.Eof(); trk.Next()) {
    const std::string index = trk.FieldByName("TRKINDEX").AsString(), num = trk.FieldByName("TRKNUM").AsString();
    const std::string gsm = trk.FieldByName("GSMNAME").AsString();
    const std::string key = index + "=" + num, nozzleKey = trk.FieldByName("PISTOLET").AsString() + "=" + gsm;
    auto d = std::find_if(c.Dispensers.begin(), c.Dispensers.end(), [&](const TDispenser& x) { return x.Key == key; });
    if (d == c.Dispensers.end()) {
      c.Dispensers.push_back(TDispenser{key, index, num, {}});
      d = c.Dispensers.end() - 1;
    }
    if (std::none_of(d->Nozzles.begin(), d->Nozzles.end(), [&](const TNozzle& n) { return n.Key == nozzleKey; }))
      d->Nozzles.push_back(TNozzle{nozzleKey, gsm});
    if (std::find(c.Fuels.begin(), c.Fuels.end(), gsm) == c.Fuels.end()) c.Fuels.push_back(gsm);
  }
  std::sort(c.Fuels.begin(), c.Fuels.end(),
            [](const std::string& a, const std::string& b) { return AnsiCompareText(a, b) < 0; });
  for (const TDispenser& d : c.Dispensers) c.Nozzles += d.Nozzles.size();
  if (c.Nozzles == c.Fuels.size()) c.Fuels.clear();
  c.GrandTotal = c.Fuels.size() > 1;
  return c;
}

// One shift's row: its times (from the shift log, 0 when it lacks the
// shift), a cell a nozzle column (the volume, or none recorded), the fuels'
// sums and the row's total.
struct TNozzleCell {
  double Volume = 0;
  bool HasValue = false;
};
struct TShiftRow {
  std::string SmNum;
  TDateTime BegTime = 0, EndTime = 0;
  std::vector<TNozzleCell> Nozzles;
  std::vector<double> Fuels;
  double Total = 0;
};

double Money(TClientField& f) { return f.IsNull() ? 0.0 : static_cast<double>(f.AsCurrency()) / 10000.0; }

std::vector<TShiftRow> GroupShiftRows(TVesselData& data, const TColumns& columns) {
  // The nozzle columns by (dispenser key, nozzle key).
  std::map<std::pair<std::string, std::string>, std::size_t> column;
  for (const TDispenser& d : columns.Dispensers)
    for (const TNozzle& n : d.Nozzles) column.emplace(std::make_pair(d.Key, n.Key), column.size());
  std::vector<TShiftRow> rows;
  TClientDataSet& trk = data.Trk;
  trk.SetIndexFieldNames("SMNUM;TRKINDEX;PISTOLET");
  for (trk.First(); !trk.Eof(); trk.Next()) {
    const std::string sm = trk.FieldByName("SMNUM").AsString();
    if (rows.empty() || rows.back().SmNum != sm) {
      rows.emplace_back();
      rows.back().SmNum = sm;
      rows.back().Nozzles.resize(columns.Nozzles);
      rows.back().Fuels.resize(columns.Fuels.size());
    }
    TShiftRow& row = rows.back();
    if (data.Log.Locate("SMNUM", {TDbValue(static_cast<long long>(trk.FieldByName("SMNUM").AsInteger()))})) {
      row.BegTime = data.Log.FieldByName("BEGTIME").AsDateTime();
      row.EndTime = data.Log.FieldByName("ENDTIME").AsDateTime();
    } else {
      row.BegTime = row.EndTime = 0;
    }
    const double v = Money(trk.FieldByName("TRKSMENAM"));
    const std::string gsm = trk.FieldByName("GSMNAME").AsString();
    const std::string key = trk.FieldByName("TRKINDEX").AsString() + "=" + trk.FieldByName("TRKNUM").AsString();
    const auto at = column.find({key, trk.FieldByName("PISTOLET").AsString() + "=" + gsm});
    if (at != column.end()) row.Nozzles[at->second] = TNozzleCell{v, true};
    row.Total += v;
    const auto fuel = std::find(columns.Fuels.begin(), columns.Fuels.end(), gsm);
    if (fuel != columns.Fuels.end()) row.Fuels[static_cast<std::size_t>(fuel - columns.Fuels.begin())] += v;
  }
  return rows;
}

// ---- Write ------------------------------------------------------------

// The three heading lines: dispenser numbers, dispenser names (spanning
// their nozzles), fuels.
struct THeadings {
  std::vector<std::string> TrkNum, TrkName, Gsm;
};

THeadings Headings(const TColumns& columns) {
  THeadings h;
  for (const TDispenser& d : columns.Dispensers) {
    for (std::size_t i = 0; i < d.Nozzles.size(); ++i) {
      h.TrkNum.push_back(i == 0 ? d.Index : " ");
      if (i == 0)
        h.TrkName.push_back((d.Nozzles.size() > 1 ? "%colspan=" + std::to_string(d.Nozzles.size()) + "%" : "") +
                            HtmlEscape(d.Num));
      else
        h.TrkName.push_back(" ");
      h.Gsm.push_back(HtmlEscape(d.Nozzles[i].Gsm));
    }
  }
  for (std::size_t i = 0; i < columns.Fuels.size(); ++i) {
    h.TrkNum.push_back(" ");
    h.TrkName.push_back((i == 0 ? "%colspan=" + std::to_string(columns.Fuels.size()) + "%" : "") +
                        "<b>Итоги по ГСМ</b>"_cp);
    h.Gsm.push_back("<b>" + HtmlEscape(columns.Fuels[i]) + "</b>");
  }
  if (columns.GrandTotal) {
    h.TrkNum.push_back(" ");
    h.TrkName.push_back("<b>ИТОГО</b>"_cp);
    h.Gsm.push_back(" ");
  }
  if (h.TrkNum.empty()) {
    h.TrkNum.push_back(" ");
    h.TrkName.push_back(" ");
  }
  if (h.Gsm.empty()) h.Gsm.push_back(" ");
  return h;
}

void WriteVesselTable(const TReportContext& context, const THeadings& h, const TColumns& columns,
                      const std::vector<TShiftRow>& rows, bool openShift, THTML_Jet& jet) {
  AddCommonReportVars(context.StationCnfFile(), nullptr, &jet, -1);
  jet.AddStringsText("TRKNum", h.TrkNum);
  jet.AddStrings("TRKName", h.TrkName);
  jet.AddStrings("GSM", h.Gsm);

  const TJetSettings settings = context.Settings();
  const TFormatSettings fs = settings.ReportFormatSettings;
  const std::string litres = "%." + std::to_string(settings.Numbers.DecL2) + "n";
  auto number = [&](double v) { return Format(litres, {v}, fs); };
  auto bold = [&](double v) { return v == 0 ? std::string(" ") : "<b>" + number(v) + "</b>"; };
  const std::string notClosed = "не закрыта"_cp;
  for (const TShiftRow& row : rows) {
    jet.AddText("SmNum", row.SmNum);
    jet.Add("SmPeriod", FormatDateTime("dd.mm", row.BegTime) + "-" +
                            (openShift ? notClosed : FormatDateTime("dd.mm", row.EndTime)));
    jet.AddDateTime("SmBegTime", kDateTimePicture, row.BegTime);
    if (openShift)
      jet.Add("SmEndTime", notClosed);
    else
      jet.AddDateTime("SmEndTime", kDateTimePicture, row.EndTime);
    std::vector<std::string> cells;
    for (const TNozzleCell& n : row.Nozzles) cells.push_back(!n.HasValue ? "X" : n.Volume == 0 ? " " : number(n.Volume));
    for (double f : row.Fuels) cells.push_back(bold(f));
    if (columns.GrandTotal) cells.push_back(bold(row.Total));
    jet.AddStrings("Liter", cells);
    jet.EndLine();
  }
  jet.MakeItog2("%.2n");
  jet.MakeItog();
  // The built-in template groups inside its table (closed once, at the end);
  // an installed copy may group around the table instead, or not at all.
  if (jet.GetHasInnerGroup()) jet.EndIGroup();
  if (jet.GetHasOuterGroup() || !jet.GetHasInnerGroup()) jet.EndOGroup();
}

}  // namespace

// The measuring-vessel cross table (35/10); the HTML goes to the creator.
std::string CreateMernikReport(TReportCreator& creator, std::int32_t begSmena, std::int32_t endSmena) {
  TVesselData data;
  LoadVesselData(creator, begSmena, endSmena, data);
  const TColumns columns = GroupColumns(data.Trk);
  const std::vector<TShiftRow> rows = GroupShiftRows(data, columns);
  const THeadings headings = Headings(columns);
  // The template repeats its column once for every heading.
  TReportOutput out(creator.Context(), TemplateFile("Отчет по мернику.html"_cp), true,
                    static_cast<int>(headings.TrkNum.size()) - 1);
  WriteVesselTable(creator.Context(), headings, columns, rows, data.OpenShift, out.Html());
  return out.FinishNotice(creator, "Отчет по мернику доступен только в HTML-версии!"_cp);
}

}  // namespace koru
