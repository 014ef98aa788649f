// The banknote report's windows (see BanknotesParamForm.h).
#include "ReportsSRC/Reports/forms/qt/BanknotesParamForm.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableView>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <algorithm>

#include "Library/AbstractPayment.h"
#include "Library/HostCallbacks.h"
#include "ReportsSRC/Common/CommonRepConsts.h"
#include "ReportsSRC/Common/MessageBoxes.h"
#include "ReportsSRC/Common/qt/QtText.h"
#include "ReportsSRC/Reports/client/ClientDataModule.h"
#include "ReportsSRC/Reports/client/ReportBridge.h"
#include "ReportsSRC/Reports/client/ReportMenu.h"
#include "ReportsSRC/Reports/client/ReportViewer.h"
#include "ReportsSRC/Reports/forms/ReportDialogs.h"
#include "ReportsSRC/Reports/forms/qt/DataSetModel.h"
#include "ReportsSRC/Reports/forms/qt/FormPlacement.h"
#include "ReportsSRC/Reports/forms/qt/PickerValues.h"
#include "ReportsSRC/Reports/forms/qt/SmenaListFrm.h"
#include "platform/db/ClientDataSet.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"

namespace koru {
namespace {
// Lets the user choose the period and options of the banknote report, then runs and displays it.
// The parameter window keeps its state in param_: ShowParam copies it to the controls with the
// pickers' signals blocked, hand edits of the pickers flow back through their handlers, and OK
// reads every control again before saving. A shift or an encashment period can replace the dates,
// after which the window is redrawn from param_. In the encashment list the grid's current row
// drives the dataset's current record, from which the chosen dates are read. A missing or null
// date counts as 0.
TDateTime FieldDate(TClientDataSet& ds, const char* name) {
  TClientField* f = ds.FindField(name);
  return f && !f->IsNull() ? f->AsDateTime() : 0;
}
// A null date gives an empty cell here, where FieldDate would give 0.
std::string DateText(TClientDataSet& ds, const char* name) {
  TClientField* f = ds.FindField(name);
  return f && !f->IsNull() ? DateTimeToStr(f->AsDateTime()) : std::string();
}
// Both windows keep their placement with the other common windows'.
TFormPlacement Placement(const QWidget& w) { return TFormPlacement(kCommonRegKey, S(w.objectName())); }

}  // namespace

TEncashmentListForm::TEncashmentListForm(std::unique_ptr<TClientDataSet> list, TDateTime prevDate, TDateTime date)
    : list_(std::move(list)) {
  setObjectName("EncashmentListForm");
  setWindowTitle(Q("Выберите период инкассации"_cp));
  KeepTitleWhole(*this);
  auto* layout = new QVBoxLayout(panBasePanel);
  EncashmentDBGrid = new QTableView(panBasePanel);
  EncashmentDBGrid->setObjectName("EncashmentDBGrid");
  EncashmentDBGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  EncashmentDBGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  EncashmentDBGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  EncashmentDBGrid->verticalHeader()->hide();
  EncashmentDBGrid->horizontalHeader()->setStretchLastSection(true);
  layout->addWidget(EncashmentDBGrid);
  // The model works on *list_. As model_ is declared after list_, it is destroyed first.
  model_ = std::make_unique<TDataSetModel>(
      *list_, std::vector<TDataSetModel::TColumn>{
                  {"PREVDATA", "Предыдущая инкасация"_cp, [](TClientDataSet& ds) { return DateText(ds, "PREVDATA"); }},
                  {"DATA", "Дата инкассации"_cp, [](TClientDataSet& ds) { return DateText(ds, "DATA"); }}});
  EncashmentDBGrid->setModel(model_.get());
  // The dates' column as wide as its heading ("Предыдущая инкасация" whole).
  EncashmentDBGrid->setColumnWidth(0, std::max(EncashmentDBGrid->columnWidth(0),
                                               EncashmentDBGrid->horizontalHeader()->sectionSizeHint(0)));
  // Connected after setModel, because setModel gives the view a new selection model and a
  // connection to the earlier one would be lost.
  connect(EncashmentDBGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& cur) {
            // Grid rows count from 0 and records from 1, so row 0 is record 1. An invalid index,
            // when no row is current, leaves the record alone.
            if (cur.isValid()) list_->SetRecNo(cur.row() + 1);
          });
  connect(EncashmentDBGrid, &QTableView::doubleClicked, this, [this] { done(IDOK); });
  list_->First();
  // Without both dates the list stays on its first row.
  if (prevDate > 0 && date > 0) {
    for (int row = 0; row < list_->RecordCount(); ++row) {
      list_->SetRecNo(row + 1);
      // Leaving the loop on a match keeps the dataset on that record. The dates are compared
      // exactly, with no tolerance.
      if (FieldDate(*list_, "PREVDATA") == prevDate && FieldDate(*list_, "DATA") == date) break;
      // The last row did not match either, so the position returns to the start: with three rows
      // this happens at row 2.
      if (row + 1 == list_->RecordCount()) list_->First();
    }
  }
  // The record found by the search becomes the grid's current row, record 3 being row 2. A record
  // number of 0 would give row -1, hence the test.
  if (list_->RecNo() > 0) EncashmentDBGrid->setCurrentIndex(model_->index(list_->RecNo() - 1, 0));
  Placement(*this).Restore(*this);
}

// The grid is a child widget, destroyed by the base class after model_ and list_ are gone, so it
// has to let go of the model first.
TEncashmentListForm::~TEncashmentListForm() { EncashmentDBGrid->setModel(nullptr); }

// OK, Cancel and a double click all end here, so the placement is kept whatever the answer.
void TEncashmentListForm::done(int result) {
  Placement(*this).Save(*this);
  TBaseDialogForm::done(result);
}

int TEncashmentListForm::ItemCount() const { return list_->RecordCount(); }
// The dates come from the current record, which an empty list does not have. The 0 returned then
// is also what the constructor takes as no date to look for.
TDateTime TEncashmentListForm::GetPrevDate() const { return list_->IsEmpty() ? 0 : FieldDate(*list_, "PREVDATA"); }
TDateTime TEncashmentListForm::GetDate() const { return list_->IsEmpty() ? 0 : FieldDate(*list_, "DATA"); }

TBanknotesParamForm::TBanknotesParamForm() {
  setObjectName("BanknotesParamForm");
  setWindowTitle(Q(GetReportRecord(35, 32).Title));
  KeepTitleWhole(*this);
  auto* grid = new QGridLayout(panBasePanel);
  BeginDatePicker = new QDateEdit(panBasePanel);
  EndDatePicker = new QDateEdit(panBasePanel);
  BeginTimePicker = new QTimeEdit(panBasePanel);
  EndTimePicker = new QTimeEdit(panBasePanel);
  BeginDatePicker->setObjectName("BeginDatePicker");
  EndDatePicker->setObjectName("EndDatePicker");
  BeginTimePicker->setObjectName("BeginTimePicker");
  EndTimePicker->setObjectName("EndTimePicker");
  for (QDateEdit* d : {BeginDatePicker, EndDatePicker}) {
    d->setCalendarPopup(true);
    d->setDisplayFormat("dd.MM.yyyy");
  }
  for (QTimeEdit* t : {BeginTimePicker, EndTimePicker}) t->setDisplayFormat("HH:mm:ss");
  grid->addWidget(new QLabel(Q("Начало периода"_cp), panBasePanel), 0, 0);
  grid->addWidget(BeginDatePicker, 0, 1);
  grid->addWidget(BeginTimePicker, 0, 2);
  grid->addWidget(new QLabel(Q("Окончание периода"_cp), panBasePanel), 1, 0);
  grid->addWidget(EndDatePicker, 1, 1);
  grid->addWidget(EndTimePicker, 1, 2);
  InfoLabel = new QLabel(panBasePanel);
  InfoLabel->setObjectName("InfoLabel");
  grid->addWidget(InfoLabel, 2, 0);
  SmenaButton = new QPushButton(Q("Смены"_cp), panBasePanel);
  SmenaButton->setObjectName("SmenaButton");
  EncashmentButton = new QPushButton(Q("Инкассации"_cp), panBasePanel);
  EncashmentButton->setObjectName("EncashmentButton");
  grid->addWidget(SmenaButton, 2, 1);
  grid->addWidget(EncashmentButton, 2, 2);
  ShowGroup1CheckBox = new QCheckBox(Q("Итого по операциям и номиналам в разрезе терминалов"_cp), panBasePanel);
  ShowGroup2CheckBox = new QCheckBox(Q("Итого принято/выдано по каждому терминалу"_cp), panBasePanel);
  ShowPagesCheckBox = new QCheckBox(Q("Разделять продажи на ТС пустыми строками"_cp), panBasePanel);
  ShowGroup1CheckBox->setObjectName("ShowGroup1CheckBox");
  ShowGroup2CheckBox->setObjectName("ShowGroup2CheckBox");
  ShowPagesCheckBox->setObjectName("ShowPagesCheckBox");
  grid->addWidget(ShowGroup1CheckBox, 3, 0, 1, 3);
  grid->addWidget(ShowGroup2CheckBox, 4, 0, 1, 3);
  grid->addWidget(ShowPagesCheckBox, 5, 0, 1, 3);

  // The row sources are kept in public members and called on a button click, so they can be
  // replaced after construction.
  const TShiftLogSource shifts = ClientShiftLog();
  OpenShiftLog = shifts.Open;
  CloseShiftLog = shifts.Close;
  LoadEncashments = [] { return ProviderDataSet(EncashmentListStatement(), 0); };

  param_.ResetChoice();
  param_.Load(Now());
  // The controls are filled before the handlers below are connected, so the loaded settings are
  // not taken for hand edits.
  ShowParam();

  // Each picker reports its edit to param_ at once, and the label is then read back because its
  // text comes from param_ and may depend on the edit.
  connect(BeginDatePicker, &QDateEdit::dateChanged, this, [this](const QDate& d) {
    param_.BeginDateEdited(DaysOf(d));
    InfoLabel->setText(Q(param_.InfoLabel()));
  });
  connect(BeginTimePicker, &QTimeEdit::timeChanged, this, [this](const QTime& t) {
    param_.BeginTimeEdited(TimeOfDay(t));
    InfoLabel->setText(Q(param_.InfoLabel()));
  });
  connect(EndDatePicker, &QDateEdit::dateChanged, this, [this](const QDate& d) {
    param_.EndDateEdited(DaysOf(d));
    InfoLabel->setText(Q(param_.InfoLabel()));
  });
  connect(EndTimePicker, &QTimeEdit::timeChanged, this, [this](const QTime& t) {
    param_.EndTimeEdited(TimeOfDay(t));
    InfoLabel->setText(Q(param_.InfoLabel()));
  });
  connect(SmenaButton, &QPushButton::clicked, this, [this] {
    // Qt does not support exceptions passing through a signal's slot, so they end here as a
    // message and the dialog stays open.
    try {
      SmenaButtonClick();
    } catch (const std::exception& e) {
      ShowErrorBox(e.what());
    }
  });
  connect(EncashmentButton, &QPushButton::clicked, this, [this] {
    try {
      EncashmentButtonClick();
    } catch (const std::exception& e) {
      ShowErrorBox(e.what());
    }
  });
  // OK writes the settings first; the base dialog then closes with OK.
  disconnect(btnOK, nullptr, this, nullptr);
  // With the base dialog's own handler disconnected, this is what closes the window on OK. If
  // saving throws, done is not reached, and the user can correct the input or cancel.
  connect(btnOK, &QPushButton::clicked, this, [this] {
    try {
      btnOKClick();
      done(IDOK);
    } catch (const std::exception& e) {
      ShowErrorBox(e.what());
    }
  });
  // A default size, set before Restore so that a stored placement can replace it.
  resize(520, 260);
  Placement(*this).Restore(*this);
}

TBanknotesParamForm::~TBanknotesParamForm() = default;

void TBanknotesParamForm::done(int result) {
  Placement(*this).Save(*this);
  TBaseDialogForm::done(result);
}

// Without the blockers, setting the first picker would run its edit handler, which could change
// param_ while the rest is still being copied from it.
void TBanknotesParamForm::ShowParam() {
  // The pickers are set by the dialog: no hand-edit rule applies.
  const QSignalBlocker b1(BeginDatePicker), b2(BeginTimePicker), b3(EndDatePicker), b4(EndTimePicker);
  BeginDatePicker->setDate(QDateOf(param_.BeginDate));
  BeginTimePicker->setTime(QTimeOf(param_.BeginTime));
  EndDatePicker->setDate(QDateOf(param_.EndDate));
  EndTimePicker->setTime(QTimeOf(param_.EndTime));
  // The check boxes have no change handlers, so param_ learns their state only where a method
  // reads them explicitly.
  ShowGroup1CheckBox->setChecked(param_.ShowGroup1);
  ShowGroup2CheckBox->setChecked(param_.ShowGroup2);
  ShowPagesCheckBox->setChecked(param_.ShowPages);
  // Set here by hand, since the handlers that refresh it are blocked.
  InfoLabel->setText(Q(param_.InfoLabel()));
}

// Takes the period from the shift chooser. Leaving the chooser without a choice changes neither
// param_ nor the window.
void TBanknotesParamForm::SmenaButtonClick() {
  const TShiftLogChoice choice =
      ChooseFromShiftLog({OpenShiftLog, CloseShiftLog}, [this](TSmenaListFrm& chooser, TClientDataSet&) {
        // The hook runs before the two buttons are set, so the lines below have the last word on
        // them.
        if (OnChooserMade) OnChooserMade(chooser);
        if (OfferCurrentShift(chooser.GetValue2)) chooser.CurBtn->show();
        chooser.PropBtn->hide();
      });
  if (!choice.Chosen) return;
  const int result = choice.Result;
  TDateTime currentBegin = 0;
  // The start of the current shift is asked of the host, and only if that shift was chosen and a
  // host callback exists.
  if (result == kCurrentShiftResult && HostGetValue) {
    try {
      currentBegin = AskHostValue(HostGetValue, 1).AsDateTime();
    } catch (const std::exception&) {
      // A failed request does not cancel the choice; 0 is passed on as the start.
      currentBegin = 0;
    }
  }
  // ShowParam below rewrites the check boxes from param_, so ticks not yet copied there would be
  // lost without these lines.
  param_.ShowGroup1 = ShowGroup1CheckBox->isChecked();
  param_.ShowGroup2 = ShowGroup2CheckBox->isChecked();
  param_.ShowPages = ShowPagesCheckBox->isChecked();
  param_.ApplyShiftChoice(result, choice.ListEmpty, choice.Range, currentBegin, Now());
  ShowParam();
}

void TBanknotesParamForm::EncashmentButtonClick() {
  // The rows are fetched anew at each click, and the list opens on the encashment period param_
  // holds, if it is among them.
  TEncashmentListForm list(LoadEncashments(), param_.EncPrevDate(), param_.EncDate());
  // Tested before exec, so an empty list is never shown.
  if (list.ItemCount() == 0) {
    ShowMessageBox("Нет вариантов выбора!"_cp, "", 64, 0);
    return;
  }
  if (list.exec() != IDOK) return;
  param_.ShowGroup1 = ShowGroup1CheckBox->isChecked();
  param_.ShowGroup2 = ShowGroup2CheckBox->isChecked();
  param_.ShowPages = ShowPagesCheckBox->isChecked();
  // The dates are read from the list's current record, so list must still exist here, after its
  // window has closed.
  param_.ApplyEncashment(list.GetPrevDate(), list.GetDate());
  ShowParam();
}

// Reads the pickers directly into the fields, without the edit methods, so pressing OK does not
// itself count as a hand edit of the period.
void TBanknotesParamForm::btnOKClick() {
  param_.BeginDate = DaysOf(BeginDatePicker->date());
  param_.BeginTime = TimeOfDay(BeginTimePicker->time());
  param_.EndDate = DaysOf(EndDatePicker->date());
  param_.EndTime = TimeOfDay(EndTimePicker->time());
  param_.ShowGroup1 = ShowGroup1CheckBox->isChecked();
  param_.ShowGroup2 = ShowGroup2CheckBox->isChecked();
  param_.ShowPages = ShowPagesCheckBox->isChecked();
  param_.Save();
}

void ShowBanknotesReport(const std::string& caption) {
  TBanknotesParamForm form;
  if (form.exec() != IDOK) return;
  // The text is produced first; the second call takes no parameters and refers to the last report,
  // so no other report may run between them.
  std::string text, html;
  CallReportFunction(35, form.Param().RequestParams(), text);
  CallReportFunction(kHtmlOfLastReport, VarArrayOf({}), html);
  // An empty caption falls back to the title registered for report 35/32.
  ShowRptForm(text, html, caption.empty() ? GetReportRecord(35, 32).Title : caption);
}

}  // namespace koru
