// The counterparty directory, its card and the selection entry (see OrganizationsFrm.h).
#include "ReportsSRC/Reports/forms/qt/OrganizationsFrm.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QEventLoop>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <map>
#include <thread>

#include "Library/AbstractPayment.h"
#include "Library/DCOMUtils.h"
#include "ReportsSRC/Common/MessageBoxes.h"
#include "ReportsSRC/Common/qt/BaseDialogForm.h"
#include "ReportsSRC/Common/qt/QtText.h"
#include "ReportsSRC/Reports/forms/qt/FormPlacement.h"
#include "platform/db/DataPacket.h"
#include "platform/db/IBDataSet.h"
#include "platform/db/IBDatabase.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"
#include "platform/win/Registry.h"

namespace koru {

namespace {

// Lets the user browse, search, edit, import and export counterparties and pick one, or several
// through a selection sink. SelectOrganization prepares the form and runs it; the form passes
// actions, mostly through Guard, to its TOrganizationsLogic object, and Refresh then redraws from
// the logic's OrgList. The current record of OrgList is the shared position that the grid, the
// search box keys and the contracts panel follow. ShowContracts, SelectSink and the logic's fields
// must be set before the first show, which runs FormShow. The card is a separate dialog that
// writes its values back only on OK.
TOrganizationsForm* g_open = nullptr;


// A grid column: the field, its caption and width in characters.
struct TGridColumn {
  std::string Field, Caption;
  // Refresh adds two characters and multiplies by the average character width: with 6 pixels a
  // character, 30 gives (30 + 2) * 6 = 192 pixels.
  int Width = 10;
};

// Gives the counterparty's own row first (ORDR 1) and then its child rows by name (ORDR 2). Both
// halves read the same table and add the same constant columns, as UNION ALL needs matching
// columns. Deleted rows are left out.
const char* const kContractsSql =
    "SELECT * FROM \r\n(select 1 AS ORDR, c.*, 0 AS MOVRALINKCOUNT, 0 AS MOVRAENABCOUNT\r\nfrom CONTRAGENT c\r\n"
    "WHERE c.CONTR_ID=:CONTR_ID AND c.ISDELETE=0\r\nUNION ALL\r\nselect 2 AS ORDR, c2.*, 0 AS MOVRALINKCOUNT, 0 AS "
    "MOVRAENABCOUNT\r\nfrom CONTRAGENT c2\r\nWHERE c2.PARENT_ID=:CONTR_ID AND c2.ISDELETE=0) q\r\nORDER by q.ORDR, q.NAME";

// Day 0 of the TDateTime count. The licence date is stored as days from here, so 1 January 1900 is
// day 2.
QDate BaseDate() { return QDate(1899, 12, 30); }

// FormShow reads this registry value and done writes it, both under the window's own placement
// key.
const char* const kContractsHeight = "panContracts_Height";

}  // namespace

// The rows of a record set as a read-only grid; the calculated column
// ISCOMMORG shows "Да" (bold) or "Нет"; with a selection sink the chosen
// rows are coloured.
class TOrgTableModel : public QAbstractTableModel {
 public:
  // The record set is held by reference and has to outlive the model.
  TOrgTableModel(TRecordSet& rows, bool isList) : rows_(rows), isList_(isList) {}
  // The grid's logical column numbers index this vector: new columns go at the end, and a change
  // has to be followed by Reset.
  std::vector<TGridColumn> Columns;
  // Null means that nothing is being collected, and no row is coloured.
  ISelectOrgSink* Sink = nullptr;
  std::string Sorted;
  // The model does not notice changes of the record set, so callers run this after each load,
  // filter, sort or selection change. A reset also drops the grid's current row, which
  // SyncFromList puts back.
  void Reset() {
    beginResetModel();
    endResetModel();
  }
  // A valid parent means a cell, and cells of a flat table have no children, hence 0.
  int rowCount(const QModelIndex& p = {}) const override { return p.isValid() ? 0 : rows_.RecordCount(); }
  int columnCount(const QModelIndex& p = {}) const override { return p.isValid() ? 0 : static_cast<int>(Columns.size()); }
  QVariant data(const QModelIndex& index, int role) const override {
    // A view may still ask for a row from before a filter shortened the list; such an index gets
    // an empty answer.
    if (!index.isValid() || index.row() >= rows_.RecordCount()) return {};
    const TRecordSet::TRow& row = rows_.RowAt(index.row());
    const TGridColumn& c = Columns[static_cast<std::size_t>(index.column())];
    const bool common = c.Field == "ISCOMMORG";
    if (role == Qt::DisplayRole) {
      // ISCOMMORG is not read from the row: it is worked out from COMMON_ID, and a value above 0
      // means "Да".
      if (common) return Q(DbInt(rows_.Value(row, "COMMON_ID")) > 0 ? "Да"_cp : "Нет"_cp);
      return Q(DbText(rows_.Value(row, c.Field)));
    }
    if (role == Qt::FontRole && common && DbInt(rows_.Value(row, "COMMON_ID")) > 0) {
      QFont f;
      f.setBold(true);
      return f;
    }
    if (role == Qt::BackgroundRole && Sink) {
      const int id = static_cast<int>(DbInt(rows_.Value(row, "CONTR_ID")));
      // A row that is itself selected gets the blue tint. The yellow one, from the second form of
      // the question to the sink, is for the main list only and is tried after the blue, so a row
      // that fits both is blue.
      if (Sink->IsOrgSelected(id, false)) return QColor(189, 249, 253);
      if (isList_ && Sink->IsOrgSelected(id, true)) return QColor(253, 253, 181);
    }
    return {};
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (o != Qt::Horizontal || section < 0 || section >= static_cast<int>(Columns.size())) return {};
    const TGridColumn& c = Columns[static_cast<std::size_t>(section)];
    if (role == Qt::DisplayRole) return Q(c.Caption);
    if (role == Qt::FontRole) {
      QFont f;
      // The heading of the sort column is bold. Refresh takes Sorted from the list's index field,
      // and the comparison ignores letter case.
      f.setBold(SameText(c.Field, Sorted));
      return f;
    }
    return {};
  }

 private:
  TRecordSet& rows_;
  bool isList_;
};

// --- the directory ------------------------------------------------------------------------

TOrganizationsForm::TOrganizationsForm(IOrgServer* server, std::vector<TPayTypeEntry> payTypes)
    : logic_(std::make_unique<TOrganizationsLogic>(server, std::move(payTypes))) {
  setObjectName("OrganizationsForm");
  setWindowTitle(Q("Контрагенты"_cp));
  KeepTitleWhole(*this);
  setMinimumSize(720, 353);
  resize(860, 480);
  auto* outer = new QVBoxLayout(this);
  auto* top = new QHBoxLayout();
  gbSelectOrgType = new QGroupBox(Q("Отображать группу:"_cp), this);
  gbSelectOrgType->setObjectName("gbSelectOrgType");
  auto* typeBox = new QVBoxLayout(gbSelectOrgType);
  cbCTypes = new QComboBox(gbSelectOrgType);
  cbCTypes->setObjectName("cbCTypes");
  // The combo's positions are used as the logic's ItemIndex, so the items have to be added in the
  // order of Items, with none skipped.
  for (const TCategoryItem& i : logic_->Items) cbCTypes->addItem(Q(i.Text), i.Code);
  typeBox->addWidget(cbCTypes);
  top->addWidget(gbSelectOrgType, 1);

  gbSearch = new QGroupBox(Q("Фильтрация/Поиск"_cp), this);
  gbSearch->setObjectName("gbSearch");
  auto* search = new QGridLayout(gbSearch);
  cbFieldName = new QComboBox(gbSearch);
  cbFieldName->setObjectName("cbFieldName");
  edSearchText = new QLineEdit(gbSearch);
  edSearchText->setObjectName("edSearchText");
  // The filter handles Enter, Escape, Up and Down in this field before the line edit or the dialog
  // sees them.
  edSearchText->installEventFilter(this);
  rbFilter = new QRadioButton(Q("Фильтр"_cp), gbSearch);
  rbFilter->setObjectName("rbFilter");
  rbFilter->setChecked(true);
  rbSearch = new QRadioButton(Q("Поиск"_cp), gbSearch);
  rbSearch->setObjectName("rbSearch");
  btnDoSearch = new QPushButton(">", gbSearch);
  btnDoSearch->setObjectName("btnDoSearch");
  btnDoSearch->setToolTip(Q("Выполнить фильтрацию/поиск"_cp));
  // Buttons in a QDialog are auto-default, and Enter would press one of them; in this window Enter
  // has its own meaning.
  btnDoSearch->setAutoDefault(false);
  cbApplyFilterToContracts = new QCheckBox(Q("В договорах"_cp), gbSearch);
  cbApplyFilterToContracts->setObjectName("cbApplyFilterToContracts");
  cbApplyFilterToContracts->setToolTip(
      Q("Если флаг установлен, то программа попытается\nвыполнить поиск также в таблице договоров/подразделений"_cp));
  cbApplyFilterToContracts->hide();
  search->addWidget(new QLabel(Q("Поле:"_cp), gbSearch), 0, 0);
  search->addWidget(cbFieldName, 0, 1);
  search->addWidget(rbFilter, 0, 2);
  search->addWidget(rbSearch, 0, 3);
  search->addWidget(new QLabel(Q("Текст:"_cp), gbSearch), 1, 0);
  search->addWidget(edSearchText, 1, 1);
  search->addWidget(btnDoSearch, 1, 2);
  search->addWidget(cbApplyFilterToContracts, 1, 3);
  top->addWidget(gbSearch, 2);
  btnSelectAll = new QPushButton(Q("Выбрать всех"_cp), this);
  btnSelectAll->setObjectName("btnSelectAll");
  btnSelectAll->hide();
  top->addWidget(btnSelectAll);
  outer->addLayout(top);

  auto* splitter = SplitterContracts = new QSplitter(Qt::Vertical, this);
  splitter->setObjectName("SplitterContracts");
  splitter->setStyleSheet("QSplitter::handle { background: yellow; }");
  DBGrid1 = new QTableView(splitter);
  DBGrid1->setObjectName("DBGrid1");
  DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
  DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
  DBGrid1->verticalHeader()->hide();
  DBGrid1->installEventFilter(this);
  model_ = std::make_unique<TOrgTableModel>(logic_->OrgList, true);
  // ISCOMMORG has to stay in position 0: SelectOrganization hides column 0 for a caller's own
  // list.
  model_->Columns = {{"ISCOMMORG", "Общ.спр."_cp, 5},   {"NAME", "Наименование"_cp, 30},
                     {"FULLNAME", "Полное наименование"_cp, 40}, {"INN", "ИНН"_cp, 12},
                     {"ADDRESS", "Адрес"_cp, 20},       {"PHONE", "Телефон"_cp, 15}};
  DBGrid1->setModel(model_.get());

  panContracts = new QWidget(splitter);
  panContracts->setObjectName("panContracts");
  auto* contracts = new QVBoxLayout(panContracts);
  auto* head = new QHBoxLayout();
  head->addWidget(new QLabel(Q("Договоры / подразделения\nконтрагента:"_cp), panContracts));
  labContractsFilterText = new QLabel(Q("Фильтр:"_cp), panContracts);
  edContractsFilter = new QLineEdit(panContracts);
  edContractsFilter->setObjectName("edContractsFilter");
  edContractsFilter->installEventFilter(this);
  btnCopyFromMainFilter = new QPushButton("<<", panContracts);
  btnCopyFromMainFilter->setToolTip(Q("Скопировать текст основного фильтра"_cp));
  btnSelectAllContracts = new QPushButton(Q("Выбрать все договоры"_cp), panContracts);
  btnSelectAllContracts->setObjectName("btnSelectAllContracts");
  for (QWidget* w : std::initializer_list<QWidget*>{labContractsFilterText, edContractsFilter, btnCopyFromMainFilter, btnSelectAllContracts})
    head->addWidget(w);
  contracts->addLayout(head);
  ContractsGrid = new QTableView(panContracts);
  ContractsGrid->setObjectName("ContractsGrid");
  ContractsGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ContractsGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  ContractsGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  ContractsGrid->verticalHeader()->hide();
  ContractsGrid->installEventFilter(this);
  // False marks the contracts grid, which gets no yellow rows. Its columns are filled by
  // LoadContracts at the first load, when the fields are known.
  contractsModel_ = std::make_unique<TOrgTableModel>(contracts_, false);
  ContractsGrid->setModel(contractsModel_.get());
  contracts->addWidget(ContractsGrid);
  // Hidden until FormShow finds ShowContracts set.
  panContracts->hide();
  outer->addWidget(splitter, 1);

  auto* bottom = new QHBoxLayout();
  auto* hints = new QVBoxLayout();
  labSortHint = new QLabel(Q("Щелкните на заголовке столбца для сортировки"_cp), this);
  labErrorHint = new QLabel(Q("Для того, чтобы нажать кнопку \"ОК\" выберите группу:"_cp), this);
  labErrorHint->setObjectName("labErrorHint");
  labErrorHint->setStyleSheet("color: red");
  labErrorHint->hide();
  labHintSelectOrg = new QLabel(Q("Для выбора используйте \"пробел\" или двойной щелчок мыши"_cp), this);
  labHintSelectOrg->setObjectName("labHintSelectOrg");
  labHintSelectOrg->hide();
  for (QLabel* l : {labSortHint, labErrorHint, labHintSelectOrg}) hints->addWidget(l);
  // The hints have a line of their own above the buttons: beside seven
  // buttons a hint was cut at the window's width.
  outer->addLayout(hints);
  bottom->addStretch(1);
  // Creates a bottom button and stores it in the given member; the buttons appear from left to
  // right in the order of the calls.
  auto button = [&](QPushButton*& b, const char* name, const std::string& text) {
    b = new QPushButton(Q(text), this);
    b->setObjectName(name);
    b->setAutoDefault(false);
    bottom->addWidget(b);
  };
  button(btnAdd, "btnAdd", "Добавить"_cp);
  button(btnEdit, "btnEdit", "Изменить"_cp);
  button(btnDelete, "btnDelete", "Удалить"_cp);
  button(btnImport, "btnImport", "Импорт..."_cp);
  btnImport->setToolTip(Q("Загружает данные из файла DBF в базу данных."_cp));
  button(btnExport, "btnExport", "Экспорт..."_cp);
  btnExport->setToolTip(Q("Сохраняет справочник контрагентов в файле DBF."_cp));
  button(btnOK, "btnOK", "OK");
  button(btnCancel, "btnCancel", "Отмена"_cp);
  outer->addLayout(bottom);

  // Searching finds the field again by its caption, so captions have to differ from one another.
  // SelectOrganization refills this combo after adding its extra fields.
  for (const TSearchField& f : logic_->SearchFields) cbFieldName->addItem(Q(f.Caption));
  Timer1 = new QTimer(this);
  Timer1->setInterval(500);
  // The caption is taken from the logic twice a second, so changes to the list show in the title
  // without a notification.
  connect(Timer1, &QTimer::timeout, this, [this] { UpdateCaption(); });
  Timer1->start();

  // activated comes only from the user's choice, so the setCurrentIndex calls elsewhere in this
  // form don't reload the list.
  connect(cbCTypes, QOverload<int>::of(&QComboBox::activated), this, [this](int) { Guard([this] { cbCTypesSelect(); }); });
  connect(cbFieldName, QOverload<int>::of(&QComboBox::activated), this, [this](int) {
    // Clearing a non-empty text also emits textChanged, which runs the search again and so removes
    // the filter on the former field.
    edSearchText->clear();
    edSearchText->setFocus();
  });
  // The search follows each typed character; the button repeats it with unchanged text.
  connect(edSearchText, &QLineEdit::textChanged, this, [this] { Guard([this] { btnDoSearchClick(); }); });
  for (QRadioButton* r : {rbFilter, rbSearch})
    connect(r, &QRadioButton::clicked, this, [this] {
      // The tick box for contracts matters only to filtering, so it disappears in search mode and
      // in windows without contracts.
      cbApplyFilterToContracts->setVisible(rbFilter->isChecked() && ShowContracts);
      Guard([this] { btnDoSearchClick(); });
    });
  connect(btnDoSearch, &QPushButton::clicked, this, [this] { Guard([this] { btnDoSearchClick(); }); });
  connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
    // The section is a logical column number, so it matches Columns even while column 0 is hidden.
    const std::string field = model_->Columns.at(static_cast<std::size_t>(section)).Field;
    if (logic_->TitleClick(field)) {
      model_->Sorted = field;
      Refresh();
    }
  });
  connect(DBGrid1, &QTableView::doubleClicked, this, [this] { DBGrid1DblClick(); });
  connect(ContractsGrid, &QTableView::doubleClicked, this, [this] {
    // Set here too, since ToggleSelection has to work on the contract under the mouse and not on
    // the counterparty.
    contractsActive_ = true;
    if (SelectSink) Guard([this] { ToggleSelection(false); });
    else if (btnOK->isVisible() && btnOK->isEnabled()) btnOKClick();
  });
  connect(btnAdd, &QPushButton::clicked, this, [this] { Guard([this] { btnAddClick(); }); });
  connect(btnEdit, &QPushButton::clicked, this, [this] { Guard([this] { btnEditClick(); }); });
  connect(btnDelete, &QPushButton::clicked, this, [this] { Guard([this] { btnDeleteClick(); }); });
  connect(btnExport, &QPushButton::clicked, this, [this] { Guard([this] { btnExportClick(); }); });
  connect(btnImport, &QPushButton::clicked, this, [this] { Guard([this] { btnImportClick(); }); });
  connect(btnSelectAll, &QPushButton::clicked, this, [this] { Guard([this] { btnSelectAllClick(); }); });
  connect(btnSelectAllContracts, &QPushButton::clicked, this, [this] { Guard([this] { btnSelectAllContractsClick(); }); });
  // Setting the text emits textChanged, so the contracts are filtered at once.
  connect(btnCopyFromMainFilter, &QPushButton::clicked, this, [this] { edContractsFilter->setText(edSearchText->text()); });
  connect(edContractsFilter, &QLineEdit::textChanged, this, [this](const QString& text) {
    // Both sides are put in upper case, so the search ignores letter case; surrounding spaces
    // don't count.
    const std::string f = AnsiUpperCase(Trim(S(text)));
    if (f.empty()) {
      contracts_.SetFilter(nullptr);
    } else {
      // The field names are copied into the filter, because the record set keeps the function
      // after this handler has returned. A row stays if at least one of the shown columns contains
      // the text.
      std::vector<std::string> fields;
      for (const TGridColumn& c : contractsModel_->Columns) fields.push_back(c.Field);
      contracts_.SetFilter([f, fields](const TRecordSet& s, const TRecordSet::TRow& r) {
        for (const std::string& n : fields)
          if (AnsiUpperCase(DbText(s.Value(r, n))).find(f) != std::string::npos) return true;
        return false;
      });
    }
    contractsModel_->Reset();
  });
  connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
  // The selection model exists only after setModel, which is why this comes late; giving the grid
  // another model would lose the connection.
  connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& now) {
    // Rows count from 0 and records from 1. The comparison keeps SyncFromList from loading the
    // contracts twice: it moves the grid to the record that is already current, so nothing happens
    // here, and then calls ListRowChanged itself.
    if (now.isValid() && now.row() + 1 != logic_->OrgList.RecNo()) {
      logic_->OrgList.SetRecNo(now.row() + 1);
      ListRowChanged();
    }
  });
  connect(ContractsGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& now) {
            if (now.isValid()) contracts_.SetRecNo(now.row() + 1);
          });

  const TFormPlacement placement(kCommonRegKey, "OrganizationsForm");
  placement.Restore(*this);
}

TOrganizationsForm::~TOrganizationsForm() {
  // The models are members and are destroyed before the base class deletes the grids as child
  // widgets; the grids let go of them first.
  DBGrid1->setModel(nullptr);
  ContractsGrid->setModel(nullptr);
}

// Runs one user action: an exception becomes a message box, and the window is redrawn in either
// case, since a failed step may have changed the list part of the way. Nothing derived from
// std::exception leaves it, so callers can't tell failure from success.
void TOrganizationsForm::Guard(const std::function<void()>& step) {
  try {
    step();
  } catch (const std::exception& e) {
    ShowErrorBox(e.what());
  }
  Refresh();
}

void TOrganizationsForm::Refresh() {
  // The sort column is read before the reset, so the headings are drawn anew with the right one in
  // bold.
  model_->Sorted = logic_->OrgList.IndexFieldName();
  model_->Reset();
  // A column is as wide as its characters, and never narrower than its
  // heading (with the sort mark).
  for (int i = 0; i < static_cast<int>(model_->Columns.size()); ++i)
    DBGrid1->setColumnWidth(i, std::max(DBGrid1->fontMetrics().averageCharWidth() *
                                            (model_->Columns[static_cast<std::size_t>(i)].Width + 2),
                                        DBGrid1->horizontalHeader()->sectionSizeHint(i)));
  // The reset has cleared the grid's current row; this sets it again from the list and reloads the
  // contracts.
  SyncFromList();
  labErrorHint->setVisible(logic_->ErrorHintVisible());
  btnOK->setEnabled(logic_->OkEnabled());
  UpdateCaption();
}

void TOrganizationsForm::SyncFromList() {
  // The record number is 0 or less when there is no current record; the grid then stays without a
  // current row, but the contracts panel is still brought up to date.
  const int rec = logic_->OrgList.RecNo();
  if (rec > 0) {
    const QModelIndex index = model_->index(rec - 1, 0);
    DBGrid1->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    DBGrid1->scrollTo(index);
  }
  ListRowChanged();
}

void TOrganizationsForm::ListRowChanged() {
  // Before the first show nothing is loaded, so setting up the form in SelectOrganization costs no
  // queries.
  if (!ShowContracts || !shown_) return;
  // Signals call this outside Guard as well, so it has to catch its own errors.
  try {
    LoadContracts();
  } catch (const std::exception& e) {
    ShowErrorBox(e.what());
  }
}

void TOrganizationsForm::LoadContracts() {
  // Signals are held back so that clearing the text does not start the filter handler on contracts
  // about to be replaced; the filter is removed explicitly two lines below.
  edContractsFilter->blockSignals(true);
  edContractsFilter->clear();
  edContractsFilter->blockSignals(false);
  contracts_.SetFilter(nullptr);
  // An empty list gives 0. The query still runs, since its answer carries the columns, and the
  // rows are dropped further down.
  const std::int64_t id = logic_->OrgList.IsEmpty() ? 0 : logic_->OrgList.Int("CONTR_ID");
  if (!Database) throw Exception("Не задана база данных договоров"_cp);
  TIBDataSet q;
  q.SetDatabase(Database);
  q.SetTransaction(Database->DefaultTransaction());
  q.SetSQL(kContractsSql);
  q.ParamByName("CONTR_ID").SetValue(TDbValue(static_cast<long long>(id)));
  q.Open();
  TDataPacket p = DataSetToPacket(q, 100000);
  q.Close();
  // Without a counterparty no contract may be shown, but the columns are kept so that the grid
  // gets its headings at the first load.
  if (id <= 0) p.Rows.clear();
  // Has to be asked before Load, which makes the record set active.
  const bool first = !contracts_.Active();
  contracts_.Load(p);
  if (first) {
    // The list's columns that the contracts carry, with the list's captions.
    contractsModel_->Columns.clear();
    for (const TGridColumn& c : model_->Columns)
      if (contracts_.HasColumn(c.Field) && !DBGrid1->isColumnHidden(static_cast<int>(&c - model_->Columns.data())))
        contractsModel_->Columns.push_back(c);
  }
  contractsModel_->Sink = SelectSink;
  contractsModel_->Reset();
  // The contracts' own filter is offered from six rows on, or when the main filter also searches
  // contracts: five rows hide it, six show it.
  const bool filter = contracts_.RecordCount() > 5 || cbApplyFilterToContracts->isChecked();
  labContractsFilterText->setVisible(filter);
  edContractsFilter->setVisible(filter);
  btnCopyFromMainFilter->setVisible(filter);
}

void TOrganizationsForm::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (shown_) return;
  // Set before FormShow, because ListRowChanged refuses to load contracts until then. Later show
  // events, such as after minimising, return above.
  shown_ = true;
  // OpenOrganizationsForm returns this pointer until done clears it.
  g_open = this;
  Guard([this] { FormShow(); });
}

// The setup that needs the caller's settings. It has to run once only, as it appends the group's
// name to the error hint.
void TOrganizationsForm::FormShow() {
  TOrganizationsLogic& l = *logic_;
  // The required type is a category code while the combo works with positions; the position goes
  // to the combo and to the logic, since setting the combo sends the logic nothing.
  const int item = l.ItemOfCode(l.RequiredType);
  cbCTypes->setCurrentIndex(item);
  l.ItemIndex = item;
  labErrorHint->setText(labErrorHint->text() + " " + Q(l.Items[static_cast<std::size_t>(item)].Text));
  if (ShowContracts) {
    panContracts->show();
    panContracts->setMinimumHeight(100);
    // The panel's height as the user left it.
    try {
      TRegistry reg;
      if (reg.OpenKeyReadOnly(TFormPlacement(kCommonRegKey, "OrganizationsForm").WindowKey()) &&
          reg.ValueExists(kContractsHeight)) {
        const int h = reg.ReadInteger(kContractsHeight);
        const QList<int> now = SplitterContracts->sizes();
        // The stored height is used only if it leaves room for the list: with a total of 400, a
        // height of 150 gives 250 and 150, while 500 is ignored. Fewer or more than two panes give
        // 0, and then nothing fits.
        const int total = now.size() == 2 ? now[0] + now[1] : 0;
        if (h > 0 && h < total) SplitterContracts->setSizes({total - h, h});
      }
    } catch (const std::exception&) {
      // a damaged value: the panel keeps its height
    }
    cbApplyFilterToContracts->setVisible(rbFilter->isChecked());
    btnSelectAllContracts->setVisible(btnSelectAllContracts->isVisible() && SelectSink);
  }
  // Set before the Refresh below, so that rows selected earlier are coloured from the start.
  model_->Sink = SelectSink;
  if (l.Server) l.cbCTypesSelect(item);
  // If the wanted counterparty isn't in the list, the first row becomes current.
  if (l.CurrentId > 0 && !l.OrgList.Locate("CONTR_ID", l.CurrentId)) l.OrgList.First();
  Refresh();
  edSearchText->setFocus();
}

void TOrganizationsForm::cbCTypesSelect() {
  logic_->cbCTypesSelect(cbCTypes->currentIndex());
}

void TOrganizationsForm::btnDoSearchClick() {
  TOrganizationsLogic& l = *logic_;
  // The controls are copied into the logic first, because its search works from these three fields
  // alone.
  l.FieldCaption = S(cbFieldName->currentText());
  l.SearchText = S(edSearchText->text());
  l.FilterMode = rbFilter->isChecked();
  btnCopyFromMainFilter->hide();
  l.btnDoSearchClick();
  // The wider filter needs all of this: a contracts panel, a database, filter mode, the tick and a
  // text that isn't blank. Otherwise the logic's own result stands.
  if (ShowContracts && Database && l.FilterMode && cbApplyFilterToContracts->isChecked() && !Trim(l.SearchText).empty()) {
    // Counterparties whose contracts match are listed too.
    std::string field;
    for (const TSearchField& f : l.SearchFields)
      if (f.Caption == l.FieldCaption) field = f.Name;
    TIBDataSet q;
    q.SetDatabase(Database);
    q.SetTransaction(Database->DefaultTransaction());
    // The field is one of the form's own names; the text goes as a parameter.
    std::string sql = "SELECT DISTINCT PARENT_ID FROM CONTRAGENT WHERE ISDELETE=0 AND PARENT_ID > 0 AND UPPER(";
    sql += UpperCase(field);
    sql += ") LIKE :T";
    q.SetSQL(sql);
    // The text is matched anywhere in the field and in upper case, as the query's left side is:
    // "abc" becomes "%ABC%".
    std::string pattern = "%";
    pattern += AnsiUpperCase(Trim(l.SearchText));
    pattern += '%';
    q.ParamByName("T").SetValue(TDbValue(pattern));
    q.Open();
    std::vector<std::int64_t> parents;
    // At most 100 counterparties are collected through their contracts; those found by their own
    // field are not limited by this.
    for (; !q.Eof() && parents.size() < 100; q.Next()) parents.push_back(q.Fields(0).AsLargeInt());
    q.Close();
    const std::string any = "%" + l.SearchText + "%", start = l.SearchText + "%";
    // Everything is captured by value, since the list keeps the filter after this method returns.
    // A row stays if its own field matches or if its CONTR_ID is among the parents found.
    l.OrgList.SetFilter([any, start, field, parents](const TRecordSet& s, const TRecordSet::TRow& r) {
      const std::string text = DbText(s.Value(r, field));
      if (LikeMatch(text, any) || LikeMatch(text, start)) return true;
      return std::find(parents.begin(), parents.end(), DbInt(s.Value(r, "CONTR_ID"))) != parents.end();
    });
  }
}

void TOrganizationsForm::btnAddClick() {
  TOrganizationsLogic& l = *logic_;
  l.BaseCaption = S(windowTitle());
  // Card, if set, replaces the real dialog; otherwise the card opens with the logic's pay types
  // and the list it is checked against.
  auto card = Card ? Card : [&l](bool isEdit, TOrgValues& v, bool common, int id) {
    return ExecuteOrganizationCard(isEdit, v, l.PayTypes, common, id, l.OrgList);
  };
  // The callback shows the progress text in the title. Events are processed so that it is painted
  // while the logic is still at work.
  l.AddEditOrganization(false, card, [this](const std::string& c) {
    setWindowTitle(Q(c));
    QApplication::processEvents();
  });
  // The logic may have changed the group while saving, so the combo is set to match it.
  cbCTypes->setCurrentIndex(l.ItemIndex);
}

void TOrganizationsForm::btnEditClick() {
  TOrganizationsLogic& l = *logic_;
  // The card can't be filled without a current record; the exception goes to Guard, which shows
  // it.
  if (l.OrgList.IsEmpty() || l.OrgList.IsNull("CONTR_ID")) throw Exception("Запись не выбрана"_cp);
  l.BaseCaption = S(windowTitle());
  auto card = Card ? Card : [&l](bool isEdit, TOrgValues& v, bool common, int id) {
    return ExecuteOrganizationCard(isEdit, v, l.PayTypes, common, id, l.OrgList);
  };
  l.AddEditOrganization(true, card, [this](const std::string& c) {
    setWindowTitle(Q(c));
    QApplication::processEvents();
  });
  cbCTypes->setCurrentIndex(l.ItemIndex);
}

void TOrganizationsForm::btnDeleteClick() {
  // The logic asks through this function and gets true only for OK, so the message box stays out
  // of the logic.
  logic_->btnDeleteClick([] {
    return ShowMessageBox("Вы действительно хотите удалить запись?"_cp, "Подтверждение"_cp, MB_ICONQUESTION,
                          MB_OKCANCEL) == IDOK;
  });
}

namespace {
std::string AskFile(QWidget* parent, bool save) {
  const QString filter = "dBase files (*.dbf *.DBF)";
  const QString name = save ? QFileDialog::getSaveFileName(parent, QString(), "Contragent.dbf", filter)
                            : QFileDialog::getOpenFileName(parent, QString(), "Contragent.dbf", filter);
  if (name.isEmpty()) return {};
  std::string file = name.toStdString();
  // The ending is added only if the name itself has no dot. In "dir.v1/export" the search starts
  // after the slash, finds none and gives "dir.v1/export.dbf". Without a slash, npos + 1 is 0 and
  // the whole name is searched.
  if (save && file.find('.', file.find_last_of('/') + 1) == std::string::npos) file += ".dbf";
  return file;
}
}  // namespace

void TOrganizationsForm::btnExportClick() {
  TOrganizationsLogic& l = *logic_;
  // Position 0 needs no question; any other group limits the export, so the user has to agree
  // first.
  if (l.ItemIndex > 0 &&
      ShowMessageBox("Выбрана категория контрагентов \""_cp + l.Items[static_cast<std::size_t>(l.ItemIndex)].Text +
                         "\".\r\nБудет произведен экспорт только для этих контрагентов.\r\nХотите продолжить экспорт?"_cp,
                     "Внимание!"_cp, MB_ICONWARNING, MB_OKCANCEL) != IDOK)
    return;
  if (l.OrgList.IsEmpty()) {
    ShowMessageBox("В таблице нет данных о контрагентах!"_cp, "ВЕЛК МОВРА"_cp, MB_ICONWARNING, MB_OK);
    return;
  }
  const std::string file = AskFileName ? AskFileName(true) : AskFile(this, true);
  if (file.empty()) return;
  // The window takes no input during the export. It is enabled again on both ways out; after an
  // error the exception goes on to Guard, which shows it.
  setEnabled(false);
  try {
    l.ExportToFile(file);
  } catch (...) {
    setEnabled(true);
    throw;
  }
  setEnabled(true);
  ShowMessageBox("Экспорт справочника завершен!"_cp, "ВЕЛК МОВРА"_cp, MB_ICONINFORMATION, MB_OK);
}

void TOrganizationsForm::btnImportClick() {
  TOrganizationsLogic& l = *logic_;
  const std::string file = AskFileName ? AskFileName(false) : AskFile(this, false);
  if (file.empty()) return;
  cbCTypes->setCurrentIndex(0);
  // The import's way in a window of its own, modal to this one, which keeps
  // its events going: between the file's rows, and while each call to the
  // server runs on a thread of its own. Cancel works until the saving.
  QProgressDialog progress(Q("Импорт справочника контрагентов..."_cp), QString(), 0, 1, this);
  progress.setObjectName("ImportProgress");
  progress.setWindowTitle(Q("Импорт"_cp));
  auto* cancel = new QPushButton(Q("Отмена"_cp), &progress);
  cancel->setObjectName("btnCancelImport");
  // The dialog takes ownership of the button. The local pointer remains valid as long as progress
  // exists and is used to disable it later.
  progress.setCancelButton(cancel);
  progress.setWindowModality(Qt::WindowModal);
  progress.setMinimumDuration(0);
  // The import passes through several phases, each with its own maximum. Without these two lines
  // the dialog would close or reset when the first phase reached its end.
  progress.setAutoClose(false);
  progress.setAutoReset(false);
  progress.setValue(0);
  TOrganizationsLogic::TImportProgress way;
  // Returns false once the user has cancelled, which tells the import to stop.
  way.Step = [&](TOrganizationsLogic::TImportPhase phase, int done, int total) {
    switch (phase) {
      case TOrganizationsLogic::TImportPhase::Rows:
        // Redrawing for each row would slow the import, so it happens at each hundredth row and at
        // the last: with 250 rows at 0, 100, 200 and 249. The rows between only report whether
        // Cancel was pressed.
        if (done % 100 != 0 && done + 1 != total) return !progress.wasCanceled();
        // A maximum of 0 would turn the bar into a busy indicator, hence at least 1 for an empty
        // file.
        progress.setMaximum(std::max(total, 1));
        progress.setLabelText(Q(Format("Импорт строк файла: %d из %d"_cp, {done, total})));
        break;
      case TOrganizationsLogic::TImportPhase::Saving:
        // From here on data is being written, so the button is switched off.
        cancel->setEnabled(false);
        progress.setMaximum(std::max(total, 1));
        progress.setLabelText(Q(Format("Сохранение в базе данных: %d из %d"_cp, {done, total})));
        break;
      case TOrganizationsLogic::TImportPhase::Reloading:
        progress.setLabelText(Q("Обновление списка контрагентов..."_cp));
        break;
    }
    progress.setValue(std::min(done, progress.maximum()));
    // Needed for repainting and for the click on Cancel to arrive; without it the next line would
    // keep seeing the old state.
    QCoreApplication::processEvents();
    return !progress.wasCanceled();
  };
  // Runs a blocking call on a worker thread while a local event loop keeps the windows alive, and
  // returns when the call has ended. To the import it looks like an ordinary call, exceptions
  // included.
  way.Wait = [&](const std::function<void()>& call) {
    QEventLoop loop;
    std::exception_ptr error;
    std::thread worker([&] {
      try {
        call();
      } catch (...) {
        // An exception leaving a thread function ends the program, so it is carried over to the
        // calling thread.
        error = std::current_exception();
      }
      // Queued, so that the loop is ended in its own thread. If the call ends before exec starts,
      // the event waits and still stops the loop, whereas a direct quit would be lost.
      QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    loop.exec();
    // The worker uses the local variables by reference, so it has to be finished before they go
    // out of scope; after the join the error can also be read without a race.
    worker.join();
    if (error) std::rethrow_exception(error);
  };
  try {
    l.ImportFromFile(file, way);
  } catch (const EImportCancelled& e) {
    // The progress window is modal to this one, so it is closed before a message appears.
    // Cancelling is no error and gets an information box, while other failures go on to Guard.
    progress.close();
    Refresh();
    ShowMessageBox(e.Message(), "Сообщение"_cp, MB_ICONINFORMATION, MB_OK);
    return;
  } catch (...) {
    progress.close();
    Refresh();
    throw;
  }
  progress.close();
  Refresh();
  ShowMessageBox("Импорт справочника контрагентов завершен!\r\nСправочник контрагентов сохранен в базе данных!"_cp,
                 "Сообщение"_cp, MB_ICONINFORMATION, MB_OK);
}

void TOrganizationsForm::btnOKClick() {
  if (!SelectSink) {
    accept();
    return;
  }
  // Takes the current row if it isn't selected yet; a row selected before stays so, since addOnly
  // rules out removal.
  Guard([this] { ToggleSelection(true); });
  // With a sink the choice has already been delivered, so the window closes as rejected and
  // SelectOrganization returns false without touching the result.
  done(QDialog::Rejected);
}

// Changes the selection in one of three ways: the counterparty itself when there are no contracts,
// the current contract when the contracts grid is active, or else all loaded contract rows of the
// counterparty. With addOnly nothing is removed.
void TOrganizationsForm::ToggleSelection(bool addOnly) {
  if (!SelectSink) return;
  TRecordSet& list = logic_->OrgList;
  if (list.IsEmpty()) return;
  ISelectOrgSink& sink = *SelectSink;
  const int parentId = static_cast<int>(list.Int("CONTR_ID"));
  const std::string parentName = list.Text("NAME");
  if (!ShowContracts) {
    if (sink.IsOrgSelected(parentId, false) && !addOnly) sink.RemoveOrg(parentId);
    else sink.AddOrg(parentId, parentName, 0, std::string());
  } else if (contractsActive_) {
    if (!contracts_.IsEmpty()) {
      const int id = static_cast<int>(contracts_.Int("CONTR_ID"));
      if (sink.IsOrgSelected(id, false) && !addOnly) sink.RemoveOrg(id);
      else sink.AddOrg(id, contracts_.Text("NAME"), parentId, parentName);
    }
  } else {
    // The state of the group decides the direction, and only rows in that state are changed. With
    // A selected and B not, true removes A and leaves B, while false adds B and leaves A.
    const bool target = addOnly ? false : sink.IsOrgSelected(parentId, true);
    for (int i = 0; i < contracts_.RecordCount(); ++i) {
      const TRecordSet::TRow& r = contracts_.RowAt(i);
      const int id = static_cast<int>(DbInt(contracts_.Value(r, "CONTR_ID")));
      if (sink.IsOrgSelected(id, false) != target) continue;
      if (target && !addOnly) sink.RemoveOrg(id);
      else sink.AddOrg(id, DbText(contracts_.Value(r, "NAME")), parentId, parentName);
    }
  }
  // Both grids colour their rows by the sink, so both are redrawn, and then the current row lost
  // by the reset is restored.
  model_->Reset();
  contractsModel_->Reset();
  SyncFromList();
}

void TOrganizationsForm::btnSelectAllClick() {
  if (!SelectSink) return;
  // The contracts of all counterparties are read by one query and grouped by parent, which saves a
  // query for each row of the list.
  std::map<std::int64_t, std::vector<std::pair<int, std::string>>> byParent;
  if (ShowContracts && Database) {
    TIBDataSet q;
    q.SetDatabase(Database);
    q.SetTransaction(Database->DefaultTransaction());
    q.SetSQL("SELECT PARENT_ID, CONTR_ID, NAME FROM CONTRAGENT WHERE ISDELETE=0 AND PARENT_ID > 0");
    q.Open();
    for (; !q.Eof(); q.Next())
      byParent[q.Fields(0).AsLargeInt()].emplace_back(q.Fields(1).AsInteger(), q.Fields(2).AsString());
    q.Close();
  }
  TRecordSet& list = logic_->OrgList;
  setEnabled(false);
  // Begin and End have to pair up on both ways out, or the sink would remain in bulk mode; the
  // same goes for enabling the window.
  SelectSink->BeginBulkSelect();
  try {
    for (int i = 0; i < list.RecordCount(); ++i) {
      const TRecordSet::TRow& r = list.RowAt(i);
      const int id = static_cast<int>(DbInt(list.Value(r, "CONTR_ID")));
      const std::string name = DbText(list.Value(r, "NAME"));
      // The counterparty is added as its own parent, then its contracts with it as the parent, so
      // that all of them form one group in the sink.
      SelectSink->AddOrg(id, name, id, name);
      if (const auto it = byParent.find(id); it != byParent.end())
        for (const auto& [cid, cname] : it->second) SelectSink->AddOrg(cid, cname, id, name);
      if ((i + 1) % 100 == 0) UpdateCaption();
    }
  } catch (...) {
    setEnabled(true);
    SelectSink->EndBulkSelect();
    throw;
  }
  setEnabled(true);
  SelectSink->EndBulkSelect();
  model_->Reset();
}

void TOrganizationsForm::btnSelectAllContractsClick() {
  if (!SelectSink || logic_->OrgList.IsEmpty()) return;
  // Contracts are passed with the current counterparty as their parent, which the list's current
  // record provides.
  const int parentId = static_cast<int>(logic_->OrgList.Int("CONTR_ID"));
  const std::string parentName = logic_->OrgList.Text("NAME");
  for (int i = 0; i < contracts_.RecordCount(); ++i) {
    const TRecordSet::TRow& r = contracts_.RowAt(i);
    SelectSink->AddOrg(static_cast<int>(DbInt(contracts_.Value(r, "CONTR_ID"))), DbText(contracts_.Value(r, "NAME")),
                       parentId, parentName);
  }
  model_->Reset();
}

void TOrganizationsForm::DBGrid1DblClick() {
  contractsActive_ = false;
  // The first action that the window offers wins: editing in the directory, toggling with a sink,
  // else OK. Hidden buttons thus decide what a double click does.
  if (btnEdit->isVisible()) {
    btnEdit->click();
  } else if (SelectSink) {
    Guard([this] { ToggleSelection(false); });
  } else if (btnOK->isVisible() && btnOK->isEnabled()) {
    btnOKClick();
  }
}

void TOrganizationsForm::UpdateCaption() {
  // Until the list has been loaded, the title from the constructor remains.
  if (logic_->OrgList.Active()) setWindowTitle(Q(logic_->Caption()));
}

bool TOrganizationsForm::eventFilter(QObject* o, QEvent* e) {
  // The grid focused last is remembered, so a click on OK, which takes the focus away, still knows
  // whether a contract or a counterparty is meant.
  if (e->type() == QEvent::FocusIn && (o == DBGrid1 || o == ContractsGrid)) contractsActive_ = o == ContractsGrid;
  if (e->type() != QEvent::KeyPress) return QDialog::eventFilter(o, e);
  auto* k = static_cast<QKeyEvent*>(e);
  if (o == edSearchText) {
    switch (k->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
        // Enter in the search field confirms the window if OK is available; it is consumed in
        // either case.
        if (btnOK->isVisible() && btnOK->isEnabled()) btnOKClick();
        return true;
      case Qt::Key_Escape:
        // The first Escape clears the text and the next one goes to the list.
        if (!edSearchText->text().isEmpty()) edSearchText->clear();
        else DBGrid1->setFocus();
        return true;  // Escape here never closes the window
      case Qt::Key_Up:
      case Qt::Key_Down:
        // The record moves while the focus stays in the field, so the user can go on typing;
        // SyncFromList brings the grid along.
        if (k->key() == Qt::Key_Up) logic_->OrgList.Prior();
        else logic_->OrgList.Next();
        SyncFromList();
        return true;
      default: break;
    }
  }
  if (o == edContractsFilter && k->key() == Qt::Key_Escape) {
    if (!edContractsFilter->text().isEmpty()) edContractsFilter->clear();
    else ContractsGrid->setFocus();
    return true;
  }
  // Without a sink, Space has no special meaning and goes to the grid.
  if ((o == DBGrid1 || o == ContractsGrid) && k->key() == Qt::Key_Space && SelectSink) {
    contractsActive_ = o == ContractsGrid;
    Guard([this] { ToggleSelection(false); });
    return true;
  }
  return QDialog::eventFilter(o, e);
}

void TOrganizationsForm::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) return;  // no default button
  QDialog::keyPressEvent(e);
}

void TOrganizationsForm::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  if (!ShowContracts) return;
  const QList<int> sizes = SplitterContracts->sizes();
  // The list keeps at least 80 pixels more than the contracts; otherwise the space is halved.
  // Sizes 200 and 150 become 175 and 175, while 300 and 200 stay.
  if (sizes.size() == 2 && sizes[0] < sizes[1] + 80) {
    const int total = sizes[0] + sizes[1];
    SplitterContracts->setSizes({total - total / 2, total / 2});
  }
}

// Accepting, rejecting and closing the window all end in done, so the placement and the panel
// height are saved however the window is left.
void TOrganizationsForm::done(int result) {
  const TFormPlacement placement(kCommonRegKey, "OrganizationsForm");
  placement.Save(*this);
  if (ShowContracts) {
    try {
      TRegistry reg;
      if (reg.OpenKey(placement.WindowKey(), true)) reg.WriteInteger(kContractsHeight, panContracts->height());
    } catch (const std::exception&) {
      // remembering the height is a convenience
    }
  }
  // Another directory window may have been opened since; its pointer must not be cleared by this
  // one.
  if (g_open == this) g_open = nullptr;
  QDialog::done(result);
}

TOrganizationsForm* OpenOrganizationsForm() { return g_open; }

// To be called before the window is shown, as the contracts grid copies its columns at the first
// load. The new column goes last, which keeps the numbers of the others.
void TOrganizationsForm::AddGridColumn(const std::string& field, const std::string& caption, int width) {
  model_->Columns.push_back({field, caption, width});
  model_->Reset();
}

// --- the card -----------------------------------------------------------------------------

TAddEditOrganizationForm::TAddEditOrganizationForm() {
  setObjectName("AddEditOrganizationForm");
  setWindowTitle(Q("Информация о контрагенте"_cp));
  KeepTitleWhole(*this);
  setMinimumSize(580, 450);
  auto* outer = new QVBoxLayout(this);
  PageControl = new QTabWidget(this);
  PageControl->setObjectName("PageControl");
  auto page = [&](const std::string& title) {
    auto* w = new QWidget(PageControl);
    auto* form = new QFormLayout(w);
    PageControl->addTab(w, Q(title));
    return form;
  };
  // Creates a text field with its length limit, stores it in the member and returns it, so a call
  // can go on to set a property, as for the read-only ID.
  auto edit = [&](QFormLayout* form, QLineEdit*& e, const char* name, const std::string& label, int max) {
    e = new QLineEdit(this);
    e->setObjectName(name);
    e->setMaxLength(max);
    form->addRow(Q(label), e);
    return e;
  };
  QFormLayout* main = page("Основное"_cp);
  edit(main, edShortName, "edShortName", "Наименование:"_cp, 100);
  edit(main, edFullName, "edFullName", "Полное имя:"_cp, 100);
  edit(main, edAddress, "edAddress", "Адрес:"_cp, 100);
  edit(main, edPhones, "edPhones", "Телефон:"_cp, 50);
  edit(main, edFax, "edFax", "Факс:"_cp, 30);
  edit(main, edContactInfo, "edContactInfo", "Конт. информ.:"_cp, 100);
  edit(main, edCountryCode, "edCountryCode", "Код страны:"_cp, 3);
  edit(main, edCntID, "edCntID", "ID:", 20)->setReadOnly(true);
  edCntID->setStyleSheet("background: #ffffe1");
  QFormLayout* req = page("Реквизиты"_cp);
  edit(req, edINN, "edINN", "ИНН:"_cp, 12);
  edit(req, edOKPO, "edOKPO", "ОКПО:"_cp, 15);
  edit(req, edKPP, "edKPP", "КПП:"_cp, 9);
  edit(req, edRSchet, "edRSchet", "р/сч:"_cp, 20);
  edit(req, edKSchet, "edKSchet", "кор/сч:"_cp, 20);
  edit(req, edBankName, "edBankName", "Банк:"_cp, 100);
  edit(req, edBIK, "edBIK", "БИК:"_cp, 9);
  QFormLayout* lic = page("Лицензия"_cp);
  edit(lic, edLicenceNum, "edLicenceNum", "Серия, номер лицензии:"_cp, 30);
  edit(lic, edLicenceOrg, "edLicenceOrg", "Кем выдана:"_cp, 100);
  dtpLicenceDate = new QDateEdit(this);
  dtpLicenceDate->setObjectName("dtpLicenceDate");
  dtpLicenceDate->setCalendarPopup(true);
  // The minimum is day 0, so LicDate can't become negative.
  dtpLicenceDate->setMinimumDate(BaseDate());
  dtpLicenceDate->setDisplayFormat("dd.MM.yyyy");
  labEmptyLicDate = new QLabel(Q("не задана"_cp), this);
  labEmptyLicDate->hide();
  auto* dateRow = new QHBoxLayout();
  dateRow->addWidget(dtpLicenceDate);
  dateRow->addWidget(labEmptyLicDate);
  dateRow->addStretch(1);
  lic->addRow(Q("Дата выдачи:"_cp), dateRow);
  QFormLayout* more = page("Дополнительно"_cp);
  memOther = new QPlainTextEdit(this);
  memOther->setObjectName("memOther");
  more->addRow(new QLabel(Q("Дополнительные сведения о контрагенте:"_cp), this));
  more->addRow(memOther);
  cbAgentAttrib = new QComboBox(this);
  cbAgentAttrib->setObjectName("cbAgentAttrib");
  for (const std::string& i : card::AgentItems()) cbAgentAttrib->addItem(Q(i));
  more->addRow(Q("Признак агента для ККМ:"_cp), cbAgentAttrib);
  outer->addWidget(PageControl, 1);

  auto* info = new QGroupBox(Q("Информация о контрагенте"_cp), this);
  auto* infoRow = new QHBoxLayout(info);
  auto* fuel = new QVBoxLayout();
  auto box = [&](QCheckBox*& b, const char* name, int code) {
    // The caption comes from the category table, so each code used below has to exist there: the
    // box is created only on a match and used right after the loop.
    for (const TOrgCategory& c : OrgCategories())
      if (c.Code == code) b = new QCheckBox(Q(c.Box), info);
    b->setObjectName(name);
    return b;
  };
  for (QCheckBox* b : {box(cbGSMSupplier, "cbGSMSupplier", 2), box(cbGSMAddressee, "cbGSMAddressee", 3),
                       box(cbGSMTransporter, "cbGSMTransporter", 4), box(cbGSMPay, "cbGSMPay", 5),
                       box(cbGSMKeeper, "cbGSMKeeper", 6), box(cbUsedInORTEN, "cbUsedInORTEN", 7)})
    fuel->addWidget(b);
  infoRow->addLayout(fuel);
  auto* shop = new QGroupBox(Q("Параметры контрагента для модуля Магазин"_cp), info);
  auto* shopBox = new QVBoxLayout(shop);
  shopBox->addWidget(box(cbManufacturer, "cbManufacturer", 101));
  cbRegionalManufacturer = new QCheckBox(Q("Региональный"_cp), shop);
  cbRegionalManufacturer->setObjectName("cbRegionalManufacturer");
  cbRegionalManufacturer->setToolTip(Q("Находится в том же регионе, что и Ваша организация"_cp));
  shopBox->addWidget(cbRegionalManufacturer);
  shopBox->addWidget(box(cbTovarSupplier, "cbTovarSupplier", 102));
  shopBox->addWidget(box(cbTovarBuyer, "cbTovarBuyer", 103));
  infoRow->addWidget(shop);
  auto* vo = new QVBoxLayout();
  vo->addWidget(new QLabel(Q("Участвует в продаже по видам оплаты:"_cp), info));
  clbVOList = new QListWidget(info);
  clbVOList->setObjectName("clbVOList");
  vo->addWidget(clbVOList);
  infoRow->addLayout(vo, 1);
  outer->addWidget(info);

  labIsControlledByCommonOrg = new QLabel(
      Q("Внимание! Контрагент управляется через общий справочник!\nНе следует вносить изменения в этом окне!"_cp), this);
  labIsControlledByCommonOrg->setAlignment(Qt::AlignCenter);
  labIsControlledByCommonOrg->hide();
  outer->addWidget(labIsControlledByCommonOrg);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  OkBtn = new QPushButton("OK", this);
  OkBtn->setObjectName("OkBtn");
  OkBtn->setDefault(true);
  BitBtn2 = new QPushButton(Q("Отмена"_cp), this);
  BitBtn2->setObjectName("BitBtn2");
  buttons->addWidget(OkBtn);
  buttons->addWidget(BitBtn2);
  outer->addLayout(buttons);
  tmWarning = new QTimer(this);
  tmWarning->setInterval(500);

  connect(OkBtn, &QPushButton::clicked, this, [this] { OkBtnClick(); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { reject(); });
  // Comes when the field is left or Enter is pressed, not at each character, so the full name is
  // worked out from the finished short name.
  connect(edShortName, &QLineEdit::editingFinished, this, [this] {
    edFullName->setText(Q(card::FullNameAfterShortName(S(edFullName->text()), S(edShortName->text()))));
  });
  connect(cbManufacturer, &QCheckBox::toggled, this, [this](bool on) { cbRegionalManufacturer->setEnabled(on); });
  // Day 0 stands for "no date"; the hint beside the field shows while the date is below day 1.
  connect(dtpLicenceDate, &QDateEdit::dateChanged, this, [this] { labEmptyLicDate->setVisible(LicDate() < 1); });
  connect(tmWarning, &QTimer::timeout, this, [this] { tmWarningTimer(); });
}

// The order is the bit order of the flags, starting at bit 2: cbUsedInORTEN is bit 7,
// cbManufacturer bit 8, cbTovarBuyer bit 11. Reordering the list would change the meaning of
// stored flags.
std::vector<QCheckBox*> TAddEditOrganizationForm::Boxes() const {
  return {cbGSMSupplier, cbGSMAddressee, cbGSMTransporter, cbGSMPay, cbGSMKeeper, cbUsedInORTEN,
          cbManufacturer, cbRegionalManufacturer, cbTovarSupplier, cbTovarBuyer};
}

double TAddEditOrganizationForm::LicDate() const { return static_cast<double>(BaseDate().daysTo(dtpLicenceDate->date())); }

void TAddEditOrganizationForm::SetLicDate(double dt) {
  // Negative values become day 0 and the time of day is cut off: 45000.75 gives day 45000, that is
  // 15 March 2023.
  dtpLicenceDate->setDate(BaseDate().addDays(static_cast<qint64>(std::floor(std::max(0.0, dt)))));
  // Set directly, because dateChanged is not emitted when the new date equals the one already
  // shown.
  labEmptyLicDate->setVisible(dt < 1.0);
}

void TAddEditOrganizationForm::OkBtnClick() {
  // Moving the focus makes a field still being edited finish first, so the full name is filled in
  // before the check reads it.
  OkBtn->setFocus();
  try {
    card::CheckCard(*OrgList, IsEdit, ContrId, S(edShortName->text()), S(edFullName->text()), S(edINN->text()));
  } catch (const std::exception& e) {
    ShowErrorBox(e.what());
    // The card stays open with everything typed, so the user can correct the field.
    return;
  }
  accept();
}

void TAddEditOrganizationForm::tmWarningTimer() {
  // The tag counts down from 20 at two ticks a second. The text is white at odd values and red at
  // even ones, and after ten seconds it stays red.
  --WarningTag;
  if (WarningTag < 1) {
    tmWarning->stop();
    labIsControlledByCommonOrg->setStyleSheet("color: red");
    labIsControlledByCommonOrg->show();
    return;
  }
  labIsControlledByCommonOrg->setStyleSheet(WarningTag % 2 == 0 ? "color: red" : "color: white");
}

// Shows the card with the values in v and returns true after OK. On Cancel v is left as it was,
// since nothing is written back before exec returns.
bool ExecuteOrganizationCard(bool isEdit, TOrgValues& v, std::vector<TPayTypeEntry>& payTypeNames, bool isCommonOrg,
                             int contrId, const TRecordSet& orgList) {
  TAddEditOrganizationForm f;
  f.IsEdit = isEdit;
  f.IsCommonOrg = isCommonOrg;
  f.ContrId = contrId;
  f.OrgList = &orgList;
  f.setWindowTitle(f.windowTitle() + Q(isEdit ? " [изменение / просмотр]"_cp : " [новая]"_cp));
  // Pairs each text field with its value, and the same list serves filling and reading back, so a
  // new text field needs one entry here. Values that need conversion are handled separately on
  // both sides.
  const std::vector<std::pair<QLineEdit*, std::string*>> texts = {
      {f.edShortName, &v.Name}, {f.edFullName, &v.FullName}, {f.edAddress, &v.Address}, {f.edPhones, &v.Phone},
      {f.edFax, &v.Fax},        {f.edINN, &v.INN},           {f.edKPP, &v.KPP},         {f.edRSchet, &v.RSchet},
      {f.edKSchet, &v.KSchet},  {f.edBankName, &v.BankName}, {f.edBIK, &v.BIK},         {f.edOKPO, &v.OKPO},
      {f.edContactInfo, &v.ContactInfo}, {f.edLicenceNum, &v.LicNum}, {f.edLicenceOrg, &v.LicOrg}};
  for (const auto& [edit, text] : texts) edit->setText(Q(*text));
  f.memOther->setPlainText(Q(v.Other));
  f.edCountryCode->setText(QString::number(v.CountryCode));
  f.SetLicDate(v.LicDate);
  // A new counterparty has no number yet, and its ID field stays empty.
  if (contrId != 0) f.edCntID->setText(QString::number(contrId));
  const std::vector<QCheckBox*> boxes = f.Boxes();
  // Bit 2 belongs to box 0 and bit 11 to box 9. Flags of 0x104, for example, have bits 2 and 8 set
  // and tick cbGSMSupplier and cbManufacturer.
  for (int bit = 2; bit <= 11; ++bit) boxes[static_cast<std::size_t>(bit - 2)]->setChecked((v.Flags & (1u << bit)) != 0);
  // toggled is emitted only on a change, so for a box that stays unticked the dependent one has to
  // be disabled here.
  f.cbRegionalManufacturer->setEnabled(f.cbManufacturer->isChecked());
  for (const card::TPayItem& i : card::PayTypeItems(payTypeNames, v.PayTypes)) {
    auto* item = new QListWidgetItem(Q(i.Text), f.clbVOList);
    // The code travels with the item, so reading back does not depend on the order or the text of
    // the list.
    item->setData(Qt::UserRole, i.Code);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(i.Checked ? Qt::Checked : Qt::Unchecked);
  }
  f.cbAgentAttrib->setCurrentIndex(card::AgentItemIndex(v.AgentAttrib));
  if (isCommonOrg) {
    f.WarningTag = 20;
    f.tmWarning->start();
    f.labIsControlledByCommonOrg->show();
  }
  if (f.exec() != QDialog::Accepted) return false;
  for (const auto& [edit, text] : texts) *text = S(edit->text());
  v.Other = S(f.memOther->toPlainText());
  v.LicDate = f.LicDate();
  v.CountryCode = card::CountryCode(S(f.edCountryCode->text()));
  std::vector<bool> ticked;
  for (QCheckBox* b : boxes) ticked.push_back(b->isChecked());
  v.Flags = card::FlagsFromBoxes(ticked);
  v.PayTypes.clear();
  for (int i = 0; i < f.clbVOList->count(); ++i)
    if (f.clbVOList->item(i)->checkState() == Qt::Checked) v.PayTypes.push_back(f.clbVOList->item(i)->data(Qt::UserRole).toInt());
  // The first item stands for -1, so the value is the position less one.
  v.AgentAttrib = f.cbAgentAttrib->currentIndex() - 1;
  return true;
}

// --- the selection entry ------------------------------------------------------------------

bool SelectOrganization(TServerConnection* connection, int requiredType, int currentId, Variant& res,
                        TIBDataSet* dataSet, TIBDataSet* dataSet2, ISelectOrgSink* selectSink, bool showContracts) {
  bool opened = false;
  if (connection && !connection->Connected()) {
    connection->SetConnected(true);
    opened = true;
  }
  // Closes the connection only if it was opened here. It is declared before the server object and
  // the form, so it is destroyed after them and they can use the connection to their end.
  struct TCloseAgain {
    TServerConnection* c;
    bool on;
    ~TCloseAgain() {
      if (on && c) c->SetConnected(false);
    }
  } closeAgain{connection, opened};
  std::unique_ptr<TLinkOrgServer> server = connection ? std::make_unique<TLinkOrgServer>(*connection) : nullptr;
  TOrganizationsForm form(server.get(), FillStatementPayTypes(*CurrentPayTypes()));
  form.ShowContracts = showContracts;
  form.SelectSink = selectSink;
  TOrganizationsLogic& l = form.Logic();
  // These tell which optional columns the caller's list has; each one adds a search field, and two
  // of them add grid columns.
  bool hasKeywords = false, hasContract = false, hasSync = false;
  if (dataSet) {
    // The caller's list, read whole; only choosing is offered.
    l.Server = nullptr;
    form.Database = dataSet->Database();
    TDataPacket p = DataSetToPacket(*dataSet, 500000);
    if (dataSet2) DataSetToPacket(*dataSet2, 500000);
    l.OrgList.Load(p);
    hasKeywords = l.OrgList.HasColumn("FILTERKEYWORDS");
    hasContract = l.OrgList.HasColumn("CONTRACTNUM");
    hasSync = l.OrgList.HasColumn("SYNCID");
    std::vector<std::string> drop;
    if (!hasKeywords) drop.push_back("FILTERKEYWORDS");
    if (!hasContract) drop.insert(drop.end(), {"CONTRACTNUM", "CONTRACTDATE"});
    if (!hasSync) drop.push_back("SYNCID");
    l.OrgList.DropColumns(drop);
    if (hasContract) {
      form.AddGridColumn("CONTRACTNUM", "№ договора"_cp, 10);
      form.AddGridColumn("CONTRACTDATE", "Дата договора"_cp, 10);
    }
    if (hasSync) form.AddGridColumn("SYNCID", "Код привязки"_cp, 10);
    // Column 0 is ISCOMMORG, which is not shown for a caller's list. Hiding it before the window
    // opens also keeps it out of the contracts grid.
    form.DBGrid1->setColumnHidden(0, true);
    for (QWidget* w : std::initializer_list<QWidget*>{form.gbSelectOrgType, form.btnImport, form.btnExport, form.btnAdd,
                                                      form.btnEdit, form.btnDelete})
      w->hide();
    if (selectSink) form.btnSelectAll->show();
  }
  if (selectSink) {
    form.btnOK->setText(Q("Выбрать"_cp));
    form.labHintSelectOrg->show();
  }
  form.btnSelectAllContracts->setVisible(selectSink && hasContract);
  l.Server = server.get();
  if (dataSet && !connection) l.Server = nullptr;
  l.RequiredType = requiredType;
  l.CurrentId = currentId;
  // The combo is emptied and filled again below, because the form's constructor filled it before
  // these fields existed.
  if (hasKeywords) l.SearchFields.push_back({"FILTERKEYWORDS", "Ключевое слово"_cp});
  if (hasContract) l.SearchFields.push_back({"CONTRACTNUM", "№ договора"_cp});
  if (hasSync) l.SearchFields.push_back({"SYNCID", "Код привязки"_cp});
  form.cbFieldName->clear();
  for (const TSearchField& f : l.SearchFields) form.cbFieldName->addItem(Q(f.Caption));
  if (form.exec() != QDialog::Accepted) return false;
  // From here on the caller's result is overwritten; after Cancel it keeps its former value.
  res = TOrganizationsLogic::DefaultResult();
  if (selectSink || l.OrgList.IsEmpty()) return false;
  // A contract is the answer only if the contracts grid was the last active one and has rows;
  // otherwise the counterparty is taken.
  const bool fromContracts = showContracts && form.ContractsActive() && !form.Contracts().IsEmpty();
  res = l.ResultOfRow(fromContracts ? form.Contracts() : l.OrgList, l.OrgList);
  // The first element of the result is the number, and only one above 0 counts as a choice.
  return res[0].AsInteger() > 0;
}

}  // namespace koru
