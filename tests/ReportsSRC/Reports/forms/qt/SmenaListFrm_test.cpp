// The shift chooser window offscreen: the range of a selection, the current
// shift by F4, gap colours, the quick search, the dispenser buttons, the
// car filter, scanned cards through the real scanner library, and its PNG.
#include "ReportsSRC/Reports/forms/qt/SmenaListFrm.h"

#include <dlfcn.h>

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QHeaderView>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include "FormsTestKit.h"
#include "ReportsSRC/Common/qt/QtText.h"
#include "ReportsSRC/Reports/forms/CardScanner.h"
#include "ReportsSRC/Reports/forms/qt/DataSetModel.h"
#include "platform/com/Variant.h"
#include "platform/rtl/Cp1251.h"
#include "support/TestEnv.h"

namespace koru {
namespace {

// SecondGetter uses the code as a bare index here, so only codes 0 to 5 may be asked. The array is
// global: a value one test stores is still there for the next.
Variant g_second[6];
void SecondGetter(Variant& result, std::int32_t code) { result = g_second[code]; }

// Each test works on the one global chooser window, created in SetUp and freed in TearDown. The
// form pointer is only borrowed: after FreeSmenaListFrm it dangles until it is fetched again. The
// root is a member, so it exists before SetUp and outlasts TearDown, and the window lives wholly
// inside it.
class ChooserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt needs its application object before the first widget is built, so this comes before
    // creating the window.
    App();
    CreateSmenaListFrm();
    form = SmenaListFrm();
  }
  void TearDown() override { FreeSmenaListFrm(); }
  // The list must not be empty, because its last element is read to set the current row.
  void Select(std::initializer_list<int> rows) {
    // As the clicks leave it: the last row clicked is the current one.
    auto* sel = form->DBGrid1->selectionModel();
    sel->clear();
    for (int r : rows)
      sel->select(form->DBGrid1->model()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // NoUpdate moves the current row without touching the selection just built.
    sel->setCurrentIndex(form->DBGrid1->model()->index(*(rows.end() - 1), 0), QItemSelectionModel::NoUpdate);
  }
  TSmenaListFrm* form = nullptr;
  // The chooser keeps its placement in the user's registry store.
  test::ScopedKoruRoot root;
};

TEST_F(ChooserTest, RangeOfTheSelectedBoundaryRows) {
  auto log = test::ShiftLog({{101, 10.25, 10.75}, {102, 11.25, 11.75}, {103, 12.25, 12.75}, {104, 13.0, 13.5},
                             {105, 14.25, 14.5}});
  form->Bind(*log);
  // Row 0 ends up current, yet the answer must span both rows: the opening of 101 (10.25) to the
  // closing of 105 (14.5), whatever the click order.
  Select({4, 0});  // 105 clicked first, then 101
  TShiftRange r;
  ASSERT_TRUE(form->ShiftAnswer(QDialog::Accepted, r));
  EXPECT_EQ(r, (TShiftRange{101, 105, 10.25, 14.5}));
  Select({2});
  ASSERT_TRUE(form->ShiftAnswer(QDialog::Accepted, r));
  EXPECT_EQ(r, (TShiftRange{103, 103, 12.25, 12.75}));
  // A rejected dialog gives no answer even though row 2 is still selected.
  EXPECT_FALSE(form->ShiftAnswer(QDialog::Rejected, r));

  // The whole road: a double click on a row chooses it.
  int beg = 0, end = 0;
  TDateTime bt = 0, et = 0;
  // The action has to be armed before ChooseSmena, which does not return until the window closes.
  // The timer then fires inside the dialog's own event loop.
  test::WhenShown("SmenaListFrm", [this](QWidget&) {
    const QModelIndex cell = form->DBGrid1->model()->index(3, 0);
    form->DBGrid1->setCurrentIndex(cell);
    // The signal is emitted by hand, so the current cell is set first, as a real double click
    // would leave it. Row 3 is shift 104.
    emit form->DBGrid1->doubleClicked(cell);
  });
  ASSERT_TRUE(ChooseSmena(beg, end, bt, et, *log));
  EXPECT_EQ(beg, 104);
  EXPECT_EQ(end, 104);
  EXPECT_DOUBLE_EQ(bt, 13.0);
  EXPECT_DOUBLE_EQ(et, 13.5);
}

TEST_F(ChooserTest, F4GivesTheCurrentShiftOnlyWhenItsButtonShows) {
  auto log = test::ShiftLog({{1, 1, 2}});
  // Only slot 5 is filled, so a result of 42 proves that the chooser asked the getter for code 5.
  g_second[5] = Variant(42);
  form->GetValue2 = &SecondGetter;
  EXPECT_EQ(form->CurSmena->shortcut(), QKeySequence(Qt::Key_F4));
  // Hidden button: F4 does nothing, Esc then cancels and nothing is written.
  int beg = -7, end = -7;
  TDateTime bt = -7, et = -7;
  test::WhenShown("SmenaListFrm", [this](QWidget& w) {
    form->CurSmena->trigger();
    EXPECT_TRUE(w.isVisible());
    QTest::keyClick(&w, Qt::Key_Escape);
  });
  EXPECT_FALSE(ChooseSmena(beg, end, bt, et, *log));
  EXPECT_EQ(beg, -7);
  form->CurBtn->show();
  test::WhenShown("SmenaListFrm", [this](QWidget&) { form->CurSmena->trigger(); });
  ASSERT_TRUE(ChooseSmena(beg, end, bt, et, *log));
  EXPECT_EQ(beg, 42);
  EXPECT_EQ(end, 42);
  // The getter supplies only a number. The times are overwritten with 0, not left at -7.
  EXPECT_EQ(bt, 0);
  EXPECT_EQ(et, 0);
  // No second getter: shift 0.
  form->GetValue2 = nullptr;
  test::WhenShown("SmenaListFrm", [this](QWidget&) { form->CurBtn->click(); });
  ASSERT_TRUE(ChooseSmena(beg, end, bt, et, *log));
  EXPECT_EQ(beg, 0);
}

TEST_F(ChooserTest, GapsAreRedAndTypedDigitsFindAShift) {
  // The numbers are out of order on purpose: 120 stands before 12, so the search below can tell
  // row order from an exact match.
  auto log = test::ShiftLog({{7, 1, 2}, {8, 2, 3}, {10, 3, 4}, {120, 4, 5}, {12, 5, 6}});
  form->Bind(*log);
  auto* model = form->DBGrid1->model();
  // A cell without a background gives an invalid QColor, which compares unequal to red.
  auto red = [&](int row) { return model->data(model->index(row, 0), Qt::BackgroundRole).value<QColor>() == QColor(255, 0, 0); };
  EXPECT_FALSE(red(0));
  EXPECT_TRUE(red(1));   // 8 is followed by 10
  EXPECT_TRUE(red(2));   // 10 by 120
  EXPECT_FALSE(model->data(model->index(1, 1), Qt::BackgroundRole).isValid());  // only the first column

  form->show();
  form->DBGrid1->setFocus();
  QTest::keyClicks(form->DBGrid1, "12");
  EXPECT_EQ(form->SearchNum(), "12");
  EXPECT_TRUE(form->tmSearchTimer->isActive());
  // The timer's handler is called directly, so the test need not wait. It runs the search and
  // empties the typed digits.
  form->SearchTimerFired();
  EXPECT_EQ(form->DBGrid1->currentIndex().row(), 3);  // 120 comes before 12
  // The dataset's current record has to follow the grid's row.
  EXPECT_EQ(log->FieldByName("SmNum").AsInteger(), 120);
  EXPECT_EQ(form->SearchNum(), "");
  // No number matches 99, so the grid stays on row 3.
  QTest::keyClicks(form->DBGrid1, "99");
  form->SearchTimerFired();
  EXPECT_EQ(form->DBGrid1->currentIndex().row(), 3);
  test::Screenshot(*form, "SmenaListFrm");
}

TEST_F(ChooserTest, OperationRangesNeedAnOpNumField) {
  int beg = -1, end = -1;
  auto log = test::ShiftLog({{1, 1, 2}});
  EXPECT_FALSE(ChooseOpNumRange(beg, end, *log));  // no window shown
  // The numbers descend, so the expected 30 to 50 shows that the range is ordered by value, not by
  // row.
  auto ops = test::Rows({{"OpNum", TFieldType::ftInteger}}, {{TDbValue(50)}, {TDbValue(41)}, {TDbValue(30)}});
  test::WhenShown("SmenaListFrm", [this](QWidget&) {
    auto* sel = form->DBGrid1->selectionModel();
    sel->clear();
    for (int r : {0, 1, 2})
      sel->select(form->DBGrid1->model()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    form->BitBtn1->click();
  });
  ASSERT_TRUE(ChooseOpNumRange(beg, end, *ops));
  EXPECT_EQ(beg, 30);
  EXPECT_EQ(end, 50);
}

TEST_F(ChooserTest, DispenserButtonsInNaturalOrder) {
  // The blank name must make no button, so four rows give three. Plain text order would put 10
  // before 2.
  auto trk = test::Rows({{"Trk", TFieldType::ftString, 10}},
                        {{TDbValue("ТРК 10"_cp)}, {TDbValue("ТРК 2"_cp)}, {TDbValue(" ")}, {TDbValue("ТРК 1"_cp)}});
  form->CreateTrkButtons(*trk);
  std::vector<QString> captions;
  for (QToolButton* b : form->Panel3->findChildren<QToolButton*>("TrkButton")) captions.push_back(b->text());
  ASSERT_EQ(captions.size(), 3u);
  EXPECT_EQ(captions[0], Q("ТРК 1"_cp));
  EXPECT_EQ(captions[1], Q("ТРК 2"_cp));
  EXPECT_EQ(captions[2], Q("ТРК 10"_cp));
  // The first button's dispenser is already chosen before any click.
  EXPECT_EQ(form->FTrkName, "ТРК 1"_cp);
  form->Panel3->findChildren<QToolButton*>("TrkButton")[2]->click();
  EXPECT_EQ(form->FTrkName, "ТРК 10"_cp);
  // The window has not been shown yet, so isVisible would be false regardless; isHidden tells
  // whether the box itself is hidden.
  EXPECT_FALSE(form->SortGroupBox->isHidden());
  test::Screenshot(*form, "SmenaListFrm-dispensers");
}

TEST_F(ChooserTest, CarFilterKeepsTheBaseFilter) {
  // The third row shares car A1 but belongs to shift 2, so the base filter must keep it out.
  auto prx = test::Rows({{"SmNum", TFieldType::ftInteger}, {"CarName", TFieldType::ftString, 20}},
                        {{TDbValue(1), TDbValue("A1")}, {TDbValue(1), TDbValue("O'Neil")}, {TDbValue(2), TDbValue("A1")}});
  prx->SetFilter("SmNum = 1");
  prx->SetFiltered(true);
  form->pnAuto->show();
  form->cbAuto->addItems({Q("Все"_cp), "A1", "O'Neil"});
  form->Bind(*prx);
  form->show();
  // Changing a combo box from code does not emit activated, so the signal is sent by hand with the
  // index of O'Neil. The quote in the name must be doubled inside the filter's literal.
  emit form->cbAuto->activated(2);
  EXPECT_EQ(prx->Filter(), "SmNum = 1 and CarName = 'O''Neil'");
  EXPECT_EQ(form->DBGrid1->model()->rowCount(), 1);
  emit form->cbAuto->activated(0);
  // Index 0, the entry for all cars, restores the base filter's exact text and both rows of shift
  // 1.
  EXPECT_EQ(prx->Filter(), "SmNum = 1");
  EXPECT_EQ(form->DBGrid1->model()->rowCount(), 2);
  EXPECT_FALSE(form->pnOptions->isHidden());
}

TEST_F(ChooserTest, ScannedCardsReachTheEditOnlyForTheCardReport) {
  // This local root hides the fixture's member of the same name and is gone before TearDown runs.
  test::ScopedKoruRoot root;
  std::filesystem::copy_file(test::BinaryDir() + "/" KORU_BEAMLET_DOUBLE, BeamletLibraryFile());
  ASSERT_TRUE(LoadBeamlet());
  // RTLD_NOLOAD returns a handle only if the library is already loaded, so the scan function
  // drives the same instance that LoadBeamlet opened. The handle holds its own reference, which
  // dlclose releases at the end.
  void* lib = dlopen(BeamletLibraryFile().c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(lib, nullptr);
  auto scan = reinterpret_cast<void (*)(const unsigned char*, std::size_t)>(dlsym(lib, "BeamletTestScan"));
  ASSERT_NE(scan, nullptr);
  // The first byte is the count of characters after it: 4, then 7701. The other packet claims 40
  // but carries two, and must be dropped.
  const unsigned char card[] = {4, '7', '7', '0', '1'};
  const unsigned char tooLong[] = {40, '9', '9'};

  for (int kind : {10, 44}) {
    // From here the fixture's form pointer is stale, so the loop asks SmenaListFrm() for the
    // window each time.
    FreeSmenaListFrm();
    CreateSmenaListFrm();
    SmenaListFrm()->SetReportKind(kind);
    scan(card, sizeof card);
    QApplication::processEvents();
    EXPECT_EQ(SmenaListFrm()->edSimpleText->text(), "") << kind;
  }
  FreeSmenaListFrm();
  CreateSmenaListFrm();
  form = SmenaListFrm();
  form->SetReportKind(kCardReportKind);
  form->pnCard->show();
  scan(tooLong, sizeof tooLong);
  QApplication::processEvents();
  EXPECT_EQ(form->edSimpleText->text(), "");
  scan(card, sizeof card);
  EXPECT_EQ(form->edSimpleText->text(), "");  // queued for the window's thread
  QApplication::processEvents();
  EXPECT_EQ(form->edSimpleText->text(), "7701");
  EXPECT_FALSE(form->PropBtn->isHidden());
  // A scan after the window is gone goes nowhere.
  FreeSmenaListFrm();
  scan(card, sizeof card);
  QApplication::processEvents();
  // A new window makes form valid again and gives TearDown one to free.
  CreateSmenaListFrm();
  form = SmenaListFrm();
  UnloadBeamlet();
  dlclose(lib);
}

// The station's shift log as the data module lists it: the columns the
// module describes, headed by its labels, never the money fields it hides
// ("InKKM", "OutKKM"); the window opens wide enough for every heading and
// for a 40-character operator, with no column past the list's right edge.
TEST_F(ChooserTest, ShiftLogOpensWithItsFourColumnsWhole) {
  const std::string longOperator = "Константинопольская-Задунайская Анна Сер"_cp;
  // In this one-byte encoding 40 characters are 40 bytes, exactly the width of the Operator field.
  ASSERT_EQ(longOperator.size(), 40u);
  auto log = test::Rows({{"SmNum", TFieldType::ftInteger}, {"BegTime", TFieldType::ftDateTime},
                         {"EndTime", TFieldType::ftDateTime}, {"Operator", TFieldType::ftString, 40},
                         {"InKKM", TFieldType::ftFloat}, {"OutKKM", TFieldType::ftFloat}},
                        {{TDbValue(120), TDbValue::DateTime(46008.3333), TDbValue::DateTime(46008.8333),
                          TDbValue(longOperator), TDbValue(2213.28), TDbValue(1007.30)},
                         {TDbValue(119), TDbValue::DateTime(46007.8333), TDbValue::DateTime(46008.3333),
                          TDbValue("Петрова Анна Сергеевна"_cp), TDbValue(600.0), TDbValue(897.02)}});
  log->SetName("SmLogtable");
  form->Bind(*log);
  // This also shows the window and processes its events, so the widths below are measured after
  // layout.
  test::Screenshot(*form, "SmenaListFrm_shift_log");
  QTableView* grid = form->DBGrid1;
  QAbstractItemModel* m = grid->model();
  std::vector<std::string> heads;
  for (int c = 0; c < m->columnCount(); ++c) heads.push_back(S(m->headerData(c, Qt::Horizontal).toString()));
  EXPECT_EQ(heads, (std::vector<std::string>{"Номер смены"_cp, "Время открытия"_cp, "Время закрытия"_cp, "Оператор"_cp}));
  int right = 0;
  for (int c = 0; c < m->columnCount(); ++c) {
    SCOPED_TRACE(heads[static_cast<std::size_t>(c)]);
    const int width = grid->columnWidth(c);
    // Headings are measured in bold, so a column must have room for its heading at that weight
    // too.
    QFont bold = grid->horizontalHeader()->font();
    bold.setBold(true);
    EXPECT_GE(width, QFontMetrics(bold).horizontalAdvance(Q(heads[static_cast<std::size_t>(c)])));
    for (int r = 0; r < m->rowCount(); ++r) {
      const QString text = m->data(m->index(r, c)).toString();
      EXPECT_GE(width, grid->fontMetrics().horizontalAdvance(text)) << text.toStdString();
    }
    // A column's left edge in the viewport plus its width is its right edge; the largest one must
    // fit without horizontal scrolling.
    right = std::max(right, grid->columnViewportPosition(c) + width);
  }
  EXPECT_LE(right, grid->viewport()->width());
  // Not wider than the columns need, within a scroll bar and the frames.
  EXPECT_LE(form->width(), right + 80);
}

}  // namespace
}  // namespace koru
