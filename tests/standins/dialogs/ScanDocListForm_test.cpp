// The scanned-documents register window as the menu opens it, on the
// station server: a document added through its card (pages chosen, the
// preview fitted), loaded again with image editing offered and the page
// handed to another program as an argument vector, the types page, office
// mode without OK; and the PNGs of the list and the card.
#include "ReportsSRC/Reports/forms/qt/ScanDocListForm.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>

#include <filesystem>

#include "Library/ConfUtils.h"
#include "Library/VariantStream.h"
#include "ReportsSRC/Common/MessageBoxes.h"
#include "ReportsSRC/Common/qt/QtText.h"
#include "StationKit.h"
#include "platform/rtl/Cp1251.h"

namespace koru {
namespace {

namespace fs = std::filesystem;

std::int32_t g_next = 7;
void HostReport(std::string& answer, std::int32_t, Variant) { answer = VariantToHex(Variant(g_next++)); }

class Boxes : public TMessageBoxSink {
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
  Boxes boxes;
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

}  // namespace
}  // namespace koru
