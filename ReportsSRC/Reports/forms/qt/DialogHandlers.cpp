// The dialog handlers (see DialogHandlers.h).
#include "ReportsSRC/Reports/forms/qt/DialogHandlers.h"

#include <QApplication>

#include "Library/AbstractPayment.h"
#include "ReportsSRC/Reports/client/HostModules.h"
#include "ReportsSRC/Reports/client/ReportBridge.h"
#include "ReportsSRC/Reports/client/ReportMenu.h"
#include "ReportsSRC/Reports/client/ReportViewer.h"
#include "ReportsSRC/Reports/forms/MenuRequests.h"
#include "ReportsSRC/Reports/forms/qt/BanknotesParamForm.h"
#include "ReportsSRC/Reports/forms/qt/ChoosePeriodForm.h"
#include "ReportsSRC/Reports/forms/qt/MenuReportHandlers.h"
#include "ReportsSRC/Reports/forms/qt/RepPropForm.h"
#include "ReportsSRC/Reports/forms/qt/ReportParamForms.h"
#include "ReportsSRC/Reports/forms/qt/ScanDocListForm.h"
#include "ReportsSRC/Reports/forms/qt/ShiftReportHandlers.h"
#include "ReportsSRC/Reports/forms/qt/TidePeriodForm.h"
#include "ReportsSRC/Reports/forms/qt/TovarCheckForm.h"
#include "ReportsSRC/Reports/forms/qt/TrkHistoryForm.h"
#include "platform/rtl/Cp1251.h"

namespace koru {
namespace {

// "История изменения цен на ГСМ...": one report per period until the dialog is cancelled.
void PriceHistoryReportClick(const TReportClick&) {
  UpdateVidOpl();
  TDateTime begin = 0, end = 0;
  while (ChoosePeriod(begin, end)) {
    const TShiftReportRequest r = PriceHistoryRequest(begin, end);
    std::string text, html;
    RunReportFunction(r.Func, r.Params, text, html);
    ShowRptForm(text, html, r.Caption);
  }
}

// The user login history of the station or, from the office menu, of the office.
void ShowLoginHistory(bool fromOffice) {
  TDateTime begin = 0, end = 0;
  if (!TfSelectDatePeriodDlg::Execute(begin, end)) return;
  const TShiftReportRequest r = LoginHistoryRequest(begin, end, fromOffice);
  std::string text, html;
  RunReportFunction(r.Func, r.Params, text, html);
  ShowRptForm(text, html, r.Caption);
}

}  // namespace

void RegisterDialogFreeReportHandlers() {
  TReport& r = Report();
  r.SetHandler(TReportHandler::CurrentShiftReport, [](const TReportClick&) { CurrentShiftReportClick(); });
  r.SetHandler(TReportHandler::TTNList, [](const TReportClick&) { ShowWaybillList(); });
  r.SetHandler(TReportHandler::ProductionForm, [](const TReportClick&) { ShowWaybillProductionForm(); });
}

void RegisterDialogReportHandlers() {
  RegisterDialogFreeReportHandlers();
  // Without a Qt application there is no dialog to open: those items keep
  // saying that they are not available.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  TReport& r = Report();
  r.SetHandler(TReportHandler::BanknotesReport, [](const TReportClick& c) { ShowBanknotesReport(c.Caption); });
  r.SetHandler(TReportHandler::KeeperMove, [](const TReportClick&) {
    UpdateVidOpl();
    ShowKeeperMoveGSMForm();
  });
  r.SetHandler(TReportHandler::DiscountCardList, [](const TReportClick&) {
    UpdateVidOpl();
    ShowAllDscCardForm();
  });
  r.SetHandler(TReportHandler::CardFuellingPeriod, [](const TReportClick&) { ShowTidePeriodForm(); });
  r.SetHandler(TReportHandler::LoginHistory, [](const TReportClick&) { ShowLoginHistory(false); });
  r.SetHandler(TReportHandler::OfficeLoginHistory, [](const TReportClick&) { ShowLoginHistory(true); });
  r.SetHandler(TReportHandler::PriceHistoryReport, &PriceHistoryReportClick);
  // The register holds the server connection for its life and closes it
  // whether or not it was open before.
  r.SetHandler(TReportHandler::ScanDocuments, [](const TReportClick&) { ShowScanDocListForm(); });
  r.SetHandler(TReportHandler::FuelReceiptCheck, [](const TReportClick&) {
    UpdateVidOpl();
    ShowTovarCheckForm(-1);
  });
  // The dispenser is named by the clicked item's caption.
  r.SetHandler(TReportHandler::HiddenTrkItem, [](const TReportClick& c) {
    UpdateVidOpl();
    ShowTrkHistory(HiddenTrkName(c.Caption), 0);
  });
  r.SetHandler(TReportHandler::ReportSettings, [](const TReportClick&) {
    UpdateVidOpl();
    ShowRepPropForm();
  });
  r.SetHandler(TReportHandler::SelectRoleForTTN, [](const TReportClick&) { SelectRoleForTTNMenu(); });
  RegisterShiftReportHandlers();
}

}  // namespace koru
