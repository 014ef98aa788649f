// The statement parameters window (see ParamVedomFrm.h).
#include "ReportsSRC/Reports/forms/qt/ParamVedomFrm.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTableView>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "ReportsSRC/Common/MessageBoxes.h"
#include "ReportsSRC/Common/qt/QtText.h"
#include "ReportsSRC/Reports/client/ClientDataModule.h"
#include "ReportsSRC/Reports/forms/ReportDialogs.h"
#include "ReportsSRC/Reports/forms/qt/ChoosePeriodForm.h"
#include "ReportsSRC/Reports/forms/qt/DataSetModel.h"
#include "ReportsSRC/Reports/forms/qt/FormPlacement.h"
#include "ReportsSRC/Reports/forms/qt/PickerValues.h"
#include "platform/db/ClientDataSet.h"
#include "ReportsSRC/Reports/forms/PeriodChoosers.h"
#include "platform/rtl/Cp1251.h"
#include "platform/win/Registry.h"

namespace koru {
namespace {
// The form's placement, beside its remembered period.
TFormPlacement StatementPlacement() { return TFormPlacement(kCommonRegKey, "ParamVedomFrm"); }

// Gives the "ID" of the row the list stands on. A missing, closed or empty list, a missing "ID"
// field and a null value all give 0 with has false, so callers must test has and not compare the
// result with 0.
std::int64_t CurrentId(TClientDataSet* ds, bool& has) {
  has = false;
  if (!ds || !ds->Active() || ds->IsEmpty()) return 0;
  TClientField* f = ds->FindField("ID");
  if (!f || f->IsNull()) return 0;
  has = true;
  return f->AsLargeInt();
}
// The order is shared with the values arrays of the constructor and of done(), which pair with
// these keys by index: begin date, begin time, end date, end time. Reordering one means reordering
// all three.
const char* const kPeriodKeys[] = {"ParamVedomFrm.BegDate", "ParamVedomFrm.BegTimeEdit", "ParamVedomFrm.EndDate",
                                   "ParamVedomFrm.EndTimeEdit"};
}  // namespace

// Builds the controls, then fills them from the saved ticks and period. The counterparty list is
// not loaded here but in showEvent, which leaves the caller time to set FUseContragent,
// LoadOrgList and the detail list first.
TParamVedomFrm::TParamVedomFrm(TServerConnection* conn) : conn_(conn) {
  setObjectName("ParamVedomFrm");
  setWindowTitle(Q("Выберите необходимые параметры для отчета"_cp));
  KeepTitleWhole(*this);
  setMinimumSize(592, 506);
  auto* outer = new QVBoxLayout(this);

  auto* top = new QGridLayout();
  top->addWidget(new QLabel(Q("Укажите виды оплаты для отчета:"_cp), this), 0, 0, 1, 4);
  clbVidOplList = new QListWidget(this);
  clbVidOplList->setObjectName("clbVidOplList");
  clbVidOplList->setMaximumHeight(110);
  top->addWidget(clbVidOplList, 1, 0, 1, 4);
  BegDate = new QDateEdit(this);
  EndDate = new QDateEdit(this);
  BegTimeEdit = new QTimeEdit(this);
  EndTimeEdit = new QTimeEdit(this);
  BegDate->setObjectName("BegDate");
  EndDate->setObjectName("EndDate");
  for (QDateEdit* d : {BegDate, EndDate}) {
    d->setCalendarPopup(true);
    d->setDisplayFormat("dd.MM.yyyy");
  }
  for (QTimeEdit* t : {BegTimeEdit, EndTimeEdit}) t->setDisplayFormat("HH:mm:ss");
  SpeedButton1 = new QToolButton(this);
  SpeedButton2 = new QToolButton(this);
  SpeedButton1->setText("X");
  SpeedButton2->setText("X");
  auto* begLabel = new QLabel(Q("Начало:"_cp), this);
  begLabel->setObjectName("lbBegin");
  top->addWidget(begLabel, 2, 0);
  top->addWidget(BegDate, 2, 1);
  top->addWidget(BegTimeEdit, 2, 2);
  top->addWidget(SpeedButton1, 2, 3);
  auto* endLabel = new QLabel(Q("Окончание:"_cp), this);
  endLabel->setObjectName("lbEnd");
  top->addWidget(endLabel, 3, 0);
  top->addWidget(EndDate, 3, 1);
  top->addWidget(EndTimeEdit, 3, 2);
  top->addWidget(SpeedButton2, 3, 3);
  outer->addLayout(top);
  // The X buttons widen the period to whole days: the begin time goes to 00:00:00 and the end time
  // to 23:59:59.999, the milliseconds lying beyond what the display format shows.
  connect(SpeedButton1, &QToolButton::clicked, this, [this] { BegTimeEdit->setTime(QTime(0, 0, 0)); });
  connect(SpeedButton2, &QToolButton::clicked, this, [this] { EndTimeEdit->setTime(QTime(23, 59, 59, 999)); });

  auto* splitter = new QSplitter(this);
  OrgGrid = new QTableView(splitter);
  AutoGrid = new QTableView(splitter);
  OrgGrid->setObjectName("OrgGrid");
  AutoGrid->setObjectName("AutoGrid");
  for (QTableView* g : {OrgGrid, AutoGrid}) {
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->verticalHeader()->hide();
    g->horizontalHeader()->setStretchLastSection(true);
  }
  outer->addWidget(splitter, 1);

  auto* bottom = new QHBoxLayout();
  gbGroupBy = new QGroupBox(Q("Группировка"_cp), this);
  gbGroupBy->setObjectName("gbGroupBy");
  gbGroupBy->setToolTip(Q("Правой кнопкой мыши перетащите \"по водителям\" или \"по автомобилям\" "_cp +
                          "вверх или вниз, чтобы задать порядок группировки"_cp));
  groupLayout_ = new QVBoxLayout(gbGroupBy);
  for (const std::string& t : {"Порядок группировки можно изменить"_cp, "с помощью правой кнопки мыши."_cp,
                               "путем перетаскивания пункта"_cp}) {
    auto* l = new QLabel(Q(t), gbGroupBy);
    l->setStyleSheet("color: blue;");
    groupLayout_->addWidget(l);
  }
  chbDriver = new QCheckBox(Q("по водителям"_cp), gbGroupBy);
  chbAuto = new QCheckBox(Q("по автомобилям"_cp), gbGroupBy);
  chbDriver->setObjectName("chbDriver");
  chbAuto->setObjectName("chbAuto");
  for (QCheckBox* c : {chbDriver, chbAuto}) {
    c->setEnabled(false);
    // The form sees the boxes' mouse events before they do, which is how eventFilter can turn a
    // right-button drag into a change of order.
    c->installEventFilter(this);
    groupLayout_->addWidget(c);
  }
  bottom->addWidget(gbGroupBy, 1);
  BitBtn1 = new QPushButton(Q("Ввод"_cp), this);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn1->setDefault(true);
  BitBtn2 = new QPushButton(Q("Отмена"_cp), this);
  BitBtn2->setObjectName("BitBtn2");
  bottom->addWidget(BitBtn1);
  bottom->addWidget(BitBtn2);
  outer->addLayout(bottom);
  // Both buttons close through done(), so a cancelled window stores its ticks, period and
  // placement as well.
  connect(BitBtn1, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });

  LoadOrgList = [](const std::string& sql) { return ProviderDataSet(sql, 0); };
  for (const TStatementPayType& p : StatementPayTypes(*CurrentPayTypes(), conn_)) {
    auto* item = new QListWidgetItem(Q(p.Name), clbVidOplList);
    // The code travels with the item, because PayTypes() rebuilds the pay types from the list
    // widget alone.
    item->setData(Qt::UserRole, p.Code);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(p.Ticked ? Qt::Checked : Qt::Unchecked);
  }
  // Connected only after the list is filled; otherwise each setCheckState above could start a
  // reload of the counterparties. Errors are shown here because an exception must not leave a slot
  // into Qt's event loop.
  connect(clbVidOplList, &QListWidget::itemChanged, this, [this] {
    try {
      RefreshOrgList();
    } catch (const std::exception& e) {
      ShowErrorBox(e.what());
    }
    // Outside the try, so the button follows the ticks even when the reload failed.
    UpdateOkButton();
  });
  TRegistry reg;
  double values[4] = {Date(), 0, Date(), PeriodEndTime(true)};
  if (reg.OpenKeyReadOnly(kCommonRegKey)) {
    for (int i = 0; i < 4; ++i) {
      // Each value has its own try, so one unreadable entry does not cost the others their
      // remembered values.
      try {
        if (reg.ValueExists(kPeriodKeys[i])) values[i] = reg.ReadFloat(kPeriodKeys[i]);
      } catch (const std::exception&) {
        // A damaged value keeps its default.
      }
    }
  }
  BegDate->setDate(QDateOf(values[0]));
  BegTimeEdit->setTime(QTimeOf(values[1]));
  EndDate->setDate(QDateOf(values[2]));
  EndTimeEdit->setTime(QTimeOf(values[3]));
  StatementPlacement().Restore(*this);
}

// The grids are child widgets and are deleted by the base class, after the members. Detaching them
// first means they hold no model while the models and orgs_ are destroyed.
TParamVedomFrm::~TParamVedomFrm() {
  OrgGrid->setModel(nullptr);
  AutoGrid->setModel(nullptr);
}

// Keeps only a pointer to the list: the caller owns it and must keep it alive while the form uses
// it. Null removes the detail list and leaves the grid empty.
void TParamVedomFrm::SetAutoData(TClientDataSet* autoList, const std::string& nameLabel, const std::string& linkField) {
  autos_ = autoList;
  autoLink_ = linkField;
  // The grid lets go of the old model before that model is destroyed.
  AutoGrid->setModel(nullptr);
  autoModel_.reset();
  if (!autos_) return;
  std::vector<TDataSetModel::TColumn> cols;
  // With a label and a "Name" field the grid gets that single column; in the other cases every
  // field becomes a column headed by its own name.
  if (!nameLabel.empty() && autos_->FindField("Name"))
    cols.push_back({"Name", nameLabel, {}});
  else
    for (int i = 0; i < autos_->FieldCount(); ++i)
      cols.push_back({autos_->Fields(i).FieldName(), autos_->Fields(i).FieldName(), {}});
  autoModel_ = std::make_unique<TDataSetModel>(*autos_, std::move(cols));
  AutoGrid->setModel(autoModel_.get());
  // Applies the link at once. Before the first load no counterparty is highlighted, so a linked,
  // open list starts with no rows.
  FollowOrg();
}

// Narrows the detail list to the highlighted counterparty. Without a link field, or when the list
// lacks that field, the filter is left untouched.
void TParamVedomFrm::FollowOrg() {
  if (!autos_ || !autos_->Active() || autoLink_.empty() || !autos_->FindField(autoLink_)) return;
  bool has = false;
  const std::int64_t id = CurrentId(orgs_.get(), has);
  // Without a highlighted counterparty no row is its.
  const std::string value = std::to_string(has ? id : 0);
  // With link field ORG and highlighted ID 17 the filter is "ORG = 17". With no highlight it is
  // "ORG = 0 AND ORG <> 0", which no row can meet; "ORG = 0" alone would let through rows that
  // hold 0.
  autos_->SetFilter(has ? autoLink_ + " = " + value : autoLink_ + " = 0 AND " + autoLink_ + " <> 0");
  autos_->SetFiltered(true);
  autos_->First();
  if (autoModel_) {
    // The model must take in the filtered rows before an index into it is asked for.
    autoModel_->Reload();
    if (!autos_->IsEmpty()) AutoGrid->setCurrentIndex(autoModel_->index(0, 0));
  }
}

std::vector<TStatementPayType> TParamVedomFrm::PayTypes() const {
  std::vector<TStatementPayType> out;
  for (int i = 0; i < clbVidOplList->count(); ++i) {
    const QListWidgetItem* item = clbVidOplList->item(i);
    out.push_back({S(item->text()), item->data(Qt::UserRole).toInt(), item->checkState() == Qt::Checked});
  }
  return out;
}

// Reloads the counterparties for the ticked pay types and puts both highlights back where the same
// IDs are still found. Runs on each show and each change in the pay type list.
void TParamVedomFrm::RefreshOrgList() {
  std::vector<std::int32_t> codes;
  for (const auto& p : PayTypes())
    if (p.Ticked) codes.push_back(p.Code);
  const std::string sql = OrgListStatement(PayTypeCondition(codes, FUseContragent), FUseContragent);
  bool hadOrg = false, hadAuto = false;
  // Both IDs are read before anything changes: orgs_ is replaced below, and FollowOrg moves the
  // detail list to its first row.
  const std::int64_t orgId = CurrentId(orgs_.get(), hadOrg);
  const std::int64_t autoId = CurrentId(autos_, hadAuto);
  // The model refers to the dataset in orgs_, so grid, model and dataset are released in that
  // order before the new list takes its place.
  OrgGrid->setModel(nullptr);
  orgModel_.reset();
  orgs_ = LoadOrgList(sql);
  if (hadOrg) orgs_->Locate("ID", {TDbValue(static_cast<long long>(orgId))});
  orgModel_ = std::make_unique<TDataSetModel>(*orgs_, std::vector<TDataSetModel::TColumn>{{"Name", "Организация"_cp, {}}});
  OrgGrid->setModel(orgModel_.get());
  // setModel gives the grid a new selection model, so the connection has to be made again after
  // each load. Grid rows count from 0 and records from 1: row 4 is record 5.
  connect(OrgGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& cur) {
    if (!cur.isValid() || !orgs_) return;
    orgs_->SetRecNo(cur.row() + 1);
    FollowOrg();
  });
  if (orgs_->RecNo() > 0) OrgGrid->setCurrentIndex(orgModel_->index(orgs_->RecNo() - 1, 0));
  // Needed for an empty list, where no row becomes current and the handler above does not run.
  FollowOrg();
  // Comes after FollowOrg, which would otherwise move the list back to its first row and lose the
  // restored car or driver.
  if (hadAuto && autos_ && autos_->Locate("ID", {TDbValue(static_cast<long long>(autoId))}) && autoModel_)
    AutoGrid->setCurrentIndex(autoModel_->index(autos_->RecNo() - 1, 0));
}

// The statement needs at least one ticked pay type, so with none OK stays disabled.
void TParamVedomFrm::UpdateOkButton() {
  bool any = false;
  for (const auto& p : PayTypes()) any = any || p.Ticked;
  BitBtn1->setEnabled(any);
}

void TParamVedomFrm::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  try {
    RefreshOrgList();
  } catch (const std::exception& ex) {
    ShowErrorBox(ex.what());
  }
  UpdateOkButton();
  if (!BitBtn1->isEnabled() && clbVidOplList->count() > 0) {
    // The first pay type is ticked; the button waits for a click in the list.
    const QSignalBlocker block(clbVidOplList);
    clbVidOplList->item(0)->setCheckState(Qt::Checked);
  }
  (OrgGrid->isEnabled() ? static_cast<QWidget*>(OrgGrid) : BegDate)->setFocus();
}

// The layout itself holds the grouping order; no separate flag has to be kept in step with a drag.
bool TParamVedomFrm::DriverFirst() const {
  return groupLayout_->indexOf(chbDriver) < groupLayout_->indexOf(chbAuto);
}

// A drag is a right press that stores its height, a move far enough from it, and a release.
// dragStartY_ is -1 when no drag is under way.
bool TParamVedomFrm::eventFilter(QObject* watched, QEvent* event) {
  if (watched != chbDriver && watched != chbAuto) return QDialog::eventFilter(watched, event);
  auto* box = static_cast<QCheckBox*>(watched);
  if (event->type() == QEvent::MouseButtonPress) {
    const auto* m = static_cast<QMouseEvent*>(event);
    if (m->button() == Qt::RightButton && m->buttons() == Qt::RightButton && m->modifiers() == Qt::NoModifier) {
      // Heights are taken in the form's coordinates, so the press and later moves are measured
      // from the same origin.
      dragStartY_ = static_cast<int>(box->mapTo(this, m->position().toPoint()).y());
      box->setFocus();
      return true;
    }
  } else if (event->type() == QEvent::MouseMove && dragStartY_ >= 0) {
    const auto* m = static_cast<QMouseEvent*>(event);
    const int y = static_cast<int>(box->mapTo(this, m->position().toPoint()).y());
    if (m->buttons() == Qt::RightButton && std::abs(y - dragStartY_) > kGroupDragDistance) {
      // The lower index is filled first, so the higher one exists when its turn comes. With
      // chbDriver at 3 and chbAuto at 4, chbAuto goes in at 3 and chbDriver at 4.
      const int a = groupLayout_->indexOf(chbDriver), b = groupLayout_->indexOf(chbAuto);
      groupLayout_->removeWidget(chbDriver);
      groupLayout_->removeWidget(chbAuto);
      // The two boxes change places.
      groupLayout_->insertWidget(std::min(a, b), a < b ? chbAuto : chbDriver);
      groupLayout_->insertWidget(std::max(a, b), a < b ? chbDriver : chbAuto);
      // Ends the drag, so one press swaps the boxes once at most; swapping back takes a new press.
      dragStartY_ = -1;
      return true;
    }
  } else if (event->type() == QEvent::MouseButtonRelease) {
    dragStartY_ = -1;
  }
  return QDialog::eventFilter(watched, event);
}

TDateTime TParamVedomFrm::BeginValue() const { return JoinDateTime(DaysOf(BegDate->date()), TimeOfDay(BegTimeEdit->time())); }
TDateTime TParamVedomFrm::EndValue() const { return JoinDateTime(DaysOf(EndDate->date()), TimeOfDay(EndTimeEdit->time())); }

// The steps are guarded separately: a failure to save the ticks is shown, yet the period is still
// stored and the window still closes.
void TParamVedomFrm::done(int result) {
  // The ticks are kept however the form closes; the period in the registry.
  try {
    SaveStatementPayTypes(PayTypes(), conn_);
  } catch (const std::exception& e) {
    ShowErrorBox(e.what());
  }
  try {
    TRegistry reg;
    if (reg.OpenKey(kCommonRegKey, true)) {
      const double values[4] = {DaysOf(BegDate->date()), TimeOfDay(BegTimeEdit->time()), DaysOf(EndDate->date()),
                                TimeOfDay(EndTimeEdit->time())};
      for (int i = 0; i < 4; ++i) reg.WriteFloat(kPeriodKeys[i], values[i]);
    }
  } catch (const std::exception&) {
    // Remembering the period is a convenience.
  }
  // Taken before QDialog::done hides the window.
  StatementPlacement().Save(*this);
  QDialog::done(result);
}

}  // namespace koru
