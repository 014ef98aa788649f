// The keeper movement and discount card windows (see ReportParamForms.h).
#include "ReportsSRC/Reports/forms/qt/ReportParamForms.h"

#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "ReportsSRC/Common/MessageBoxes.h"
#include "ReportsSRC/Common/qt/QtText.h"
#include "ReportsSRC/Reports/client/ClientDataModule.h"
#include "ReportsSRC/Reports/client/ReportBridge.h"
#include "ReportsSRC/Reports/client/ReportViewer.h"
#include "ReportsSRC/Reports/forms/ReportDialogs.h"
#include "ReportsSRC/Reports/forms/qt/PickerValues.h"
#include "platform/db/ClientDataSet.h"
#include "ReportsSRC/Reports/forms/qt/FormPlacement.h"
#include "platform/rtl/Cp1251.h"
#include "platform/win/Registry.h"

namespace koru {

// Builds two parameter dialogs in code, packs their input into a Variant and shows the finished
// report in the viewer while the dialog stays open. The loader functions copy a dataset into plain
// values, the constructors take these values, and the Show functions run the dialogs modally. Both
// button handlers end in RunAndShow and send whatever it throws to ShowDialogError, so no
// exception travels on into Qt's event loop. The keeper dialog also keeps its period in the
// registry: the constructor reads it and done() writes it, through one shared table of keys.
void ShowDialogError(const std::exception& e) { ShowErrorBox(e.what()); }

namespace {
// Both forms of a report, shown under the caption.
void RunAndShow(const Variant& params, const std::string& caption) {
  // The first call gets the parameters and fills the text; the second gets an empty array and
  // fills the HTML, so it depends on the first having just run. If either throws, the viewer is
  // not opened and the exception goes up to the button handler.
  std::string text, html;
  CallReportFunction(35, params, text);
  CallReportFunction(kHtmlOfLastReport, VarArrayOf({}), html);
  ShowRptForm(text, html, caption);
}
// The order is begin date, begin time, end date, end time. The constructor picks keys by these
// indexes and done() writes its values array in the same order, so a change in one place alone
// would load a time into a date field.
const char* const kKeeperPeriodKeys[] = {"KeeperMoveGSMForm.BegDate", "KeeperMoveGSMForm.BegTime",
                                         "KeeperMoveGSMForm.EndDate", "KeeperMoveGSMForm.EndTime"};
}  // namespace

TKeeperMoveGSMForm::TKeeperMoveGSMForm(const std::vector<TKeeperItem>& keepers) {
  setObjectName("KeeperMoveGSMForm");
  setWindowTitle(Q("ДВИЖЕНИЕ ГСМ ПО ХРАНИТЕЛЮ ЗА ПЕРИОД"_cp));
  KeepTitleWhole(*this);
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(Q("Выберите организацию-хранителя ГСМ:"_cp), this), 0, 0, 1, 3);
  cbKeeperList = new QComboBox(this);
  cbKeeperList->setObjectName("cbKeeperList");
  // The id travels as item data beside the visible name; btnOkClick reads both back from the
  // current item.
  for (const TKeeperItem& k : keepers) cbKeeperList->addItem(Q(k.Name), k.Id);
  // With an empty list nothing is selected (-1), which btnOkClick passes on as a null keeper.
  cbKeeperList->setCurrentIndex(keepers.empty() ? -1 : 0);
  grid->addWidget(cbKeeperList, 1, 0, 1, 3);
  dtpBegDate = new QDateEdit(QDate::currentDate(), this);
  dtpEndDate = new QDateEdit(QDate::currentDate(), this);
  // The defaults span the whole current day, 00:00:00 to 23:59:59, and stay wherever the registry
  // holds no value.
  dtpBegTime = new QTimeEdit(QTime(0, 0, 0), this);
  dtpEndTime = new QTimeEdit(QTime(23, 59, 59), this);
  dtpBegDate->setObjectName("dtpBegDate");
  dtpEndDate->setObjectName("dtpEndDate");
  dtpBegTime->setObjectName("dtpBegTime");
  dtpEndTime->setObjectName("dtpEndTime");
  for (QDateEdit* d : {dtpBegDate, dtpEndDate}) {
    d->setCalendarPopup(true);
    d->setDisplayFormat("dd.MM.yyyy");
  }
  for (QTimeEdit* t : {dtpBegTime, dtpEndTime}) t->setDisplayFormat("HH:mm:ss");
  grid->addWidget(new QLabel(Q("Начало периода:"_cp), this), 2, 0);
  grid->addWidget(dtpBegDate, 2, 1);
  grid->addWidget(dtpBegTime, 2, 2);
  grid->addWidget(new QLabel(Q("Конец периода:"_cp), this), 3, 0);
  grid->addWidget(dtpEndDate, 3, 1);
  grid->addWidget(dtpEndTime, 3, 2);
  btnOk = new QPushButton(Q("Сформировать (F4)"_cp), this);
  btnOk->setObjectName("btnOk");
  btnOk->setDefault(true);
  Button2 = new QPushButton(Q("Закрыть (Esc)"_cp), this);
  Button2->setObjectName("Button2");
  grid->addWidget(btnOk, 4, 1);
  grid->addWidget(Button2, 4, 2);
  connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
  auto* f4 = new QAction(this);
  f4->setShortcut(QKeySequence(Qt::Key_F4));
  f4->setShortcutContext(Qt::WindowShortcut);
  // F4 goes through click() rather than straight to the handler, so the key does nothing while the
  // button is disabled, just like the mouse.
  connect(f4, &QAction::triggered, btnOk, &QPushButton::click);
  addAction(f4);
  // The period of the last opening (the dates and times as they were shown).
  TRegistry reg;
  // This must come after the defaults are set, since only values that exist replace them. Each of
  // the four is checked by itself, so a partly stored period is restored as far as it goes.
  if (reg.OpenKeyReadOnly(kCommonRegKey)) {
    try {
      if (reg.ValueExists(kKeeperPeriodKeys[0])) dtpBegDate->setDate(QDateOf(reg.ReadFloat(kKeeperPeriodKeys[0])));
      if (reg.ValueExists(kKeeperPeriodKeys[1])) dtpBegTime->setTime(QTimeOf(reg.ReadFloat(kKeeperPeriodKeys[1])));
      if (reg.ValueExists(kKeeperPeriodKeys[2])) dtpEndDate->setDate(QDateOf(reg.ReadFloat(kKeeperPeriodKeys[2])));
      if (reg.ValueExists(kKeeperPeriodKeys[3])) dtpEndTime->setTime(QTimeOf(reg.ReadFloat(kKeeperPeriodKeys[3])));
    } catch (const std::exception&) {
      // A damaged value leaves the rest as they are.
    }
  }
}

// Qt leads accept(), reject(), Esc and the window's close button through done(), so this one
// override is enough to save the period.
void TKeeperMoveGSMForm::done(int result) {
  try {
    TRegistry reg;
    // The true lets the key be created when it does not exist yet, as on a first run.
    if (reg.OpenKey(kCommonRegKey, true)) {
      const double values[4] = {DaysOf(dtpBegDate->date()), TimeOfDay(dtpBegTime->time()), DaysOf(dtpEndDate->date()),
                                TimeOfDay(dtpEndTime->time())};
      for (int i = 0; i < 4; ++i) reg.WriteFloat(kKeeperPeriodKeys[i], values[i]);
    }
  } catch (const std::exception&) {
    // Keeping the period is a convenience; it never keeps the form open.
  }
  // Stands outside the try so that the dialog closes even when the registry write failed.
  QDialog::done(result);
}

void TKeeperMoveGSMForm::btnOkClick() {
  try {
    // Declared outside the condition because its address is handed to KeeperMoveParams below and
    // must still be valid there.
    TKeeperItem keeper;
    const bool chosen = cbKeeperList->currentIndex() >= 0;
    if (chosen) keeper = {S(cbKeeperList->currentText()), cbKeeperList->currentData().toInt()};
    // The parameters are built before any report is requested, so an exception here means no
    // request and an open dialog with the input intact.
    const Variant params =
        KeeperMoveParams(chosen ? &keeper : nullptr, JoinDateTime(DaysOf(dtpBegDate->date()), TimeOfDay(dtpBegTime->time())),
                         JoinDateTime(DaysOf(dtpEndDate->date()), TimeOfDay(dtpEndTime->time())));
    RunAndShow(params, KeeperMoveCaption());
  } catch (const std::exception& e) {
    ShowDialogError(e);
  }
}

std::vector<TKeeperItem> LoadKeepers() {
  std::vector<TKeeperItem> out;
  // The second argument goes with the database: 0 here for the station's, 1 in LoadOfficeStations
  // for the office's.
  auto ds = ProviderDataSet(KeeperListStatement(), 0);
  for (ds->First(); !ds->Eof(); ds->Next())
    out.push_back({ds->FieldByName("NAME").AsString(), ds->FieldByName("CONTR_ID").AsInteger()});
  return out;
}

// The list is read before the dialog exists, so a database error goes to the caller with no window
// shown.
void ShowKeeperMoveGSMForm() {
  TKeeperMoveGSMForm form(LoadKeepers());
  form.exec();
}

TAllDscCardForm::TAllDscCardForm(const std::vector<std::string>& stations) {
  setObjectName("AllDscCardForm");
  setWindowTitle(Q("Информация по общему списку дисконтных карт"_cp));
  KeepTitleWhole(*this);
  auto* outer = new QVBoxLayout(this);
  auto* cards = new QGroupBox(Q("Выводить информацию"_cp), this);
  auto* cl = new QGridLayout(cards);
  rbAllCards = new QRadioButton(Q("По всем картам"_cp), cards);
  rbChooseCards = new QRadioButton(Q("По следующим картам:"_cp), cards);
  rbAllCards->setObjectName("rbAllCards");
  rbChooseCards->setObjectName("rbChooseCards");
  rbAllCards->setChecked(true);
  reCardNumbers = new QPlainTextEdit(cards);
  reCardNumbers->setObjectName("reCardNumbers");
  reCardNumbers->setToolTip(Q("Номер карты в каждой строке: полностью или с \"?\" (один любой символ) и \"*\" (любые символы)"_cp));
  SpeedButton1 = new QToolButton(cards);
  SpeedButton1->setText(Q("Очистить"_cp));
  cl->addWidget(rbAllCards, 0, 0);
  cl->addWidget(rbChooseCards, 1, 0);
  cl->addWidget(SpeedButton1, 1, 1);
  cl->addWidget(reCardNumbers, 2, 0, 1, 2);
  // All four radio buttons have the same parent, and Qt treats such siblings as one exclusive set.
  // The two button groups split them into independent pairs; without them, choosing a station
  // option would clear the card option.
  auto* group = new QButtonGroup(cards);
  group->addButton(rbAllCards);
  group->addButton(rbChooseCards);
  rbAllMOVRA = new QRadioButton(Q("По всем МОВРА"_cp), cards);
  rbChooseMOVRA = new QRadioButton(Q("По следующим МОВРА:"_cp), cards);
  rbAllMOVRA->setObjectName("rbAllMOVRA");
  rbChooseMOVRA->setObjectName("rbChooseMOVRA");
  rbAllMOVRA->setChecked(true);
  auto* sgroup = new QButtonGroup(cards);
  sgroup->addButton(rbAllMOVRA);
  sgroup->addButton(rbChooseMOVRA);
  clbMOVRAList = new QListWidget(cards);
  clbMOVRAList->setObjectName("clbMOVRAList");
  for (const std::string& s : stations) {
    auto* item = new QListWidgetItem(Q(s), clbMOVRAList);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    // A list item shows its check box only once a check state has been set, so the flag alone
    // would not be enough.
    item->setCheckState(Qt::Unchecked);
  }
  cl->addWidget(rbAllMOVRA, 0, 2);
  cl->addWidget(rbChooseMOVRA, 1, 2);
  cl->addWidget(clbMOVRAList, 2, 2);
  outer->addWidget(cards);

  auto* formats = new QGroupBox(Q("Форма отчета"_cp), this);
  auto* fl = new QVBoxLayout(formats);
  rgRepFormat = new QButtonGroup(formats);
  const std::string items[] = {"Детальный (карты, МОВРА, ГСМ, суммы)"_cp, "Подробный (карты, МОВРА, суммы)"_cp,
                               "Суммарный отчет (карты, суммы)"_cp};
  for (int i = 0; i < 3; ++i) {
    auto* rb = new QRadioButton(Q(items[i]), formats);
    // The button's id is its index in items, and checkedId() later sends it as the report format:
    // 0 for the detailed form, 2 for the summary. Button 0 is checked below, so an id is there
    // from the start.
    rgRepFormat->addButton(rb, i);
    fl->addWidget(rb);
  }
  rgRepFormat->button(0)->setChecked(true);
  outer->addWidget(formats);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  BitBtn1 = new QPushButton(Q("Сформировать отчет"_cp), this);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn1->setDefault(true);
  BitBtn2 = new QPushButton(Q("Закрыть"_cp), this);
  BitBtn2->setObjectName("BitBtn2");
  buttons->addWidget(BitBtn1);
  buttons->addWidget(BitBtn2);
  outer->addLayout(buttons);

  // Changing a pair toggles both of its buttons, so UpdateEnabled runs twice; that does no harm,
  // as it only copies the current state.
  for (QRadioButton* rb : {rbAllCards, rbChooseCards, rbAllMOVRA, rbChooseMOVRA})
    connect(rb, &QRadioButton::toggled, this, [this] { UpdateEnabled(); });
  connect(SpeedButton1, &QToolButton::clicked, reCardNumbers, &QPlainTextEdit::clear);
  connect(reCardNumbers, &QPlainTextEdit::textChanged, this, [this] { CardsChanged(); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
  // The buttons were checked before the signals were connected, so the first state has to be
  // applied by hand.
  UpdateEnabled();
}

// Disabling a field does not empty it: numbers and check marks come back when the user returns to
// the choice.
void TAllDscCardForm::UpdateEnabled() {
  clbMOVRAList->setEnabled(rbChooseMOVRA->isChecked());
  reCardNumbers->setEnabled(rbChooseCards->isChecked());
}

void TAllDscCardForm::CardsChanged() {
  bool removed = false;
  // WithoutCardQuotes returns the cleaned text and reports through removed whether it took
  // anything out; ordinary typing ends at the next line without touching the field.
  const std::string clean = WithoutCardQuotes(S(reCardNumbers->toPlainText()), removed);
  if (!removed) return;
  {
    // Setting the text would raise textChanged and enter CardsChanged again. The block ends with
    // these braces, before the error box opens, so later typing is checked as usual.
    const QSignalBlocker block(reCardNumbers);
    reCardNumbers->setPlainText(Q(clean));
    // setPlainText puts the cursor at the start; moving it to the end lets the user go on typing.
    reCardNumbers->moveCursor(QTextCursor::End);
  }
  ShowErrorBox(CardQuotesError());
}

// Every station is sent with its check mark, and the card text is sent too, even when an "all"
// option is chosen; the two isChecked() flags tell the report which choice was made.
void TAllDscCardForm::BitBtn1Click() {
  try {
    std::vector<std::pair<std::string, bool>> stations;
    for (int i = 0; i < clbMOVRAList->count(); ++i)
      stations.emplace_back(S(clbMOVRAList->item(i)->text()), clbMOVRAList->item(i)->checkState() == Qt::Checked);
    // Card lines go as typed, with CR LF between them as the report expects.
    std::string cards = S(reCardNumbers->toPlainText());
    std::string crlf;
    // Qt gives line ends as a single \n, so "12\n34", five characters, becomes "12\r\n34", six.
    for (char c : cards) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    RunAndShow(DiscountCardParams(rgRepFormat->checkedId(), rbAllCards->isChecked(), crlf, rbAllMOVRA->isChecked(),
                                  stations),
               DiscountCardCaption());
  } catch (const std::exception& e) {
    ShowDialogError(e);
  }
}

std::vector<std::string> LoadOfficeStations() {
  std::vector<std::string> out;
  auto ds = ProviderDataSet(OfficeListStatement(), 1);
  for (ds->First(); !ds->Eof(); ds->Next()) out.push_back(ds->FieldByName("MOVRAName").AsString());
  return out;
}

void ShowAllDscCardForm() {
  TAllDscCardForm form(LoadOfficeStations());
  form.exec();
}

}  // namespace koru
