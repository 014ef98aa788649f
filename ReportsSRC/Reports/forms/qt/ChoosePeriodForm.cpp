// The period dialogs (see ChoosePeriodForm.h).
#include "ReportsSRC/Reports/forms/qt/ChoosePeriodForm.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimeEdit>
#include <QToolButton>

#include "Library/AbstractPayment.h"
#include "ReportsSRC/Common/MessageBoxes.h"
#include "ReportsSRC/Common/qt/QtText.h"
#include "ReportsSRC/Reports/client/ClientDataModule.h"
#include "ReportsSRC/Reports/forms/PeriodChoosers.h"
#include "ReportsSRC/Reports/forms/ReportDialogs.h"
#include "ReportsSRC/Reports/forms/qt/FormPlacement.h"
#include "ReportsSRC/Reports/forms/qt/PickerValues.h"
#include "ReportsSRC/Reports/forms/qt/SmenaListFrm.h"
#include "platform/db/ClientDataSet.h"
#include "platform/rtl/Cp1251.h"
#include "platform/win/Registry.h"

namespace koru {

// Lets the user pick a period in one of two modal dialogs that share a base with a date picker and
// a time picker for each end. The base reports a changed picker through PickersChanged, which the
// date-period dialog uses to keep its today box in step. The period chooser can fill the pickers
// from a shift choice instead. A dialog is made per call, run by exec and read through BeginValue
// and EndValue after OK. Both override done, so what they remember goes to the registry on OK and
// on cancel alike.
TPeriodPickerForm::TPeriodPickerForm(bool endWithMilliseconds) : endMs_(endWithMilliseconds) {
  setModal(true);
  grid_ = new QGridLayout(this);
  dtpBegDate = new QDateEdit(this);
  dtpEndDate = new QDateEdit(this);
  dtpBegTime = new QTimeEdit(this);
  dtpEndTime = new QTimeEdit(this);
  dtpBegDate->setObjectName("dtpBegDate");
  dtpEndDate->setObjectName("dtpEndDate");
  dtpBegTime->setObjectName("dtpBegTime");
  dtpEndTime->setObjectName("dtpEndTime");
  // The popup must be on before the clicks are connected below: without it Qt's calendarWidget()
  // returns null.
  for (QDateEdit* d : {dtpBegDate, dtpEndDate}) {
    d->setCalendarPopup(true);
    d->setDisplayFormat("dd.MM.yyyy");
  }
  for (QTimeEdit* t : {dtpBegTime, dtpEndTime}) t->setDisplayFormat("HH:mm:ss");
  ClearBegTime = new QToolButton(this);
  ClearEndTime = new QToolButton(this);
  ClearBegTime->setText("X");
  ClearEndTime->setText("X");
  ClearBegTime->setToolTip(Q("Сбросить время начала периода в 0:00:00"_cp));
  ClearEndTime->setToolTip(Q("Сбросить время окончания периода в 23:59:59"_cp));
  grid_->addWidget(new QLabel(Q("Начало периода:"_cp), this), 0, 0);
  grid_->addWidget(dtpBegDate, 0, 1);
  grid_->addWidget(dtpBegTime, 0, 2);
  grid_->addWidget(ClearBegTime, 0, 3);
  grid_->addWidget(new QLabel(Q("Конец периода:"_cp), this), 1, 0);
  grid_->addWidget(dtpEndDate, 1, 1);
  grid_->addWidget(dtpEndTime, 1, 2);
  grid_->addWidget(ClearEndTime, 1, 3);
  btnOK = new QPushButton(Q("Выполнить (F4)"_cp), this);
  btnOK->setObjectName("btnOK");
  btnOK->setDefault(true);
  btnOK->setShortcut(QKeySequence(Qt::Key_F4));
  btnCancel = new QPushButton(Q("Отмена (Esc)"_cp), this);
  btnCancel->setObjectName("btnCancel");
  // The buttons sit in row 10 to leave rows 2 to 9 free for what the derived dialogs add; the
  // period chooser fills rows 2 to 4.
  grid_->addWidget(btnOK, 10, 1);
  grid_->addWidget(btnCancel, 10, 2, 1, 2);
  connect(btnOK, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
  // Only a date picked from the calendar resets the time; typing does not.
  connect(dtpBegDate->calendarWidget(), &QCalendarWidget::clicked, this, [this] { BegDatePicked(); });
  connect(dtpEndDate->calendarWidget(), &QCalendarWidget::clicked, this, [this] { EndDatePicked(); });
  connect(ClearBegTime, &QToolButton::clicked, this, [this] { BegDatePicked(); });
  connect(ClearEndTime, &QToolButton::clicked, this, [this] { EndDatePicked(); });
  // These also fire for values set by code, so SetPeriod reaches PickersChanged just as typing
  // does.
  for (QDateEdit* d : {dtpBegDate, dtpEndDate}) connect(d, &QDateEdit::dateChanged, this, [this] { PickersChanged(); });
  for (QTimeEdit* t : {dtpBegTime, dtpEndTime}) connect(t, &QTimeEdit::timeChanged, this, [this] { PickersChanged(); });
}

TDateTime TPeriodPickerForm::BeginValue() const {
  return JoinDateTime(DaysOf(dtpBegDate->date()), TimeOfDay(dtpBegTime->time()));
}
TDateTime TPeriodPickerForm::EndValue() const {
  return JoinDateTime(DaysOf(dtpEndDate->date()), TimeOfDay(dtpEndTime->time()));
}

// The four pickers are set one after another, and each one that changes fires PickersChanged at
// once. An override therefore sees mixed states on the way, such as the new begin with the old
// end, and must not take the first call as final.
void TPeriodPickerForm::SetPeriod(TDateTime begin, TDateTime end) {
  dtpBegDate->setDate(QDateOf(begin));
  dtpBegTime->setTime(QTimeOf(begin));
  dtpEndDate->setDate(QDateOf(end));
  dtpEndTime->setTime(QTimeOf(end));
}

// Sets the time only; the date is already in its picker when the calendar reports the click. The
// calendar's clicked also comes when the date shown is picked again, so the time is reset then
// too.
void TPeriodPickerForm::BegDatePicked() { dtpBegTime->setTime(QTimeOf(kPeriodBeginTime)); }
void TPeriodPickerForm::EndDatePicked() { dtpEndTime->setTime(QTimeOf(PeriodEndTime(endMs_))); }

TChoosePeriodForm::TChoosePeriodForm() : TPeriodPickerForm(true) {
  setObjectName("ChoosePeriodForm");
  setWindowTitle(Q("Выберите период"_cp));
  // At least 500 wide, and as wide as its hints need (the title keeper
  // keeps the layout's width).
  resize(500, height());
  KeepTitleWhole(*this);
  auto* hint1 = new QLabel(Q("Для быстрого выбора даты щелкните на кнопку (выше) для выпадения календарика."_cp), this);
  auto* hint2 = new QLabel(Q("При этом время начала будет сброшено в 0:00:00, время окончания в 23:59:59"_cp), this);
  for (QLabel* l : {hint1, hint2}) l->setStyleSheet("color: blue;");
  grid_->addWidget(hint1, 2, 0, 1, 4);
  grid_->addWidget(hint2, 3, 0, 1, 4);
  btnChooseSmena = new QPushButton(Q("Смены..."_cp), this);
  btnChooseSmena->setObjectName("btnChooseSmena");
  btnChooseSmena->setToolTip(Q("Выбрать период по смене или диапазону смен"_cp));
  grid_->addWidget(btnChooseSmena, 4, 0);
  // Errors are shown here because an exception must not leave a Qt slot; the dialog stays open
  // with its period.
  connect(btnChooseSmena, &QPushButton::clicked, this, [this] {
    try {
      btnChooseSmenaClick();
    } catch (const std::exception& e) {
      ShowErrorBox(e.what());
    }
  });
  // The dialog keeps no dates: it always opens on its design values.
  SetPeriod(EncodeDate(2011, 1, 1), EncodeDate(2011, 12, 31) + EncodeTime(23, 59, 59, 0));
  // The same value name serves the read below and the write in done(), so it is built once and
  // kept.
  smNumKey_ = BegSmNumKey(HostGetValue);
  TRegistry reg;
  // With no key or no value begSmNum_ stays 0, which stands for no remembered shift.
  if (reg.OpenKeyReadOnly(kCommonRegKey) && reg.ValueExists(smNumKey_)) {
    try {
      begSmNum_ = reg.ReadInteger(smNumKey_);
    } catch (const std::exception&) {
      begSmNum_ = 0;  // a value of another type counts as none
    }
  }
  // The two functions are read at the click, not here, so a caller can still replace them between
  // making the form and running it.
  const TShiftLogSource shifts = ClientShiftLog();
  OpenShiftLog = shifts.Open;
  CloseShiftLog = shifts.Close;
}

TChoosePeriodForm::~TChoosePeriodForm() = default;

// Runs the shift chooser over the log and takes the chosen range into the pickers. The function
// passed in prepares the chooser and the log; the shift numbers and the period change only after
// an accepted choice.
void TChoosePeriodForm::btnChooseSmenaClick() {
  const TShiftLogChoice choice =
      ChooseFromShiftLog({OpenShiftLog, CloseShiftLog}, [this](TSmenaListFrm& chooser, TClientDataSet& log) {
        if (OnChooserMade) OnChooserMade(chooser);
        chooser.setWindowTitle(Q("Выберите смену"_cp));
        // The shift chosen last time at this station is preselected.
        log.First();
        log.Locate("SmNum", {TDbValue(begSmNum_)});
        // Thrown during preparation, so the period and the remembered shift are still as they
        // were.
        if (log.IsEmpty()) throw EDialogInputError("Список смен пуст!"_cp);
      });
  if (choice.Result != QDialog::Accepted || !choice.Chosen) return;
  // done() stores this number even if the period dialog is cancelled afterwards, so the shift is
  // preselected next time in either case.
  begSmNum_ = choice.Range.BegSmNum;
  endSmNum_ = choice.Range.EndSmNum;
  SetPeriod(choice.Range.BegTime, choice.Range.EndTime);
}

// OK, the cancel button and Esc all end here, since QDialog's reject calls done. The key is
// created if it is not there yet.
void TChoosePeriodForm::done(int result) {
  try {
    TRegistry reg;
    if (reg.OpenKey(kCommonRegKey, true)) reg.WriteInteger(smNumKey_, begSmNum_);
  } catch (const std::exception&) {
    // The remembered shift is a convenience; a registry failure must not keep the dialog open.
  }
  TPeriodPickerForm::done(result);
}

// The form lives only for this call, so a later call does not see this period; only the begin
// shift carries over, through the registry.
bool ChoosePeriod(TDateTime& begDate, TDateTime& endDate) {
  TChoosePeriodForm form;
  if (form.exec() != QDialog::Accepted) return false;
  begDate = form.BeginValue();
  endDate = form.EndValue();
  return true;
}

TfSelectDatePeriodDlg::TfSelectDatePeriodDlg() : TPeriodPickerForm(false) {
  setObjectName("fSelectDatePeriodDlg");
  setWindowTitle(Q("Выберите период времени"_cp));
  KeepTitleWhole(*this);
  chbToday = new QCheckBox(Q("Сегодня"_cp), this);
  chbToday->setObjectName("chbToday");
  chbToday->setChecked(true);
  grid_->addWidget(chbToday, 2, 1);
  // Qt sends clicked for the user's action only, not for setChecked, so restoring or re-checking
  // the box does not put today into the pickers.
  connect(chbToday, &QCheckBox::clicked, this, [this] {
    if (!updating_) ApplyToday();
  });
  TRegistry reg;
  if (reg.OpenKeyReadOnly(kTabrixRegKey)) {
    try {
      // The begin date stands for all four values. They are all read before SetPeriod runs, so a
      // failing read leaves the pickers as they were.
      if (reg.ValueExists("dtpBegDate"))
        SetPeriod(JoinDateTime(reg.ReadFloat("dtpBegDate"), reg.ReadFloat("dtpBegTime")),
                  JoinDateTime(reg.ReadFloat("dtpEndDate"), reg.ReadFloat("dtpEndTime")));
      // Read after SetPeriod because the picker changes re-check the box; in this order the stored
      // tick has the last word.
      if (reg.ValueExists("chbToday")) chbToday->setChecked(reg.ReadInteger("chbToday") != 0);
    } catch (const std::exception&) {
      // Damaged stored values: the design values stay.
    }
  }
}

// With the box ticked, today replaces the stored dates when the dialog is shown. A period saved
// yesterday with the box on thus opens as today's.
void TfSelectDatePeriodDlg::showEvent(QShowEvent* e) {
  TPeriodPickerForm::showEvent(e);
  ApplyToday();
}

void TfSelectDatePeriodDlg::ApplyToday() {
  // Unticking the box leaves the pickers alone; they keep the period they show.
  if (!chbToday->isChecked()) return;
  TPeriodPickers p;
  // The namespace is needed because this method's own name hides the free function that fills the
  // pickers.
  koru::ApplyToday(p, Now());
  updating_ = true;
  SetPeriod(JoinDateTime(p.BegDate, p.BegTime), JoinDateTime(p.EndDate, p.EndTime));
  updating_ = false;
  // While SetPeriod runs, the re-check can untick the box on a half-set period. This last check
  // judges the complete one, and also covers the case where no picker changed and no signal came.
  UpdateToday();
}

// Lets the box follow the pickers: it is set to what TodayBoxTicked says of the four current
// values at this moment.
void TfSelectDatePeriodDlg::UpdateToday() {
  if (!chbToday) return;
  const TPeriodPickers p{DaysOf(dtpBegDate->date()), TimeOfDay(dtpBegTime->time()), DaysOf(dtpEndDate->date()),
                         TimeOfDay(dtpEndTime->time())};
  updating_ = true;
  chbToday->setChecked(TodayBoxTicked(p, Now()));
  updating_ = false;
}

// Date and time go in as separate numbers under the names the constructor reads; a renamed value
// would no longer be found there.
void TfSelectDatePeriodDlg::done(int result) {
  try {
    TRegistry reg;
    if (reg.OpenKey(kTabrixRegKey, true)) {
      reg.WriteFloat("dtpBegDate", DaysOf(dtpBegDate->date()));
      reg.WriteFloat("dtpBegTime", TimeOfDay(dtpBegTime->time()));
      reg.WriteFloat("dtpEndDate", DaysOf(dtpEndDate->date()));
      reg.WriteFloat("dtpEndTime", TimeOfDay(dtpEndTime->time()));
      reg.WriteInteger("chbToday", chbToday->isChecked() ? 1 : 0);
    }
  } catch (const std::exception&) {
    // Remembering the values is a convenience; the answer does not depend on it.
  }
  TPeriodPickerForm::done(result);
}

bool TfSelectDatePeriodDlg::Execute(TDateTime& begDT, TDateTime& endDT, const std::string& caption) {
  TfSelectDatePeriodDlg dlg;
  // An empty caption keeps the title set by the constructor.
  if (!caption.empty()) dlg.setWindowTitle(Q(caption));
  if (dlg.exec() != QDialog::Accepted) return false;
  begDT = dlg.BeginValue();
  endDT = dlg.EndValue();
  return true;
}

}  // namespace koru
