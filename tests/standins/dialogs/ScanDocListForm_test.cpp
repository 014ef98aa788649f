// The scanned-documents register window as the menu opens it, on the
// station server: a document added through its card (pages chosen, the
// preview fitted), loaded again with image editing offered and the page
// handed to another program as an argument vector, the types page, office
// mode without OK; a document's sender, receiver and carrier chosen in the
// counterparty directory, saved and found by the register's search; and the
// PNGs of the list and the card.
#include "ReportsSRC/Reports/forms/qt/ScanDocListForm.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QHeaderView>
#include <QTableView>

#include <filesystem>

#include "Library/ConfUtils.h"
#include "Library/VariantStream.h"
#include "ReportsSRC/Common/MessageBoxes.h"
#include "ReportsSRC/Common/qt/QtText.h"
#include "OrgKit.h"
#include "ReportsSRC/Reports/forms/qt/OrganizationsFrm.h"
#include "StationKit.h"
#include "platform/rtl/Cp1251.h"

namespace koru {
namespace {

namespace fs = std::filesystem;

std::int32_t g_next = 7;
void HostReport(std::string& answer, std::int32_t, Variant) { answer = VariantToHex(Variant(g_next++)); }

class ScanListBoxes : public TMessageBoxSink {
 public:
  std::int32_t Show(const std::string& text, const std::string&, std::int32_t, std::int32_t) override {
    Seen.push_back(text);
    const std::int32_t a = Answers.empty() ? IDOK : Answers.front();
    if (!Answers.empty()) Answers.erase(Answers.begin());
    return a;
  }
  std::vector<std::string> Seen;
  std::vector<std::int32_t> Answers;
};

class RegisterWindow : public test::StationTest {
 protected:
  void SetUp() override {
    StationTest::SetUp();
    Host("46=i:1\n7=s:127.0.0.1\n102=b:1\n2=s:Иванов И.И.\n"_cp);
    InitRepProps(nullptr, nullptr);
    ConfWriteString("Reports", "Reports", "ServerKORUPath", "C:\\KORU\\");
    SetReportCallback(&HostReport);
    g_next = 7;
    SetMessageBoxSink(&boxes);
    QImage a(320, 480, QImage::Format_RGB32);
    a.fill(QColor(200, 220, 255));
    for (int y = 40; y < 60; ++y)
      for (int x = 20; x < 300; ++x) a.setPixel(x, y, qRgb(20, 20, 120));
    ASSERT_TRUE(a.save(QString::fromStdString(src / "a.png")));
    ASSERT_TRUE(a.save(QString::fromStdString(src / "b.jpg")));
  }
  void TearDown() override {
    SetMessageBoxSink(nullptr);
    StationTest::TearDown();
  }
  ScanListBoxes boxes;
  test::TempDir src;
};

TEST_F(RegisterWindow, AddsADocumentThroughItsCardAndShowsItsPages) {
  std::vector<std::string> files = {src / "a.png", src / "b.jpg"};
  std::vector<TPageProgram> started;
  int pageOnList = -1, pageOnCard = -1, cardPageAfter = -1, rowsAfter = 0;
  bool editOffered = false, pagesFixed = false;
  test::WhenShown("ScanDocListForm", [&](QWidget& w) {
    auto& f = static_cast<TScanDocListForm&>(w);
    f.ChooseFile = [&files] {
      const std::string next = files.front();
      files.erase(files.begin());
      return next;
    };
    f.Start = [&started](const TPageProgram& p) {
      started.push_back(p);
      return true;
    };
    pageOnList = f.PageControl1->currentIndex();
    test::Screenshot(f, "ScanDocListForm");
    // At the opening size every column heading is whole and in sight.
    for (int c = 0; c < f.DBGrid1->model()->columnCount(); ++c) {
      const QString head = f.DBGrid1->model()->headerData(c, Qt::Horizontal).toString();
      EXPECT_GE(f.DBGrid1->columnWidth(c), f.DBGrid1->horizontalHeader()->sectionSizeHint(c)) << head.toStdString();
      EXPECT_LE(f.DBGrid1->columnViewportPosition(c) + f.DBGrid1->columnWidth(c), f.DBGrid1->viewport()->width())
          << head.toStdString();
    }
    f.cbDocTypes->setCurrentIndex(2);
    emit f.cbDocTypes->activated(2);
    f.btnAdd->click();
    pageOnCard = f.PageControl1->currentIndex();
    f.edDocNumber->setText("15");
    f.btnInputCurrentOperator->click();
    f.btnOpenImage->click();
    f.btnAddImgPage->click();
    test::Screenshot(f, "ScanDocCard");
    boxes.Answers = {IDOK, IDCANCEL};
    f.btnOK->click();
    cardPageAfter = f.PageControl1->currentIndex();
    rowsAfter = f.DBGrid1->model()->rowCount();
    // The new document opens again with its two pages, editable images.
    f.cbDocTypes->setCurrentIndex(0);
    emit f.cbDocTypes->activated(0);
    for (int r = 0; r < f.DBGrid1->model()->rowCount(); ++r)
      if (f.DBGrid1->model()->index(r, 0).data().toString() == "7") f.DBGrid1->selectRow(r);
    f.btnEdit->click();
    editOffered = f.btnImgEdit->isEnabled();
    pagesFixed = !f.btnAddImgPage->isEnabled() && !f.btnOpenImage->isEnabled();
    f.ButtonGroup1->button(1)->click();
    f.btnImgOpen->click();
    f.btnCancel->click();
    f.btnCancel->click();
  });
  ShowScanDocListForm();
  EXPECT_EQ(pageOnList, 0);
  EXPECT_EQ(pageOnCard, 1);
  EXPECT_EQ(cardPageAfter, 0);
  EXPECT_EQ(rowsAfter, 2) << "the group of the new document's type";
  EXPECT_TRUE(editOffered);
  EXPECT_TRUE(pagesFixed);
  const std::string station = root / Cp1251ToUtf8("ScanDocuments/МОВРА"_cp);
  EXPECT_TRUE(fs::exists(station + "/DOG007_1.png"));
  EXPECT_TRUE(fs::exists(station + "/DOG007_2.jpg"));
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].Program, "xdg-open");
  ASSERT_EQ(started[0].Arguments.size(), 1u);
  EXPECT_TRUE(fs::equivalent(started[0].Arguments[0], station + "/DOG007_2.jpg"));
  EXPECT_FALSE(ClientDataModule().Connected());
}

TEST_F(RegisterWindow, OfficeModeListsButSavesNothing) {
  Host("46=i:3\n7=s:127.0.0.1\n102=b:1\n"_cp);
  bool okEnabled = true, typesEnabled = true;
  test::WhenShown("ScanDocListForm", [&](QWidget& w) {
    auto& f = static_cast<TScanDocListForm&>(w);
    okEnabled = f.btnOK->isEnabled();
    typesEnabled = f.btnEditScanDocTypes->isEnabled();
    f.btnCancel->click();
  });
  ShowScanDocListForm();
  EXPECT_FALSE(okEnabled);
  EXPECT_FALSE(typesEnabled);
}

// The register beside the station's counterparty directory: counterparty 2
// supplies fuel, 3 also receives it, 17 carries it.
class CardCounterparties : public test::OrgTest {
 protected:
  void SetUp() override {
    changes = {"INSERT INTO CONTRAGENT (CONTR_ID, NAME, ISDELETE) VALUES (17, 'ТК Вектор', 0)"_cp,
               "INSERT INTO CONTRAGENTTYPE (CONTR_ID, CTYPE, PARAM1) VALUES (17, 4, 0)",
               "INSERT INTO CONTRAGENTTYPE (CONTR_ID, CTYPE, PARAM1) VALUES (3, 3, 0)"};
    OrgTest::SetUp();
    Host("46=i:1\n7=s:127.0.0.1\n102=b:1\n2=s:Иванов И.И.\n"_cp);
    InitRepProps(nullptr, nullptr);
    ConfWriteString("Reports", "Reports", "ServerKORUPath", "C:\\KORU\\");
    SetReportCallback(&HostReport);
    g_next = 7;
    SetMessageBoxSink(&boxes);
    QImage a(64, 96, QImage::Format_RGB32);
    a.fill(QColor(200, 220, 255));
    ASSERT_TRUE(a.save(QString::fromStdString(src / "a.png")));
  }
  void TearDown() override {
    SetMessageBoxSink(nullptr);
    OrgTest::TearDown();
  }
  // Chooses the counterparty in the directory the next button opens
  // (0: the directory is cancelled); notes the category it opened on.
  void Answer(int contrId) {
    test::WhenShown("OrganizationsForm", [this, contrId](QWidget&) {
      TOrganizationsForm& d = *OpenOrganizationsForm();
      opened.push_back(d.Logic().RequiredType);
      if (contrId == 0) {
        d.btnCancel->click();
        return;
      }
      d.Logic().OrgList.Locate("CONTR_ID", contrId);
      d.SyncFromList();
      d.btnOK->click();
    });
  }
  // The ID of the register's current row.
  static std::string CurrentDoc(TScanDocListForm& f) {
    const QModelIndex i = f.DBGrid1->currentIndex();
    return i.isValid() ? S(f.DBGrid1->model()->index(i.row(), 0).data().toString()) : std::string();
  }
  ScanListBoxes boxes;
  test::TempDir src;
  std::vector<int> opened;
};

TEST_F(CardCounterparties, ChosenInTheDirectorySavedAndFoundByTheSearch) {
  bool enabled = false;
  std::vector<std::string> shown;
  std::string afterCancel, found, filteredRows;
  test::WhenShown("ScanDocListForm", [&](QWidget& w) {
    auto& f = static_cast<TScanDocListForm&>(w);
    enabled = f.btnCntSender->isEnabled() && f.btnCntTarget->isEnabled() && f.btnCntPer->isEnabled();
    f.ChooseFile = [this] { return std::string(src / "a.png"); };
    f.btnAdd->click();
    f.edDocNumber->setText("15");
    f.btnOpenImage->click();
    Answer(2);
    f.btnCntSender->click();
    Answer(3);
    f.btnCntTarget->click();
    Answer(17);
    f.btnCntPer->click();
    shown = {S(f.edCntSender->text()), S(f.edCntTarget->text()), S(f.edCntPer->text())};
    // A cancelled choice keeps the carrier.
    Answer(0);
    f.btnCntPer->click();
    afterCancel = S(f.edCntPer->text());
    test::Screenshot(f, "ScanDocCardCounterparties");
    // The carrier is deleted from the directory before the card is saved.
    Exec("UPDATE CONTRAGENT SET ISDELETE = 1 WHERE CONTR_ID = 17");
    boxes.Answers = {IDOK, IDCANCEL};
    f.btnOK->click();
    f.btnCancel->click();
  });
  ShowScanDocListForm();
  EXPECT_TRUE(enabled);
  EXPECT_EQ(opened, (std::vector<int>{2, 3, 4, 4}));
  EXPECT_EQ(shown, (std::vector<std::string>{"ИП Кузнецов"_cp, "АО «Транс-Ойл»"_cp, "ТК Вектор"_cp}));
  EXPECT_EQ(afterCancel, "ТК Вектор"_cp);
  const auto row = Db("SELECT CNTSENDER_ID, CNTTARGET_ID, CNTPER_ID FROM SCANDOCUMENTS WHERE ID = 7");
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(DbText(row[0][0]) + "/" + DbText(row[0][1]) + "/" + DbText(row[0][2]), "2/3/17");

  // Opened again from the server: the search by carrier finds it, the
  // filter by receiver lists it alone, and its card names all three (the
  // deleted carrier too: the document keeps what it was given).
  std::vector<std::string> card;
  test::WhenShown("ScanDocListForm", [&](QWidget& w) {
    auto& f = static_cast<TScanDocListForm&>(w);
    f.cbFieldName->setCurrentIndex(3);
    f.edSearchText->setText(Q("тк"_cp));
    f.rbSearch->setChecked(true);
    f.btnDoSearch->click();
    found = CurrentDoc(f);
    f.cbFieldName->setCurrentIndex(2);
    f.edSearchText->setText(Q("Транс"_cp));
    f.RadioButton1->setChecked(true);
    f.btnDoSearch->click();
    filteredRows = std::to_string(f.DBGrid1->model()->rowCount()) + ":" +
                   S(f.DBGrid1->model()->index(0, 0).data().toString());
    f.DBGrid1->selectRow(0);
    f.btnEdit->click();
    card = {S(f.edCntSender->text()), S(f.edCntTarget->text()), S(f.edCntPer->text())};
    f.btnCancel->click();
    f.btnCancel->click();
  });
  ShowScanDocListForm();
  EXPECT_EQ(found, "7");
  EXPECT_EQ(filteredRows, "1:7");
  EXPECT_EQ(card, (std::vector<std::string>{"ИП Кузнецов"_cp, "АО «Транс-Ойл»"_cp, "ТК Вектор"_cp}));
  EXPECT_FALSE(ClientDataModule().Connected());
}

}  // namespace
}  // namespace koru
