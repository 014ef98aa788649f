// The scanned-documents register window (see ScanDocListForm.h).
#include "ReportsSRC/Reports/forms/qt/ScanDocListForm.h"

#include <QAbstractTableModel>
#include <QButtonGroup>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "Library/AbstractPayment.h"
#include "ReportsSRC/Common/MessageBoxes.h"
#include "ReportsSRC/Common/qt/QtText.h"
#include "ReportsSRC/Reports/client/ClientDataModule.h"
#include "ReportsSRC/Reports/forms/qt/FormPlacement.h"
#include "ReportsSRC/Reports/forms/qt/OrganizationsFrm.h"
#include "platform/db/ClientDataSet.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"

namespace koru {

namespace {

// Runs one dialog with three stacked pages: the document list, the card of one document and the
// document types. The TScanDocRegister passed in holds the data, the current mode and the card;
// slots call one of its methods and then redraw from it through RefreshList, ShowCard, ShowTypes
// or ShowMode. Typed card fields reach the register through ReadCard, which therefore has to run
// before anything that redraws the card. The table models keep no rows of their own: they move the
// register's dataset to a record, read it and move back. ShowScanDocListForm connects, opens the
// register, runs the dialog, then closes and disconnects.
QDate ToQDate(TDateTime d) { return QDate(1899, 12, 30).addDays(static_cast<qint64>(d)); }
// Day 0 is 30 December 1899, so 1 January 1900 is 2. ToQDate drops the fraction, turning 2.75 into
// the same day as 2, and this function returns whole days, so a date that has gone through the
// card carries no time.
TDateTime FromQDate(const QDate& d) { return static_cast<double>(QDate(1899, 12, 30).daysTo(d)); }

// The register's shown documents.
class TDocsModel : public QAbstractTableModel {
 public:
  explicit TDocsModel(TScanDocRegister& reg) : reg_(reg) {}
  // The model has no copy to refresh; the reset makes the view ask for everything again. It also
  // clears the view's selection without a signal, which is why RefreshList selects the row anew.
  void Reload() {
    beginResetModel();
    endResetModel();
  }
  int rowCount(const QModelIndex& p) const override {
    // A valid parent would be a cell, and cells in a flat table have no children.
    return p.isValid() ? 0 : static_cast<int>(reg_.Shown().size());
  }
  int columnCount(const QModelIndex& p) const override { return p.isValid() ? 0 : static_cast<int>(Columns().size()); }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole || !index.isValid()) return QVariant();
    TClientDataSet& d = reg_.Docs();
    // The dataset has a single current record, shared with the register's own operations, so each
    // cell read remembers the position and restores it.
    const int keep = d.RecNo();
    // Shown() lists record numbers, so a row is not a record number itself: with Shown() holding 3
    // and 7, row 1 reads record 7.
    d.SetRecNo(reg_.Shown()[static_cast<std::size_t>(index.row())]);
    std::string text;
    const std::string& field = Columns()[static_cast<std::size_t>(index.column())].first;
    // This column is not read from a dataset field: the name is found by comparing DOCTYPE with
    // the ids of the types. A null or unknown type gives an empty cell.
    if (field == "SDOCTYPE") {
      // The lookup of the document's type name.
      if (!d.FieldByName("DOCTYPE").IsNull())
        for (const auto& t : reg_.DocTypeItems(false))
          if (t.Id == d.FieldByName("DOCTYPE").AsInteger()) text = t.Name;
    } else if (TClientField* f = d.FindField(field)) {
      text = f->IsNull() ? std::string() : f->AsString();
    }
    // A position of zero or less means there was no record to go back to.
    if (keep > 0) d.SetRecNo(keep);
    return Q(text);
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (role != Qt::DisplayRole || o != Qt::Horizontal) return QVariant();
    return Q(Columns()[static_cast<std::size_t>(section)].second);
  }
  // Each pair is a dataset field and its heading, and the order here is the column order. A field
  // that the dataset lacks shows as empty cells, since data() looks it up with FindField.
  static const std::vector<std::pair<std::string, std::string>>& Columns() {
    static const std::vector<std::pair<std::string, std::string>> c = {
        {"ID", "№"_cp},
        {"DATA", "Дата/время"_cp},
        {"SDOCTYPE", "Тип документа"_cp},
        {"DOCNUMBER", "Номер документа"_cp},
        {"DOCDATA", "Дата документа"_cp},
        {"CNTSENDER", "Отправитель"_cp},
        {"CNTTARGET", "Получатель"_cp},
        {"CNTPER", "Перевозчик"_cp},
        {"OPERATOR", "Оператор"_cp},
        {"DRIVER", "Водитель"_cp}};
    return c;
  }

 private:
  TScanDocRegister& reg_;
};

// The document types.
class TTypesModel : public QAbstractTableModel {
 public:
  explicit TTypesModel(TScanDocRegister& reg) : reg_(reg) {}
  void Reload() {
    beginResetModel();
    endResetModel();
  }
  int rowCount(const QModelIndex& p) const override {
    // An inactive dataset counts as an empty table, so the view can be attached before the types
    // are open.
    return p.isValid() || !reg_.DocTypes().Active() ? 0 : reg_.DocTypes().RecordCount();
  }
  int columnCount(const QModelIndex& p) const override { return p.isValid() ? 0 : 3; }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole || !index.isValid()) return QVariant();
    TClientDataSet& t = reg_.DocTypes();
    // While a type is being added or changed, reading a cell would move the record away from the
    // pending edit. The cells are blank until the dataset is back in Browse.
    if (t.State() != TClientDataSet::TState::Browse) return QVariant();
    const int keep = t.RecNo();
    // Rows count from 0 and records from 1. No filter applies here, so row 0 is record 1.
    t.SetRecNo(index.row() + 1);
    static const char* const fields[] = {"ID", "NAME", "FILEPREFIX"};
    const std::string text = t.FieldByName(fields[index.column()]).AsString();
    if (keep > 0) t.SetRecNo(keep);
    return Q(text);
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (role != Qt::DisplayRole || o != Qt::Horizontal) return QVariant();
    static const std::string caps[] = {"№"_cp, "Наименование"_cp, "Префикс имени файла"_cp};
    return Q(caps[section]);
  }

 private:
  TScanDocRegister& reg_;
};

QPushButton* Button(const std::string& caption, const char* name, QWidget* parent) {
  auto* b = new QPushButton(Q(caption), parent);
  b->setObjectName(name);
  // In a dialog, a focused push button with auto-default on takes the Enter key. Turning it off
  // leaves Enter to btnOK, which is made the default explicitly.
  b->setAutoDefault(false);
  return b;
}

}  // namespace

// The pages go into the stack in the order list, card, types, and ShowMode addresses them by the
// indexes 0, 1 and 2. The register is held by reference and must outlive the dialog.
TScanDocListForm::TScanDocListForm(TScanDocRegister& reg) : reg_(reg), picture_(new QPixmap()) {
  setObjectName("ScanDocListForm");
  setWindowTitle(Q("Учет отсканированных копий документов"_cp));
  KeepTitleWhole(*this);
  resize(980, 640);
  auto* outer = new QVBoxLayout(this);
  PageControl1 = new QStackedWidget(this);
  PageControl1->setObjectName("PageControl1");
  outer->addWidget(PageControl1, 1);

  // ---- page 0: the list ----
  auto* list = new QWidget(PageControl1);
  auto* lv = new QVBoxLayout(list);
  auto* top = new QHBoxLayout();
  auto* group = new QGroupBox(Q("Отображать группу документов:"_cp), list);
  group->setObjectName("GroupBox1");
  auto* gl = new QHBoxLayout(group);
  cbDocTypes = new QComboBox(group);
  cbDocTypes->setObjectName("cbDocTypes");
  cbDocTypes->setMinimumWidth(200);
  btnEditScanDocTypes = Button("...", "btnEditScanDocTypes", group);
  gl->addWidget(cbDocTypes, 1);
  gl->addWidget(btnEditScanDocTypes);
  top->addWidget(group);
  auto* search = new QGroupBox(Q("Фильтрация/Поиск"_cp), list);
  search->setObjectName("gbSearch");
  auto* sl = new QHBoxLayout(search);
  cbFieldName = new QComboBox(search);
  cbFieldName->setObjectName("cbFieldName");
  // The position in this list is what Search receives as the field to look in, so the order must
  // match the register's.
  for (const std::string& item : {"№ документа"_cp, "Отправитель"_cp, "Получатель"_cp, "Перевозчик"_cp, "Оператор"_cp,
                                  "Водитель"_cp})
    cbFieldName->addItem(Q(item));
  edSearchText = new QLineEdit(search);
  edSearchText->setObjectName("edSearchText");
  RadioButton1 = new QRadioButton(Q("Фильтр"_cp), search);
  RadioButton1->setObjectName("RadioButton1");
  rbSearch = new QRadioButton(Q("Поиск"_cp), search);
  rbSearch->setObjectName("rbSearch");
  rbSearch->setChecked(true);
  btnDoSearch = Button(">", "btnDoSearch", search);
  btnDoSearch->setToolTip(Q("Выполнить фильтрацию/поиск"_cp));
  for (QWidget* w : std::initializer_list<QWidget*>{cbFieldName, edSearchText, RadioButton1, rbSearch, btnDoSearch})
    sl->addWidget(w);
  top->addWidget(search, 1);
  lv->addLayout(top);
  DBGrid1 = new QTableView(list);
  DBGrid1->setObjectName("DBGrid1");
  DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
  DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
  DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // setModel does not take ownership, so the unique_ptr keeps the model alive. It also gives the
  // view a new selection model, so the connection to selectionModel() further down has to come
  // after it.
  docs_ = std::make_unique<TDocsModel>(reg_);
  DBGrid1->setModel(docs_.get());
  DBGrid1->horizontalHeader()->setStretchLastSection(true);
  lv->addWidget(DBGrid1, 1);
  auto* lb = new QHBoxLayout();
  btnAdd = Button("Добавить"_cp, "btnAdd", list);
  btnEdit = Button("Изменить"_cp, "btnEdit", list);
  btnDelete = Button("Удалить"_cp, "btnDelete", list);
  lb->addWidget(btnAdd);
  lb->addWidget(btnEdit);
  lb->addWidget(btnDelete);
  lb->addStretch(1);
  lv->addLayout(lb);
  PageControl1->addWidget(list);

  // ---- page 1: the card ----
  auto* card = new QWidget(PageControl1);
  auto* cv = new QHBoxLayout(card);
  auto* fields = new QFormLayout();
  edDocNumber = new QLineEdit(card);
  edDocNumber->setObjectName("edDocNumber");
  edDocNumber->setMaxLength(100);
  dtpDocData = new QDateEdit(card);
  dtpDocData->setObjectName("dtpDocData");
  dtpDocData->setCalendarPopup(true);
  dtpDocData->setDisplayFormat("dd.MM.yyyy");
  cbDocType = new QComboBox(card);
  cbDocType->setObjectName("cbDocType");
  fields->addRow(Q("Номер:"_cp), edDocNumber);
  fields->addRow(Q("Дата:"_cp), dtpDocData);
  fields->addRow(Q("Тип:"_cp), cbDocType);
  // Builds one counterparty row and stores its widgets through the reference parameters. The outer
  // lambda captures by reference because it runs only inside the constructor; the slot captures
  // kind by value because it lives on after it.
  auto party = [&](QLineEdit*& edit, QPushButton*& button, const char* name, const char* bname, const std::string& cap,
                   int kind) {
    auto* row = new QHBoxLayout();
    edit = new QLineEdit(card);
    edit->setObjectName(name);
    // The name can only come from the directory, so ReadCard does not read these three fields
    // back.
    edit->setReadOnly(true);
    button = Button("...", bname, card);
    row->addWidget(edit, 1);
    row->addWidget(button);
    fields->addRow(Q(cap), row);
    connect(button, &QPushButton::clicked, this, [this, kind] {
      Guard([this, kind] {
        // ShowCard below rewrites every field from the card, so what was typed is stored first;
        // otherwise choosing a sender would lose a freshly entered number.
        ReadCard();
        reg_.ChooseCounterparty(kind);
        ShowCard();
      });
    });
    // The callback is tested only here, so it must be assigned to the register before the dialog
    // is built.
    button->setEnabled(static_cast<bool>(reg_.ChooseOrganization));
  };
  party(edCntSender, btnCntSender, "edCntSender", "btnCntSender", "Отправитель:"_cp, 2);
  party(edCntTarget, btnCntTarget, "edCntTarget", "btnCntTarget", "Получатель:"_cp, 3);
  party(edCntPer, btnCntPer, "edCntPer", "btnCntPer", "Перевозчик:"_cp, 4);
  auto* opRow = new QHBoxLayout();
  edOperator = new QLineEdit(card);
  edOperator->setObjectName("edOperator");
  edOperator->setMaxLength(100);
  edOperator->setToolTip(Q("ФИО лица, ответственного за подготовку/приемку документа"_cp));
  btnInputCurrentOperator = Button("<-", "btnInputCurrentOperator", card);
  btnInputCurrentOperator->setToolTip(Q("Ввести ФИО текущего оператора ВЕЛК МОВРА"_cp));
  opRow->addWidget(edOperator, 1);
  opRow->addWidget(btnInputCurrentOperator);
  fields->addRow(Q("Оператор:"_cp), opRow);
  edDriver = new QLineEdit(card);
  edDriver->setObjectName("edDriver");
  edDriver->setMaxLength(100);
  fields->addRow(Q("Водитель:"_cp), edDriver);
  edOther = new QPlainTextEdit(card);
  edOther->setObjectName("edOther");
  edOther->setMaximumHeight(80);
  fields->addRow(Q("Примечания:"_cp), edOther);
  auto* pagesBox = new QGroupBox(Q("Страницы документа:"_cp), card);
  auto* pl = new QHBoxLayout(pagesBox);
  // Starts empty; ShowCard fills it with one button for each page of the card.
  pageButtons = new QHBoxLayout();
  ButtonGroup1 = new QButtonGroup(this);
  ButtonGroup1->setExclusive(true);
  btnAddImgPage = Button("+", "btnAddImgPage", pagesBox);
  btnAddImgPage->setToolTip(Q("Добавить страницу документа"_cp));
  btnDelImgPage = Button("-", "btnDelImgPage", pagesBox);
  btnDelImgPage->setToolTip(Q("Удалить выбранную страницу документа"_cp));
  pl->addLayout(pageButtons, 1);
  pl->addWidget(btnAddImgPage);
  pl->addWidget(btnDelImgPage);
  fields->addRow(pagesBox);
  btnOpenImage = Button("Выбрать файл отсканированного документа..."_cp, "btnOpenImage", card);
  fields->addRow(btnOpenImage);
  cv->addLayout(fields, 2);
  auto* preview = new QVBoxLayout();
  preview->addWidget(new QLabel(Q("Предварительный просмотр отсканированного документа:"_cp), card));
  ScrollBox1 = new QScrollArea(card);
  ScrollBox1->setObjectName("ScrollBox1");
  imgScanDoc = new QLabel(ScrollBox1);
  imgScanDoc->setObjectName("imgScanDoc");
  // The label stretches its pixmap to its own size, so FitImage zooms just by resizing the label.
  // That also needs setWidgetResizable(false), or the scroll area would set the size itself.
  imgScanDoc->setScaledContents(true);
  ScrollBox1->setWidget(imgScanDoc);
  ScrollBox1->setWidgetResizable(false);
  preview->addWidget(ScrollBox1, 1);
  auto* sizeRow = new QHBoxLayout();
  sizeRow->addWidget(new QLabel(Q("Размер изображения:"_cp), card));
  cbImgSize = new QComboBox(card);
  cbImgSize->setObjectName("cbImgSize");
  // Being editable, the box accepts other sizes than those listed. FitImage reads its text, so the
  // wording of the first two entries must agree with what FitScanImage recognizes.
  cbImgSize->setEditable(true);
  for (const std::string& s : {"По ширине окна"_cp, "Вписать в окно"_cp, std::string("100%"), std::string("75%"),
                               std::string("50%"), std::string("25%"), std::string("15%"), std::string("10%"),
                               std::string("5%")})
    cbImgSize->addItem(Q(s));
  sizeRow->addWidget(cbImgSize, 1);
  btnImgEdit = Button("Редактировать изображение..."_cp, "btnImgEdit", card);
  btnImgOpen = Button("Открыть в другой программе..."_cp, "btnImgOpen", card);
  sizeRow->addWidget(btnImgEdit);
  sizeRow->addWidget(btnImgOpen);
  preview->addLayout(sizeRow);
  cv->addLayout(preview, 3);
  PageControl1->addWidget(card);

  // ---- page 2: the types ----
  auto* typesPage = new QWidget(PageControl1);
  auto* tv = new QVBoxLayout(typesPage);
  auto* caption = new QLabel(Q("Настройка типов документов"_cp), typesPage);
  QFont bold = caption->font();
  bold.setBold(true);
  caption->setFont(bold);
  tv->addWidget(caption);
  auto* nav = new QHBoxLayout();
  btnInsertType = Button("+", "btnInsertType", typesPage);
  btnInsertType->setToolTip(Q("Добавить запись"_cp));
  btnPostType = Button("V", "btnPostType", typesPage);
  btnPostType->setToolTip(Q("Сохранить изменения"_cp));
  btnCancelType = Button("X", "btnCancelType", typesPage);
  btnCancelType->setToolTip(Q("Отмена"_cp));
  nav->addWidget(btnInsertType);
  nav->addWidget(btnPostType);
  nav->addWidget(btnCancelType);
  nav->addStretch(1);
  tv->addLayout(nav);
  DBGrid2 = new QTableView(typesPage);
  DBGrid2->setObjectName("DBGrid2");
  DBGrid2->setSelectionBehavior(QAbstractItemView::SelectRows);
  DBGrid2->setSelectionMode(QAbstractItemView::SingleSelection);
  DBGrid2->setEditTriggers(QAbstractItemView::NoEditTriggers);
  types_ = std::make_unique<TTypesModel>(reg_);
  DBGrid2->setModel(types_.get());
  tv->addWidget(DBGrid2, 1);
  auto* tf = new QFormLayout();
  edDocType = new QLineEdit(typesPage);
  edDocType->setObjectName("edDocType");
  edDocPrefix = new QLineEdit(typesPage);
  edDocPrefix->setObjectName("edDocPrefix");
  tf->addRow(Q("Наименование типа документов:"_cp), edDocType);
  tf->addRow(Q("Префикс имени файла:"_cp), edDocPrefix);
  tv->addLayout(tf);
  btnEditDocTypeRec = Button("Изменить запись"_cp, "btnEditDocTypeRec", typesPage);
  tv->addWidget(btnEditDocTypeRec);
  auto* warn = new QLabel(Q("Внимание!"_cp) + " " + Q("Удаление типов документов в программе не предусмотрено!"_cp),
                          typesPage);
  warn->setStyleSheet("color: red;");
  tv->addWidget(warn);
  PageControl1->addWidget(typesPage);

  auto* bottom = new QHBoxLayout();
  bottom->addStretch(1);
  btnOK = Button("OK", "btnOK", this);
  btnOK->setDefault(true);
  btnCancel = Button("Отмена"_cp, "btnCancel", this);
  bottom->addWidget(btnOK);
  bottom->addWidget(btnCancel);
  outer->addLayout(bottom);

  // ---- behaviour ----
  Start = [](const TPageProgram& p) {
    QStringList args;
    for (const auto& a : p.Arguments) args << QString::fromStdString(a);
    return QProcess::startDetached(QString::fromStdString(p.Program), args);
  };
  // A cancelled dialog gives an empty string, which the btnOpenImage slot takes as nothing to do.
  ChooseFile = [this] {
    const QString f = QFileDialog::getOpenFileName(this, QString(), QString(),
                                                   Q("Изображения (*.jpg *.jpeg *.png *.bmp *.gif *.tif *.tiff)"_cp));
    return f.toStdString();
  };
  connect(btnOK, &QPushButton::clicked, this, [this] { DoOk(); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { DoCancel(); });
  // activated comes only from the user's choice, so refilling the box in FillDocTypeCombos does
  // not change the group.
  connect(cbDocTypes, qOverload<int>(&QComboBox::activated), this, [this](int i) {
    reg_.SelectGroup(cbDocTypes->itemData(i).toInt());
    RefreshList();
  });
  connect(btnDoSearch, &QPushButton::clicked, this, [this] {
    reg_.Search(cbFieldName->currentIndex(), S(edSearchText->text()), RadioButton1->isChecked());
    RefreshList();
  });
  // The row is an index into Shown(), and -1 when the view has no current row.
  connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& i) { reg_.SetCurrent(i.row()); });
  connect(btnAdd, &QPushButton::clicked, this, [this] {
    Guard([this] {
      reg_.Add();
      ShowCard();
      ShowMode();
    });
  });
  // Shared by the button and the double click. The warning about missing files comes last, so the
  // card is already visible behind it; if Edit or LoadCard throws, the page does not change.
  auto edit = [this] {
    Guard([this] {
      reg_.Edit();
      const auto missing = reg_.LoadCard();
      ShowCard();
      ShowMode();
      if (!missing.empty())
        ShowMessageBox(TScanDocRegister::MissingFilesText(missing), "Внимание!"_cp, MB_ICONWARNING, MB_OK);
    });
  };
  connect(btnEdit, &QPushButton::clicked, this, edit);
  connect(DBGrid1, &QTableView::doubleClicked, this, edit);
  connect(btnDelete, &QPushButton::clicked, this, [this] {
    Guard([this] {
      reg_.Delete();
      RefreshList();
    });
  });
  // The type fields are filled by ShowMode itself, which calls ShowTypes for that page.
  connect(btnEditScanDocTypes, &QPushButton::clicked, this, [this] {
    reg_.EditTypes();
    ShowMode();
  });
  connect(btnInputCurrentOperator, &QPushButton::clicked, this, [this] {
    // Without a host there is nobody to ask and the button does nothing. The name is put only into
    // the field; it reaches the card with the next ReadCard.
    if (HostGetValue) edOperator->setText(Q(VarToStr(AskHostValue(HostGetValue, HostValue::ShiftOperator))));
  });
  // The id is the page's index in the card. idClicked is raised by clicks and not by setChecked,
  // so ShowPage can check a button without coming back here.
  connect(ButtonGroup1, &QButtonGroup::idClicked, this, [this](int id) {
    reg_.Card.CurrentPage = id;
    ShowPage();
  });
  connect(btnAddImgPage, &QPushButton::clicked, this, [this] {
    Guard([this] {
      // Typed fields are saved before ShowCard rewrites them and rebuilds the page buttons.
      ReadCard();
      reg_.AddPage();
      ShowCard();
      // Goes straight on to the file choice for the new page. Cancelling that choice leaves the
      // card as AddPage made it.
      btnOpenImage->click();
    });
  });
  connect(btnDelImgPage, &QPushButton::clicked, this, [this] {
    Guard([this] {
      ReadCard();
      reg_.DeletePage();
      ShowCard();
    });
  });
  connect(btnOpenImage, &QPushButton::clicked, this, [this] {
    Guard([this] {
      const std::string file = ChooseFile ? ChooseFile() : std::string();
      if (file.empty()) return;
      // Comes after the file choice, so cancelling leaves the card untouched.
      ReadCard();
      reg_.ChoosePageFile(file);
      ShowPage();
    });
  });
  connect(cbImgSize, &QComboBox::currentTextChanged, this, [this] { FitImage(); });
  connect(btnImgEdit, &QPushButton::clicked, this, [this] {
    Guard([this] {
      // CheckedPageFile runs before anything is started, so if it throws, no program opens and
      // Guard shows the reason.
      const TPageProgram p = ImageEditorFor(reg_.CheckedPageFile());
      if (!Start(p)) throw Exception(Format("Не удалось запустить программу \"%s\""_cp, {Utf8ToCp1251(p.Program)}));
      // The question names the program the "ImageEditor" setting started.
      if (ShowMessageBox(
              "Графический файл открыт в программе "_cp + Utf8ToCp1251(p.Program) +
                  ".\r\nПри необходимости Вы можете внести изменения в\r\nизображение документа (исправить поворот, яркость,\r\nмасштаб и др.). После внесения изменений сохраните\r\nфайл и нажмите кнопку \"ОК\" для того, чтобы программа\r\nперезагрузила изображение. Если вы не внесли \r\nникаких изменений, то нажмите \"Отмена\""_cp,
              "Внимание!"_cp, MB_ICONINFORMATION, MB_OKCANCEL) == IDOK)
        ShowPage();
    });
  });
  connect(btnImgOpen, &QPushButton::clicked, this, [this] {
    Guard([this] {
      const TPageProgram p = ImageOpenerFor(reg_.CheckedPageFile());
      if (!Start(p)) throw Exception(Format("Не удалось запустить программу \"%s\""_cp, {Utf8ToCp1251(p.Program)}));
    });
  });
  connect(btnInsertType, &QPushButton::clicked, this, [this] {
    reg_.InsertType();
    // ShowTypes leaves the fields alone during an edit, so without clearing them the new type
    // would start with the name and prefix of the previous one.
    edDocType->clear();
    edDocPrefix->clear();
    edDocType->setFocus();
    ShowTypes();
  });
  connect(btnEditDocTypeRec, &QPushButton::clicked, this, [this] {
    reg_.EditTypeRecord();
    edDocType->setFocus();
    ShowTypes();
  });
  connect(btnPostType, &QPushButton::clicked, this, [this] {
    Guard([this] { reg_.PostType(S(edDocType->text()), S(edDocPrefix->text())); });
    // Outside Guard on purpose of order: it runs after a failed post too. If the register is still
    // editing, the typed text stays and the save and cancel buttons remain enabled.
    ShowTypes();
  });
  connect(btnCancelType, &QPushButton::clicked, this, [this] {
    reg_.CancelType();
    ShowTypes();
  });
  connect(DBGrid2->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& i) {
    // During an edit the record must not move. An invalid index has row -1, which would ask for
    // record 0.
    if (reg_.TypeEditing() || !i.isValid()) return;
    reg_.DocTypes().SetRecNo(i.row() + 1);
    ShowTypes();
  });

  // In this mode the types page cannot be reached from the list and OK is off, while Cancel still
  // works. ShowMode does not touch these two buttons, so they stay disabled as long as the dialog
  // lives.
  if (reg_.OfficeMode()) {
    btnEditScanDocTypes->setEnabled(false);
    btnOK->setEnabled(false);
  }
  // Filling comes last because it needs the widgets, models and connections above: selecting a row
  // in RefreshList already reports to the register.
  FillDocTypeCombos();
  RefreshList();
  ShowMode();
}

TScanDocListForm::~TScanDocListForm() { delete picture_; }

// Runs a slot's steps and turns an exception into an error box, since one must not escape into
// Qt's event loop. The steps after the throw are skipped, so put redrawing that must happen in any
// case after the Guard call.
void TScanDocListForm::Guard(const std::function<void()>& step) {
  try {
    step();
  } catch (const std::exception& e) {
    ShowErrorBox(e.what());
  }
}

void TScanDocListForm::FillDocTypeCombos() {
  cbDocTypes->clear();
  // The list made with true feeds the group filter, whose ids go to SelectGroup; the one made with
  // false feeds the card and the names in the grid.
  for (const auto& t : reg_.DocTypeItems(true)) cbDocTypes->addItem(Q(t.Name), t.Id);
  cbDocType->clear();
  for (const auto& t : reg_.DocTypeItems(false)) cbDocType->addItem(Q(t.Name), t.Id);
}

void TScanDocListForm::FitListColumns() {
  // Every column at least as wide as its heading ("Номер документа" whole);
  // the room the list has beyond that goes to the columns whose values want
  // more, in proportion, and what is left to the last one. Values wrap
  // inside their columns.
  QHeaderView* head = DBGrid1->horizontalHeader();
  const int n = docs_->columnCount();
  std::vector<int> widths(static_cast<std::size_t>(n)), wants(static_cast<std::size_t>(n));
  int used = 0, wanted = 0;
  for (int c = 0; c < n; ++c) {
    const std::size_t i = static_cast<std::size_t>(c);
    widths[i] = head->sectionSizeHint(c);
    // The cast is needed to compile: QTableView makes sizeHintForColumn protected, while its base
    // class has it public. The result is the width wanted beyond the heading, never below zero.
    wants[i] = std::max(0, static_cast<QAbstractItemView*>(DBGrid1)->sizeHintForColumn(c) - widths[i]);
    used += widths[i];
    wanted += wants[i];
  }
  // Capped at the total wish, so no column grows past its values; zero when the headings alone
  // fill the view.
  const int room = std::min(std::max(0, DBGrid1->viewport()->width() - used), wanted);
  for (int c = 0; c < n; ++c) {
    const std::size_t i = static_cast<std::size_t>(c);
    // With headings of 50 and 100, wishes of 30 and 60 and a view 195 wide, room is 45 and the
    // columns get 50 + 15 and 100 + 30. The product is taken in long long to avoid overflow, and
    // wanted is tested to avoid dividing by zero. Pixels lost in rounding go to the stretched last
    // column.
    DBGrid1->setColumnWidth(c, widths[i] + (wanted > 0 ? static_cast<int>(static_cast<long long>(wants[i]) * room / wanted) : 0));
  }
}

// The order matters: widths are measured from the reloaded data, and the row is selected last
// because the reload cleared the selection. A negative Current() leaves nothing selected.
void TScanDocListForm::RefreshList() {
  static_cast<TDocsModel*>(docs_.get())->Reload();
  FitListColumns();
  if (reg_.Current() >= 0) DBGrid1->selectRow(reg_.Current());
}

void TScanDocListForm::ShowTypes() {
  static_cast<TTypesModel*>(types_.get())->Reload();
  const bool editing = reg_.TypeEditing();
  // Locking the grid keeps the user on the record being edited until it is saved or cancelled.
  DBGrid2->setEnabled(!editing);
  edDocType->setReadOnly(!editing);
  edDocPrefix->setReadOnly(!editing);
  btnPostType->setEnabled(editing);
  btnCancelType->setEnabled(editing);
  TClientDataSet& t = reg_.DocTypes();
  // The fields follow the current record only outside an edit, so a redraw in the middle of one
  // does not overwrite what was typed.
  if (!editing && t.Active() && !t.IsEmpty()) {
    edDocType->setText(Q(t.FieldByName("NAME").AsString()));
    edDocPrefix->setText(Q(t.FieldByName("FILEPREFIX").AsString()));
  }
}

void TScanDocListForm::ShowMode() {
  // Every mode other than List and Types, so both Adding and Editing, shows the card.
  const int page = reg_.Mode() == TScanDocRegister::List     ? 0
                   : reg_.Mode() == TScanDocRegister::Types ? 2
                                                             : 1;
  PageControl1->setCurrentIndex(page);
  const bool adding = reg_.PagesChangeable();
  btnOpenImage->setEnabled(adding);
  btnAddImgPage->setEnabled(adding);
  btnDelImgPage->setEnabled(adding);
  btnImgEdit->setEnabled(reg_.ImageEditEnabled());
  if (page == 2) ShowTypes();
}

void TScanDocListForm::ShowCard() {
  const TScanDocCard& c = reg_.Card;
  edDocNumber->setText(Q(c.Number));
  dtpDocData->setDate(ToQDate(c.Date));
  // findData gives -1 for a type not in the list and the box shows no choice; ReadCard turns that
  // back into type 0.
  cbDocType->setCurrentIndex(cbDocType->findData(c.TypeId));
  edCntSender->setText(Q(c.Sender));
  edCntTarget->setText(Q(c.Target));
  edCntPer->setText(Q(c.Carrier));
  edOperator->setText(Q(c.Operator));
  edDriver->setText(Q(c.Driver));
  // The card keeps CR LF and the editor works with \n. ReadCard makes the opposite replacement, so
  // "a\r\nb" comes back unchanged.
  edOther->setPlainText(Q(StringReplace(c.Other, "\r\n", "\n", rfReplaceAll)));
  // buttons() returns a copy of the list, so removing from the group inside the loop is fine.
  // Deleting a button also takes it out of the layout.
  for (QAbstractButton* b : ButtonGroup1->buttons()) {
    ButtonGroup1->removeButton(b);
    delete b;
  }
  for (std::size_t i = 0; i < c.Pages.size(); ++i) {
    auto* b = new QPushButton(Q("Стр. "_cp + std::to_string(i + 1)), this);
    b->setCheckable(true);
    b->setAutoDefault(false);
    // The id is the index in Pages, while the caption counts from 1: the button with id 0 reads as
    // page 1.
    ButtonGroup1->addButton(b, static_cast<int>(i));
    pageButtons->addWidget(b);
  }
  ShowPage();
}

// Copies the editable fields into the register's card. Sender, target and carrier are left out
// because ChooseCounterparty handles them, and the pages because the register changes them
// directly.
void TScanDocListForm::ReadCard() {
  TScanDocCard& c = reg_.Card;
  c.Number = S(edDocNumber->text());
  c.Date = FromQDate(dtpDocData->date());
  c.TypeId = cbDocType->currentIndex() < 0 ? 0 : cbDocType->currentData().toInt();
  c.Operator = S(edOperator->text());
  c.Driver = S(edDriver->text());
  // toPlainText separates lines with \n alone, so the replacement cannot double a CR.
  c.Other = StringReplace(S(edOther->toPlainText()), "\n", "\r\n", rfReplaceAll);
}

void TScanDocListForm::ShowPage() {
  // A card without pages has no button for this id, and the pointer is then null.
  if (QAbstractButton* b = ButtonGroup1->button(reg_.Card.CurrentPage)) b->setChecked(true);
  *picture_ = QPixmap();
  const std::string file = reg_.CurrentPageFile();
  // When there is no file, its name is not an image's or loading fails, the pixmap stays null and
  // FitImage shrinks the label to nothing, so the previous page's picture does not linger.
  if (!file.empty() && IsImageFileName(file)) picture_->load(QString::fromStdString(file));
  imgScanDoc->setPixmap(*picture_);
  FitImage();
}

void TScanDocListForm::FitImage() {
  if (picture_->isNull()) {
    imgScanDoc->resize(0, 0);
    return;
  }
  // The frame is measured by the scroll area and the zoom is taken from the box's text, so both a
  // new window size and each typed character lead here.
  const auto size = FitScanImage(picture_->width(), picture_->height(), ScrollBox1->width(), ScrollBox1->height(),
                                 S(cbImgSize->currentText()));
  // A text that yields no size, as may happen halfway through typing, keeps the picture as it is.
  if (!size) return;
  // The scroll position belongs to the old size; going back to the corner first keeps the resized
  // picture from starting out shifted.
  ScrollBox1->horizontalScrollBar()->setValue(0);
  ScrollBox1->verticalScrollBar()->setValue(0);
  imgScanDoc->move(0, 0);
  imgScanDoc->resize(size->Width, size->Height);
}

// Column widths and the fitted picture both depend on the window size. Qt holds back the resize
// event of a hidden widget until it is shown, so the resize() early in the constructor does not
// get here before the grid exists.
void TScanDocListForm::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  FitListColumns();
  FitImage();
}

void TScanDocListForm::DoOk() {
  Guard([this] {
    // Only the card modes have fields to collect; on the list page they may hold an earlier
    // document.
    if (reg_.Mode() == TScanDocRegister::Adding || reg_.Mode() == TScanDocRegister::Editing) ReadCard();
    // Remembered beforehand, because Ok() may change the mode.
    const bool wasTypes = reg_.Mode() == TScanDocRegister::Types;
    // True means the whole dialog is finished. Otherwise the register has only changed its state
    // and the window follows it; if Ok() throws, Guard shows the error and the page stays with its
    // input.
    if (reg_.Ok()) {
      accept();
      return;
    }
    if (wasTypes) FillDocTypeCombos();
    RefreshList();
    ShowMode();
  });
}

// Works like DoOk but without ReadCard, so typed card fields are dropped; the next ShowCard
// overwrites them.
void TScanDocListForm::DoCancel() {
  Guard([this] {
    const bool wasTypes = reg_.Mode() == TScanDocRegister::Types;
    if (reg_.Cancel()) {
      reject();
      return;
    }
    // The type names may have been changed and posted before Cancel was pressed, so both combo
    // boxes are rebuilt here as well.
    if (wasTypes) FillDocTypeCombos();
    RefreshList();
    ShowMode();
  });
}

void ShowScanDocListForm() {
  TDBFrm& dm = ClientDataModule();
  // Without a host the register is opened with mode 0 and an empty station name.
  const std::int32_t mode = HostGetValue ? AskHostValue(HostGetValue, HostValue::WorkMode).AsInteger() : 0;
  const std::string station = HostGetValue ? VarToStr(AskHostValue(HostGetValue, HostValue::StationName)) : "";
  dm.SetConnected(true);
  try {
    TScanDocRegister reg(dm, mode, station);
    // The card's sender, receiver and carrier come from the counterparty
    // directory, opened on the category the button asks for.
    reg.ChooseOrganization = [&dm](int kind, std::int32_t current, std::int32_t& id, std::string& name) {
      // The answer is an array: element 0 is the id and element 2 the name. Returning false leaves
      // id and name untouched, which tells the register that nothing was chosen.
      Variant res;
      if (!SelectOrganization(&dm.GetServerConnection(), kind, current, res)) return false;
      id = res[0].AsInteger();
      name = VarToStr(res[2]);
      return true;
    };
    // Comes before the dialog, whose constructor already reads the types and the documents, and
    // after the callback is set, which the constructor tests.
    reg.Open();
    TScanDocListForm form(reg);
    form.exec();
    reg.Close();
  } catch (...) {
    // By now reg has been destroyed with the try block, so its Close() is out of reach and the two
    // datasets are closed by name through the data module. The connection is dropped after them
    // and the error goes on to the caller.
    dm.DataSet("dsScanDoc").Close();
    dm.DataSet("dsScanDocTypes").Close();
    dm.SetConnected(false);
    throw;
  }
  dm.SetConnected(false);
}

}  // namespace koru
