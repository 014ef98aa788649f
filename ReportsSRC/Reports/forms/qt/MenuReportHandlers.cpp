// The report menu's further dialog handlers (see MenuReportHandlers.h).
#include "ReportsSRC/Reports/forms/qt/MenuReportHandlers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTimeEdit>
#include <QToolButton>

#include <filesystem>
#include <memory>

#include "Library/AbstractPayment.h"
#include "Library/ConfUtils.h"
#include "Library/HostCallbacks.h"
#include "ReportsSRC/Common/MessageBoxes.h"
#include "ReportsSRC/Common/ReportRequests.h"
#include "ReportsSRC/Common/qt/QtText.h"
#include "ReportsSRC/Reports/client/ClientDataModule.h"
#include "ReportsSRC/Reports/client/HostModules.h"
#include "ReportsSRC/Reports/client/ReportBridge.h"
#include "ReportsSRC/Reports/client/ReportMenu.h"
#include "ReportsSRC/Reports/client/ReportViewer.h"
#include "ReportsSRC/Reports/forms/CardScanner.h"
#include "ReportsSRC/Reports/forms/MenuRequests.h"
#include "ReportsSRC/Reports/forms/ReportDialogs.h"
#include "ReportsSRC/Reports/forms/qt/ParamVedomFrm.h"
#include "ReportsSRC/Reports/forms/qt/PickerValues.h"
#include "ReportsSRC/Reports/forms/qt/ShiftReportHandlers.h"
#include "ReportsSRC/Reports/forms/qt/SmenaListFrm.h"
#include "platform/db/ClientDataSet.h"
#include "platform/rtl/Cp1251.h"
#include "platform/win/RootPath.h"

namespace koru {
namespace {

using H = TReportHandler;

// Turns clicks on report menu items into finished reports. RegisterMenuReportHandlers ties menu
// handlers to click functions; a click function usually runs the shift chooser loop or a parameter
// form, gathers settings and pay types, has a request built and passes it to ShowReport or
// RunReport, which fetch the text and HTML and open the viewer. The functions share the client
// data module, whose connection and data sets they open and close through small scope guards, and
// the single chooser form reached by SmenaListFrm(). Several handlers call UpdateVidOpl first,
// before pay types are read.
TDBFrm& Dm() { return ClientDataModule(); }
TServerConnection* Connection() { return &Dm().GetServerConnection(); }

// The codes are derived from the flags, so the flags have to be loaded first. Callers keep both,
// as one request may need the whole flag set and another just the selected codes.
TPayTypeChoice PayTypes(const char* section, std::int32_t filter) {
  TPayTypeChoice p;
  LoadPayTypeFlags(Connection(), section, filter, p.Flags);
  p.Codes = SelectedPayTypeCodes(p.Flags);
  return p;
}

// The report's text, then its HTML form kept from that request, in the viewer.
void ShowReport(const TShiftReportRequest& r) {
  std::string text, html;
  CallReportFunction(r.Func, r.Params, text);
  // This call names no report: it asks for the HTML of the last one, so no other report call may
  // come between it and the call above.
  CallReportFunction(rq::kHtmlOfLast, VarArrayOf({}), html);
  ShowRptForm(text, html, r.Caption);
}
// Both forms at once (the reports whose answer is one request).
void RunReport(const TShiftReportRequest& r) {
  std::string text, html;
  // One call fills both forms, so unlike ShowReport nothing depends on what was requested last.
  RunReportFunction(r.Func, r.Params, text, html);
  ShowRptForm(text, html, r.Caption);
}

// An empty Variant stands for "no host function", so callers test the result with VarIsClear
// before converting it.
Variant HostValueOrEmpty(std::int32_t id) { return HostGetValue ? AskHostValue(HostGetValue, id) : Variant(); }

// Unlike HostValueOrEmpty this does not return an empty value: without a host function, or when
// the host leaves the variant clear, the result is 0 and can go straight into a request.
Variant GetValue2(std::int32_t code) {
  Variant v;
  if (TGetValue2Proc g = HostGetValue2()) g(v, code);
  if (VarIsClear(v)) v = Variant(0);
  return v;
}

// Without the main settings file the shift reports request nothing; a box
// and the log say why nothing came.
bool MainSettingsPresent(const std::string& report) {
  // The check runs when a shift has been chosen and not when the chooser opens, so a settings file
  // that appears meanwhile is noticed at the next choice.
  const std::string cnf = MapPath(CnfFileName());
  if (std::filesystem::exists(cnf)) return true;
  const std::string why = "Отчет "_cp + QuotedReportName(report) + " не запрошен: нет файла настроек "_cp + cnf;
  // Writing the log may fail as well; that failure is swallowed so that the user still gets the
  // box with the reason.
  try {
    ReportsLogger().Write(why, 1);
  } catch (...) {
  }
  ShowErrorBox(why);
  return false;
}

// The shift report's parts: the station server's settings, or, where its
// root has none (no workplace ever ran there to write them), this
// workplace's own, which the menu gave their defaults.
TRepPropReader ShiftPartProps() {
  // The single entry Rep0_0 of section SmenaRep serves as the probe: if it exists, the server's
  // settings are used as a whole, and the two sources are not mixed.
  TRepPropReader server = ConnectionRepProps(Connection());
  if (server.Exists("SmenaRep", "Rep0_0")) return server;
  return ConnectionRepProps(nullptr);
}

// What request 45 and 107 carry; department list for the chooser's shift
// report, the current department's folder otherwise.
TShiftReportContext ShiftContext(bool departmentList, bool withPays) {
  TShiftReportContext ctx;
  // Part settings, cash register and office mode go into each context; pay types and the
  // department list depend on the two flags. With withPays false, Pays keeps its default value.
  ctx.Parts = GetShiftReportSections(ShiftPartProps());
  ctx.CashRegister = HostValueOrEmpty(58);
  ctx.Office = IsOfficeMode;
  if (withPays) ctx.Pays = PayTypes("VedomRep", 4);
  if (departmentList) {
    // The host may give no station; the department list is then requested with an empty string
    // instead of converting an empty Variant.
    const Variant station = HostValueOrEmpty(13);
    ctx.Departments = GoodsDepartmentList(VarIsClear(station) ? std::string() : VarToStr(station));
  } else {
    ctx.Departments = GoodsCurrentDepartmentPath();
  }
  return ctx;
}

// ---- Shift report, current shift report, bank bonus -------------------------

void ShiftReportClick() {
  // The lambda handles one choice of the chooser. Returning early from it, as when the settings
  // file is absent, drops just this request.
  RunShiftChooserLoop({true, 2, "Выберите смену (сменный отчет)"_cp, true, {}}, [](const TShiftChoice& c) {
    if (!MainSettingsPresent("Сменный отчет"_cp)) return;
    RunReport(ShiftReportRequest(c, ShiftContext(true, true)));
  });
}


void BankBonusClick() {
  RunShiftChooserLoop({true, -1, "Выберите смену (Отчет по бонусам Спасибо от Сбербанка)"_cp, true, {}},
                      [](const TShiftChoice& c) {
                        if (!MainSettingsPresent("Отчет по бонусам Спасибо от Сбербанка"_cp)) return;
                        // This request takes no pay types and carries the current department's
                        // path, hence both flags are false.
                        RunReport(BankBonusRequest(c, ShiftContext(false, false)));
                      });
}

// ---- Bonus, cash flow --------------------------------------------------------

void BonusReportClick() {
  RunShiftChooserLoop({true, 3, "Выберите смену для отчета по бонусам и скидкам"_cp, true, {}},
                      [](const TShiftChoice& c) {
                        // The options are read inside the lambda, at each choice, so settings
                        // changed while the chooser is open apply to the next report.
                        TServerConnection* conn = Connection();
                        TBonusOptions o;
                        o.NullStr = ReadRepPropBool(conn, "BonusRep", "NullStr", false);
                        o.AllVO = ReadRepPropBool(conn, "BonusRep", "CBAllVO", false);
                        o.Pays = PayTypes("BonusRep", -2);
                        o.ShowGSMItog = ReadRepPropBool(conn, "BonusRep", "ShowGSMItog", true);
                        o.ShowSubVidoplItog = ReadRepPropBool(conn, "BonusRep", "ShowSubVidoplItog", true);
                        ShowReport(BonusReportRequest(c, o, GetValue2(5)));
                      });
}

void CashFlowReportClick() {
  RunShiftChooserLoop({false, -1, "Выберите смену для отчета о движении денежных средств"_cp, false, {}},
                      [](const TShiftChoice& c) {
                        // The begin time is taken from the host for the current shift alone. For
                        // other choices, and when the host has no value, it stays 0 and the
                        // request has to work from the choice itself.
                        TDateTime begin = 0;
                        if (c.Current) {
                          const Variant v = HostValueOrEmpty(1);
                          begin = VarIsClear(v) ? 0 : v.AsDateTime();
                        }
                        ShowReport(CashFlowRequest(c, begin, Now()));
                      });
}

// ---- Fuel journals -----------------------------------------------------------

std::int32_t HostValue56() {
  // A missing value and one that can't be converted to an integer both end as 0, so the journal
  // filter gets a number in any case and the journal still opens.
  try {
    const Variant v = HostValueOrEmpty(56);
    return VarIsClear(v) ? 0 : v.AsInteger();
  } catch (...) {
    return 0;
  }
}

// Shows one of the fuel journals: opens the journal table, narrows it to the kind, lets the user
// pick a range of operation numbers in the chooser and requests a report for each picked range.
void FuelJournalReport(int kind) {
  TDBFrm& dm = Dm();
  dm.SetConnected(true);
  TRemoteDataSet& prx = dm.DataSet("PrxTable");
  // Cleans up on each way out, including the early return for an empty list and exceptions. A
  // destructor that throws would end the program, so close errors are swallowed; freeing the
  // chooser stands outside the try block and happens even when closing fails.
  struct TEnd {
    TDBFrm& dm;
    TRemoteDataSet& prx;
    ~TEnd() {
      try {
        prx.Close();
        if (dm.Connected()) dm.SetConnected(false);
      } catch (...) {
      }
      FreeSmenaListFrm();
    }
  } end{dm, prx};
  prx.Open();
  TClientDataSet& data = prx.Data();
  // The filter has to be on before First and IsEmpty, because the emptiness test below is about
  // this journal's rows and not about the whole table.
  data.SetFilter(FuelJournalFilter(kind, HostValue56()));
  data.SetFiltered(true);
  data.First();
  if (data.IsEmpty()) {
    ShowMessageBox("Список пуст"_cp, "Информация"_cp, MB_ICONINFORMATION, MB_OK);
    return;
  }
  CreateSmenaListFrm();
  TSmenaListFrm& chooser = *SmenaListFrm();
  // The truck filter offers what it could read; a failure here is no reason
  // to refuse the journal.
  try {
    TRemoteDataSet& trucks = dm.DataSet("cdsAutoList");
    trucks.Open();
    chooser.cbAuto->clear();
    chooser.cbAuto->addItem(Q("Все"_cp));
    TClientDataSet& t = trucks.Data();
    // Rows whose car name is missing, null or empty are skipped; they would give blank lines in
    // the truck list.
    for (t.First(); !t.Eof(); t.Next()) {
      TClientField* f = t.FindField("CarName");
      if (f && !f->IsNull() && !f->AsString().empty()) chooser.cbAuto->addItem(Q(f->AsString()));
    }
    trucks.Close();
  } catch (const std::exception&) {
  }
  // Item 0 is "Все", added before the trucks, so the chooser starts without a truck restriction
  // even when the truck list could not be read.
  chooser.cbAuto->setCurrentIndex(0);
  chooser.lbAuto->setText(Q("Бензовоз"_cp));
  chooser.pnAuto->setVisible(true);
  chooser.pnOptions->setVisible(true);
  chooser.setWindowTitle(Q(FuelJournalChooserCaption(kind)));
  // The chooser fills these two with the first and last operation number. The loop lasts as long
  // as a range is chosen, so several ranges can be reported in one visit.
  int beg = 0, last = 0;
  while (chooser.ChooseOpNumRange(beg, last, data)) ShowReport(FuelJournalRequest(kind, beg, last));
}

// The current shift needs no operation numbers: the request gets true and the pair -1, -1. For
// closed shifts the range is worked out from the journal's rows.
void FuelShiftReport(bool receipts) {
  RunShiftChooserLoop({false, -1, FuelShiftChooserCaption(receipts), true, {}}, [receipts](const TShiftChoice& c) {
    if (c.Current) {
      ShowReport(FuelShiftRequest(receipts, true, {-1, -1}));
      return;
    }
    // The journal's rows of the chosen shifts, picked by their values
    // rather than by a filter written as local date-time text.
    TRemoteDataSet& prx = Dm().DataSet("PrxTable");
    std::vector<TPrxRow> rows;
    {
      // The inner block ends before the report is requested, so the table is already closed again
      // at that point, also when reading the rows throws.
      struct TClose {
        TRemoteDataSet& prx;
        ~TClose() { prx.Close(); }
      } close{prx};
      prx.Open();
      TClientDataSet& d = prx.Data();
      // FuelJournalReport leaves its filter switched on in this same data set; without this line
      // only the rows of the journal shown last might be read here.
      d.SetFiltered(false);
      for (d.First(); !d.Eof(); d.Next()) {
        TClientField* t = d.FindField("BegTime");
        TClientField* p = d.FindField("Prihod");
        rows.push_back({d.FieldByName("OpNum").AsInteger(), t && !t->IsNull() ? t->AsDateTime() : 0,
                        p && !p->IsNull() ? p->AsInteger() : -1});
      }
    }
    ShowReport(FuelShiftRequest(receipts, false, FuelShiftOpRange(rows, c.Range.BegTime, c.Range.EndTime, receipts)));
  });
}

// ---- Statements --------------------------------------------------------------

std::string CurrentName(TClientDataSet* ds) {
  // Four cases give an empty name: no list, an empty list, no current record, and a field that is
  // absent or null. Callers therefore need no checks of their own.
  if (!ds || ds->IsEmpty() || ds->RecNo() <= 0) return std::string();
  TClientField* f = ds->FindField("Name");
  return f && !f->IsNull() ? f->AsString() : std::string();
}

// The form's lists: the counterparty table when it has statement buyers,
// else the older contractor table (the form reloads it by its own ticks);
// the cars or drivers as the detail list.
struct TStatementLists {
  // Owns the detail list. The form receives just a raw pointer to it through SetAutoData, so the
  // structure has to be kept for as long as the form uses the list.
  std::unique_ptr<TClientDataSet> Second;
};
TStatementLists LoadStatementLists(TParamVedomFrm& form, bool drivers) {
  TStatementLists l;
  // One row from the counterparty query is enough to choose the counterparty table; an empty
  // answer selects the older table. The detail list's index below depends on this flag.
  form.FUseContragent = !ProviderDataSet(CounterpartyListSql(true), 0)->IsEmpty();
  l.Second = ProviderDataSet(drivers ? DriverListSql() : CarListSql(), 0);
  // The index may name several fields separated by semicolons. For an index such as
  // "CONTR_ID;NAME" the link field passed below is "CONTR_ID"; without a semicolon find gives npos
  // and substr takes the whole text.
  const std::string index = DetailIndexFields(form.FUseContragent, l.Second->FindField("CONTR_ID") != nullptr);
  l.Second->SetIndexFieldNames(index);
  // The first index field links a car or driver to its counterparty's ID.
  form.SetAutoData(l.Second.get(), drivers ? "Водитель"_cp : "Автомобиль"_cp, index.substr(0, index.find(';')));
  return l;
}

// Reads the form anew after each OK. Pay types come from the stored settings and not from the
// form's controls, so changes saved between two reports count.
TStatementChoice ReadStatementForm(TParamVedomFrm& form) {
  TStatementChoice s;
  s.Pays = PayTypes(kVedomPropSection, kStatementPayKind);
  s.Begin = form.BeginValue();
  s.End = form.EndValue();
  s.Org = CurrentName(form.OrgData());
  if (TClientDataSet* second = form.AutoData()) {
    // CurrentName reads the list's current record, so the list is first moved to the grid's
    // current row. Grid rows count from 0 and records from 1: row 4 is record 5.
    const QModelIndex cur = form.AutoGrid->currentIndex();
    if (cur.isValid()) second->SetRecNo(cur.row() + 1);
    // A disabled grid still has a current row; it must not reach the request as a choice, so the
    // name is left empty.
    s.Second = form.AutoGrid->isEnabled() ? CurrentName(second) : std::string();
  }
  s.ByDriver = form.chbDriver->isChecked();
  s.ByCar = form.chbAuto->isChecked();
  s.DriversFirst = form.DriverFirst();
  return s;
}

// For reports whose period comes from the shift. The two labels are looked up by object name and
// may not be found, hence the null test in the loop.
void HidePeriod(TParamVedomFrm& form) {
  for (QWidget* w : std::initializer_list<QWidget*>{form.BegDate, form.EndDate, form.BegTimeEdit, form.EndTimeEdit,
                                                    form.SpeedButton1, form.SpeedButton2,
                                                    form.findChild<QLabel*>("lbBegin"), form.findChild<QLabel*>("lbEnd")})
    if (w) w->hide();
}

void PeriodStatementReport(int kind) {
  // The kind decides which grids are enabled, whether grouping is offered and whether the detail
  // list holds drivers or cars; the same number then selects the request.
  const TStatementKindFrame frame = StatementKindFrame(kind);
  auto form = std::make_unique<TParamVedomFrm>(Connection());
  form->OrgGrid->setEnabled(frame.OrgEnabled);
  form->AutoGrid->setEnabled(frame.SecondEnabled);
  form->gbGroupBy->setVisible(frame.GroupShown);
  form->chbDriver->setEnabled(frame.GroupShown);
  form->chbAuto->setEnabled(frame.GroupShown);
  TStatementLists lists = LoadStatementLists(*form, frame.Drivers);
  // The default times cover the whole day. They are set once, before the loop, so times changed by
  // the user are kept when the form opens again after a report.
  form->BegTimeEdit->setTime(QTime(0, 0, 0, 0));
  form->EndTimeEdit->setTime(QTimeOf(kStatementDayEnd));
  while (form->exec() == QDialog::Accepted)
    ShowReport(PeriodStatementRequest(kind, ReadStatementForm(*form), *CurrentPayTypes()));
  // The lists were declared after the form and would be destroyed before it. Destroying the form
  // here keeps its detail list alive until the form is gone.
  form.reset();
}

void CurrentShiftCounterpartyReport() {
  UpdateVidOpl();
  auto form = std::make_unique<TParamVedomFrm>(Connection());
  form->OrgGrid->setEnabled(true);
  form->AutoGrid->setEnabled(false);
  form->chbDriver->setEnabled(true);
  form->chbAuto->setEnabled(true);
  HidePeriod(*form);
  TStatementLists lists = LoadStatementLists(*form, false);
  while (form->exec() == QDialog::Accepted) ShowReport(CurrentShiftCounterpartyRequest(ReadStatementForm(*form)));
}

void CounterpartyShiftReportClick() {
  RunShiftChooserLoop({true, -1, "Выберите смену (отпуск по контрагентам)"_cp, true, {}}, [](const TShiftChoice& c) {
    // The open shift has its own request, built without a shift range, so it goes through a
    // separate form and leaves this handler.
    if (c.Current) {
      CurrentShiftCounterpartyReport();
      return;
    }
    auto form = std::make_unique<TParamVedomFrm>(Connection());
    form->OrgGrid->setEnabled(true);
    form->AutoGrid->setEnabled(false);
    form->chbDriver->setEnabled(true);
    form->chbAuto->setEnabled(true);
    HidePeriod(*form);
    TStatementLists lists = LoadStatementLists(*form, false);
    while (form->exec() == QDialog::Accepted)
      ShowReport(CounterpartyShiftRequest(c, c.FirstShiftOperator, ReadStatementForm(*form)));
  });
}

// ---- Coupons, cards, pay subtypes ---------------------------------------------

void CouponFuellingClick() {
  RunShiftChooserLoop({true, 8, "Выберите смену (отливы по талонам)"_cp, true, {}},
                      [](const TShiftChoice& c) { ShowReport(CouponFuellingRequest(c, PayTypes("TalonRep", 9))); });
}

void ShiftRangeReportClick(std::int32_t sub) {
  // Only sub is captured by the lambda; the descriptor is needed here just for the caption, and
  // the request is built again from sub at each choice.
  const TShiftRangeReportKind k = ShiftRangeReportKind(sub);
  RunShiftChooserLoop({false, -1, k.ChooserCaption, false, {}},
                      [sub](const TShiftChoice& c) { ShowReport(ShiftRangeReportRequest(sub, c)); });
}

void ShowCardReport(int kind) {
  // The scanner library stays loaded for the whole dialog and is unloaded on leaving the function,
  // also when the chooser or a report throws.
  struct TScanner {
    TScanner() { LoadBeamlet(); }
    ~TScanner() { UnloadBeamlet(); }
  } scanner;
  TShiftChooserFrame frame{false, kind, "Выберите смену (отчет по картам)"_cp, true, {}};
  // Setup adapts the shared chooser to this report before the loop goes on. Returning true
  // continues; TrkHistoryClick returns false from its own Setup when there is nothing to choose.
  frame.Setup = [kind](TSmenaListFrm& chooser) {
    chooser.pnCard->setVisible(true);
    if (kind == kTruckerReport) {
      // The buyer status list chooses no rows of the shift list.
      QObject::disconnect(chooser.cbAuto, &QComboBox::activated, &chooser, nullptr);
      chooser.lbAuto->setText(Q("Статус покупателя"_cp));
      chooser.cbAuto->clear();
      chooser.cbAuto->setEditable(false);
      for (const std::string& item : {"Все"_cp, "Физическое лицо"_cp, "Юридическое лицо"_cp})
        chooser.cbAuto->addItem(Q(item));
      chooser.cbAuto->setCurrentIndex(0);
      chooser.pnAuto->setVisible(true);
    }
    chooser.pnOptions->setVisible(true);
    chooser.setMinimumWidth(567);
    return true;
  };
  RunShiftChooserLoop(frame, [kind](const TShiftChoice& c) {
    TSmenaListFrm& chooser = *SmenaListFrm();
    bool quotes = false;
    const std::string typed = S(chooser.edSimpleText->text());
    // Only the quotes flag matters here. A card text with quotes is refused before a request is
    // built, and the mask below is made from the text as typed.
    WithoutCardQuotes(typed, quotes);
    if (quotes) {
      ShowErrorBox(CardQuotesError());
      return;
    }
    TCardOptions o;
    o.Kind = kind;
    o.Pays = PayTypes(CardReportSection(kind).c_str(), CardReportFilter(kind));
    o.Discount = ReadRepPropBool(Connection(), "CardRep", "PayTypeLOGTRANDSC", false);
    o.Mask = CardMask(typed);
    // For the trucker report the list index is the status: 0 "Все", 1 "Физическое лицо", 2
    // "Юридическое лицо". The order of the items added in Setup is thus part of the request. Other
    // kinds send -1.
    o.BuyerStatus = kind == kTruckerReport ? chooser.cbAuto->currentIndex() : -1;
    // A report that could only be an error page is a box over the chooser,
    // whose "Свойства" chooses the pay types.
    if (const std::string refusal = CardReportRefusal(o); !refusal.empty()) {
      ShowErrorBox(refusal);
      return;
    }
    RunReport(CardReportRequest(c, o));
  });
}

void SubVidOplReportClick() {
  RunShiftChooserLoop({false, 44, "Выберите смену (отчет по подвидам оплаты)"_cp, true, {}},
                      [](const TShiftChoice& c) { RunReport(SubVidOplRequest(c, PayTypes("CardSubVO", -3))); });
}

// ---- Dispenser sales history ---------------------------------------------------

void TrkHistoryClick() {
  UpdateVidOpl();
  TDBFrm& dm = Dm();
  if (!dm.Connected()) dm.SetConnected(true);
  TRemoteDataSet& trks = dm.DataSet("cdsTrkList");
  // Also when the dispenser list is empty or its probe fails, before the
  // chooser loop (which closes the connection itself) runs.
  struct TClose {
    TDBFrm& dm;
    TRemoteDataSet& trks;
    ~TClose() {
      try {
        trks.Close();
        if (dm.Connected()) dm.SetConnected(false);
      } catch (...) {
      }
    }
  } close{dm, trks};
  // Read once so that the chooser's caption and the later request agree on the mode.
  const bool oilDepot = client::IsOilDepotMode();
  TShiftChooserFrame frame{false, -1, TrkChooserCaption(oilDepot), false, {}};
  frame.Setup = [&trks](TSmenaListFrm& chooser) {
    // Asked of the system tables: a failing connection is an error, not a
    // station without the meter table.
    std::unique_ptr<TClientDataSet> probe = ProviderDataSet(SmTrkProbeSql(), 0);
    // An empty answer and a count of 0 both mean that the meter table is absent, and the dispenser
    // query is then built without it.
    const bool hasSmTrk = !probe->IsEmpty() && probe->Fields(0).AsInteger() > 0;
    trks.SetCommandText(DispenserListSql(hasSmTrk, WorkMode == 3, Now()));
    trks.Open();
    // The empty list is reported before the chooser appears; false ends the loop, and the guard
    // above closes the list and the connection.
    if (trks.Data().IsEmpty()) {
      ShowMessageBox("Список ТРК пуст"_cp, "Информация"_cp, MB_ICONINFORMATION, MB_OK);
      return false;
    }
    chooser.CreateTrkButtons(trks.Data());
    return true;
  };
  RunShiftChooserLoop(frame, [oilDepot](const TShiftChoice& c) {
    TSmenaListFrm& chooser = *SmenaListFrm();
    // The dispenser and the sort order are read from the chooser at the moment of the choice, so
    // another button can be pressed between two reports.
    ShowReport(TrkHistoryRequest(chooser.FTrkName, c, chooser.SortIndexSaleRadioButton->isChecked(), Now(), oilDepot));
  });
}

// ---- Direct --------------------------------------------------------------------

void FuelTransferJournalClick() {
  UpdateVidOpl();
  FuelJournalReport(kTransferJournal);
}

void LimitDetailClick() {
  UpdateVidOpl();
  PeriodStatementReport(4);
}

// Registers a handler that refreshes the pay types before it runs fn. Only a plain function
// pointer is kept, so the lambdas passed in can't capture anything.
void Refreshed(TReport& r, H h, void (*fn)()) {
  r.SetHandler(h, [fn](const TReportClick&) {
    UpdateVidOpl();
    fn();
  });
}

}  // namespace

void CurrentShiftReportClick() {
  TDBFrm& dm = Dm();
  // The connection is left as it was found: if it was open already, the guard does not touch it;
  // if it was opened here, the guard closes it on each way out, also when no current shift is
  // offered.
  const bool wasOpen = dm.Connected();
  if (!wasOpen) dm.SetConnected(true);
  struct TClose {
    TDBFrm& dm;
    bool opened;
    ~TClose() {
      try {
        if (opened && dm.Connected()) dm.SetConnected(false);
      } catch (...) {
      }
    }
  } close{dm, !wasOpen};
  UpdateVidOpl();
  // Without a current shift to offer, the click ends here and requests nothing.
  if (!OfferCurrentShift(HostGetValue2())) return;
  RunReport(CurrentShiftReportRequest(ShiftContext(false, true)));
}

void RegisterMenuReportHandlers() {
  TReport& r = Report();
  r.SetHandler(H::ShiftReport, [](const TReportClick&) { ShiftReportClick(); });
  r.SetHandler(H::CurrentShiftReport, [](const TReportClick&) { CurrentShiftReportClick(); });
  r.SetHandler(H::BankBonus, [](const TReportClick&) { BankBonusClick(); });
  r.SetHandler(H::BonusReport, [](const TReportClick&) { BonusReportClick(); });
  r.SetHandler(H::CashFlowReport, [](const TReportClick&) { CashFlowReportClick(); });
  r.SetHandler(H::FuelReceiptJournal, [](const TReportClick&) {
    UpdateVidOpl();
    FuelJournalReport(kReceiptJournal);
  });
  r.SetHandler(H::FuelPumpOutJournal, [](const TReportClick&) {
    UpdateVidOpl();
    FuelJournalReport(kPumpOutJournal);
  });
  r.SetHandler(H::FuelTransferJournal, [](const TReportClick&) { FuelTransferJournalClick(); });
  r.SetHandler(H::FuelReceiptShift, [](const TReportClick&) {
    UpdateVidOpl();
    FuelShiftReport(true);
  });
  r.SetHandler(H::FuelPumpOutShift, [](const TReportClick&) {
    UpdateVidOpl();
    FuelShiftReport(false);
  });
  // The numbers 0 to 3 are the statement kinds given to StatementKindFrame and to the request;
  // LimitDetailClick uses kind 4 of the same function.
  Refreshed(r, H::StatementPeriod, [] { PeriodStatementReport(0); });
  Refreshed(r, H::CounterpartyPeriod, [] { PeriodStatementReport(1); });
  Refreshed(r, H::CarPeriod, [] { PeriodStatementReport(2); });
  Refreshed(r, H::DriverPeriod, [] { PeriodStatementReport(3); });
  r.SetHandler(H::LimitDetail, [](const TReportClick&) { LimitDetailClick(); });
  r.SetHandler(H::CounterpartyShiftReport, [](const TReportClick&) { CounterpartyShiftReportClick(); });
  r.SetHandler(H::CouponFuelling, [](const TReportClick&) { CouponFuellingClick(); });
  // Every row with a Shifts chooser: the chooser, then its record's request.
  for (const TReportMenuRow& row : ReportMenuRows()) {
    if (!row.Chooser.Used) continue;
    // The number is copied before it is captured: the handler runs long after the loop, so it must
    // not refer to the row variable.
    const std::int32_t sub = row.Chooser.Sub;
    r.SetHandler(row.Handler, [sub](const TReportClick&) { ShiftRangeReportClick(sub); });
  }
  Refreshed(r, H::CardReport, [] { ShowCardReport(kCardReport); });
  Refreshed(r, H::TruckerReport, [] { ShowCardReport(kTruckerReport); });
  Refreshed(r, H::SubVidOplReport, [] { SubVidOplReportClick(); });
  r.SetHandler(H::TrkHistory, [](const TReportClick&) { TrkHistoryClick(); });
  r.SetHandler(H::TTNList, [](const TReportClick&) { ShowWaybillList(); });
  r.SetHandler(H::ProductionForm, [](const TReportClick&) { ShowWaybillProductionForm(); });
}

}  // namespace koru
