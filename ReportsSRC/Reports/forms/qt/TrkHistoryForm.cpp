// The dispenser sales journal window (see TrkHistoryForm.h).
#include "ReportsSRC/Reports/forms/qt/TrkHistoryForm.h"

#include <QAction>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "Library/AbstractPayment.h"
#include "Library/HostCallbacks.h"
#include "ReportsSRC/Common/qt/QtText.h"
#include "ReportsSRC/Reports/client/ClientDataModule.h"
#include "ReportsSRC/Reports/client/ReportBridge.h"
#include "ReportsSRC/Reports/client/ReportViewer.h"
#include "ReportsSRC/Reports/forms/TrkHistory.h"
#include "ReportsSRC/Reports/forms/qt/DataSetModel.h"
#include "ReportsSRC/Reports/forms/qt/FormPlacement.h"
#include "platform/db/ClientDataSet.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"

namespace koru {
namespace {

// The journal's placement; its width is fixed, so only its place and height count.
TFormPlacement JournalPlacement() { return TFormPlacement(kSheetdeskRegKey, "fmTRKHistory"); }

// A field's display text, empty for a null.
std::string IntText(TClientDataSet& ds, const char* name, const std::function<std::string(std::int64_t)>& text) {
  TClientField* f = ds.FindField(name);
  // A field the journal's rows lack gives the same blank cell as a null one, so the column text
  // functions can name fields without checking for them first.
  if (!f || f->IsNull()) return std::string();
  return text(f->AsLargeInt());
}

}  // namespace

// The last steps depend on their order: Open() reads the members set here and the checked sort
// button, and fills a grid that must already exist. The form's width is then taken from the
// columns that Open() made.
TfmTRKHistory::TfmTRKHistory(std::string trkName, bool oilDepot, bool sortByTime, TOpenLog openLog,
                             Variant fuelList)
    : trkName_(std::move(trkName)), oilDepot_(oilDepot), openLog_(std::move(openLog)), fuelList_(std::move(fuelList)) {
  setObjectName("fmTRKHistory");
  setWindowTitle(Q(TrkHistoryCaption(trkName_, oilDepot_)));
  KeepTitleWhole(*this);
  auto* outer = new QVBoxLayout(this);
  auto* top = new QHBoxLayout();
  top->addWidget(new QLabel(Q("Сортировка по:"_cp), this));
  SortByTimeSpeedButton = new QToolButton(this);
  SortByTimeSpeedButton->setObjectName("SortByTimeSpeedButton");
  SortByTimeSpeedButton->setText(Q("Времени"_cp));
  SortByIndexSaleSpeedButton = new QToolButton(this);
  SortByIndexSaleSpeedButton->setObjectName("SortByIndexSaleSpeedButton");
  SortByIndexSaleSpeedButton->setText(Q("Продаже"_cp));
  // The group is exclusive: checking one button unchecks the other, so SortByTime() needs to read
  // only one of them.
  auto* group = new QButtonGroup(this);
  for (QToolButton* b : {SortByTimeSpeedButton, SortByIndexSaleSpeedButton}) {
    // A button must be checkable before setChecked() has any effect on it, so this comes before
    // the initial choice below.
    b->setCheckable(true);
    group->addButton(b);
    top->addWidget(b);
  }
  (sortByTime ? SortByTimeSpeedButton : SortByIndexSaleSpeedButton)->setChecked(true);
  top->addStretch(1);
  RefreshButton = new QPushButton(Q("&Обновить"_cp), this);
  RefreshButton->setObjectName("RefreshButton");
  RefreshButton->setDefault(true);
  Button1 = new QPushButton(Q("Печать (F5)"_cp), this);
  Button1->setObjectName("Button1");
  Button1->setToolTip(Q("В отчет будут включены все последные отливы, вплоть до выделенной записи."_cp));
  top->addWidget(RefreshButton);
  top->addWidget(Button1);
  outer->addLayout(top);

  DBGrid1 = new QTableView(this);
  DBGrid1->setObjectName("DBGrid1");
  DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
  DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
  DBGrid1->verticalHeader()->hide();
  outer->addWidget(DBGrid1, 1);

  // The signal is clicked, which setChecked() does not emit. A change made in code therefore has
  // to call Open() itself, as SetSort() does.
  connect(SortByTimeSpeedButton, &QToolButton::clicked, this, [this] { Open(); });
  connect(SortByIndexSaleSpeedButton, &QToolButton::clicked, this, [this] { Open(); });
  connect(RefreshButton, &QPushButton::clicked, this, [this] { Refresh(); });
  connect(Button1, &QPushButton::clicked, this, [this] {
    PrintTrkHistory();
    DBGrid1->setFocus();
  });
  Action1 = new QAction(this);
  Action1->setShortcut(QKeySequence(Qt::Key_F5));
  connect(Action1, &QAction::triggered, this, [this] { PrintTrkHistory(); });
  acUp = new QAction(this);
  acUp->setShortcut(QKeySequence(Qt::Key_Up));
  connect(acUp, &QAction::triggered, this, [this] { Step(-1); });
  acDown = new QAction(this);
  acDown->setShortcut(QKeySequence(Qt::Key_Down));
  connect(acDown, &QAction::triggered, this, [this] { Step(1); });
  for (QAction* a : {Action1, acUp, acDown}) {
    // The shortcuts work wherever the focus is in the window, but only because the actions are
    // also added to the form. Up and Down thus go through Step() even while a button has the
    // focus.
    a->setShortcutContext(Qt::WindowShortcut);
    addAction(a);
  }
  Open();
  // Fixed width: the columns fit it.
  int width = 0;
  for (int c = 0; c < DBGrid1->model()->columnCount(); ++c) width += DBGrid1->columnWidth(c);
  // Room for the vertical scroll bar is reckoned in even when the journal is short, so that it
  // takes no width from the columns when it appears.
  width += DBGrid1->verticalScrollBar()->sizeHint().width() + 2 * DBGrid1->frameWidth() + 24;
  resize(width, 460);
  setFixedWidth(width);
  JournalPlacement().Restore(*this);
}

void TfmTRKHistory::done(int result) {
  // Saved while the window still stands at its place, before the base class hides it. Closing by
  // Escape or by the title bar comes through here too.
  JournalPlacement().Save(*this);
  QDialog::done(result);
}

TfmTRKHistory::~TfmTRKHistory() {
  // This body runs before model_ is destroyed, while the grid, a child widget, is deleted later by
  // the base class. The grid therefore lets go of the model first.
  if (DBGrid1) DBGrid1->setModel(nullptr);
}

bool TfmTRKHistory::SortByTime() const { return SortByTimeSpeedButton->isChecked(); }

void TfmTRKHistory::SetSort(bool byTime) {
  (byTime ? SortByTimeSpeedButton : SortByIndexSaleSpeedButton)->setChecked(true);
  Open();
}

void TfmTRKHistory::Refresh() { Open(); }

void TfmTRKHistory::Open() {
  // The selection is kept by row position, not by sale: if two new events came in on top, row 3
  // now shows what was row 1. Without a current row, as on the first opening, the top row is
  // taken.
  const int keep = DBGrid1->currentIndex().isValid() ? DBGrid1->currentIndex().row() : 0;
  DBGrid1->setUpdatesEnabled(false);
  // The grid and the old model go before openLog_ is called, because the model reads the very
  // dataset which that call may close and open again.
  DBGrid1->setModel(nullptr);
  model_.reset();
  log_ = &openLog_(TrkHistoryStatement(trkName_, SortByTime()));
  // The column function below holds its own share of this table, so the pay types stay alive and
  // unchanged until the model is rebuilt.
  const std::shared_ptr<const TPayTypes> payTypes = CurrentPayTypes();
  std::vector<TDataSetModel::TColumn> cols = {
      {"Time", "Время"_cp,
       [](TClientDataSet& ds) {
         TClientField* gsm = ds.FindField("Gsm");
         TClientField* t = ds.FindField("Time");
         // The time is shown only on rows that name a fuel; a row with an empty "Gsm" has a blank
         // time cell even when its time is set.
         if (!t || t->IsNull() || !gsm || gsm->AsString().empty()) return std::string();
         return DateTimeToStr(t->AsDateTime());
       }},
      {"Client", "Опер."_cp, {}},
      {"Gsm", "ГСМ"_cp, {}},
      {"Operation", "Операция"_cp, [](TClientDataSet& ds) { return IntText(ds, "Operation", &TrkOperationText); }},
      {"Op1", "Вид оплаты"_cp,
       [payTypes](TClientDataSet& ds) {
         return IntText(ds, "Op1", [&](std::int64_t v) { return TrkPayTypeText(v, *payTypes); });
       }},
      {"AutoMobil", "Покупатель"_cp, {}},
      {"Op2", "Тип отлива"_cp,
       [this](TClientDataSet& ds) {
         // The unit word depends on the row's own fuel, so it is looked up for each cell and not
         // once for the column.
         TClientField* gsm = ds.FindField("Gsm");
         const std::string unit = TrkUnitWord(fuelList_, gsm ? gsm->AsString() : std::string());
         return IntText(ds, "Op2", [&](std::int64_t v) { return TrkFuellingKindText(v, unit); });
       }},
      {"Liters", "Литры"_cp,
       [](TClientDataSet& ds) {
         TClientField* f = ds.FindField("Liters");
         return !f || f->IsNull() ? std::string() : FormatFloat("0.00", f->AsFloat());
       },
       true},
  };
  // At an oil depot the sums are not shown.
  if (!oilDepot_) cols.push_back({"Summa", "Сумма"_cp, [](TClientDataSet& ds) {
                                    // This column must stay last: the widths below are matched by
                                    // position, and leaving out the last one shifts no other.
                                    TClientField* f = ds.FindField("Summa");
                                    return !f || f->IsNull() ? std::string() : AmountDisplayText(*f);
                                  },
                                  true});
  model_ = std::make_unique<TDataSetModel>(*log_, std::move(cols));
  DBGrid1->setModel(model_.get());
  // The columns' display widths in characters, in grid order. A character
  // is a digit's width (the widest of the usual ones), so that a column
  // holds as many digits as its width says: a fuel card's number whole.
  static const int kWidths[] = {18, 5, 9, 14, 18, 18, 28, 10, 14};
  // With a digit 7 pixels wide, the time column gets 18 * 7 + 8 = 134 pixels, unless its heading
  // needs more.
  const int charWidth =
      std::max(DBGrid1->fontMetrics().averageCharWidth(), DBGrid1->fontMetrics().horizontalAdvance(QLatin1Char('0')));
  // Never narrower than the heading ("Опер." whole).
  for (int c = 0; c < model_->columnCount(); ++c)
    DBGrid1->setColumnWidth(c, std::max(kWidths[c] * charWidth + 8, DBGrid1->horizontalHeader()->sectionSizeHint(c)));
  // setModel() gives the grid a new selection model, so this connection has to be made again on
  // each opening, and before a row is selected below.
  connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& cur) {
    // Grid rows count from 0 and record numbers from 1: row 4 is record 5. This keeps the dataset
    // on the selected row, which Step() and PrintTrkHistory() rely on.
    if (cur.isValid() && log_) log_->SetRecNo(cur.row() + 1);
  });
  // If row 40 was selected and only 30 rows came back, row 29 is selected. An empty journal gets
  // no selection.
  if (log_->RecordCount() > 0) DBGrid1->setCurrentIndex(model_->index(std::min(keep, log_->RecordCount() - 1), 0));
  DBGrid1->setUpdatesEnabled(true);
}

void TfmTRKHistory::Step(int delta) {
  // An empty journal must stop here, since the clamp below would get an upper limit of -1, under
  // its lower one.
  if (!log_ || log_->RecordCount() == 0) return;
  // RecNo() is 1 on the top row, so a step up gives 1 - 1 - 1 = -1, which is held at 0. A step
  // past the end likewise stays on the last row.
  const int row = std::clamp(log_->RecNo() - 1 + delta, 0, log_->RecordCount() - 1);
  DBGrid1->setCurrentIndex(model_->index(row, 0));
}

void TfmTRKHistory::PrintTrkHistory() {
  std::string text, html;
  CallReportFunction(10, TrkHistoryReportParams(trkName_, log_ ? log_->RecNo() : 0), text);
  // This call passes no parameters and asks for the HTML of the last report, so no other report
  // may be run between the two calls.
  CallReportFunction(kHtmlOfLastReport, VarArrayOf({}), html);
  ShowRptForm(text, html, TrkHistoryReportCaption(oilDepot_));
}

void ShowTrkHistory(const std::string& trkName, int) {
  TDBFrm& dm = ClientDataModule();
  TServerConnection& conn = dm.GetServerConnection();
  dm.SetConnected(true);
  // Declared before the form, so destroyed after it: the log is closed and the connection dropped
  // only when the form no longer reads them, also when an exception leaves the function.
  struct TClose {
    TDBFrm& dm;
    ~TClose() {
      // The destructor may run while another exception is on its way, and one more leaving it
      // would end the program.
      try {
        dm.DataSet("TrkLog").Close();
        dm.SetConnected(false);
      } catch (...) {
      }
    }
  } close{dm};
  dm.RepDBConnect();
  // Without a stored choice the journal is sorted by time.
  const bool sort = ReadRepPropBool(&conn, kTrkHistorySection, kTrkHistorySortKey, true);
  Variant fuels;
  try {
    if (HostGetValue) fuels = AskHostValue(HostGetValue, 77);
  } catch (const std::exception&) {
    fuels = Variant();  // no unit words without the fuel list
  }
  TRemoteDataSet& log = dm.DataSet("TrkLog");
  // The journal's statement names its dispenser itself: the dataset's
  // design-time parameter has nothing to fill, and the station's providers
  // refuse a call that carries one.
  log.Params.clear();
  TfmTRKHistory form(
      trkName, client::IsOilDepotMode(), sort,
      [&log](const std::string& sql) -> TClientDataSet& {
        // The form calls this for every sort change and refresh. The dataset is closed before its
        // statement is replaced, and the returned rows stay in use until the next call.
        log.Close();
        log.SetCommandText(sql);
        log.Open();
        return log.Data();
      },
      fuels);
  form.exec();
  // The choice is read while the form still exists and written while the connection is still open,
  // as the closing guard runs only on leaving the function.
  WriteRepPropBool(&conn, kTrkHistorySection, kTrkHistorySortKey, form.SortByTime());
}

}  // namespace koru
