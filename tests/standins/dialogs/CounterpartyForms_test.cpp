// The counterparty windows offscreen, against the station-server stand-in on
// a real station database: SelectOrganization as the scanned-document card
// calls it (a required category, the current counterparty, the 20 values or
// the 4-value default), the card opened by a double click with its checks,
// the dataset mode with a selection sink and the contracts panel, a large
// import with its progress window and its cancel, and the PNG of each window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QTableView>

#include <set>

#include "OrgKit.h"
#include "Library/AbstractPayment.h"
#include "ReportsSRC/Common/MessageBoxes.h"
#include "ReportsSRC/Common/qt/QtText.h"
#include "ReportsSRC/Reports/forms/DbfTable.h"
#include "ReportsSRC/Reports/forms/qt/FormPlacement.h"
#include "ReportsSRC/Reports/forms/qt/OrganizationsFrm.h"
#include "platform/win/Registry.h"

namespace koru::test {
namespace {

// Takes the place of the message boxes, so that a question put inside a callback is answered at
// once instead of waiting for a user. The texts gather in the order they were shown, and a test
// compares that list with what it expects.
class FormsBoxes : public TMessageBoxSink {
 public:
  // Keeps the first text alone and ignores the other arguments, so a test can check what was said
  // but not with which buttons or icon.
  std::int32_t Show(const std::string& text, const std::string&, std::int32_t, std::int32_t) override {
    Texts.push_back(text);
    return Answer;
  }
  std::vector<std::string> Texts;
  // Stays in force until a test changes it, so a test that needs both answers sets it before each
  // click.
  std::int32_t Answer = IDOK;
};

// A caller's sink that keeps its choices and notes every call.
class Sink : public ISelectOrgSink {
 public:
  // A second add of the same id writes another line to Calls, while chosen keeps one entry with
  // the latest owner.
  void AddOrg(int id, const std::string& name, int parentId, const std::string&) override {
    Calls.push_back("Add " + std::to_string(id) + " " + name + " " + std::to_string(parentId));
    chosen[id] = parentId;
  }
  // An id that was not chosen is noted too; erasing it from the map does nothing.
  void RemoveOrg(int id) override {
    Calls.push_back("Remove " + std::to_string(id));
    chosen.erase(id);
  }
  // Answers two different questions. Without asParent: is this very id chosen? With it: is another
  // row chosen whose owner is this id? The row's own entry does not count there: with chosen {1:1}
  // the answer for 1 as owner is false, with {1:1, 20:1} it is true.
  bool IsOrgSelected(int id, bool asParent) override {
    if (!asParent) return chosen.count(id) != 0;
    for (const auto& [c, p] : chosen)
      if (p == id && c != id) return true;
    return false;
  }
  // The pair changes no state here; it is noted so that a test can see the adds of a bulk choice
  // enclosed by it.
  void BeginBulkSelect() override { Calls.push_back("Begin"); }
  void EndBulkSelect() override { Calls.push_back("End"); }
  std::vector<std::string> Calls;
  // Chosen id to its owner's id. A counterparty without an owner is added with its own id as
  // owner, a contract with the id of its counterparty.
  std::map<int, int> chosen;
};

// Every window test here runs in the same pattern: WhenShown registers what to do in the window,
// then SelectOrganization opens it and returns once the callback has closed it. Values are
// therefore copied to locals inside the callback and checked after the call, when the window is no
// longer needed.
class CounterpartyForms : public OrgTest {
 protected:
  // Adds a carrier (17, category 4) and two contracts (20 and 21) owned by counterparty 1. With
  // the three counterparties already present the full list has six rows, a number several tests
  // rely on.
  void SetUp() override {
    // Filled ahead of the base SetUp: nothing after that call passes these statements on.
    changes = {"INSERT INTO CONTRAGENT (CONTR_ID, NAME, ISDELETE) VALUES (17, 'ТК Вектор', 0)"_cp,
               "INSERT INTO CONTRAGENTTYPE (CONTR_ID, CTYPE, PARAM1) VALUES (17, 4, 0)",
               "INSERT INTO CONTRAGENT (CONTR_ID, NAME, ISDELETE, PARENT_ID) VALUES (20, 'Договор 1', 0, 1)"_cp,
               "INSERT INTO CONTRAGENT (CONTR_ID, NAME, ISDELETE, PARENT_ID) VALUES (21, 'Договор 2', 0, 1)"_cp};
    OrgTest::SetUp();
    SetMessageBoxSink(&boxes);
  }
  // The sink is a member of the fixture, so it is unhooked first; otherwise the global pointer
  // would outlive the object it points to.
  void TearDown() override {
    SetMessageBoxSink(nullptr);
    OrgTest::TearDown();
  }
  // Dereferences the open window without a check, so it is to be called only from a callback that
  // runs while the directory is shown.
  static TOrganizationsForm& Form() { return *OpenOrganizationsForm(); }
  static std::string Title(QWidget& w) { return S(w.windowTitle()); }
  FormsBoxes boxes;
};

// Opens the directory three times: a choice with OK, OK on an empty list, and Cancel. Each differs
// in what it leaves in the result.
TEST_F(CounterpartyForms, RequiredCarrierOpensOnItsCategoryAndReturnsTwentyValues) {
  std::string category, hint;
  // The starting values are the opposite of what is expected, so a callback that did not run makes
  // the checks fail.
  bool ok = false, hintShown = true, okWithAll = true, hintWithAll = false;
  WhenShown("OrganizationsForm", [&](QWidget&) {
    TOrganizationsForm& f = Form();
    category = S(f.cbCTypes->currentText());
    ok = f.btnOK->isEnabled();
    hintShown = f.labErrorHint->isVisible();
    hint = S(f.labErrorHint->text());
    Screenshot(f, "OrganizationsForm");
    // QComboBox emits activated for a user's choice only, not for setCurrentIndex, so the handler
    // is called by hand after it. Item 0 is all categories, which does not satisfy the required
    // one: OK goes grey and the hint appears.
    f.cbCTypes->setCurrentIndex(0);
    f.cbCTypesSelect();
    f.Refresh();
    okWithAll = f.btnOK->isEnabled();
    hintWithAll = f.labErrorHint->isVisible();
    // An item's place in the box, not a category code: item 3 is the carriers, whose code is 4.
    f.cbCTypes->setCurrentIndex(3);
    f.cbCTypesSelect();
    f.Refresh();
    // Locate moves the cursor of the list behind the window; SyncFromList then brings the window
    // to that row. The tests use the two together, in this order.
    f.Logic().OrgList.Locate("CONTR_ID", 17);
    f.SyncFromList();
    f.btnOK->click();
  });
  Variant res;
  EXPECT_TRUE(SelectOrganization(&ClientDataModule().GetServerConnection(), 4, 17, res));
  EXPECT_EQ(category, "Перевозчики ГСМ"_cp);
  EXPECT_TRUE(ok);
  EXPECT_FALSE(hintShown);
  EXPECT_FALSE(okWithAll);
  EXPECT_TRUE(hintWithAll);
  EXPECT_EQ(hint, "Для того, чтобы нажать кнопку \"ОК\" выберите группу: Перевозчики ГСМ"_cp);
  // Twenty values, indexes 0 to 19. Value 0 is the id and value 2 the name. Value 19 is the
  // owner's name: row 17 has no owner, so its own name comes again, while a contract gives its
  // counterparty's name there.
  ASSERT_EQ(VarArrayHighBound(res, 1), 19);
  EXPECT_EQ(res[0].AsInteger(), 17);
  EXPECT_EQ(VarToStr(res[2]), "ТК Вектор"_cp);
  EXPECT_EQ(VarToStr(res[19]), "ТК Вектор"_cp);
  EXPECT_EQ(res[18].AsInteger(), 0);

  // OK on an empty list: false, with the 4-value default.
  WhenShown("OrganizationsForm", [&](QWidget&) { Form().btnOK->click(); });
  // Emptied so that the twenty values of the first choice cannot pass for the default.
  res = Variant();
  EXPECT_FALSE(SelectOrganization(&ClientDataModule().GetServerConnection(), 5, 0, res));
  ASSERT_EQ(VarArrayHighBound(res, 1), 3);
  EXPECT_EQ(res[0].AsInteger(), 0);
  EXPECT_EQ(VarToStr(res[1]), "");
  // Cancel leaves the result untouched.
  WhenShown("OrganizationsForm", [&](QWidget&) { Form().btnCancel->click(); });
  // A marker value: still finding 7 afterwards shows that Cancel wrote nothing to the result.
  res = Variant(7);
  EXPECT_FALSE(SelectOrganization(&ClientDataModule().GetServerConnection(), 0, 0, res));
  EXPECT_EQ(res.AsInteger(), 7);
}

// At the window's own size every column heading and the hint under the
// list are shown whole (a narrow first column cut "Общ.спр.", the buttons
// beside the hint cut it).
TEST_F(CounterpartyForms, HeadingsAndTheHintAreShownWhole) {
  std::vector<std::string> cut;
  WhenShown("OrganizationsForm", [&](QWidget&) {
    TOrganizationsForm& f = Form();
    // Lets the pending layout and resize events run, so that the widths measured next are the
    // settled ones.
    QApplication::processEvents();
    QHeaderView* head = f.DBGrid1->horizontalHeader();
    for (int i = 0; i < head->count(); ++i) {
      const QString text = f.DBGrid1->model()->headerData(i, Qt::Horizontal).toString();
      // Compares the column's width with the bare width of its heading in the header's own font;
      // the margins of the section are not counted.
      if (head->sectionSize(i) < head->fontMetrics().horizontalAdvance(text)) cut.push_back(S(text));
    }
    // A label's size hint is the room its whole text needs, so a smaller width means that the text
    // is cut.
    if (f.labSortHint->width() < f.labSortHint->sizeHint().width()) cut.push_back(S(f.labSortHint->text()));
    f.btnCancel->click();
  });
  Variant res;
  EXPECT_FALSE(SelectOrganization(&ClientDataModule().GetServerConnection(), 4, 0, res));
  // Reported after the window has closed, one failure for each cut text, turned to UTF-8 for the
  // test's output.
  for (const std::string& c : cut) ADD_FAILURE() << "cut: " << Cp1251ToUtf8(c);
}

TEST_F(CounterpartyForms, DoubleClickOpensTheCardWhichRefusesADuplicate) {
  std::string caption, name, country, id, firstBox;
  int payItems = 0;
  bool regionalEnabled = true;
  WhenShown("OrganizationsForm", [&](QWidget&) {
    TOrganizationsForm& f = Form();
    f.Logic().OrgList.Locate("CONTR_ID", 2);
    f.SyncFromList();
    // Registered from inside the directory's callback and before the double click, because
    // DBGrid1DblClick does not return until the card is closed.
    WhenShown("AddEditOrganizationForm", [&](QWidget& w) {
      auto& c = static_cast<TAddEditOrganizationForm&>(w);
      caption = Title(c);
      name = S(c.edShortName->text());
      country = S(c.edCountryCode->text());
      id = S(c.edCntID->text());
      firstBox = c.cbGSMSupplier->isChecked() ? "supplier" : "";
      payItems = c.clbVOList->count();
      regionalEnabled = c.cbRegionalManufacturer->isEnabled();
      c.PageControl->setCurrentIndex(0);
      Screenshot(c, "AddEditOrganizationForm");
      // Differs from the name of counterparty 1 in letter case alone, so the refusal shows that
      // the duplicate check ignores case.
      c.edShortName->setText(Q("ооо \"ромашка\""_cp));
      c.OkBtn->click();  // refused: the card stays open
      c.edShortName->setText(Q("ИП Кузнецов А.А."_cp));
      // Text that is no number does not stop the saving: the row ends with country code 643, and
      // no second message box appears.
      c.edCountryCode->setText("abc");
      c.OkBtn->click();
    });
    f.DBGrid1DblClick();
    f.btnCancel->click();
  });
  Variant res;
  EXPECT_FALSE(SelectOrganization(&ClientDataModule().GetServerConnection(), 0, 0, res));
  EXPECT_EQ(caption, "Информация о контрагенте [изменение / просмотр]"_cp);
  EXPECT_EQ(name, "ИП Кузнецов"_cp);
  EXPECT_EQ(country, "0");
  EXPECT_EQ(id, "2");
  EXPECT_EQ(firstBox, "supplier");
  // Counterparty 2 is a supplier and not a manufacturer, and the regional box is enabled only
  // along with the manufacturer's.
  EXPECT_FALSE(regionalEnabled);
  // Compared with the pay type table itself, so the check holds when the table grows.
  EXPECT_EQ(payItems, static_cast<int>(FillStatementPayTypes(*CurrentPayTypes()).size()));
  ASSERT_EQ(boxes.Texts.size(), 1u);
  EXPECT_EQ(boxes.Texts[0], "В базе уже есть контрагент с коротким именем \"ооо \"ромашка\"\""_cp);
  EXPECT_EQ(Db("SELECT NAME, COUNTRYCODE FROM CONTRAGENT WHERE CONTR_ID = 2"),
            (std::vector<std::vector<TDbValue>>{{TDbValue("ИП Кузнецов А.А."_cp), TDbValue(643)}}));
}

TEST_F(CounterpartyForms, SinkAndContractsPanelInTheDatasetMode) {
  // The caller's own connection and query, as the dataset mode takes its rows from a list already
  // open and needs no server connection.
  auto db = OpenEmbedded(DbPath());
  TIBDataSet list;
  BindQuery(list, *db);
  // Only present counterparties without an owner are selected: 1, 2, 3 and 17. The contracts 20
  // and 21 are left out, and the window finds them for its lower panel. The two computed fields
  // supply a contract number and date for the grid.
  list.SetSQL("SELECT c.*, CAST('Д-' || c.CONTR_ID AS VARCHAR(20)) AS CONTRACTNUM, CAST(NULL AS DATE) AS CONTRACTDATE "_cp +
              "FROM CONTRAGENT c WHERE c.PARENT_ID IS NULL AND c.ISDELETE = 0 ORDER BY c.NAME");
  list.Open();
  Sink sink;
  std::vector<std::string> afterSpace, afterAll;
  bool removed = false;
  std::string columns;
  bool editHidden = false, selectAll = false, contractsFilter = true;
  int contractsRows = 0;
  std::string okText, fields;
  WhenShown("OrganizationsForm", [&](QWidget&) {
    TOrganizationsForm& f = Form();
    editHidden = !f.btnEdit->isVisible() && !f.gbSelectOrgType->isVisible();
    selectAll = f.btnSelectAll->isVisible() && f.btnSelectAllContracts->isVisible();
    okText = S(f.btnOK->text());
    for (int i = 0; i < f.cbFieldName->count(); ++i) fields += S(f.cbFieldName->itemText(i)) + ";";
    f.Logic().OrgList.Locate("CONTR_ID", 1);
    f.SyncFromList();
    contractsRows = f.Contracts().RecordCount();
    for (int i = 0; i < f.DBGrid1->model()->columnCount(); ++i)
      if (!f.DBGrid1->isColumnHidden(i)) columns += S(f.DBGrid1->model()->headerData(i, Qt::Horizontal).toString()) + ";";
    contractsFilter = f.edContractsFilter->isVisible();
    Screenshot(f, "SelectOrganizationContracts");
    // Space on the counterparty: its rows not chosen yet are added.
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    // sendEvent delivers the key straight to the grid and returns when it is handled, so neither
    // focus nor a wait is needed before the sink is read.
    QApplication::sendEvent(f.DBGrid1, &space);
    afterSpace = sink.Calls;
    // Space again: it counts as chosen as owner now, so its rows go.
    QApplication::sendEvent(f.DBGrid1, &space);
    // Contracts 20 and 21 were chosen with owner 1, so IsOrgSelected(1, true) became true and the
    // second key removed all three rows. Without those contracts the entry of 1 alone would not
    // count as chosen by owner.
    removed = sink.chosen.empty();
    sink.Calls.clear();
    f.btnSelectAll->click();
    afterAll = sink.Calls;
    // Cleared once more, so that whatever Calls holds at the end came from the OK button.
    sink.Calls.clear();
    f.btnOK->click();
  });
  Variant res = Variant(5);
  // With a sink the choices go through its calls: the function returns false although OK was
  // pressed, and the result keeps its marker 5.
  EXPECT_FALSE(SelectOrganization(nullptr, 0, 0, res, &list, nullptr, &sink, true));
  EXPECT_EQ(res.AsInteger(), 5);
  EXPECT_TRUE(editHidden);
  EXPECT_TRUE(selectAll);
  EXPECT_EQ(okText, "Выбрать"_cp);
  EXPECT_EQ(fields, "Наименование;Полное имя;ИНН;Адрес;Телефон;№ договора;"_cp);
  EXPECT_EQ(contractsRows, 3);  // the counterparty and its two contracts
  EXPECT_FALSE(contractsFilter);
  const std::string n1 = "ООО \"Ромашка\""_cp;
  EXPECT_EQ(afterSpace, (std::vector<std::string>{"Add 1 " + n1 + " 1", "Add 20 "_cp + "Договор 1"_cp + " 1",
                                                  "Add 21 "_cp + "Договор 2"_cp + " 1"}));
  EXPECT_TRUE(removed);
  EXPECT_EQ(columns, "Наименование;Полное наименование;ИНН;Адрес;Телефон;№ договора;Дата договора;"_cp);
  ASSERT_EQ(afterAll.size(), 8u);  // Begin, four counterparties and two contracts, End
  EXPECT_EQ(afterAll.front(), "Begin");
  EXPECT_EQ(afterAll.back(), "End");
  // The rows are added in the order of the list, which the query sorts by name.
  EXPECT_EQ(afterAll[1], "Add 3 "_cp + "АО «Транс-Ойл»"_cp + " 3");
  // OK only adds: every row is chosen already, so nothing is dropped.
  EXPECT_TRUE(sink.Calls.empty());
}

TEST_F(CounterpartyForms, ButtonsAskConfirmAndReportAsTheDirectoryDoes) {
  const std::string file = dir / "buttons.dbf";
  std::vector<std::string> asked;
  std::vector<std::string> namesAfterImport;
  WhenShown("OrganizationsForm", [&](QWidget&) {
    TOrganizationsForm& f = Form();
    // Replaces the file dialog and notes each time it is asked for. Two entries in the end, one
    // save and one open, show that neither the cancelled export nor the empty one got as far as a
    // file name.
    f.AskFileName = [&](bool save) {
      asked.push_back(save ? "save" : "open");
      return file;
    };
    f.cbCTypes->setCurrentIndex(1);
    f.cbCTypesSelect();
    f.Refresh();
    // The same click is made twice with different answers, so the question about the category
    // appears twice in the expected texts and the report of a finished export once.
    boxes.Answer = IDCANCEL;
    f.btnExport->click();  // the category question, cancelled
    boxes.Answer = IDOK;
    f.btnExport->click();
    f.cbCTypes->setCurrentIndex(4);
    f.cbCTypesSelect();
    f.Refresh();
    f.btnExport->click();  // no payers: nothing to export
    // Reads back the file just exported, whose one supplier is already in the directory. The
    // payers' category was chosen before it and had no rows, yet the list is full afterwards.
    f.btnImport->click();
    namesAfterImport = Names(f.Logic().OrgList);
    f.Logic().OrgList.Locate("CONTR_ID", 2);
    f.SyncFromList();
    // A refused deletion first, then a confirmed one: two equal questions, and one row changed.
    boxes.Answer = IDCANCEL;
    f.btnDelete->click();
    boxes.Answer = IDOK;
    f.btnDelete->click();
    f.btnCancel->click();
  });
  Variant res;
  EXPECT_FALSE(SelectOrganization(&ClientDataModule().GetServerConnection(), 0, 0, res));
  EXPECT_EQ(asked, (std::vector<std::string>{"save", "open"}));
  const std::string question = "Выбрана категория контрагентов \"Поставщики ГСМ\".\r\nБудет произведен экспорт только для этих контрагентов.\r\nХотите продолжить экспорт?"_cp;
  EXPECT_EQ(boxes.Texts,
            (std::vector<std::string>{question, question, "Экспорт справочника завершен!"_cp,
                                      "Выбрана категория контрагентов \"Плательщики за перевозку ГСМ\".\r\nБудет произведен экспорт только для этих контрагентов.\r\nХотите продолжить экспорт?"_cp,
                                      "В таблице нет данных о контрагентах!"_cp,
                                      "Импорт справочника контрагентов завершен!\r\nСправочник контрагентов сохранен в базе данных!"_cp,
                                      "Вы действительно хотите удалить запись?"_cp,
                                      "Вы действительно хотите удалить запись?"_cp}));
  EXPECT_EQ(ReadDbf(file).Rows.size(), 1u);  // the suppliers only
  EXPECT_EQ(namesAfterImport.size(), 6u);  // the import lists every present row again, contracts too
  // Deleting marks the row with ISDELETE = 1; it stays in the table.
  EXPECT_EQ(Db("SELECT ISDELETE FROM CONTRAGENT WHERE CONTR_ID = 2"), (std::vector<std::vector<TDbValue>>{{TDbValue(1)}}));
}

// A file of 10,000 counterparties as another station exports them: names,
// taxpayer and bank details, and a category flag on every tenth.
void WriteLargeImport(const std::string& path) {
  TDbfData file;
  file.Fields = {{"Name", TDbfField::TKind::Text, 100},     {"FullName", TDbfField::TKind::Text, 150},
                 {"INN", TDbfField::TKind::Text, 12},       {"Address", TDbfField::TKind::Text, 150},
                 {"Phones", TDbfField::TKind::Text, 50},    {"BankName", TDbfField::TKind::Text, 100},
                 {"IsGSMSupp", TDbfField::TKind::Integer, 11}};
  // Each name is new to the directory, so every row becomes an added counterparty. The flag is 1
  // for i = 0, 10, 20 and so on to 9990, which makes 1,000 category rows.
  for (int i = 0; i < 10000; ++i)
    file.Rows.push_back({TDbValue("Импорт "_cp + std::to_string(i)), TDbValue("ООО \"Импорт "_cp + std::to_string(i) + "\""),
                         TDbValue(std::to_string(100000000 + i)), TDbValue("г. Самара, ул. Речная, "_cp + std::to_string(i)),
                         TDbValue("+7 846 " + std::to_string(2000000 + i)), TDbValue("ПАО Банк"_cp),
                         TDbValue(static_cast<long long>(i % 10 == 0))});
  WriteDbf(path, file, "%s %s");
}

// A large import keeps the window's events going, with its way shown in a
// progress window, from the file's rows through the saving; all of it is in
// the database after it. A cancel during the rows writes nothing and says so.
TEST_F(CounterpartyForms, LargeImportShowsItsWayAndCancelsWithNothingWritten) {
  const std::string file = dir / "large.dbf";
  WriteLargeImport(file);
  // Both tables as they were before the first run, to be compared after the cancelled one.
  const auto before = Db("SELECT * FROM CONTRAGENT ORDER BY CONTR_ID");
  const auto typesBefore = Db("SELECT * FROM CONTRAGENTTYPE ORDER BY CONTR_ID, CTYPE, PARAM1");
  // What one run showed, gathered by the timer while the import worked and by the callback after
  // it. The starting values of changes and cancelShownDuringSave would fail the checks if nothing
  // replaced them.
  struct TSeen {
    std::set<std::string> labels;  // the progress window's texts while events ran
    int ticks = 0, rowsShown = 0, savingOf = 0;
    std::set<int> savingShown;  // the changes saved, as the window showed them
    bool cancelShownDuringSave = true;
    std::vector<std::string> boxes;
    int listRows = 0, changes = -1;
  } cancelled, whole;
  // One whole round: opens the directory, imports the file, closes the window and moves the
  // message texts into seen. With cancel set, the timer also presses the progress window's button.
  auto run = [&](TSeen& seen, bool cancel) {
    WhenShown("OrganizationsForm", [&](QWidget&) {
      TOrganizationsForm& f = Form();
      f.AskFileName = [&](bool) { return file; };
      // A timer of the window's own: it fires only while events run.
      QTimer tick;
      QObject::connect(&tick, &QTimer::timeout, [&] {
        auto* progress = f.findChild<QProgressDialog*>("ImportProgress");
        // The timer may fire while no progress window exists; such ticks are not counted.
        if (!progress) return;
        ++seen.ticks;
        const std::string label = S(progress->labelText());
        // The row label carries changing figures, so it is folded to one word; otherwise the set
        // would collect a new text at each step.
        seen.labels.insert(label.rfind("Импорт строк файла: "_cp, 0) == 0 ? "rows" : label);
        if (label.rfind("Импорт строк файла: "_cp, 0) == 0) seen.rowsShown = std::max(seen.rowsShown, progress->value());
        auto* button = progress->findChild<QPushButton*>("btnCancelImport");
        if (label.rfind("Сохранение в базе данных: "_cp, 0) == 0) {
          seen.labels.insert("saving");
          // Every tick during the saving overwrites this, so the last one decides. A missing
          // button counts as no cancel, the same as a disabled one.
          seen.cancelShownDuringSave = button && button->isEnabled();
          seen.savingShown.insert(progress->value());
          seen.savingOf = progress->maximum();
        }
        // Pressed from 2,000 rows on, so that a good part of the file has been worked through and
        // the cancel has something to throw away.
        if (cancel && progress->value() >= 2000 && button && button->isEnabled()) button->click();
      });
      tick.start(2);
      // The click returns when the import has ended, whether finished or cancelled. The ticks in
      // between come only from events the import lets run.
      f.btnImport->click();
      tick.stop();
      seen.listRows = f.Logic().OrgList.RecordCount();
      seen.changes = f.Logic().OrgList.ChangeCount();
      f.btnCancel->click();
    });
    Variant res;
    SelectOrganization(&ClientDataModule().GetServerConnection(), 0, 0, res);
    seen.boxes = boxes.Texts;
    // Both runs share the fixture's sink, so the texts are removed before the next one.
    boxes.Texts.clear();
  };
  // The cancelled run goes first: its comparison with the snapshots needs a database the full run
  // has not written to yet.
  run(cancelled, true);
  EXPECT_GT(cancelled.ticks, 0);
  EXPECT_TRUE(cancelled.labels.count("rows"));
  EXPECT_GE(cancelled.rowsShown, 2000);
  EXPECT_LT(cancelled.rowsShown, 10000);
  EXPECT_EQ(cancelled.boxes, std::vector<std::string>{"Импорт отменен: в базу данных ничего не записано"_cp});
  EXPECT_EQ(cancelled.changes, 0);
  EXPECT_EQ(Db("SELECT * FROM CONTRAGENT ORDER BY CONTR_ID"), before);
  EXPECT_EQ(Db("SELECT * FROM CONTRAGENTTYPE ORDER BY CONTR_ID, CTYPE, PARAM1"), typesBefore);

  run(whole, false);
  EXPECT_TRUE(whole.labels.count("rows"));
  EXPECT_GT(whole.rowsShown, 0);
  // Events ran while the server saved, call after call, and while the list
  // was read again: 10,000 counterparties and 1,000 category rows.
  EXPECT_TRUE(whole.labels.count("saving"));
  // The window counts changes, not file rows: 10,000 counterparties and 1,000 category rows make
  // 11,000.
  EXPECT_EQ(whole.savingOf, 11000);
  // At least three different positions were seen, so the progress moved during the saving and did
  // not jump from start to end.
  EXPECT_GE(whole.savingShown.size(), 3u);
  EXPECT_TRUE(whole.labels.count("Обновление списка контрагентов..."_cp));
  EXPECT_FALSE(whole.cancelShownDuringSave);  // no cancel once the saving began
  EXPECT_EQ(whole.boxes, std::vector<std::string>{"Импорт справочника контрагентов завершен!\r\nСправочник контрагентов сохранен в базе данных!"_cp});
  EXPECT_EQ(whole.changes, 0);
  EXPECT_EQ(DbInt(Db("SELECT COUNT(*) FROM CONTRAGENT WHERE NAME STARTING WITH 'Импорт '"_cp)[0][0]), 10000);
  EXPECT_EQ(DbInt(Db("SELECT COUNT(*) FROM CONTRAGENTTYPE t JOIN CONTRAGENT c ON c.CONTR_ID = t.CONTR_ID "
                     "WHERE c.NAME STARTING WITH 'Импорт ' AND t.CTYPE = 2"_cp)[0][0]),
            1000);
  // A lower bound, because the rows of the fixture are in the list beside the imported ones.
  EXPECT_GE(whole.listRows, 10000);  // the list shows the database again
}

TEST_F(CounterpartyForms, CardOfACommonDirectoryRowBlinksItsWarning) {
  // A filled COMMON_ID is what makes row 3 a row of the common directory, with a notice before the
  // card and a warning on it.
  Exec("UPDATE CONTRAGENT SET COMMON_ID = 4 WHERE CONTR_ID = 3");
  bool warning = false, timer = false, emptyDate = false, regionalBefore = true, regionalAfter = false;
  int tag = 0;
  WhenShown("OrganizationsForm", [&](QWidget&) {
    TOrganizationsForm& f = Form();
    f.Logic().OrgList.Locate("CONTR_ID", 3);
    f.SyncFromList();
    WhenShown("AddEditOrganizationForm", [&](QWidget& w) {
      auto& c = static_cast<TAddEditOrganizationForm&>(w);
      warning = c.labIsControlledByCommonOrg->isVisible();
      timer = c.tmWarning->isActive();
      // Read before the handler is called below, so the expected 20 is the value the card starts
      // with.
      tag = c.WarningTag;
      // isVisible would be false for anything on a page behind the current one; isHidden tells
      // only whether the label itself was hidden.
      emptyDate = !c.labEmptyLicDate->isHidden();  // on a page not shown
      regionalBefore = c.cbRegionalManufacturer->isEnabled();
      c.cbManufacturer->setChecked(true);
      regionalAfter = c.cbRegionalManufacturer->isEnabled();
      // The handler is called directly instead of waiting for the timer. 25 calls are more than
      // the starting tag of 20, enough to reach the point where the blinking stops.
      for (int i = 0; i < 25; ++i) c.tmWarningTimer();
      // True only if the timer ran when the card opened and is stopped now.
      timer = timer && !c.tmWarning->isActive();
      c.BitBtn2->click();
    });
    f.btnEdit->click();
    f.btnCancel->click();
  });
  Variant res;
  SelectOrganization(&ClientDataModule().GetServerConnection(), 0, 0, res);
  EXPECT_EQ(boxes.Texts.size(), 1u);  // the common-directory notice before the card
  EXPECT_TRUE(warning);
  EXPECT_TRUE(timer);  // started, and stopped after its blinks
  EXPECT_EQ(tag, 20);
  EXPECT_TRUE(emptyDate);
  EXPECT_FALSE(regionalBefore);
  EXPECT_TRUE(regionalAfter);
}

TEST_F(CounterpartyForms, ContractsPanelFiltersAndGivesTheChosenContract) {
  // Contracts 31 to 36 of counterparty 2, so the contract ending in 3 has the id 33 that the
  // choice must return.
  for (int i = 1; i <= 6; ++i)
    Exec("INSERT INTO CONTRAGENT (CONTR_ID, NAME, ISDELETE, PARENT_ID) VALUES ("_cp + std::to_string(30 + i) +
         ", 'Договор поставки "_cp + std::to_string(i) + "', 0, 2)");
  auto db = OpenEmbedded(DbPath());
  TIBDataSet list;
  BindQuery(list, *db);
  list.SetSQL("SELECT c.* FROM CONTRAGENT c WHERE c.PARENT_ID IS NULL AND c.ISDELETE = 0 ORDER BY c.NAME");
  list.Open();
  // Taken from the same placement class and name as the window's, so the height written below
  // lands where the window looks for it.
  const std::string key = TFormPlacement(kCommonRegKey, "OrganizationsForm").WindowKey();
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(key, true));
    // Written before the window opens, since the stored height is applied when it is shown; the
    // block's end closes the key.
    reg.WriteInteger("panContracts_Height", 150);
  }
  int height = 0;
  int rows2 = 0, filtered = 0, rows1 = 0;
  bool filterBox2 = false, filterBox1 = true, cleared = false;
  std::vector<std::string> parents;
  WhenShown("OrganizationsForm", [&](QWidget&) {
    TOrganizationsForm& f = Form();
    height = f.panContracts->height();
    f.Logic().OrgList.Locate("CONTR_ID", 2);
    f.SyncFromList();
    rows2 = f.Contracts().RecordCount();
    filterBox2 = !f.edContractsFilter->isHidden();
    // Typed in capitals to show that the filter ignores case. Of the seven rows, one contains the
    // text.
    f.edContractsFilter->setText(Q("ПОСТАВКИ 3"_cp));
    filtered = f.Contracts().RecordCount();
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Escape in the filter box empties it and brings all seven rows back, with the window still
    // open.
    QApplication::sendEvent(f.edContractsFilter, &esc);
    cleared = f.edContractsFilter->text().isEmpty() && f.Contracts().RecordCount() == rows2;
    f.Logic().OrgList.Locate("CONTR_ID", 1);
    f.SyncFromList();
    rows1 = f.Contracts().RecordCount();
    filterBox1 = !f.edContractsFilter->isHidden();
    // The search also finds the counterparties whose contracts match.
    f.cbApplyFilterToContracts->setChecked(true);
    // The text is in no counterparty's own name, only in the contracts of 2, so finding that owner
    // proves that the contracts were searched.
    f.edSearchText->setText(Q("поставки"_cp));
    parents = Names(f.Logic().OrgList);
    // The search is lifted again, so the whole list is there for the next Locate.
    f.edSearchText->clear();
    // A contract chosen in its grid.
    f.Logic().OrgList.Locate("CONTR_ID", 2);
    f.SyncFromList();
    // Row 0 is the counterparty itself and its contracts follow, so row 3 is the third contract,
    // id 33.
    const QModelIndex third = f.ContractsGrid->model()->index(3, 0);
    // Emitting doubleClicked does not move the selection as a real click would, so the row is made
    // current first.
    f.ContractsGrid->selectionModel()->setCurrentIndex(third, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    emit f.ContractsGrid->doubleClicked(third);
  });
  Variant res;
  EXPECT_TRUE(SelectOrganization(nullptr, 0, 0, res, &list, nullptr, nullptr, true));
  EXPECT_NEAR(height, 150, 5);  // the panel's height as stored (the splitter keeps proportions as the window settles)
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(key));
    // The key holds the height the window really had, which may differ a little from the 150
    // written at the start.
    EXPECT_EQ(reg.ReadInteger("panContracts_Height"), height);
  }
  EXPECT_EQ(rows2, 7);  // the counterparty itself and its six contracts
  EXPECT_TRUE(filterBox2);
  EXPECT_EQ(filtered, 1);
  EXPECT_TRUE(cleared);
  EXPECT_EQ(rows1, 3);
  EXPECT_FALSE(filterBox1);
  EXPECT_EQ(parents, (std::vector<std::string>{"ИП Кузнецов"_cp}));
  EXPECT_EQ(res[0].AsInteger(), 33);
  EXPECT_EQ(VarToStr(res[2]), "Договор поставки 3"_cp);
  EXPECT_EQ(VarToStr(res[19]), "ИП Кузнецов"_cp);
}

TEST_F(CounterpartyForms, SearchBoxKeysFilterMoveAndChooseWithoutClosingOnEscape) {
  bool openAfterEscape = false, focusGrid = false;
  std::string afterDown, afterUp;
  WhenShown("OrganizationsForm", [&](QWidget& w) {
    TOrganizationsForm& f = Form();
    // Sends each key to the search box itself, wherever the focus is: the arrows must move the
    // list's row from there.
    auto key = [&](int k) {
      QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
      QApplication::sendEvent(f.edSearchText, &e);
    };
    // Starts from a known row: by name the first is АО «Транс-Ойл», followed by Договор 1.
    f.Logic().OrgList.First();
    f.SyncFromList();
    key(Qt::Key_Down);
    afterDown = f.Logic().OrgList.Text("NAME");
    key(Qt::Key_Up);
    afterUp = f.Logic().OrgList.Text("NAME");
    f.edSearchText->setText(Q("ром"_cp));
    key(Qt::Key_Escape);  // clears the text
    key(Qt::Key_Escape);  // then goes to the grid
    // Six rows again means that the cleared text lifted the filter as well.
    openAfterEscape = w.isVisible() && f.edSearchText->text().isEmpty() && f.Logic().OrgList.RecordCount() == 6;
    // Offscreen there may be no focus widget at all, which is accepted here; a focus on some other
    // widget is not.
    focusGrid = QApplication::focusWidget() == f.DBGrid1 || !QApplication::focusWidget();
    f.edSearchText->setText(Q("ром"_cp));
    key(Qt::Key_Return);  // chooses the one row left
  });
  Variant res;
  EXPECT_TRUE(SelectOrganization(&ClientDataModule().GetServerConnection(), 0, 0, res));
  EXPECT_EQ(afterDown, "Договор 1"_cp);  // the full list holds the contract rows too
  EXPECT_EQ(afterUp, "АО «Транс-Ойл»"_cp);
  EXPECT_TRUE(openAfterEscape);
  EXPECT_TRUE(focusGrid);
  EXPECT_EQ(res[0].AsInteger(), 1);
  EXPECT_EQ(VarToStr(res[2]), "ООО \"Ромашка\""_cp);
}

// Escape as the user presses it: in the search box (where the focus is when
// the directory opens) it first clears a typed text, then moves to the list,
// and from the list it closes the directory with nothing chosen.
TEST_F(CounterpartyForms, EscapeFromTheSearchBoxReachesTheListThenClosesTheDirectory) {
  bool openWithText = false, openAtTheList = false, closed = false;
  WhenShown("OrganizationsForm", [&](QWidget& w) {
    TOrganizationsForm& f = Form();
    auto escape = [&]() {
      // The key goes where the user's would, to the widget with the focus, and to the search box
      // if none has it.
      QWidget* to = QApplication::focusWidget() ? QApplication::focusWidget() : f.edSearchText;
      QKeyEvent e(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(to, &e);
    };
    f.edSearchText->setFocus();
    f.edSearchText->setText(Q("ром"_cp));
    escape();  // clears the text
    openWithText = w.isVisible() && f.edSearchText->text().isEmpty();
    escape();  // goes to the list
    openAtTheList = w.isVisible() && (QApplication::focusWidget() == f.DBGrid1 || !QApplication::focusWidget());
    // Set explicitly, so the last step does not depend on whether the offscreen platform moved the
    // focus.
    f.DBGrid1->setFocus();
    QKeyEvent e(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(f.DBGrid1, &e);  // closes
    closed = !w.isVisible();
    // Closes the window if Escape did not, so that SelectOrganization returns and the test fails
    // on its check instead of hanging.
    if (!closed) f.reject();
  });
  Variant res;
  EXPECT_FALSE(SelectOrganization(&ClientDataModule().GetServerConnection(), 0, 0, res));
  EXPECT_TRUE(openWithText);
  EXPECT_TRUE(openAtTheList);
  EXPECT_TRUE(closed);
}

}  // namespace
}  // namespace koru::test
