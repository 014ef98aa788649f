// The period fuelling report dialog (see TidePeriodForm.h).
#include "ReportsSRC/Reports/forms/qt/TidePeriodForm.h"

#include <QButtonGroup>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "Library/AbstractPayment.h"
#include "Library/ibxBasekit.h"
#include "ReportsSRC/Common/MessageBoxes.h"
#include "ReportsSRC/Common/qt/QtText.h"
#include "ReportsSRC/Reports/client/ClientDataModule.h"
#include "ReportsSRC/Reports/client/ReportBridge.h"
#include "ReportsSRC/Reports/client/ReportMenu.h"
#include "ReportsSRC/Reports/client/ReportViewer.h"
#include "ReportsSRC/Reports/client/StationDbProfile.h"
#include "ReportsSRC/Reports/forms/ReportDialogs.h"
#include "ReportsSRC/Reports/forms/TidePeriod.h"
#include "ReportsSRC/Reports/forms/qt/FormPlacement.h"
#include "ReportsSRC/Reports/forms/qt/PickerValues.h"
#include "platform/db/ClientDataSet.h"
#include "platform/db/DataPacket.h"
#include "platform/rtl/Cp1251.h"
#include "platform/win/Registry.h"

// The report library's routine, built into the client library as well
// (its export of the same name).
extern "C" void DoCreatePeriodTideReport(std::string& html, void* unused, koru::TIBDatabase* database,
                                         koru::TIBTransaction*& transaction, std::int32_t kind, double begDate,
                                         double endDate, const std::string& cardMasks, const std::string& stations,
                                         std::int32_t unused2, bool nonCash, const std::string& emitters);

namespace koru {
namespace {

// The object name given here is also the registry value name under which RestoreValues and
// SaveValues keep the button's state, so changing a name drops the remembered choice.
QRadioButton* Radio(const std::string& caption, QWidget* parent, const char* name) {
  auto* rb = new QRadioButton(Q(caption), parent);
  rb->setObjectName(name);
  return rb;
}

QListWidget* CheckList(QWidget* parent, const char* name) {
  auto* l = new QListWidget(parent);
  l->setObjectName(name);
  return l;
}

// The number stored under Qt::UserRole is what Ticked reads back later; the text is for display
// only. Passing the list to the item's constructor appends the item and makes the list its owner.
void AddChecked(QListWidget* list, const std::string& text, std::int32_t number) {
  auto* item = new QListWidgetItem(Q(text), list);
  item->setData(Qt::UserRole, number);
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  // An item shows a check box only once it has a check state, so even "not ticked" must be set
  // explicitly.
  item->setCheckState(Qt::Unchecked);
}

// Returns every row in list order with its state, not just the ticked ones. Row 5 ticked and row 7
// not ticked give {5, true}, {7, false}; TideNumberList makes the report's list from these pairs.
std::vector<std::pair<std::int32_t, bool>> Ticked(const QListWidget* list) {
  std::vector<std::pair<std::int32_t, bool>> out;
  for (int i = 0; i < list->count(); ++i)
    out.emplace_back(list->item(i)->data(Qt::UserRole).toInt(), list->item(i)->checkState() == Qt::Checked);
  return out;
}

}  // namespace

TTidePeriodForm::TTidePeriodForm(bool office, TOfficeRows officeRows) {
  setObjectName("TidePeriodForm");
  setWindowTitle(Q("Отчет по отливам за период"_cp));
  KeepTitleWhole(*this);
  btnOK->setText(Q("Сформировать отчет"_cp));
  auto* grid = new QGridLayout(panBasePanel);

  auto* formats = new QGroupBox(Q("Форма отчета"_cp), panBasePanel);
  auto* fl = new QVBoxLayout(formats);
  rgRepFormat = new QButtonGroup(formats);
  const std::string items[] = {"Общий список с сортировкой по дате"_cp, "Общий список с сортировкой по картам"_cp,
                               "Общий список с группировкой по ГСМ и картам"_cp, "Суммы отливов по номерам карт"_cp};
  // The loop index becomes the button id. BitBtn1Click passes that id on as the report kind and
  // SaveValues stores it, so reordering the captions changes the meaning of both.
  for (int i = 0; i < 4; ++i) {
    auto* rb = new QRadioButton(Q(items[i]), formats);
    rgRepFormat->addButton(rb, i);
    fl->addWidget(rb);
  }
  // Set before RestoreValues runs, so this choice stands when nothing usable is stored.
  rgRepFormat->button(0)->setChecked(true);
  // The fourth form needs its template on disk.
  rgRepFormat->button(3)->setEnabled(PerCardSumsAvailable());
  grid->addWidget(formats, 0, 0);

  auto* cards = new QGroupBox(Q("Выводить информацию"_cp), panBasePanel);
  auto* cl = new QGridLayout(cards);
  rbAllCards = Radio("По всем картам"_cp, cards, "rbAllCards");
  rbChooseCards = Radio("По следующим картам:"_cp, cards, "rbChooseCards");
  rbAllCards->setChecked(true);
  auto* cardGroup = new QButtonGroup(cards);
  cardGroup->addButton(rbAllCards);
  cardGroup->addButton(rbChooseCards);
  reCardNumbers = new QPlainTextEdit(cards);
  reCardNumbers->setObjectName("reCardNumbers");
  reCardNumbers->setToolTip(Q("Номер карты в каждой строке: полностью, с эмиссией и эмитентом, "_cp +
                              "или с \"?\" (один любой символ) и \"*\" (любые символы)"_cp));
  SpeedButton1 = new QToolButton(cards);
  SpeedButton1->setText(Q("Очистить"_cp));
  cl->addWidget(rbAllCards, 0, 0);
  cl->addWidget(rbChooseCards, 1, 0);
  cl->addWidget(SpeedButton1, 1, 1);
  cl->addWidget(reCardNumbers, 2, 0, 1, 2);
  grid->addWidget(cards, 0, 1, 2, 1);

  // Radio buttons with the same parent exclude each other by default in Qt. A panel of its own
  // therefore keeps this pair independent of the pair in panEmit without a button group.
  panMOVRA = new QWidget(panBasePanel);
  auto* ml = new QVBoxLayout(panMOVRA);
  rbAllMOVRA = Radio("По всем МОВРА"_cp, panMOVRA, "rbAllMOVRA");
  rbChooseMOVRA = Radio("По следующим МОВРА:"_cp, panMOVRA, "rbChooseMOVRA");
  rbAllMOVRA->setChecked(true);
  clbMOVRAList = CheckList(panMOVRA, "clbMOVRAList");
  for (QWidget* w : std::initializer_list<QWidget*>{rbAllMOVRA, rbChooseMOVRA, clbMOVRAList}) ml->addWidget(w);
  panEmit = new QWidget(panBasePanel);
  auto* el = new QVBoxLayout(panEmit);
  rbAllEmit = Radio("По всем эмитентам"_cp, panEmit, "rbAllEmit");
  rbChooseEmit = Radio("По эмитентам:"_cp, panEmit, "rbChooseEmit");
  rbAllEmit->setChecked(true);
  clbEmitList = CheckList(panEmit, "clbEmitList");
  for (QWidget* w : std::initializer_list<QWidget*>{rbAllEmit, rbChooseEmit, clbEmitList}) el->addWidget(w);
  grid->addWidget(panMOVRA, 2, 0);
  grid->addWidget(panEmit, 2, 1);

  auto* period = new QGroupBox(Q("Укажите границы отчетного периода"_cp), panBasePanel);
  auto* pl = new QGridLayout(period);
  // With nothing stored the period is the whole current day, from 00:00:00 to 23:59:59.
  dtpBegDate = new QDateEdit(QDate::currentDate(), period);
  dtpEndDate = new QDateEdit(QDate::currentDate(), period);
  dtpBegTime = new QTimeEdit(QTime(0, 0, 0), period);
  dtpEndTime = new QTimeEdit(QTime(23, 59, 59), period);
  for (QDateEdit* d : {dtpBegDate, dtpEndDate}) {
    d->setCalendarPopup(true);
    d->setDisplayFormat("dd.MM.yyyy");
  }
  for (QTimeEdit* t : {dtpBegTime, dtpEndTime}) t->setDisplayFormat("HH:mm:ss");
  pl->addWidget(new QLabel(Q("Начало:"_cp), period), 0, 0);
  pl->addWidget(dtpBegDate, 0, 1);
  pl->addWidget(dtpBegTime, 0, 2);
  pl->addWidget(new QLabel(Q("Окончание:"_cp), period), 1, 0);
  pl->addWidget(dtpEndDate, 1, 1);
  pl->addWidget(dtpEndTime, 1, 2);
  btnChooseSmena = new QPushButton(Q("Смены..."_cp), period);
  btnChooseSmena->setObjectName("btnChooseSmena");
  btnChooseSmena->setFlat(true);
  btnChooseSmena->setToolTip(Q("Выбрать для отчета смену или диапазон смен"_cp));
  pl->addWidget(btnChooseSmena, 2, 1);
  grid->addWidget(period, 3, 0);

  auto* kinds = new QGroupBox(Q("Выводить в отчет информацию"_cp), panBasePanel);
  auto* kl = new QVBoxLayout(kinds);
  rgCardType = new QButtonGroup(kinds);
  const std::string cardKinds[] = {"По безналичным картам"_cp, "По дисконтным картам"_cp};
  // Id 0 means non-cash cards: BitBtn1Click compares the checked id with 0 to fill NonCash.
  for (int i = 0; i < 2; ++i) {
    auto* rb = new QRadioButton(Q(cardKinds[i]), kinds);
    rgCardType->addButton(rb, i);
    kl->addWidget(rb);
  }
  rgCardType->button(0)->setChecked(true);
  grid->addWidget(kinds, 3, 1);

  // The values of the last run; on a station the office lists stay "all".
  RestoreValues();
  btnChooseSmena->setVisible(!office);
  // The lists are filled after the restore and start with no ticks. Only the choice between "all"
  // and "chosen" is remembered, not the ticked rows.
  if (office) {
    // Field 0 is the text shown and field 1 the number kept with the row.
    auto stations = officeRows(OfficeTideStationsStatement());
    for (stations->First(); !stations->Eof(); stations->Next())
      AddChecked(clbMOVRAList, stations->Fields(0).AsString(), stations->Fields(1).AsInteger());
    // Here the number comes first and is also part of the caption: number 12 with the name "ABC"
    // shows as "12: ABC".
    auto emitters = officeRows(OfficeEmitentsStatement());
    for (emitters->First(); !emitters->Eof(); emitters->Next())
      AddChecked(clbEmitList, std::to_string(emitters->Fields(0).AsInteger()) + ": " + emitters->Fields(1).AsString(),
                 emitters->Fields(0).AsInteger());
  } else {
    // RestoreValues may have put back a "chosen" button. With the panels hidden the user could
    // neither see nor change that filter, so both choices are forced to "all".
    rbAllMOVRA->setChecked(true);
    rbAllEmit->setChecked(true);
    panMOVRA->hide();
    panEmit->hide();
  }
  InProcess = InProcessCardReport();

  // These connections are made after the restore, so putting back the stored values runs none of
  // the handlers. The UpdateEnabled call at the end of the constructor makes up for it.
  for (QRadioButton* rb : {rbAllCards, rbChooseCards, rbAllMOVRA, rbChooseMOVRA, rbAllEmit, rbChooseEmit})
    connect(rb, &QRadioButton::toggled, this, [this] { UpdateEnabled(); });
  connect(SpeedButton1, &QToolButton::clicked, reCardNumbers, &QPlainTextEdit::clear);
  connect(reCardNumbers, &QPlainTextEdit::textChanged, this, [this] { CardsChanged(); });
  // Qt does not support exceptions passing out of a slot, so a failure in the shift chooser ends
  // here as an error box.
  connect(btnChooseSmena, &QPushButton::clicked, this, [this] {
    try {
      btnChooseSmenaClick();
    } catch (const std::exception& e) {
      ShowErrorBox(e.what());
    }
  });
  // "Сформировать отчет" runs a report and keeps the dialog open.
  disconnect(btnOK, nullptr, this, nullptr);
  // This must follow the disconnect, which drops every connection from btnOK to this form; in the
  // other order the new one would go as well. BitBtn1Click catches its own errors, so the slot
  // needs no handler.
  connect(btnOK, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  acOK->setEnabled(false);
  UpdateEnabled();
  resize(720, 520);
}

namespace {
// The card list is kept as a line count and one string value per line, numbered from 0:
// reCardNumbers.Item0, reCardNumbers.Item1 and so on.
const char* const kCardLinesCount = "reCardNumbers.Count";
std::string CardLineName(int i) { return "reCardNumbers.Item" + std::to_string(i); }
}  // namespace

// Called from the constructor once all the widgets exist and the availability of the fourth form
// is set. If the key cannot be opened, every design value stays.
void TTidePeriodForm::RestoreValues() {
  TRegistry reg;
  if (!reg.OpenKeyReadOnly(kTideRegKey)) return;
  // Each value on its own: a damaged one keeps its design value.
  auto stored = [&](const char* name, const std::function<void()>& apply) {
    try {
      if (reg.ValueExists(name)) apply();
    } catch (const std::exception&) {
    }
  };
  stored("dtpBegDate", [&] { dtpBegDate->setDate(QDateOf(reg.ReadFloat("dtpBegDate"))); });
  stored("dtpBegTime", [&] { dtpBegTime->setTime(QTimeOf(reg.ReadFloat("dtpBegTime"))); });
  stored("dtpEndDate", [&] { dtpEndDate->setDate(QDateOf(reg.ReadFloat("dtpEndDate"))); });
  stored("dtpEndTime", [&] { dtpEndTime->setTime(QTimeOf(reg.ReadFloat("dtpEndTime"))); });
  for (QButtonGroup* g : {rgRepFormat, rgCardType}) {
    const std::string name = g == rgRepFormat ? "rgRepFormat" : "rgCardType";
    stored(name.c_str(), [&] {
      // A form that cannot be chosen now (its template is gone) is not put back.
      QAbstractButton* b = g->button(reg.ReadInteger(name));
      // button() gives null for an id that is not in the group, so a stored 7 leaves the design
      // choice alone.
      if (b && b->isEnabled()) b->setChecked(true);
    });
  }
  // Only a nonzero value acts, because checking one button of a pair unchecks the other. If both
  // values of a pair are 0 the design choice stays; if both are nonzero the later button in this
  // list wins.
  for (QRadioButton* rb : {rbAllCards, rbChooseCards, rbAllMOVRA, rbChooseMOVRA, rbAllEmit, rbChooseEmit}) {
    const std::string name = S(rb->objectName());
    stored(name.c_str(), [&] {
      if (reg.ReadInteger(name) != 0) rb->setChecked(true);
    });
  }
  stored(kCardLinesCount, [&] {
    const int count = reg.ReadInteger(kCardLinesCount);
    std::string text;
    // Reading stops at the first missing line: a count of 3 with only Item0 and Item2 present
    // restores Item0 alone. A zero or negative count restores an empty list.
    for (int i = 0; i < count && reg.ValueExists(CardLineName(i)); ++i)
      text += (i ? "\n" : "") + reg.ReadString(CardLineName(i));
    // With signals blocked, the restored text cannot reach CardsChanged and open its error box.
    const QSignalBlocker block(reCardNumbers);
    reCardNumbers->setPlainText(Q(text));
  });
}

// Writes the values under the names RestoreValues reads, so the two methods must change together.
// The ticks in the station and emitter lists are not stored.
void TTidePeriodForm::SaveValues() const {
  try {
    TRegistry reg;
    // The second argument lets the key be created on the first save.
    if (!reg.OpenKey(kTideRegKey, true)) return;
    reg.WriteFloat("dtpBegDate", DaysOf(dtpBegDate->date()));
    reg.WriteFloat("dtpBegTime", TimeOfDay(dtpBegTime->time()));
    reg.WriteFloat("dtpEndTime", TimeOfDay(dtpEndTime->time()));
    reg.WriteFloat("dtpEndDate", DaysOf(dtpEndDate->date()));
    reg.WriteInteger("rgRepFormat", rgRepFormat->checkedId());
    for (QRadioButton* rb : {rbAllCards, rbChooseCards, rbAllMOVRA, rbChooseMOVRA, rbAllEmit, rbChooseEmit})
      reg.WriteInteger(S(rb->objectName()), rb->isChecked() ? 1 : 0);
    // An empty memo splits into one empty line, so it is stored as count 1 with an empty Item0 and
    // comes back empty. When the list shrinks from 5 lines to 2, the old Item2 to Item4 stay in
    // the registry, but the count keeps them from being read.
    const QStringList lines = reCardNumbers->toPlainText().split('\n');
    reg.WriteInteger(kCardLinesCount, static_cast<std::int32_t>(lines.size()));
    for (int i = 0; i < lines.size(); ++i) reg.WriteString(CardLineName(i), S(lines[i]));
    reg.WriteInteger("rgCardType", rgCardType->checkedId());
  } catch (const std::exception&) {
    // Remembering the values is a convenience; the dialog closes anyway.
  }
}

// QDialog routes accept, reject and the window's close button through done, so the values are kept
// whichever way the dialog is left. SaveValues must run while the widgets still hold the user's
// input.
void TTidePeriodForm::done(int result) {
  SaveValues();
  TBaseDialogForm::done(result);
}

// A disabled list or memo keeps its contents, so switching to "all" and back loses nothing.
// BitBtn1Click passes the "all" flag along with those contents.
void TTidePeriodForm::UpdateEnabled() {
  clbMOVRAList->setEnabled(rbChooseMOVRA->isChecked());
  reCardNumbers->setEnabled(rbChooseCards->isChecked());
  clbEmitList->setEnabled(rbChooseEmit->isChecked());
}

// Runs on each change of the memo, typed or pasted. When WithoutCardQuotes removed nothing the
// text is left untouched, which also keeps the cursor where the user is typing.
void TTidePeriodForm::CardsChanged() {
  bool removed = false;
  const std::string clean = WithoutCardQuotes(S(reCardNumbers->toPlainText()), removed);
  if (!removed) return;
  {
    // Without the block, setPlainText would emit textChanged and enter this method again.
    const QSignalBlocker block(reCardNumbers);
    reCardNumbers->setPlainText(Q(clean));
    // setPlainText puts the cursor at the start; without this move the next typed character would
    // land before the first card number.
    reCardNumbers->moveCursor(QTextCursor::End);
  }
  // Shown after the block has ended, so the memo's signals work again while the box is open.
  ShowErrorBox(CardQuotesError());
}

// Takes only the two moments from the chosen range and overwrites all four date and time fields;
// the shift numbers are not used here. Cancelling the chooser leaves the period as it was.
void TTidePeriodForm::btnChooseSmenaClick() {
  TShiftRange range;
  bool chosen = false;
  // A reader set in CardShifts replaces the chooser's default source of shifts.
  if (CardShifts) {
    chosen = ChooseCardSmena(range, CardShifts);
  } else {
    chosen = ChooseCardSmena(range.BegSmNum, range.EndSmNum, range.BegTime, range.EndTime);
  }
  if (!chosen) return;
  dtpBegDate->setDate(QDateOf(range.BegTime));
  dtpBegTime->setTime(QTimeOf(range.BegTime));
  dtpEndDate->setDate(QDateOf(range.EndTime));
  dtpEndTime->setTime(QTimeOf(range.EndTime));
}

// Gathers the widgets into one TTideRequest, gets the report either in this process or through
// RunReportFunction, and shows it in the viewer. An error at any step skips the rest and ends in
// the error box, with the dialog still open.
void TTidePeriodForm::BitBtn1Click() {
  try {
    TTideRequest r;
    std::string typed = S(reCardNumbers->toPlainText());
    std::string crlf;
    // The memo separates lines with "\n", while the masks are passed on with "\r\n": "11\n22"
    // becomes "11\r\n22".
    for (char c : typed) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    r.CardMasks = TideCardMasks(rbAllCards->isChecked(), crlf);
    r.Stations = TideNumberList(rbAllMOVRA->isChecked(), Ticked(clbMOVRAList));
    r.Emitters = TideNumberList(rbAllEmit->isChecked(), Ticked(clbEmitList));
    // The date and the time come from separate fields and are joined into one moment; the same is
    // done for the end.
    r.Begin = JoinDateTime(DaysOf(dtpBegDate->date()), TimeOfDay(dtpBegTime->time()));
    r.End = JoinDateTime(DaysOf(dtpEndDate->date()), TimeOfDay(dtpEndTime->time()));
    r.NonCash = rgCardType->checkedId() == 0;
    r.Kind = rgRepFormat->checkedId();
    const Variant params = TideReportParams(r);
    std::string text, html;
    if (InProcess) {
      // Built here, the report has its HTML form only.
      text = "Доступна только HTML-версия отчёта!"_cp;
      // The routine takes this pointer by reference, so it needs a variable, not a plain nullptr.
      TIBTransaction* transaction = nullptr;
      // The routine borrows the station database of the pool (the office's
      // is registered by the office unit).
      if (WorkMode != 3) EnsureStationDbProfile();
      ::DoCreatePeriodTideReport(html, nullptr, nullptr, transaction, r.Kind, r.Begin, r.End, r.CardMasks, r.Stations, 0,
                                 r.NonCash, r.Emitters);
    } else {
      // On this path the plain text comes from the call too, where the other branch sets a fixed
      // notice.
      RunReportFunction(35, params, text, html);
    }
    ShowRptForm(text, html, TideReportCaption());
  } catch (const std::exception& e) {
    ShowErrorBox(e.what());
  }
}

std::unique_ptr<TClientDataSet> OfficePoolRows(const std::string& sql) { return TPoolRows("OfficeDB").Rows(sql); }

// exec() blocks until the dialog is closed, so the form can live on the stack while several
// reports are made from it.
void ShowTidePeriodForm() {
  TTidePeriodForm form(WorkMode == 3, &OfficePoolRows);
  form.exec();
}

}  // namespace koru
