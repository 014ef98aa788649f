// The shift chooser window (see SmenaListFrm.h).
#include "ReportsSRC/Reports/forms/qt/SmenaListFrm.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <tuple>

#include "Library/ScaleUtils.h"
#include "ReportsSRC/Common/MessageBoxes.h"
#include "ReportsSRC/Common/qt/QtText.h"
#include "ReportsSRC/Reports/client/ClientDataModule.h"
#include "ReportsSRC/Reports/client/ReportMenu.h"
#include "ReportsSRC/Reports/forms/CardScanner.h"
#include "ReportsSRC/Reports/forms/qt/DataSetModel.h"
#include "ReportsSRC/Reports/forms/qt/FormPlacement.h"
#include "ReportsSRC/Reports/forms/qt/PropFrm.h"
#include "platform/db/ClientDataSet.h"
#include "platform/rtl/Cp1251.h"

namespace koru {
namespace {

// Builds the modal window in which the user picks a shift, a range of shifts or a range of
// operations from a dataset, and turns the selection into an answer. One instance is held here,
// made on demand and deleted by FreeSmenaListFrm. The order of use is create, set up, Bind to a
// dataset, exec, then ShiftAnswer while the dataset is still open. Grid and dataset share one
// position: grid row n is record n + 1, and a record number of 0 means there is no current record.
// Methods that walk the dataset therefore remember its record and go back to it.
TSmenaListFrm* g_form = nullptr;

// The chooser's placement, kept with the other common windows'.
TFormPlacement ChooserPlacement() { return TFormPlacement(kCommonRegKey, "SmenaListFrm"); }

int Px(int v) { return ScaleByDPI(v, 1); }

const std::string kHelp[] = {
    "Как выбрать одну закрытую смену:"_cp,
    "    щелкните мышью на строке смены и нажмите \"Выбор\""_cp,
    "    (или дважды щелкните на строке)."_cp,
    "Как выбрать несколько смен подряд:"_cp,
    "    выберите первую смену, затем, удерживая [Shift],"_cp,
    "    отметьте последнюю смену стрелками вверх/вниз"_cp,
    "    или щелчком мыши."_cp,
    "Как выбрать большой диапазон смен:"_cp,
    "    отметьте первую смену, затем, удерживая [Ctrl],"_cp,
    "    щелкните на последней смене диапазона;"_cp,
    "    в отчет войдут все смены между ними."_cp,
    "Как выбрать текущую смену:"_cp,
    "    если смена открыта, нажмите \"Текущая (F4)\"."_cp,
    "Быстрый поиск:"_cp,
    "    наберите на клавиатуре номер смены,"_cp,
    "    курсор встанет на первую подходящую смену."_cp,
    "Если в списке смен номер закрашен красным цветом, значит нумерация"_cp,
    "смен нарушена (есть пропуски смен)."_cp};

TDateTime FieldTime(TClientDataSet& ds, const char* name) { return ds.FieldByName(name).AsDateTime(); }

// Column captions of the lists the chooser is given (the shift log's, the
// operation journals'); another field shows its name.
std::string ColumnCaption(const std::string& field) {
  static const std::pair<const char*, std::string> kCaptions[] = {
      {"SmNum", "Номер смены"_cp},  {"BegTime", "Время открытия"_cp}, {"EndTime", "Время закрытия"_cp},
      {"Operator", "Оператор"_cp}, {"OpNum", "Номер"_cp},             {"Date", "Дата"_cp},
      {"GSMName", "ГСМ"_cp},       {"CarName", "Бензовоз"_cp}};
  // The comparison ignores case, so "smnum" finds the caption of "SmNum" as well.
  for (const auto& [name, caption] : kCaptions)
    if (AnsiSameText(field, name)) return caption;
  return field;
}

}  // namespace

// The optional parts (card, car, sorting, settings, current shift) are created hidden, and whoever
// prepares the window shows those it needs. GetValue2 is taken from the host once, when the window
// is made.
TSmenaListFrm::TSmenaListFrm() : GetValue2(HostGetValue2()) {
  setObjectName("SmenaListFrm");
  setWindowTitle(Q("Выберите смену"_cp));
  KeepTitleWhole(*this);
  setModal(true);
  auto* outer = new QVBoxLayout(this);

  CheckBox1 = new QCheckBox(Q("Как выбрать смену..."_cp), this);
  CheckBox1->setObjectName("CheckBox1");
  CheckBox1->setStyleSheet("color: blue; font-weight: bold;");
  outer->addWidget(CheckBox1);
  panSelectSmenaInfo = new QWidget(this);
  panSelectSmenaInfo->setObjectName("panSelectSmenaInfo");
  auto* helpLayout = new QVBoxLayout(panSelectSmenaInfo);
  helpLayout->setContentsMargins(0, 0, 0, 0);
  Memo1 = new QPlainTextEdit(panSelectSmenaInfo);
  Memo1->setObjectName("Memo1");
  Memo1->setReadOnly(true);
  // The help flows as one paragraph: its line breaks become blanks.
  std::string help;
  for (const std::string& line : kHelp) help += (help.empty() ? "" : " ") + line;
  Memo1->setPlainText(Q(help));
  helpLayout->addWidget(Memo1);
  outer->addWidget(panSelectSmenaInfo);
  // Runs before DBGrid1 is created, which is why FoldHelp tests the grid pointer before giving it
  // the focus.
  FoldHelp(false);
  connect(CheckBox1, &QCheckBox::toggled, this, [this](bool on) { FoldHelp(on); });

  DBGrid1 = new QTableView(this);
  DBGrid1->setObjectName("DBGrid1");
  DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
  DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
  DBGrid1->verticalHeader()->hide();
  // Lets eventFilter see the grid's key presses first, so typed digits can be collected for the
  // shift search.
  DBGrid1->installEventFilter(this);
  outer->addWidget(DBGrid1, 1);
  connect(DBGrid1, &QTableView::doubleClicked, this, [this] {
    // A double click needs a bound dataset standing on a record; otherwise it does nothing.
    if (data_ && data_->RecNo() > 0) done(QDialog::Accepted);
  });

  Panel3 = new QWidget(this);
  Panel3->setObjectName("Panel3");
  Panel3->setMinimumHeight(Px(44));
  Panel3->hide();
  outer->addWidget(Panel3);

  pnOptions = new QWidget(this);
  pnOptions->setObjectName("pnOptions");
  auto* opts = new QVBoxLayout(pnOptions);
  opts->setContentsMargins(0, 0, 0, 0);
  cbCheckBox = new QCheckBox(Q("Данные по товарам"_cp), pnOptions);
  cbCheckBox->setObjectName("cbCheckBox");
  cbCheckBox->hide();
  opts->addWidget(cbCheckBox);
  pnCard = new QWidget(pnOptions);
  pnCard->setObjectName("pnCard");
  auto* card = new QHBoxLayout(pnCard);
  card->setContentsMargins(0, 0, 0, 0);
  lbCardNum = new QLabel(Q("Номер карты (Ctrl + W):"_cp), pnCard);
  edSimpleText = new QLineEdit(pnCard);
  edSimpleText->setObjectName("edSimpleText");
  edSimpleText->setMaxLength(255);
  edSimpleText->setToolTip(Q("\"*\" - любое количество любых символов, \"_\" - один любой символ"_cp));
  card->addWidget(lbCardNum);
  card->addWidget(edSimpleText, 1);
  pnCard->hide();
  opts->addWidget(pnCard);
  pnAuto = new QWidget(pnOptions);
  pnAuto->setObjectName("pnAuto");
  auto* autoRow = new QHBoxLayout(pnAuto);
  autoRow->setContentsMargins(0, 0, 0, 0);
  lbAuto = new QLabel(Q("Авто:"_cp), pnAuto);
  cbAuto = new QComboBox(pnAuto);
  cbAuto->setObjectName("cbAuto");
  autoRow->addWidget(lbAuto);
  autoRow->addWidget(cbAuto, 1);
  pnAuto->hide();
  opts->addWidget(pnAuto);
  outer->addWidget(pnOptions);
  // The activated signal comes from a user's choice, not from filling the box in code, so set-up
  // does not trigger a filter. The exception is caught here because it must not travel through
  // Qt's event loop.
  connect(cbAuto, &QComboBox::activated, this, [this](int i) {
    try {
      AutoChanged(i);
    } catch (const std::exception& e) {
      ShowErrorBox(e.what());  // a filter the dataset cannot read; the list stays as it was
    }
  });

  SortGroupBox = new QGroupBox(Q("Сортировка"_cp), this);
  SortGroupBox->setObjectName("SortGroupBox");
  auto* sort = new QHBoxLayout(SortGroupBox);
  SortTimeRadioButton = new QRadioButton(Q("По времени"_cp), SortGroupBox);
  SortIndexSaleRadioButton = new QRadioButton(Q("По продажам"_cp), SortGroupBox);
  SortTimeRadioButton->setChecked(true);
  sort->addWidget(SortTimeRadioButton);
  sort->addWidget(SortIndexSaleRadioButton);
  SortGroupBox->hide();
  outer->addWidget(SortGroupBox);

  auto* buttons = new QHBoxLayout();
  PropBtn = new QPushButton(Q("Свойства"_cp), this);
  PropBtn->setObjectName("PropBtn");
  PropBtn->hide();
  CurBtn = new QPushButton(Q("Текущая (F4)"_cp), this);
  CurBtn->setObjectName("CurBtn");
  CurBtn->hide();
  BitBtn1 = new QPushButton(Q("Выбор"_cp), this);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn1->setDefault(true);
  BitBtn2 = new QPushButton(Q("Отмена"_cp), this);
  BitBtn2->setObjectName("BitBtn2");
  buttons->addWidget(PropBtn);
  buttons->addStretch(1);
  buttons->addWidget(CurBtn);
  buttons->addWidget(BitBtn1);
  buttons->addWidget(BitBtn2);
  outer->addLayout(buttons);
  connect(BitBtn1, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
  // A result code of its own, beside Accepted and Rejected, by which ShiftAnswer knows to take the
  // range from the host instead of the list.
  connect(CurBtn, &QPushButton::clicked, this, [this] { done(kCurrentShiftResult); });
  connect(PropBtn, &QPushButton::clicked, this, [this] { ShowReportSettings(reportKind_); });

  CurSmena = new QAction(this);
  CurSmena->setObjectName("CurSmena");
  CurSmena->setShortcut(QKeySequence(Qt::Key_F4));
  CurSmena->setShortcutContext(Qt::WindowShortcut);
  connect(CurSmena, &QAction::triggered, this, [this] {
    // The shortcut obeys the button: where the current shift is not offered, F4 does nothing.
    if (CurBtn->isVisible() && CurBtn->isEnabled()) done(kCurrentShiftResult);
  });
  addAction(CurSmena);
  actFocusSimpleText = new QAction(this);
  actFocusSimpleText->setObjectName("actFocusSimpleText");
  actFocusSimpleText->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
  actFocusSimpleText->setShortcutContext(Qt::WindowShortcut);
  connect(actFocusSimpleText, &QAction::triggered, this, [this] {
    // The card field is visible when pnCard has been shown; in other set-ups the shortcut has no
    // effect.
    if (edSimpleText->isVisible()) edSimpleText->setFocus();
  });
  addAction(actFocusSimpleText);

  tmSearchTimer = new QTimer(this);
  tmSearchTimer->setObjectName("tmSearchTimer");
  // Each digit restarts this timer, so the search runs one second after the last digit typed.
  tmSearchTimer->setSingleShot(true);
  tmSearchTimer->setInterval(1000);
  connect(tmSearchTimer, &QTimer::timeout, this, [this] { SearchTimerFired(); });

  // A scanned card is a queued call on this window's thread carrying its own
  // copy of the text; a call still queued when the window goes is dropped.
  QPointer<TSmenaListFrm> self(this);
  SetScannedCardSink([self](const std::string& text) {
    if (!self) return;
    QMetaObject::invokeMethod(
        self.data(),
        [self, text] {
          // The report kind is tested when the queued call runs, not when the card is scanned, so
          // text arriving under another kind is dropped.
          if (self && self->ReportKind() == kCardReportKind) self->edSimpleText->setText(Q(text));
        },
        Qt::QueuedConnection);
  });
  // The default size is set first, so that a restored placement can replace it.
  resize(Px(520), Px(420));
  ChooserPlacement().Restore(*this);
}

// The buttons, F4, a double click and Esc all end in this override, so the placement is saved
// whichever way the window is closed, before it is hidden.
void TSmenaListFrm::done(int result) {
  ChooserPlacement().Save(*this);
  QDialog::done(result);
}

// The sink goes first so that no later scan is handed to this window. The grid must let go of the
// model here, because the member model_ is destroyed before QWidget's destructor deletes the child
// widgets.
TSmenaListFrm::~TSmenaListFrm() {
  SetScannedCardSink(nullptr);
  if (DBGrid1) DBGrid1->setModel(nullptr);
}

// Bind calls this after the column widths are final. With columns of 90, 120 and 120, a scroll bar
// of 16, a frame of 1 on each side and margins of 9 and 9, the wanted width is 330 + 16 + 2 + 18 =
// 366, so a window 520 wide is left alone.
void TSmenaListFrm::FitWidthToColumns() {
  // The window opens wide enough for every column with the scroll bar and
  // the frame, within the screen; a wider window stays as it is.
  int columns = 2 * DBGrid1->frameWidth() + DBGrid1->verticalScrollBar()->sizeHint().width();
  for (int c = 0; c < (model_ ? model_->columnCount() : 0); ++c) columns += DBGrid1->columnWidth(c);
  const QMargins m = layout()->contentsMargins();
  int wanted = columns + m.left() + m.right();
  if (const QScreen* s = screen()) wanted = std::min(wanted, s->availableGeometry().width());
  if (width() < wanted) resize(wanted, height());
}

// Open, the panel takes 170 units and the text 145 of them; folded, the panel keeps 15 and the
// text none. The focus goes back to the grid, so that typed digits reach the shift search again.
void TSmenaListFrm::FoldHelp(bool open) {
  panSelectSmenaInfo->setFixedHeight(Px(open ? 170 : 15));
  Memo1->setFixedHeight(open ? Px(170) - Px(25) : 0);
  Memo1->setVisible(open);
  DBGrid1 ? DBGrid1->setFocus() : void();
}

// The kind serves twice: PropBtn opens the settings for it, and the card sink compares it with
// kCardReportKind.
void TSmenaListFrm::SetReportKind(int kind) {
  reportKind_ = kind;
  PropBtn->show();
}

// Makes one button per name from TrkButtonNames, with the first pressed; FTrkName follows the
// pressed button and stays "0" if there are no names. The walk leaves trkList at its end.
void TSmenaListFrm::CreateTrkButtons(TClientDataSet& trkList) {
  Panel3->show();
  FTrkName = "0";
  std::vector<std::string> texts;
  for (trkList.First(); !trkList.Eof(); trkList.Next()) texts.push_back(trkList.FieldByName("Trk").AsString());
  auto* group = new QButtonGroup(Panel3);
  group->setExclusive(true);
  int left = 10, top = 10;
  // The panel may not have been laid out yet, so its width counts as at least 500 units.
  const int width = std::max(Panel3->width(), Px(500));
  bool first = true;
  for (const std::string& name : TrkButtonNames(texts)) {
    auto* b = new QToolButton(Panel3);
    b->setObjectName("TrkButton");
    b->setText(Q(name));
    b->setCheckable(true);
    b->setGeometry(Px(left), Px(top), Px(44), Px(22));
    group->addButton(b);
    connect(b, &QToolButton::toggled, this, [this, b, name](bool down) {
      // In an exclusive group, pressing one button also releases another; the released button's
      // signal is ignored so that it cannot overwrite the new name.
      if (down) FTrkName = name;
      (void)b;
    });
    if (first) {
      b->setChecked(true);
      FTrkName = name;
      first = false;
    }
    left += 44;
    // Wraps when the next button and a margin of 10 would not fit. Unscaled and 500 wide, the
    // tenth button leaves left at 450, and 450 + 54 = 504 exceeds 500, so a row holds ten buttons.
    if (Px(left + 54) > width) {
      left = 10;
      top += 22;
    }
  }
  Panel3->setMinimumHeight(Px(top + 22 + 10));
  SortGroupBox->show();
}

// Builds a new model over the dataset and moves the grid to the dataset's current record. The
// window keeps a pointer to the data, so the dataset must outlive its use here. A layout function
// from the caller replaces the designed field descriptions; a field without a description is shown
// under its ColumnCaption.
void TSmenaListFrm::Bind(TClientDataSet& data, const TFieldLayoutFn& layout) {
  data_ = &data;
  // The grid is detached first because assigning model_ below destroys the model it was showing.
  DBGrid1->setModel(nullptr);
  std::vector<TDataSetModel::TColumn> cols;
  // The least width of each column in characters, from the description.
  std::vector<int> widths;
  std::vector<std::string> fields;
  for (int i = 0; i < data.FieldCount(); ++i) {
    const std::string& name = data.Fields(i).FieldName();
    const TFieldLayout* l = layout ? layout(name) : DesignedFieldLayout(data.Name(), name);
    if (l && !l->Visible) continue;
    cols.push_back({name, l && !l->Label.empty() ? l->Label : ColumnCaption(name), {}});
    // Widths and fields grow in step with cols, so one index means the same grid column in all
    // three; hidden fields enter none of them. Zero means no least width.
    widths.push_back(l ? l->Width : 0);
    fields.push_back(name);
  }
  model_ = std::make_unique<TDataSetModel>(data, std::move(cols));
  // The gaps are found once for the list as it opens, not per painted cell.
  std::vector<int> nums;
  if (data.FindField("SmNum")) {
    // Collecting the numbers walks the whole dataset, so the record it stood on is remembered and
    // restored.
    const int keep = data.RecNo();
    for (data.First(); !data.Eof(); data.Next()) nums.push_back(data.FieldByName("SmNum").AsInteger());
    if (keep > 0) data.SetRecNo(keep);
  }
  gaps_ = TShiftGaps(nums);
  model_->Background = [this](TClientDataSet& ds, int column) {
    TClientField* f = ds.FindField("SmNum");
    // Marks just the first column of a row whose shift number was found to follow a gap.
    if (column != 0 || !f || !gaps_.IsGap(f->AsInteger())) return QColor();
    return QColor(255, 0, 0);
  };
  DBGrid1->setModel(model_.get());
  // Column heads are read whole ("Время открытия", not a clipped middle),
  // and a column is as wide as its description asks (an operator's name of
  // thirty characters) where the rows in sight are narrower.
  DBGrid1->resizeColumnsToContents();
  const int charWidth = DBGrid1->fontMetrics().averageCharWidth();
  for (std::size_t c = 0; c < fields.size(); ++c) {
    // The fuel truck of the fuel journals: twenty characters wide.
    const int chars = AnsiSameText(fields[c], "CarName") ? 20 : widths[c];
    const int column = static_cast<int>(c);
    // With an average character of 7 pixels, a description of 30 characters asks for 30 * 7 + 8 =
    // 218; a column fitted to 120 grows to 218, while one of 240 keeps its width.
    if (chars > 0) DBGrid1->setColumnWidth(column, std::max(DBGrid1->columnWidth(column), charWidth * chars + 8));
  }
  FitWidthToColumns();
  DBGrid1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Setting a model gives the grid a new selection model, so the link from grid row to dataset
  // record has to be made again on every Bind.
  connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& cur) {
            if (cur.isValid() && data_) data_->SetRecNo(cur.row() + 1);
          });
  if (data.RecNo() > 0) DBGrid1->setCurrentIndex(model_->index(data.RecNo() - 1, 0));
}

// Returns false, leaving the range untouched, on a cancel or when no dataset is bound. The
// current-shift result is answered from the host callback without reading the list.
bool TSmenaListFrm::ShiftAnswer(int result, TShiftRange& range) {
  if (result == kCurrentShiftResult) {
    range = CurrentShiftRange(GetValue2);
    return true;
  }
  if (result != QDialog::Accepted || !data_) return false;
  std::vector<TShiftRow> selected;
  const QModelIndexList rows = DBGrid1->selectionModel()->selectedRows();
  std::vector<int> order;
  for (const QModelIndex& i : rows) order.push_back(i.row());
  std::sort(order.begin(), order.end());
  // Taken before the reads below move the dataset.
  const int current = data_->RecNo();
  if (order.size() >= 2) {
    // Just the two outermost rows matter: with grid rows 2, 5 and 9 selected, records 3 and 10 are
    // read. Sorting first makes the result independent of the order of clicking.
    for (int r : {order.front(), order.back()}) {
      data_->SetRecNo(r + 1);
      selected.push_back({data_->FieldByName("SmNum").AsInteger(), FieldTime(*data_, "BegTime"),
                          FieldTime(*data_, "EndTime")});
    }
  }
  TShiftRow cur;
  if (current > 0) {
    // Besides reading the row, this brings the dataset back to it; RunShiftChooserLoop reads that
    // row's fields afterwards.
    data_->SetRecNo(current);
    cur = {data_->FieldByName("SmNum").AsInteger(), FieldTime(*data_, "BegTime"), FieldTime(*data_, "EndTime")};
  }
  range = ShiftRangeOf(cur, selected);
  return true;
}

// The caller's range is written on success alone. Gap marks are dropped at the end and come back
// with the next Bind.
bool TSmenaListFrm::ChooseSmena(TShiftRange& range, TClientDataSet& data) {
  Bind(data);
  const int result = exec();
  TShiftRange r;
  const bool ok = ShiftAnswer(result, r);
  if (ok) range = r;
  gaps_ = TShiftGaps();
  return ok;
}

bool TSmenaListFrm::ChooseOpNumRange(int& begOpNum, int& endOpNum, TClientDataSet& data) {
  // A dataset without operation numbers is refused before any window is shown.
  if (!data.FindField("OpNum")) return false;
  Bind(data);
  const bool ok = exec() == QDialog::Accepted;
  try {
    if (!ok) return false;
    std::vector<int> selected;
    std::vector<int> order;
    for (const QModelIndex& i : DBGrid1->selectionModel()->selectedRows()) order.push_back(i.row());
    std::sort(order.begin(), order.end());
    const int current = data.RecNo();
    // As in ShiftAnswer, the ends of a multiple selection are read from its first and last rows;
    // with fewer than two rows the current record decides.
    if (order.size() >= 2) {
      for (int r : {order.front(), order.back()}) {
        data.SetRecNo(r + 1);
        selected.push_back(data.FieldByName("OpNum").AsInteger());
      }
    }
    int cur = 0;
    if (current > 0) {
      data.SetRecNo(current);
      cur = data.FieldByName("OpNum").AsInteger();
    }
    std::tie(begOpNum, endOpNum) = OpNumRangeOf(cur, selected);
  } catch (const std::exception&) {
    // A failed read leaves the answer as the window's result set it.
  }
  return ok;
}

// Takes single digits typed without Ctrl and swallows them, so the grid's own keyboard search does
// not act on them too. Typing 1, 2, 5 with pauses under a second collects "125" for one search.
bool TSmenaListFrm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == DBGrid1 && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const QString t = key->text();
    if (t.size() == 1 && t[0] >= '0' && t[0] <= '9' && !(key->modifiers() & Qt::ControlModifier)) {
      searchNum_ += static_cast<char>(t[0].toLatin1());
      tmSearchTimer->start();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// Gathers the shift numbers in dataset order, so the index FindShiftByDigits returns is also the
// grid row. A negative index means no match, and the dataset goes back to the record it had.
void TSmenaListFrm::SearchTimerFired() {
  tmSearchTimer->stop();
  try {
    if (data_ && model_ && data_->FindField("SmNum")) {
      std::vector<int> nums;
      const int keep = data_->RecNo();
      for (data_->First(); !data_->Eof(); data_->Next()) nums.push_back(data_->FieldByName("SmNum").AsInteger());
      const int row = FindShiftByDigits(nums, searchNum_);
      if (row >= 0) {
        data_->SetRecNo(row + 1);
        DBGrid1->setCurrentIndex(model_->index(row, 0));
      } else if (keep > 0) {
        data_->SetRecNo(keep);
      }
    }
  } catch (const std::exception&) {
    // A failed search leaves the position; the chooser stays open.
  }
  // Cleared after a failure too, so the next digit begins a new number.
  searchNum_.clear();
}

// Each choice is combined with the filter saved at the first choice, not with the previous result,
// so picking a second car replaces the first instead of adding to it.
void TSmenaListFrm::AutoChanged(int index) {
  if (!data_) return;
  if (!baseFilterSaved_) {
    baseFilter_ = data_->Filter();
    baseFilterSaved_ = true;
  }
  const std::string item = S(cbAuto->itemText(index));
  // The window title selects this behaviour: under exactly this caption filtering is turned off
  // while the filter text changes and then turned on. Under other captions the dataset's filtered
  // state is left as it is.
  const bool toggle = windowTitle() == Q("Выберите привоз ГСМ"_cp);
  if (toggle) data_->SetFiltered(false);
  data_->SetFilter(CarNameFilter(baseFilter_, item));
  if (toggle) data_->SetFiltered(true);
  // The filter can change which rows exist, so the model has to read the dataset again.
  if (model_) model_->Reload();
}

void TSmenaListFrm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  DBGrid1->setFocus();
  // Forgotten on each showing, so the first car chosen afterwards starts from the filter the
  // dataset has then.
  baseFilter_.clear();
  baseFilterSaved_ = false;
  // Tests isHidden, not isVisible: a child of a hidden panel is never visible, so isVisible could
  // not tell which parts had been asked for.
  pnOptions->setVisible(!pnCard->isHidden() || !pnAuto->isHidden() || !cbCheckBox->isHidden());
  // Passing this as the context cancels the delayed call if the window is deleted within the half
  // second.
  QTimer::singleShot(500, this, [this] {
    raise();
    activateWindow();
  });
}

// Open connects before opening the log, and Close undoes this in reverse. The returned dataset
// belongs to the data module's log, so the caller uses it by reference and does not free it.
TShiftLogSource ClientShiftLog() {
  TShiftLogSource src;
  src.Open = []() -> TClientDataSet& {
    TDBFrm& dm = ClientDataModule();
    dm.SetConnected(true);
    TRemoteDataSet& log = dm.DataSet("SmLogtable");
    log.Open();
    return log.Data();
  };
  src.Close = [] {
    TDBFrm& dm = ClientDataModule();
    dm.DataSet("SmLogtable").Close();
    if (dm.Connected()) dm.SetConnected(false);
  };
  return src;
}

// Shows the chooser once over any log source and returns the answer by value, so it remains usable
// after the log is closed and the window deleted.
TShiftLogChoice ChooseFromShiftLog(const TShiftLogSource& source,
                                   const std::function<void(TSmenaListFrm&, TClientDataSet&)>& setup) {
  CreateSmenaListFrm();
  // Set up before Open is called, so a failed opening is cleaned up as well. Errors from Close are
  // swallowed inside, which lets the chooser be freed in either case.
  struct TRelease {
    const TShiftLogSource& source;
    ~TRelease() {
      try {
        if (source.Close) source.Close();
      } catch (...) {
        // Releasing must not hide the chooser's own outcome.
      }
      FreeSmenaListFrm();
    }
  } release{source};
  TSmenaListFrm& chooser = *g_form;
  TClientDataSet& log = source.Open();
  // Runs before Bind, so filters or record moves made by the set-up are already in the list the
  // grid shows.
  if (setup) setup(chooser, log);
  chooser.Bind(log);
  TShiftLogChoice choice;
  // Callers need this beside Chosen: accepting an empty list still counts as an answer, with a
  // range built from no row.
  choice.ListEmpty = log.IsEmpty();
  choice.Result = chooser.exec();
  choice.Chosen = chooser.ShiftAnswer(choice.Result, choice.Range);
  return choice;
}

TSmenaListFrm* SmenaListFrm() { return g_form; }

// Does nothing when the chooser already exists, so repeated calls keep the same window and its
// set-up.
void CreateSmenaListFrm() {
  if (!g_form) g_form = new TSmenaListFrm();
}

// May be called with no chooser, since deleting null has no effect; clearing the pointer lets the
// next create make a new window.
void FreeSmenaListFrm() {
  delete g_form;
  g_form = nullptr;
}

// The four results are written together, and not at all when the choice is cancelled. The chooser
// is left alive, to be released with FreeSmenaListFrm.
bool ChooseSmena(int& begSmNum, int& endSmNum, TDateTime& begTime, TDateTime& endTime, TClientDataSet& data) {
  CreateSmenaListFrm();
  TShiftRange r;
  if (!g_form->ChooseSmena(r, data)) return false;
  begSmNum = r.BegSmNum;
  endSmNum = r.EndSmNum;
  begTime = r.BegTime;
  endTime = r.EndTime;
  return true;
}

bool ChooseOpNumRange(int& begOpNum, int& endOpNum, TClientDataSet& data) {
  CreateSmenaListFrm();
  return g_form->ChooseOpNumRange(begOpNum, endOpNum, data);
}

}  // namespace koru
