// The parameter dialogs and the dispenser journal offscreen: the keeper and
// discount dialogs re-running their reports into the viewer, the banknote
// dialog with the shift chooser and the encashment list, the period
// dialogs' calendar picks, remembered shift and today box, the journal's
// grid texts and sort, and a PNG of every window.
#include <QButtonGroup>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTimeEdit>
#include <QToolButton>

#include <mutex>

#include "FormsTestKit.h"
#include "Library/AbstractPayment.h"
#include "Library/ConfUtils.h"
#include "ReportsSRC/Common/MessageBoxes.h"
#include "ReportsSRC/Common/qt/QtText.h"
#include "ReportsSRC/Reports/client/ReportBridge.h"
#include "ReportsSRC/Reports/client/ReportViewer.h"
#include "ReportsSRC/Reports/forms/PeriodChoosers.h"
#include "ReportsSRC/Reports/forms/ReportDialogs.h"
#include "ReportsSRC/Reports/forms/qt/BanknotesParamForm.h"
#include "ReportsSRC/Reports/forms/qt/ChoosePeriodForm.h"
#include "ReportsSRC/Reports/forms/qt/PickerValues.h"
#include "ReportsSRC/Reports/forms/qt/PropFrm.h"
#include "ReportsSRC/Reports/forms/qt/ReportParamForms.h"
#include "ReportsSRC/Reports/forms/qt/SmenaListFrm.h"
#include "ReportsSRC/Reports/forms/qt/TrkHistoryForm.h"
#include "platform/rtl/Cp1251.h"
#include "platform/win/Registry.h"

namespace koru {
namespace {

// What the user would have seen: boxes, requests to the host, reports shown.
struct TSeen {
  // Both lists grow in call order, so index n is the n-th box or report. The texts are in the
  // program's own 8-bit encoding, which is why they are compared with _cp literals and not with
  // plain Cyrillic strings.
  std::vector<std::string> Boxes, Captions;
  std::vector<Variant> Requests;
} g_seen;

// Stands in for the real message boxes: the text is recorded and Answer comes back at once, so no
// modal box waits for a user. The same answer goes to each box, and the title, buttons and icon
// are not kept.
class RecordingBoxes : public TMessageBoxSink {
 public:
  std::int32_t Show(const std::string& text, const std::string&, std::int32_t, std::int32_t) override {
    g_seen.Boxes.push_back(text);
    return Answer;
  }
  // Set to IDOK again by SetUp, because this one object serves all the tests and the settings test
  // leaves IDCANCEL in it.
  std::int32_t Answer = IDOK;
} g_dialogBoxes;

// Replies at once with a text form and an HTML form divided by the delimiter mark. The reply is
// the same for each request, so the tests judge a dialog by the request it sent and by the caption
// that reached the viewer.
void DialogsHostReport(std::string& answer, std::int32_t, Variant request) {
  g_seen.Requests.push_back(request);
  answer = "text form#RepDelimiter#<html></html>";
}
// Only the caption is kept and no window opens, so one entry means that one report got as far as
// being shown.
void DialogsViewer(const std::string&, const std::string&, const std::string& caption, const TNavigateProc&) { g_seen.Captions.push_back(caption); }

// The box sink, the viewer and the report callback are global hooks: SetUp puts this file's
// recorders in and TearDown takes them out. The root is a member, so it exists before SetUp runs
// and goes only after TearDown.
class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt needs an application object before the first widget is built, so this comes ahead of all
    // else.
    App();
    test::MakeDirs(root / "INI");
    test::MakeDirs(root / "LogFiles");
    // The record is global; without a fresh one, the counts and indexes below would include what
    // an earlier test did.
    g_seen = TSeen();
    g_dialogBoxes.Answer = IDOK;
    SetMessageBoxSink(&g_dialogBoxes);
    SetReportViewer(&DialogsViewer);
    SetReportCallback(&DialogsHostReport);
    WorkMode = 0;
  }
  void TearDown() override {
    SetMessageBoxSink(nullptr);
    SetReportViewer(nullptr);
    SetReportCallback(nullptr);
    ResetReportBridge();
    FreeSmenaListFrm();
  }
  // The parameters of the n-th request sent (the new-call wrapper's element 2).
  Variant Params(std::size_t n) const { return g_seen.Requests.at(n)[2]; }
  test::ScopedKoruRoot root;
};

// One form is run several times, because OK sends the report but leaves the dialog open. The order
// of the clicks matters, since Captions and Params are read by index afterwards.
TEST_F(DialogTest, KeeperDialogChecksThenRunsItsReportAgainAndAgain) {
  {
    // With no keepers there is nothing to select, so OK must end in a single message.
    TKeeperMoveGSMForm empty({});
    empty.btnOk->click();
    ASSERT_EQ(g_seen.Boxes.size(), 1u);
    EXPECT_EQ(g_seen.Boxes[0], "Хранитель не выбран!"_cp);
  }
  TKeeperMoveGSMForm form({{"Склад Север"_cp, 17}, {"Склад Юг"_cp, 18}});
  EXPECT_EQ(form.cbKeeperList->currentIndex(), 0);
  form.dtpBegDate->setDate(QDate(2026, 3, 15));
  form.dtpEndDate->setDate(QDate(2026, 3, 15));
  form.dtpBegTime->setTime(QTime(10, 0, 0));
  // One second before the begin on the same day: a check that compared the dates alone would let
  // this period through.
  form.dtpEndTime->setTime(QTime(9, 59, 59));
  form.btnOk->click();
  EXPECT_EQ(g_seen.Boxes.back(), "Задан недопустимый период!"_cp);
  EXPECT_TRUE(g_seen.Requests.empty());
  form.dtpEndTime->setTime(QTime(10, 0, 0));  // begin equal to end is accepted
  form.btnOk->click();
  // Only the keeper changes between the two runs, so the second request shows that the form reads
  // its controls anew at each click.
  form.cbKeeperList->setCurrentIndex(1);
  form.btnOk->click();
  ASSERT_EQ(g_seen.Captions.size(), 2u);
  EXPECT_EQ(g_seen.Captions[0], "ДВИЖЕНИЕ ГСМ ПО ХРАНИТЕЛЮ"_cp);
  // A moment is a day number plus a fraction of a day: 10:00 adds 10/24, about 0.4167, to the
  // number of 15 March.
  const TDateTime at = EncodeDate(2026, 3, 15) + EncodeTime(10, 0, 0, 0);
  // The keeper travels as its id, 17, and not as its place 0 in the list. Begin and end are date
  // Variants and here hold the same moment.
  EXPECT_EQ(Params(0), VarArrayOf({Variant(15), Variant(17), Variant::Date(at), Variant::Date(at)}));
  EXPECT_EQ(Params(1)[1], Variant(18));
  test::Screenshot(form, "KeeperMoveGSMForm");
  // The period stays for the next opening, however the form was closed.
  form.dtpEndDate->setDate(QDate(2026, 3, 20));
  // The end date was changed after the last run and the form is left without OK, so finding the
  // 20th in the next form shows that closing stores the period, not running the report.
  form.reject();
  TKeeperMoveGSMForm again({{"Склад Север"_cp, 17}});
  EXPECT_EQ(again.dtpBegDate->date(), QDate(2026, 3, 15));
  EXPECT_EQ(again.dtpBegTime->time(), QTime(10, 0, 0));
  EXPECT_EQ(again.dtpEndDate->date(), QDate(2026, 3, 20));
  EXPECT_EQ(again.dtpEndTime->time(), QTime(10, 0, 0));
}

// Follows the text from the two optional lists into the request: the quote filter acts while the
// text is entered, and the stations are gathered from the ticks at the moment of the click.
TEST_F(DialogTest, DiscountDialogRefusesQuotesAndSendsTheTickedStations) {
  TAllDscCardForm form({"АЗС 1"_cp, "АЗС 2"_cp, "АЗС 3"_cp});
  // Both lists are locked until their radio button is chosen, so a list that does not apply cannot
  // be filled in.
  EXPECT_FALSE(form.reCardNumbers->isEnabled());
  EXPECT_FALSE(form.clbMOVRAList->isEnabled());
  form.rbChooseCards->setChecked(true);
  form.rbChooseMOVRA->setChecked(true);
  EXPECT_TRUE(form.reCardNumbers->isEnabled());
  EXPECT_TRUE(form.clbMOVRAList->isEnabled());
  // The text holds two forbidden characters, one of each kind. Both are dropped, the line break
  // and the star stay, and the user gets one message for the whole entry, not one for each
  // character.
  form.reCardNumbers->setPlainText("12'34\n5\"6*");
  EXPECT_EQ(form.reCardNumbers->toPlainText(), "1234\n56*");
  ASSERT_EQ(g_seen.Boxes.size(), 1u);
  EXPECT_EQ(g_seen.Boxes[0], "Символы (\") и (') в номере карты недопустимы!"_cp);
  form.clbMOVRAList->item(0)->setCheckState(Qt::Checked);
  form.clbMOVRAList->item(2)->setCheckState(Qt::Checked);
  form.rgRepFormat->button(2)->setChecked(true);
  form.BitBtn1->click();
  // The two lists are joined differently: the card lines have CR LF between them and none at the
  // end, while each station name is followed by its own CR LF. The second element is the id of the
  // format button chosen above.
  EXPECT_EQ(Params(0), VarArrayOf({Variant(1), Variant(2), Variant("1234\r\n56*"), Variant("АЗС 1\r\nАЗС 3\r\n"_cp)}));
  // No station ticked: an empty list; the dialog stays open for another run.
  form.clbMOVRAList->item(0)->setCheckState(Qt::Unchecked);
  form.clbMOVRAList->item(2)->setCheckState(Qt::Unchecked);
  form.BitBtn1->click();
  EXPECT_EQ(Params(1)[3], Variant(""));
  EXPECT_EQ(g_seen.Captions, std::vector<std::string>(2, "ОТЧЕТ ПО ДИСКОНТНЫМ КАРТАМ"_cp));
  test::Screenshot(form, "AllDscCardForm");
}

// The answers of the chooser's second getter, looked up directly by code, so the code must lie in
// 0 to 5. Slots that are not filled give an empty Variant.
Variant g_dialogSecond[6];
void DialogsSecondGetter(Variant& result, std::int32_t code) { result = g_dialogSecond[code]; }

// The period comes in turn from picked shifts, a hand edit, the current shift and an encashment.
// Each step starts from the state the one before it left in the form, so the steps cannot be
// reordered.
TEST_F(DialogTest, BanknoteDialogTakesShiftsAndEncashmentsAndStoresTheShownPeriod) {
  // Number, begin and end of each shift. Shift 14 is absent, so a range is given by its end rows
  // and not by counting numbers. 0.3 of a day is 7:12, 0.9 is 21:36 and 0.8 is 19:12.
  auto log = test::ShiftLog({{12, EncodeDate(2026, 3, 1) + 0.3, EncodeDate(2026, 3, 1) + 0.9},
                             {13, EncodeDate(2026, 3, 2) + 0.3, EncodeDate(2026, 3, 2) + 0.9},
                             {15, EncodeDate(2026, 3, 4) + 0.3, EncodeDate(2026, 3, 4) + 0.8}});
  TBanknotesParamForm form;
  // The form gets a reference and does not own the log; declared before the form, the log also
  // outlives it.
  form.OpenShiftLog = [&]() -> TClientDataSet& { return *log; };
  form.CloseShiftLog = [] {};
  std::unique_ptr<TClientDataSet> encashments;
  // Ownership of the rows goes to the form, so the pointer here is null after each click and must
  // be filled again before the next one.
  form.LoadEncashments = [&] { return std::move(encashments); };
  // The click on SmenaButton returns only when the chooser has closed, so everything done inside
  // the chooser has to be arranged beforehand, from this hook.
  form.OnChooserMade = [](TSmenaListFrm& chooser) {
    chooser.GetValue2 = &DialogsSecondGetter;
    test::WhenShown("SmenaListFrm", [&chooser](QWidget&) {
      auto* sel = chooser.DBGrid1->selectionModel();
      // Drops the row selected on opening, so that the selection is exactly rows 0 and 2. Row 1
      // between them stays unselected, and the period still runs from the begin of shift 12 to the
      // end of shift 15.
      sel->clear();
      for (int r : {0, 2})
        sel->select(chooser.DBGrid1->model()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
      chooser.BitBtn1->click();
    });
  };
  g_dialogSecond[0] = Variant(true);
  form.SmenaButton->click();
  EXPECT_EQ(form.InfoLabel->text(), Q("Смены: 12 - 15"_cp));
  EXPECT_EQ(form.BeginDatePicker->date(), QDate(2026, 3, 1));
  EXPECT_EQ(form.EndDatePicker->date(), QDate(2026, 3, 4));
  // The expected time is read back from the picker, because 0.3 of a day has no exact binary value
  // and the comparison is exact.
  EXPECT_EQ(form.Param().GetBeginDateTime(), JoinDateTime(EncodeDate(2026, 3, 1), TimeOfDay(form.BeginTimePicker->time())));
  EXPECT_EQ(form.Param().BeginSmena(), 12);
  EXPECT_EQ(form.Param().EndSmena(), 15);
  // A hand edit of the begin date forgets the shifts.
  form.BeginDatePicker->setDate(QDate(2026, 2, 27));
  EXPECT_EQ(form.InfoLabel->text(), "");
  // -1 marks a period that belongs to no shift, so it cannot be mistaken for a shift number.
  EXPECT_EQ(form.Param().BeginSmena(), -1);

  // The current shift through the chooser's button.
  form.OnChooserMade = [](TSmenaListFrm& chooser) {
    chooser.GetValue2 = &DialogsSecondGetter;
    test::WhenShown("SmenaListFrm", [&chooser](QWidget&) {
      EXPECT_FALSE(chooser.CurBtn->isHidden());
      EXPECT_TRUE(chooser.PropBtn->isHidden());
      chooser.CurBtn->click();
    });
  };
  form.SmenaButton->click();
  EXPECT_EQ(form.InfoLabel->text(), Q("Текущая смена"_cp));
  // A shift that is still running has no end yet; the parameter holds 0 for it.
  EXPECT_EQ(form.Param().GetEndDateTime(), 0);
  EXPECT_EQ(SmenaListFrm(), nullptr);  // freed after each use

  // An empty encashment list says so and changes nothing.
  encashments = test::Rows({{"PREVDATA", TFieldType::ftDateTime}, {"DATA", TFieldType::ftDateTime}}, {});
  form.EncashmentButton->click();
  EXPECT_EQ(g_seen.Boxes.back(), "Нет вариантов выбора!"_cp);
  // The label still names the earlier choice, so the failed attempt did not clear the parameter on
  // its way.
  EXPECT_EQ(form.InfoLabel->text(), Q("Текущая смена"_cp));
  // The first encashment has no earlier one: the begin is 0.
  const TDateTime e1 = EncodeDate(2026, 3, 3) + 0.5, e2 = EncodeDate(2026, 3, 5) + 0.25;
  // The rows form a chain: the previous date of the second is the date of the first, and the first
  // has null there.
  encashments = test::Rows({{"PREVDATA", TFieldType::ftDateTime}, {"DATA", TFieldType::ftDateTime}},
                           {{TDbValue(), TDbValue::DateTime(e1)}, {TDbValue::DateTime(e1), TDbValue::DateTime(e2)}});
  test::WhenShown("EncashmentListForm", [](QWidget& w) {
    auto* grid = w.findChild<QTableView*>("EncashmentDBGrid");
    EXPECT_EQ(grid->model()->rowCount(), 2);
    EXPECT_EQ(grid->model()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), Q("Предыдущая инкасация"_cp));
    test::Screenshot(w, "EncashmentListForm");
    // The window is found by its object name, which makes the cast valid. No row is picked here:
    // OK takes the row that is current on opening, and the begin of 0 below shows it to be the
    // first.
    static_cast<TEncashmentListForm&>(w).btnOK->click();
  });
  form.EncashmentButton->click();
  EXPECT_EQ(form.InfoLabel->text(), Q("Инкассация"_cp));
  EXPECT_EQ(form.Param().GetBeginDateTime(), 0);
  // The begin is 0 here although a period was chosen, so the form needs this separate answer to
  // tell the two apart.
  EXPECT_TRUE(form.Param().HasEncashmentPeriod());

  test::Screenshot(form, "BanknotesParamForm");
  // OK writes the settings; the next opening shows the stored period.
  form.EndDatePicker->setDate(QDate(2026, 3, 20));
  form.ShowPagesCheckBox->setChecked(false);
  form.btnOK->click();
  TBanknotesParamForm next;
  EXPECT_EQ(next.EndDatePicker->date(), QDate(2026, 3, 20));
  EXPECT_FALSE(next.ShowPagesCheckBox->isChecked());
  // Dates and the check box come back, but not the way the period was picked, so the label starts
  // empty.
  EXPECT_EQ(next.InfoLabel->text(), "");
  // Cancel stores nothing.
  next.EndDatePicker->setDate(QDate(2026, 4, 1));
  next.btnCancel->click();
  // Reads a third, temporary form, because the cancelled one still shows 1 April in its own
  // control.
  EXPECT_EQ(TBanknotesParamForm().EndDatePicker->date(), QDate(2026, 3, 20));
}

// Goes from the calendar and time buttons to the empty shift list, then to a choice that is
// confirmed, and last to a second form that must find the stored begin shift.
TEST_F(DialogTest, PeriodChooserPicksShiftsAndRemembersTheBeginShiftPerStation) {
  TChoosePeriodForm form;
  // A date picked from the calendar resets the time; typing keeps it.
  form.dtpEndTime->setTime(QTime(12, 0, 0));
  // Setting the date in code takes the path of typing: the calendar sends no click, so the noon
  // set above survives.
  form.dtpEndDate->setDate(QDate(2026, 3, 15));
  EXPECT_EQ(form.dtpEndTime->time(), QTime(12, 0, 0));
  // The click is sent by hand with the date already shown, so the time is reset by the click
  // itself and not by a change of date.
  emit form.dtpEndDate->calendarWidget()->clicked(QDate(2026, 3, 15));
  EXPECT_EQ(form.dtpEndTime->time(), QTime(23, 59, 59, 999));
  form.dtpBegTime->setTime(QTime(8, 0, 0));
  form.ClearBegTime->click();
  EXPECT_EQ(form.dtpBegTime->time(), QTime(0, 0, 0));

  auto empty = test::ShiftLog({});
  form.OpenShiftLog = [&]() -> TClientDataSet& { return *empty; };
  form.CloseShiftLog = [] {};
  try {
    // Called directly and not through the button, because Qt does not support exceptions that pass
    // through its signal delivery.
    form.btnChooseSmenaClick();
    FAIL();
  } catch (const EDialogInputError& e) {
    EXPECT_EQ(std::string(e.what()), "Список смен пуст!"_cp);
  }
  // The error path must leave no chooser behind either, or the next opening would meet the old
  // one.
  EXPECT_EQ(SmenaListFrm(), nullptr);

  // Rows 1 and 2 are shifts 101 and 105, so the chosen period must start at 1001.2, the begin of
  // the first, and stop at 1005.8, the end of the second.
  auto log = test::ShiftLog({{100, 1000.2, 1000.9}, {101, 1001.2, 1001.9}, {105, 1005.1, 1005.8}, {106, 1006.2, 1006.9}});
  form.OpenShiftLog = [&]() -> TClientDataSet& { return *log; };
  form.OnChooserMade = [](TSmenaListFrm& chooser) {
    test::WhenShown("SmenaListFrm", [&chooser](QWidget&) {
      auto* sel = chooser.DBGrid1->selectionModel();
      sel->clear();
      for (int r : {1, 2})
        sel->select(chooser.DBGrid1->model()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
      chooser.BitBtn1->click();
    });
  };
  form.btnChooseSmenaClick();
  // The values pass through date and time controls, which hold whole milliseconds, so they are
  // only near the log's fractions. The tolerance of 1e-6 day is about 0.09 second.
  EXPECT_NEAR(form.BeginValue(), 1001.2, 1e-6);
  EXPECT_NEAR(form.EndValue(), 1005.8, 1e-6);
  test::Screenshot(form, "ChoosePeriodForm");
  form.btnOK->click();

  // The next opening at the same station starts the list on shift 101.
  TChoosePeriodForm again;
  EXPECT_EQ(again.BegSmNum(), 101);
  again.OpenShiftLog = [&]() -> TClientDataSet& { return *log; };
  again.CloseShiftLog = [] {};
  again.OnChooserMade = [&](TSmenaListFrm& chooser) {
    test::WhenShown("SmenaListFrm", [&chooser, &log](QWidget&) {
      // The data set itself has to stand on the remembered shift, not only the grid's highlight;
      // row 1 is the same record counted from 0.
      EXPECT_EQ(log->FieldByName("SmNum").AsInteger(), 101);
      EXPECT_EQ(chooser.DBGrid1->currentIndex().row(), 1);
      chooser.BitBtn2->click();
    });
  };
  const TDateTime before = again.BeginValue();
  again.btnChooseSmenaClick();
  EXPECT_EQ(again.BeginValue(), before);  // cancelled: unchanged
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly(kCommonRegKey));
  // The value name depends on the station; null gives the name used by the forms above, which were
  // made without one.
  EXPECT_EQ(reg.ReadInteger(BegSmNumKey(nullptr)), 101);
}

TEST_F(DialogTest, DatePeriodDialogTodayBox) {
  {
    TfSelectDatePeriodDlg dlg;
    dlg.chbToday->setChecked(false);
    dlg.SetPeriod(EncodeDate(2020, 1, 1) + 0.25, EncodeDate(2020, 1, 2) + 0.75);
    dlg.btnCancel->click();  // the values are kept even so
  }
  TfSelectDatePeriodDlg dlg;
  EXPECT_EQ(dlg.dtpBegDate->date(), QDate(2020, 1, 1));
  EXPECT_FALSE(dlg.chbToday->isChecked());
  // click() also sends the clicked signal, which setChecked() does not, so the box reacts as it
  // does to a user.
  dlg.chbToday->click();
  EXPECT_TRUE(dlg.chbToday->isChecked());
  EXPECT_EQ(dlg.dtpBegDate->date(), QDate::currentDate());
  EXPECT_EQ(dlg.dtpBegTime->time(), QTime(0, 0, 0));
  // The day ends on a whole second here, while TChoosePeriodForm ends it at 999 milliseconds.
  EXPECT_EQ(dlg.dtpEndTime->time(), QTime(23, 59, 59));
  // An end already past clears the box.
  dlg.dtpEndDate->setDate(QDate::currentDate().addDays(-1));
  EXPECT_FALSE(dlg.chbToday->isChecked());
  emit dlg.dtpEndDate->calendarWidget()->clicked(QDate::currentDate());
  EXPECT_EQ(dlg.dtpEndTime->time(), QTime(23, 59, 59));
  test::Screenshot(dlg, "fSelectDatePeriodDlg");
}

// The form asks for its rows through the opener given to it. Each statement is recorded and
// answered with a new data set, so both the SQL and what the grid made of the rows can be checked.
TEST_F(DialogTest, JournalShowsItsTextsAndReordersAtOnce) {
  TPayTypes none;
  std::vector<std::string> statements;
  // The order by sale index swaps the first and last rows, so the fuel in row 0 tells which of the
  // two statements the grid is showing.
  auto make = [](bool byTime) {
    std::vector<std::vector<TDbValue>> rows = {
        {TDbValue::DateTime(EncodeDate(2026, 3, 1) + 0.5), TDbValue(1), TDbValue("AI92"), TDbValue(131), TDbValue(37),
         TDbValue(0), TDbValue(12.5), TDbValue(TCurrency{6250000}), TDbValue("700500000012345678")},
        {TDbValue::DateTime(EncodeDate(2026, 3, 1) + 0.6), TDbValue(1), TDbValue(""), TDbValue(999), TDbValue(999),
         TDbValue(999), TDbValue(), TDbValue(), TDbValue()},
        {TDbValue::DateTime(EncodeDate(2026, 3, 1) + 0.7), TDbValue(2), TDbValue("DT"), TDbValue(12), TDbValue(999),
         TDbValue(8), TDbValue(3.0), TDbValue(TCurrency{1500000}), TDbValue("B")}};
    if (!byTime) std::swap(rows[0], rows[2]);
    return test::Rows({{"Time", TFieldType::ftDateTime}, {"Client", TFieldType::ftInteger}, {"Gsm", TFieldType::ftString, 10},
                       {"Operation", TFieldType::ftInteger}, {"Op1", TFieldType::ftInteger}, {"Op2", TFieldType::ftInteger},
                       {"Liters", TFieldType::ftFloat}, {"Summa", TFieldType::ftBCD}, {"AutoMobil", TFieldType::ftString, 20}},
                      rows);
  };
  std::unique_ptr<TClientDataSet> log;
  // One fuel only, with the unit code 2 in its sixth element. That is why the DT row gets the word
  // for kilograms and the AI92 row gets no unit.
  const Variant fuels = VarArrayOf({VarArrayOf({Variant("DT"), Variant(), Variant(), Variant(), Variant(), Variant(2), Variant()})});
  TfmTRKHistory form(
      "O'Neil", false, true,
      [&](const std::string& sql) -> TClientDataSet& {
        statements.push_back(sql);
        // Assigning frees the rows of the previous statement, so the reference returned for them
        // is dead from here on.
        log = make(sql.find("INDEXSALE") == std::string::npos);
        return *log;
      },
      fuels);
  EXPECT_EQ(form.windowTitle(), Q("Журнал по ТРК 'O'Neil'"_cp));
  ASSERT_EQ(statements.size(), 1u);
  // The quote in the name is doubled inside the SQL literal, or the literal would end after the O.
  // The window title and the request further down keep it single.
  EXPECT_NE(statements[0].find("(Trk = 'O''Neil') ORDER BY \"TIME\" DESC"), std::string::npos);
  // The model is made anew for each statement.
  auto cell = [&](int row, int col) {
    auto* m = form.DBGrid1->model();
    return S(m->data(m->index(row, col), Qt::DisplayRole).toString());
  };
  ASSERT_EQ(form.DBGrid1->model()->columnCount(), 9);
  EXPECT_EQ(cell(0, 3), "Отлито"_cp);
  EXPECT_EQ(cell(0, 4), "Оплата: 37"_cp);
  EXPECT_EQ(cell(0, 6), "");  // AI92 has no row in the fuel list: no unit word
  // Volumes are shown with two decimals and a comma, so 12.5 becomes 12,50.
  EXPECT_EQ(cell(0, 7), "12,50");
  EXPECT_EQ(cell(1, 0), "");  // no fuel: no time
  EXPECT_EQ(cell(1, 3), "");
  EXPECT_EQ(cell(1, 4), "");
  // Operation 12 has no text and shows question marks, while 999 in the row above leaves the cell
  // blank.
  EXPECT_EQ(cell(2, 3), "?????");
  EXPECT_EQ(cell(2, 6), "до заполнения: кг"_cp);
  // A buyer's fuel card of 18 digits fills its column of 18 characters, not
  // cut short.
  EXPECT_EQ(cell(0, 5), "700500000012345678");
  // Measured with the grid's own font, as the pixel width of 18 digits differs between machines;
  // the 6 pixels are room beside the text.
  EXPECT_GE(form.DBGrid1->columnWidth(5), form.DBGrid1->fontMetrics().horizontalAdvance(Q(cell(0, 5))) + 6);
  test::Screenshot(form, "TrkHistory");

  form.SortByIndexSaleSpeedButton->click();
  ASSERT_EQ(statements.size(), 2u);
  EXPECT_NE(statements[1].find("ORDER BY INDEXSALE DESC, \"TIME\" DESC"), std::string::npos);
  EXPECT_EQ(cell(0, 2), "DT");
  EXPECT_FALSE(form.SortByTime());

  form.DBGrid1->setCurrentIndex(form.DBGrid1->model()->index(1, 0));
  form.Button1->click();
  // Sorting went through the opener and not to the host, so this is the first request of the test.
  ASSERT_EQ(g_seen.Requests.size(), 1u);
  EXPECT_EQ(Params(0), VarArrayOf({Variant("O'Neil"), Variant(2)}));
  EXPECT_EQ(g_seen.Captions.back(), "История продаж по ТРК"_cp);

  // The fuel list is a bare number here and not an array, and the form must open all the same.
  TfmTRKHistory depot("5", true, false, [&](const std::string& sql) -> TClientDataSet& {
    log = make(sql.find("INDEXSALE") == std::string::npos);
    return *log;
  }, Variant(77));
  EXPECT_EQ(depot.windowTitle(), Q("Журнал по АСН '5'"_cp));
  EXPECT_EQ(depot.DBGrid1->model()->columnCount(), 8);  // no sums at an oil depot
  EXPECT_TRUE(depot.SortByIndexSaleSpeedButton->isChecked());
}

// The names under 23 and the triples under 57 run in parallel: the second name goes with code 5
// and the third with code 11. Other ids get an empty Variant.
void DialogsPayTypeHost(Variant& result, std::int32_t id, std::int32_t) {
  if (id == 23) result = VarArrayOf({Variant("Наличные"_cp), Variant("Талоны"_cp), Variant("Бонусы"_cp)});
  else if (id == 57)
    result = VarArrayOf({VarArrayOf({Variant(0), Variant(0), Variant(true)}),
                         VarArrayOf({Variant(5), Variant(0), Variant(true)}),
                         VarArrayOf({Variant(11), Variant(0), Variant(true)})});
  else result = Variant();
}

TEST_F(DialogTest, SettingsFormWarnsBeforeAServerSaveAndCancelWritesNothing) {
  // The host's answers must be in place before UpdateVidOpl, which is called to take in the pay
  // types the form builds its boxes from.
  HostGetValue = &DialogsPayTypeHost;
  UpdateVidOpl();
  const std::string file = CnfFileName("Reports");
  {
    TPropFrm form;
    form.InitForReport(3);
    ASSERT_EQ(form.Boxes.size(), 4u);
    EXPECT_TRUE(form.Boxes[0]->font().bold());   // on: bold
    EXPECT_FALSE(form.Boxes[1]->font().bold());  // code 5 starts off
    // The form has not been shown yet, so isVisible() would be false for both boxes; isHidden()
    // tells which of them was hidden on purpose.
    EXPECT_FALSE(form.chbShowGSMItog->isHidden());
    EXPECT_TRUE(form.GroupTRKCheckBox->isHidden());
    form.Boxes[1]->setChecked(true);
    EXPECT_TRUE(form.Boxes[1]->font().bold());
    test::Screenshot(form, "PropFrm");
    // The settings live on the server: the warning first; Cancel saves nothing.
    RepPropsFromServer = true;
    g_dialogBoxes.Answer = IDCANCEL;
    form.BitBtn1->click();
    // Put back before the ASSERT below, which leaves the test when it fails and would hand the
    // flag on to later tests.
    RepPropsFromServer = false;
    ASSERT_EQ(g_seen.Boxes.size(), 1u);
    EXPECT_NE(g_seen.Boxes[0].find("МОВРА-Сервере"_cp), std::string::npos);
    // Not even the section may exist, so the defaults were not written either.
    EXPECT_FALSE(ConfSectionExists(file, "BonusRep"));
    EXPECT_EQ(form.result(), QDialog::Rejected);
  }
  TPropFrm form;
  form.InitForReport(3);
  form.Boxes[1]->setChecked(true);
  // The box sink still answers Cancel, so being accepted shows that a local save asks nothing.
  form.BitBtn1->click();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  // The entry is named by the pay type's code 5, not by its place 1 in the list. The default -1
  // tells a missing entry from a stored 0.
  EXPECT_EQ(ConfReadInteger(file, "BonusRep", "PayType5", -1), 1);
  EXPECT_EQ(ConfReadInteger(file, "BonusRep", "CBAllVO", -1), 0);
  // Cancel of the form itself writes nothing either.
  TPropFrm again;
  again.InitForReport(3);
  again.Boxes[1]->setChecked(false);
  again.BitBtn2->click();
  EXPECT_EQ(ConfReadInteger(file, "BonusRep", "PayType5", -1), 1);
  // The host hook and the pay types taken from it are global and would otherwise stay for the
  // tests that follow.
  HostGetValue = nullptr;
  ResetPaymentUnit();
}

}  // namespace
}  // namespace koru
