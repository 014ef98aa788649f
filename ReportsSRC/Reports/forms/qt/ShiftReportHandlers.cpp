// The shift-chooser report handlers (see ShiftReportHandlers.h).
#include "ReportsSRC/Reports/forms/qt/ShiftReportHandlers.h"

#include <QPushButton>

#include "Library/AbstractPayment.h"
#include "Library/HostCallbacks.h"
#include "ReportsSRC/Common/qt/QtText.h"
#include "ReportsSRC/Reports/client/ClientDataModule.h"
#include "ReportsSRC/Reports/client/ReportBridge.h"
#include "ReportsSRC/Reports/client/ReportMenu.h"
#include "ReportsSRC/Reports/client/ReportViewer.h"
#include "ReportsSRC/Reports/forms/qt/MenuReportHandlers.h"
#include "ReportsSRC/Reports/forms/qt/SmenaListFrm.h"
#include "platform/db/ClientDataSet.h"
#include "platform/rtl/Cp1251.h"

namespace koru {
namespace {

// The report's text, then its HTML form kept from that request, in the viewer.
void ShowShiftReport(const TShiftReportRequest& r) {
  std::string text, html;
  CallReportFunction(r.Func, r.Params, text);
  // The second request carries no parameters; what ties it to the report is that it follows
  // directly, so no other CallReportFunction may come between the two.
  CallReportFunction(kHtmlOfLastReport, VarArrayOf({}), html);
  ShowRptForm(text, html, r.Caption);
}

TServerConnection* ShiftConnection() { return &ClientDataModule().GetServerConnection(); }

// Codes are derived from the flags just read, so both halves of the result describe the same
// selection.
TPayTypeChoice ShiftPayTypes(const char* section, std::int32_t filter) {
  TPayTypeChoice p;
  LoadPayTypeFlags(ShiftConnection(), section, filter, p.Flags);
  p.Codes = SelectedPayTypeCodes(p.Flags);
  return p;
}

// A missing field and a null one both give an empty string, so callers can copy the result without
// testing it.
std::string FieldText(TClientDataSet& ds, const char* name) {
  TClientField* f = ds.FindField(name);
  return f && !f->IsNull() ? f->AsString() : std::string();
}

void ReturnsReportClick() {
  RunShiftChooserLoop({true, 1, std::string(), true, {}}, [](const TShiftChoice& c) {
    TServerConnection* conn = ShiftConnection();
    Variant flags;
    LoadPayTypeFlags(conn, "BackRep", -2, flags);
    const std::int32_t options =
        ReturnsReportOptions(ReadRepPropInteger(conn, "BackRep", "RepProp", 0), ReadRepPropInteger(conn, "BackRep", "NullStr", 0));
    // Stays an empty Variant when the host has set no HostGetValue callback.
    Variant cashRegister;
    if (HostGetValue) cashRegister = AskHostValue(HostGetValue, 58);
    TShiftReportRequest r = ReturnsReportRequest(c, flags, options, cashRegister, WorkMode);
    // A generator that knows the pay-code list takes it beside the parameters.
    std::string probe;
    // The probe must go out before ShowShiftReport, which asks for the HTML of the last report and
    // so relies on its two requests being adjacent.
    CallReportFunction(35, ReturnsProbeParams(), probe);
    r.Params = WrapReturnsParams(r.Params, SelectedPayTypeCodes(flags), probe);
    ShowShiftReport(r);
  });
}

void ContractsShiftReportClick() {
  RunShiftChooserLoop({true, 7, "Выберите смену (отчет по договорам)"_cp, true, {}}, [](const TShiftChoice& c) {
    // Read inside the callback, so each choice in the loop takes the pay types as they are at that
    // moment.
    const TPayTypeChoice pays = ShiftPayTypes("DogovorRep", 8);
    // The request for the current shift is built from the pay types alone; the range in the choice
    // goes into the other one.
    ShowShiftReport(c.Current ? CurrentShiftContractsRequest(pays) : ContractsShiftRequest(c, pays));
  });
}

void TerminalReturnsReportClick() {
  // The fourth value keeps the choose button enabled on an empty list; accepting there ends the
  // loop without a report.
  RunShiftChooserLoop(
      {true, -1, "Выберите смену для отчета по непроизведенным возвратам на терминал"_cp, false, {}},
      [](const TShiftChoice& c) { ShowShiftReport(TerminalReturnsRequest(c)); });
}

void StatementShiftReportClick() {
  RunShiftChooserLoop({true, 6, "Выберите смену (отчет по ведомостям)"_cp, true, {}}, [](const TShiftChoice& c) {
    // CurrentPayTypes() is dereferenced here, so the list must exist by the time a shift is
    // chosen.
    ShowShiftReport(StatementShiftRequest(c, ShiftPayTypes("VedomRep", 4), *CurrentPayTypes()));
  });
}

void RestartsReportClick() {
  RunShiftChooserLoop({true, -1, "Выберите смену (информация по перезагрузкам)"_cp, true, {}},
                      [](const TShiftChoice& c) { ShowShiftReport(RestartsRequest(c)); });
}

void MeterReportClick() {
  // The pay-type refresh is switched off: the request is built from the shift choice alone.
  RunShiftChooserLoop({false, -1, "Выберите смену (отчет по мернику)"_cp, true, {}},
                      [](const TShiftChoice& c) { ShowShiftReport(MeterRequest(c)); });
}

}  // namespace

// Two guards own the clean-up and run in reverse order of declaration: the shift log is closed and
// the connection dropped first, then the chooser is deleted. An exception from onChoice leaves
// through the same guards.
void RunShiftChooserLoop(const TShiftChooserFrame& frame, const std::function<void(const TShiftChoice&)>& onChoice) {
  if (frame.RefreshPayTypes) UpdateVidOpl();
  CreateSmenaListFrm();
  struct TFree {
    ~TFree() { FreeSmenaListFrm(); }
  } freeChooser;
  TSmenaListFrm& chooser = *SmenaListFrm();
  if (frame.SettingsKind >= 0) chooser.SetReportKind(frame.SettingsKind);
  if (!frame.Caption.empty()) chooser.setWindowTitle(Q(frame.Caption));
  chooser.CurBtn->setVisible(OfferCurrentShift(chooser.GetValue2));
  // Returns before the connection is touched, so at this point the chooser is all there is to
  // release.
  if (frame.Setup && !frame.Setup(chooser)) return;
  TDBFrm& dm = ClientDataModule();
  dm.SetConnected(true);
  struct TClose {
    TDBFrm& dm;
    ~TClose() {
      try {
        dm.DataSet("SmLogtable").Close();
        if (dm.Connected()) dm.SetConnected(false);
      } catch (...) {
        // Closing must not hide the handler's own outcome.
      }
    }
  } close{dm};
  TRemoteDataSet& log = dm.DataSet("SmLogtable");
  log.Open();
  TClientDataSet& data = log.Data();
  if (frame.DisableChooseWhenEmpty && data.IsEmpty()) chooser.BitBtn1->setEnabled(false);
  for (;;) {
    // Bound anew each round, because the previous round may have moved the current record; the
    // grid then starts from the record the dataset stands on.
    chooser.Bind(data);
    const int result = chooser.exec();
    TShiftChoice c;
    if (!chooser.ShiftAnswer(result, c.Range)) break;
    // With no rows there is no shift to report on, so accepting ends the loop like a cancel. The
    // current-shift answer still goes on, as it needs no row.
    if (data.IsEmpty() && result == QDialog::Accepted) break;
    c.Current = result == kCurrentShiftResult;
    // Must come before the Locate below, which moves the record. ShiftAnswer has already put the
    // dataset back on the user's current row.
    if (data.RecNo() > 0) {
      TClientField* num = data.FindField("SmNum");
      c.RowSmNum = num && !num->IsNull() ? num->AsInteger() : 0;
      c.RowOperator = FieldText(data, "Operator");
    }
    // The operator of the first chosen shift, and of a single chosen shift,
    // when the list holds it (the search moves the current row).
    if (data.Locate("SmNum", {TDbValue(c.Range.BegSmNum)})) {
      // For the range 5 to 7 this is the operator of shift 5 and OneShiftOperator stays empty; for
      // 5 to 5 both hold the same name.
      c.FirstShiftOperator = FieldText(data, "Operator");
      if (c.Range.BegSmNum == c.Range.EndSmNum) c.OneShiftOperator = c.FirstShiftOperator;
    }
    onChoice(c);
  }
}

void RegisterShiftReportHandlers() {
  // The click argument is ignored by these handlers, since their input comes from the chooser.
  TReport& r = Report();
  r.SetHandler(TReportHandler::ReturnsReport, [](const TReportClick&) { ReturnsReportClick(); });
  r.SetHandler(TReportHandler::ContractsShiftReport, [](const TReportClick&) { ContractsShiftReportClick(); });
  r.SetHandler(TReportHandler::TerminalReturnsReport, [](const TReportClick&) { TerminalReturnsReportClick(); });
  r.SetHandler(TReportHandler::StatementShiftReport, [](const TReportClick&) { StatementShiftReportClick(); });
  r.SetHandler(TReportHandler::RestartsReport, [](const TReportClick&) { RestartsReportClick(); });
  r.SetHandler(TReportHandler::MeterReport, [](const TReportClick&) { MeterReportClick(); });
  RegisterMenuReportHandlers();
}

}  // namespace koru
