// The measuring-vessel report: the volumes poured into the measuring vessel
// per nozzle (SMTRK.TRKSMENAM) as a cross table, a row a shift and a column
// a nozzle, then a column a fuel and the grand total. The open shift's rows
// come from the host's save-current-data callback.
#include <algorithm>
#include <map>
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

struct TNozzle {
  std::string Key;  // PISTOLET=GSMNAME
  std::string Gsm;
  double Volume = 0;
  bool HasValue = false;
};
struct TDispenser {
  std::string Key;  // TRKINDEX=TRKNUM
  std::string Index, Num;
  std::vector<TNozzle> Nozzles;
};
struct TFuel {
  std::string Name;
  double Volume = 0;
};

double Money(TClientField& f) { return f.IsNull() ? 0.0 : static_cast<double>(f.AsCurrency()) / 10000.0; }

}  // namespace

std::string CreateMernikReport(TReportCreator& creator, std::int32_t begSmena, std::int32_t endSmena) {
  TIBDatabase& db = creator.StationDb();
  const std::string range = " WHERE SmNum BETWEEN :BegSmena AND :EndSmena ORDER BY SmNum";
  const TReportQuery::TParams shifts = {{"BegSmena", begSmena}, {"EndSmena", endSmena}};
  // The shift tables are copied whole into the memory tables the report
  // reduces: no report row cap on them.
  TReportQuery smTrk(db, "select * from SMTRK " + range, shifts, TReportQuery::TRowCap::None);
  TReportQuery smLog(db, "select * from SMLOG " + range, shifts, TReportQuery::TRowCap::None,
                     TReportQuery::TFetch::Buffered);
  bool useCurrent = creator.IsOpenSmena(begSmena);
  if (!useCurrent && HasHostGetter() && AskHost(HostValue::ShiftNumber).AsInteger() == begSmena) {
    smLog.Open();
    bool logged = false;
    for (smLog.First(); !smLog.Eof() && !logged; smLog.Next())
      logged = smLog.FieldByName("SMNUM").AsInteger() == begSmena;
    useCurrent = !logged;
  }
  TComponent owner;  // the copies find their providers among its components
  TClientDataSet trk(&owner), log(&owner);
  if (useCurrent) {
    // An open shift without the host's rows would print as an empty one.
    if (!creator.SaveCurrentData) throw EReportFrameError("not assigned SaveCurrentData");
    CopyDataSetStructure(smLog.DataSet(), log);
    CopyDataSetStructure(smTrk.DataSet(), trk);
    creator.SaveCurrentData(1, log);
    creator.SaveCurrentData(2, trk);
  } else {
    CopyToClientDataSet(smTrk.DataSet(), trk);
    CopyToClientDataSet(smLog.DataSet(), log);
  }

  // Columns.
  std::vector<TDispenser> dispensers;
  std::vector<TFuel> fuels;
  trk.SetIndexFieldNames("TRKINDEX;PISTOLET;SMNUM");
  for (trk.First(); !trk.Eof(); trk.Next()) {
    const std::string index = trk.FieldByName("TRKINDEX").AsString(), num = trk.FieldByName("TRKNUM").AsString();
    const std::string gsm = trk.FieldByName("GSMNAME").AsString();
    const std::string key = index + "=" + num, nozzleKey = trk.FieldByName("PISTOLET").AsString() + "=" + gsm;
    auto d = std::find_if(dispensers.begin(), dispensers.end(), [&](const TDispenser& x) { return x.Key == key; });
    if (d == dispensers.end()) {
      dispensers.push_back(TDispenser{key, index, num, {}});
      d = dispensers.end() - 1;
    }
    if (std::none_of(d->Nozzles.begin(), d->Nozzles.end(), [&](const TNozzle& n) { return n.Key == nozzleKey; }))
      d->Nozzles.push_back(TNozzle{nozzleKey, gsm});
    if (std::none_of(fuels.begin(), fuels.end(), [&](const TFuel& f) { return f.Name == gsm; }))
      fuels.push_back(TFuel{gsm});
  }
  std::sort(fuels.begin(), fuels.end(), [](const TFuel& a, const TFuel& b) { return AnsiCompareText(a.Name, b.Name) < 0; });
  std::vector<std::string> trkNum, trkName, gsmList;
  std::size_t nozzles = 0;
  for (const TDispenser& d : dispensers) {
    for (std::size_t i = 0; i < d.Nozzles.size(); ++i) {
      trkNum.push_back(i == 0 ? d.Index : " ");
      if (i == 0)
        trkName.push_back((d.Nozzles.size() > 1 ? "%colspan=" + std::to_string(d.Nozzles.size()) + "%" : "") + HtmlEscape(d.Num));
      else
        trkName.push_back(" ");
      gsmList.push_back(HtmlEscape(d.Nozzles[i].Gsm));
      ++nozzles;
    }
  }
  if (nozzles == fuels.size()) fuels.clear();
  for (std::size_t i = 0; i < fuels.size(); ++i) {
    trkNum.push_back(" ");
    trkName.push_back((i == 0 ? "%colspan=" + std::to_string(fuels.size()) + "%" : "") + "<b>Итоги по ГСМ</b>"_cp);
    gsmList.push_back("<b>" + HtmlEscape(fuels[i].Name) + "</b>");
  }
  const bool grandTotal = fuels.size() > 1;
  if (grandTotal) {
    trkNum.push_back(" ");
    trkName.push_back("<b>ИТОГО</b>"_cp);
    gsmList.push_back(" ");
  }
  if (trkNum.empty()) {
    trkNum.push_back(" ");
    trkName.push_back(" ");
  }
  if (gsmList.empty()) gsmList.push_back(" ");

  THTML_Jet jet(creator.Context().Settings(), TemplateFile("Отчет по мернику.html"_cp), "", true, static_cast<int>(trkNum.size()) - 1);
  jet.Init();
  AddCommonReportVars(creator.Context().StationCnfFile(), nullptr, &jet, -1);
  jet.AddStringsText("TRKNum", trkNum);
  jet.AddStrings("TRKName", trkName);
  jet.AddStrings("GSM", gsmList);

  const TJetSettings settings = creator.Context().Settings();
  const TFormatSettings fs = settings.ReportFormatSettings;
  const std::string litres = "%." + std::to_string(settings.Numbers.DecL2) + "n";
  auto number = [&](double v) { return Format(litres, {v}, fs); };
  double rowTotal = 0;
  TDateTime begTime = 0, endTime = 0;
  auto emit = [&](const std::string& smNum) {
    jet.AddText("SmNum", smNum);
    const std::string notClosed = "не закрыта"_cp;
    jet.Add("SmPeriod", FormatDateTime("dd.mm", begTime) + "-" + (useCurrent ? notClosed : FormatDateTime("dd.mm", endTime)));
    jet.AddDateTime("SmBegTime", kDateTimePicture, begTime);
    if (useCurrent)
      jet.Add("SmEndTime", notClosed);
    else
      jet.AddDateTime("SmEndTime", kDateTimePicture, endTime);
    std::vector<std::string> cells;
    for (TDispenser& d : dispensers)
      for (TNozzle& n : d.Nozzles) {
        cells.push_back(!n.HasValue ? "X" : n.Volume == 0 ? " " : number(n.Volume));
        n.Volume = 0;
        n.HasValue = false;
      }
    for (TFuel& f : fuels) {
      cells.push_back(f.Volume == 0 ? " " : "<b>" + number(f.Volume) + "</b>");
      f.Volume = 0;
    }
    if (grandTotal) cells.push_back(rowTotal == 0 ? " " : "<b>" + number(rowTotal) + "</b>");
    rowTotal = 0;
    jet.AddStrings("Liter", cells);
    jet.EndLine();
  };

  trk.SetIndexFieldNames("SMNUM;TRKINDEX;PISTOLET");
  std::string shift;
  if (!trk.IsEmpty()) {
    trk.First();
    shift = trk.FieldByName("SMNUM").AsString();
  }
  for (trk.First(); !trk.Eof(); trk.Next()) {
    const std::string sm = trk.FieldByName("SMNUM").AsString();
    if (sm != shift) {
      emit(shift);
      shift = sm;
    }
    if (log.Locate("SMNUM", {TDbValue(static_cast<long long>(trk.FieldByName("SMNUM").AsInteger()))})) {
      begTime = log.FieldByName("BEGTIME").AsDateTime();
      endTime = log.FieldByName("ENDTIME").AsDateTime();
    } else {
      begTime = endTime = 0;
    }
    const double v = Money(trk.FieldByName("TRKSMENAM"));
    const std::string key = trk.FieldByName("TRKINDEX").AsString() + "=" + trk.FieldByName("TRKNUM").AsString();
    const std::string nozzleKey = trk.FieldByName("PISTOLET").AsString() + "=" + trk.FieldByName("GSMNAME").AsString();
    for (TDispenser& d : dispensers)
      if (d.Key == key)
        for (TNozzle& n : d.Nozzles)
          if (n.Key == nozzleKey) {
            n.Volume = v;
            n.HasValue = true;
          }
    rowTotal += v;
    for (TFuel& f : fuels)
      if (f.Name == trk.FieldByName("GSMNAME").AsString()) f.Volume += v;
    if (trk.RecNo() == trk.RecordCount()) emit(shift);
  }
  jet.MakeItog2("%.2n");
  jet.MakeItog();
  // The built-in template groups inside its table (closed once, at the end);
  // an installed copy may group around the table instead, or not at all.
  if (jet.GetHasInnerGroup()) jet.EndIGroup();
  if (jet.GetHasOuterGroup() || !jet.GetHasInnerGroup()) jet.EndOGroup();
  jet.EndDoc();
  jet.GetReady(creator.Html);
  return "Отчет по мернику доступен только в HTML-версии!"_cp;
}

}  // namespace koru
