// The dialogs' statements against a real station database: the statement
// form's counterparty list follows the ticked pay types, keeps the chosen
// counterparty and groups in the order set by a right-drag; the keeper and
// encashment lists read what the dialogs show.
#include "ReportsSRC/Reports/forms/qt/ParamVedomFrm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDateEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTimeEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableView>

#include "FormsTestKit.h"
#include "Library/AbstractPayment.h"
#include "Library/ConfUtils.h"
#include "ReportsSRC/Common/MessageBoxes.h"
#include "ReportsSRC/Common/qt/QtText.h"
#include "ReportsSRC/Reports/client/ClientDataModule.h"
#include "ReportsSRC/Reports/forms/ReportDialogs.h"
#include "ReportsSRC/Reports/forms/TidePeriod.h"
#include "ReportsSRC/Reports/forms/qt/SmenaListFrm.h"
#include "ReportsSRC/Reports/forms/qt/TidePeriodForm.h"
#include "ReportsSRC/Reports/client/ReportBridge.h"
#include "ReportsSRC/Reports/client/ReportViewer.h"
#include "platform/db/DataPacket.h"
#include "platform/rtl/Cp1251.h"
#include "platform/win/Registry.h"
#include "support/FbTestEnv.h"

namespace koru {
namespace {

// Plays the host for the form. Ids 23 and 57 answer with arrays matched by position: the third
// name, "Ведомость 2", belongs to the third entry, code 104. Any other id sets the result to an
// empty Variant.
void StatementPayTypeHost(Variant& result, std::int32_t id, std::int32_t) {
  if (id == 23) result = VarArrayOf({Variant("Наличные"_cp), Variant("Ведомость"_cp), Variant("Ведомость 2"_cp)});
  else if (id == 57)
    result = VarArrayOf({VarArrayOf({Variant(0), Variant(0), Variant(true)}),
                         VarArrayOf({Variant(4), Variant(0), Variant(true)}),
                         VarArrayOf({Variant(104), Variant(0), Variant(true)})});
  else result = Variant();
}

// The database file is built once for the suite and each test opens its own connection to it. The
// host callback and the pay types outlive a test, so SetUp installs them and TearDown resets them.
class StationDialogs : public ::testing::Test {
 protected:
  // Each rule of the statements gets a row that passes and one that must be left out. Alpha buys
  // on code 4 and Beta on 104; Gamma has code 4 too but is marked deleted. Of the two CTYPE 6
  // keepers only Keeper North is not deleted.
  static void SetUpTestSuite() {
    path_ = new std::string(test::ScratchDbPath("dialogs"));
    fixture::TFixtureOptions o;
    fixture::CreateFixtureDb(*path_, o);
    auto db = test::OpenEmbedded(*path_);
    test::ExecSql(*db, {"INSERT INTO CONTRAGENT (CONTR_ID, NAME, ISDELETE) VALUES (10, 'Alpha', 0)",
                        "INSERT INTO CONTRAGENT (CONTR_ID, NAME, ISDELETE) VALUES (11, 'Beta', 0)",
                        "INSERT INTO CONTRAGENT (CONTR_ID, NAME, ISDELETE) VALUES (12, 'Gamma', 1)",
                        "INSERT INTO CONTRAGENT (CONTR_ID, NAME, ISDELETE) VALUES (20, 'Keeper North', 0)",
                        "INSERT INTO CONTRAGENT (CONTR_ID, NAME, ISDELETE) VALUES (21, 'Keeper Gone', 1)",
                        "INSERT INTO CONTRAGENTTYPE (CONTR_ID, CTYPE, PARAM1) VALUES (10, 1, 4)",
                        "INSERT INTO CONTRAGENTTYPE (CONTR_ID, CTYPE, PARAM1) VALUES (11, 1, 104)",
                        "INSERT INTO CONTRAGENTTYPE (CONTR_ID, CTYPE, PARAM1) VALUES (12, 1, 4)",
                        "INSERT INTO CONTRAGENTTYPE (CONTR_ID, CTYPE) VALUES (20, 6)",
                        "INSERT INTO CONTRAGENTTYPE (CONTR_ID, CTYPE) VALUES (21, 6)"});
  }
  void SetUp() override {
    App();
    test::MakeDirs(root / "INI");
    test::MakeDirs(root / "LogFiles");
    db_ = test::OpenEmbedded(*path_);
    // The callback goes in before UpdateVidOpl, so that the pay types are read from it.
    HostGetValue = &StatementPayTypeHost;
    UpdateVidOpl();
  }
  void TearDown() override {
    HostGetValue = nullptr;
    ResetPaymentUnit();
  }
  // The rows of a statement as the dialogs receive them: a data packet read
  // into a client dataset.
  std::unique_ptr<TClientDataSet> Rows(const std::string& sql) {
    ++queries_;
    TIBDataSet q;
    test::BindQuery(q, *db_);
    q.SetSQL(sql);
    q.Open();
    // The rows make the whole trip through packet, bytes and packet again, so writing and reading
    // the format is exercised too. The result no longer needs the local query, which is destroyed
    // on return.
    return ClientDataSetFromPacket(ReadDataPacket(WriteDataPacket(DataSetToPacket(q, 1000))), "rows");
  }
  std::vector<std::string> Names(TClientDataSet& ds, const char* field) {
    std::vector<std::string> out;
    // The walk moves the dataset's own cursor and ends at Eof with the last row still current. A
    // caller that needs another row must position the cursor again.
    for (ds.First(); !ds.Eof(); ds.Next()) out.push_back(ds.FieldByName(field).AsString());
    return out;
  }
  static std::string* path_;
  // Googletest makes a new fixture object for each test, so the root and the connection last for
  // one test. Members are destroyed in reverse order: the connection goes before the root.
  test::ScopedKoruRoot root;
  std::unique_ptr<TIBDatabase> db_;
  int queries_ = 0;
};
std::string* StationDialogs::path_ = nullptr;

// Changing the state emits the list's itemChanged signal just as a click would, so the form has
// already read its counterparties again when this returns.
void Tick(QListWidget* list, int row, bool on) { list->item(row)->setCheckState(on ? Qt::Checked : Qt::Unchecked); }

TEST_F(StationDialogs, CounterpartiesFollowTheTickedPayTypes) {
  TParamVedomFrm form;
  // The loader must be in place before the form is shown, because the counterparty list is read
  // through it.
  form.LoadOrgList = [this](const std::string& sql) { return Rows(sql); };
  // The host reports three pay types; cash, with code 0, is left out. Row 0 is therefore code 4
  // and row 1 is code 104, which the ticks below rely on.
  ASSERT_EQ(form.clbVidOplList->count(), 2);  // only the statement pay types
  EXPECT_EQ(form.clbVidOplList->item(1)->text(), Q("Ведомость 2"_cp));
  form.show();
  // Both ticked by default: every live counterparty of either code.
  // (the fixture's first counterparty buys on 104)
  EXPECT_EQ(Names(*form.OrgData(), "NAME"), (std::vector<std::string>{"Alpha", "Beta", "ООО \"Ромашка\""_cp}));
  Tick(form.clbVidOplList, 0, false);
  Tick(form.clbVidOplList, 1, false);
  // With no pay type ticked the list is empty rather than unfiltered, and the button stays
  // disabled until a tick brings counterparties back.
  EXPECT_TRUE(form.OrgData()->IsEmpty());
  EXPECT_FALSE(form.BitBtn1->isEnabled());
  Tick(form.clbVidOplList, 0, true);
  EXPECT_EQ(Names(*form.OrgData(), "NAME"), (std::vector<std::string>{"Alpha"}));
  EXPECT_TRUE(form.BitBtn1->isEnabled());
  // The chosen counterparty stays chosen when the list is read again.
  Tick(form.clbVidOplList, 1, true);
  // Row 1 is Beta while both codes are ticked. Choosing it in the grid moves the dataset's cursor,
  // so ID reads 11.
  form.OrgGrid->setCurrentIndex(form.OrgGrid->model()->index(1, 0));
  EXPECT_EQ(form.OrgData()->FieldByName("ID").AsInteger(), 11);
  // Without code 4 Alpha leaves the list and Beta moves from row 1 to row 0. The choice must
  // follow the ID 11; keeping the row number would land on another counterparty.
  Tick(form.clbVidOplList, 0, false);
  EXPECT_EQ(form.OrgData()->FieldByName("ID").AsInteger(), 11);
  EXPECT_EQ(form.OrgGrid->currentIndex().row(), 0);
  test::Screenshot(form, "ParamVedomFrm");

  // Cancel still keeps the ticks.
  form.BitBtn2->click();
  const std::string file = CnfFileName("Reports");
  // The default of -1 tells a key that was never written from a stored 0, so this proves that the
  // unticked state itself was saved.
  EXPECT_EQ(ConfReadInteger(file, kVedomPropSection, "PayType4", -1), 0);
  EXPECT_EQ(ConfReadInteger(file, kVedomPropSection, "PayType104", -1), 1);
  // A new form takes its ticks from the saved settings in its constructor, before it is shown or
  // given a loader.
  TParamVedomFrm again;
  EXPECT_EQ(again.clbVidOplList->item(0)->checkState(), Qt::Unchecked);
}

TEST_F(StationDialogs, RightDragSwapsTheGroupingOrder) {
  TParamVedomFrm form;
  form.LoadOrgList = [this](const std::string& sql) { return Rows(sql); };
  // Qt widgets ignore mouse events while disabled, so both boxes are enabled by hand before the
  // drag.
  form.chbDriver->setEnabled(true);
  form.chbAuto->setEnabled(true);
  form.show();
  QApplication::processEvents();
  EXPECT_TRUE(form.DriverFirst());
  // The event is delivered straight to the widget and handled before the call returns. As in Qt,
  // button is the one that caused the event and held is the state after it: a move passes NoButton
  // with the right button held, a release the reverse.
  auto send = [](QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  };
  // A small move does nothing; one beyond the distance swaps the boxes.
  send(form.chbDriver, QEvent::MouseButtonPress, {5, 5}, Qt::RightButton, Qt::RightButton);
  // The limit is exclusive: a move of exactly kGroupDragDistance pixels from the press leaves the
  // order alone.
  send(form.chbDriver, QEvent::MouseMove, {5, 5 + kGroupDragDistance}, Qt::NoButton, Qt::RightButton);
  EXPECT_TRUE(form.DriverFirst());
  // This point is only 5 pixels past the last one but kGroupDragDistance + 5 from the press, and
  // the swap comes during the move, before the release.
  send(form.chbDriver, QEvent::MouseMove, {5, 5 + kGroupDragDistance + 5}, Qt::NoButton, Qt::RightButton);
  EXPECT_FALSE(form.DriverFirst());
  send(form.chbDriver, QEvent::MouseButtonRelease, {5, 30}, Qt::RightButton, Qt::NoButton);
  // The left button does not drag.
  send(form.chbAuto, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
  send(form.chbAuto, QEvent::MouseMove, {5, 60}, Qt::NoButton, Qt::LeftButton);
  // The order is still the one the right-drag left; a swap by the left button would have turned it
  // back to true.
  EXPECT_FALSE(form.DriverFirst());
}

TEST_F(StationDialogs, StatementsOfTheOtherDialogsRunOnTheStationDatabase) {
  auto keepers = Rows(KeeperListStatement());
  EXPECT_EQ(Names(*keepers, "NAME"), (std::vector<std::string>{"Keeper North"}));
  // Names has run to the end, and with a single row that row is still the current one.
  EXPECT_EQ(keepers->FieldByName("CONTR_ID").AsInteger(), 20);
  auto enc = Rows(EncashmentListStatement());
  ASSERT_FALSE(enc->IsEmpty());
  enc->First();
  EXPECT_TRUE(enc->FieldByName("PREVDATA").IsNull());  // the first has none before it
  // The number of encashments comes from the fixture, so the link to the previous row is checked
  // only when there is a second one.
  if (enc->RecordCount() > 1) {
    const TDateTime first = enc->FieldByName("DATA").AsDateTime();
    enc->Next();
    EXPECT_EQ(enc->FieldByName("PREVDATA").AsDateTime(), first);
  }
}

// The sink and the host callback live outside the fixture, so what they record is kept in globals;
// SetUp clears both lists for each test.
std::vector<std::string> g_statementBoxes;
std::vector<Variant> g_requests;
// Records the text and answers IDOK at once, so no real message box waits for a click.
class StatementBoxes : public TMessageBoxSink {
 public:
  std::int32_t Show(const std::string& text, const std::string&, std::int32_t, std::int32_t) override {
    g_statementBoxes.push_back(text);
    return IDOK;
  }
} g_sink;
// Keeps only the third element of the request, the parameter array the tests look into, and
// answers with an empty page so that the report run can finish.
void StatementHostReport(std::string& answer, std::int32_t, Variant request) {
  g_requests.push_back(request[2]);
  answer = "#RepDelimiter#<html></html>";
}
// Does nothing, so a finished report opens no window.
void StatementViewer(const std::string&, const std::string&, const std::string&, const TNavigateProc&) {}

// The period fuelling dialog over an office database that has the card
// system's tables: its station and emitter lists, the texts it sends and
// its checks.
class TideDialog : public ::testing::Test {
 protected:
  // Only station 2 is taken out of the card exchange. Emitter 7 has no counterparty and goes in
  // before 3, so the test can see both the text for a missing name and the sorting by number.
  static void SetUpTestSuite() {
    path_ = new std::string(test::ScratchDbPath("office-tide"));
    fixture::TFixtureOptions o;
    o.Kind = fixture::TFixtureKind::Office;
    fixture::CreateFixtureDb(*path_, o);
    auto db = test::OpenEmbedded(*path_);
    // The office schema has the card-exchange mark, counterparties and issuers.
    test::ExecSql(*db, {"UPDATE OFFICE SET USETY = 1", "UPDATE OFFICE SET USETY = 0 WHERE MOVRANUMBER = 2",
                        "INSERT INTO CONTRAGENT (CONTR_ID, NAME) VALUES (1, 'Main Issuer')",
                        "INSERT INTO TY_EMITENTS (NEMITENT, CONTR_ID, ISMAIN) VALUES (7, NULL, 0)",
                        "INSERT INTO TY_EMITENTS (NEMITENT, CONTR_ID, ISMAIN) VALUES (3, 1, 1)"});
  }
  void SetUp() override {
    App();
    test::MakeDirs(root / "INI");
    test::MakeDirs(root / "LogFiles");
    db_ = test::OpenEmbedded(*path_);
    g_statementBoxes.clear();
    g_requests.clear();
    SetMessageBoxSink(&g_sink);
    SetReportCallback(&StatementHostReport);
    SetReportViewer(&StatementViewer);
    // WorkMode is a global, so it is set here and not inherited from an earlier test.
    WorkMode = 0;
  }
  void TearDown() override {
    SetMessageBoxSink(nullptr);
    SetReportCallback(nullptr);
    SetReportViewer(nullptr);
    ResetReportBridge();
  }
  // The returned function captures the fixture and uses its connection, so a form holding it must
  // not outlive the test.
  TTidePeriodForm::TOfficeRows Office() {
    return [this](const std::string& sql) {
      TIBDataSet q;
      test::BindQuery(q, *db_);
      q.SetSQL(sql);
      q.Open();
      return ClientDataSetFromPacket(DataSetToPacket(q, 1000), "office");
    };
  }
  static std::string* path_;
  test::ScopedKoruRoot root;
  std::unique_ptr<TIBDatabase> db_;
};
std::string* TideDialog::path_ = nullptr;

TEST_F(TideDialog, OfficeListsTheTickedStationsAndEmitters) {
  TTidePeriodForm form(true, Office());
  EXPECT_TRUE(form.btnChooseSmena->isHidden());
  EXPECT_FALSE(form.rgRepFormat->button(3)->isEnabled());  // no per-card template on disk
  // Item 0 is ticked further down, so an empty list has to stop the test here.
  ASSERT_GE(form.clbMOVRAList->count(), 1);
  for (int i = 0; i < form.clbMOVRAList->count(); ++i)
    EXPECT_NE(form.clbMOVRAList->item(i)->data(Qt::UserRole).toInt(), 2) << "station 2 does not use the card system";
  ASSERT_EQ(form.clbEmitList->count(), 2);
  // Emitters are ordered by number, not by insertion: 3 comes before 7.
  EXPECT_EQ(form.clbEmitList->item(0)->text(), "3: Main Issuer");
  EXPECT_EQ(form.clbEmitList->item(1)->text(), Q("7: Не указано"_cp));

  form.rbChooseMOVRA->setChecked(true);
  form.rbChooseEmit->setChecked(true);
  form.clbMOVRAList->item(0)->setCheckState(Qt::Checked);
  form.clbEmitList->item(1)->setCheckState(Qt::Checked);
  form.rbChooseCards->setChecked(true);
  form.reCardNumbers->setPlainText("  123*\n45?6  ");
  form.rgCardType->button(1)->setChecked(true);
  form.dtpBegDate->setDate(QDate(2026, 3, 1));
  form.dtpEndDate->setDate(QDate(2026, 3, 1));
  form.dtpBegTime->setTime(QTime(10, 0, 0));
  form.dtpEndTime->setTime(QTime(10, 0, 0));  // begin equal to end is accepted
  form.btnOK->click();
  ASSERT_EQ(g_requests.size(), 1u);
  const Variant p = g_requests[0];
  EXPECT_EQ(p[0], Variant(24));
  // The outer spaces are trimmed and the line break becomes CRLF, while the * and ? masks pass
  // unchanged: "  123*\n45?6  " is sent as "123*\r\n45?6".
  EXPECT_EQ(p[4], Variant("123*\r\n45?6"));
  // A ticked list is sent as numbers, not captions, each followed by CRLF. The station number is
  // kept in the item's UserRole data.
  EXPECT_EQ(p[5], Variant(std::to_string(form.clbMOVRAList->item(0)->data(Qt::UserRole).toInt()) + "\r\n"));
  EXPECT_EQ(p[6], Variant(0));
  EXPECT_EQ(p[7], Variant(false));
  EXPECT_EQ(p[8], Variant("7\r\n"));
  // The test never shows the form, so the check rests on result(): closing with accept() would
  // make it 1.
  EXPECT_TRUE(form.isVisible() || !form.result());  // the dialog is not closed by a report

  // Nothing ticked: empty lists; a reversed period is refused.
  form.clbMOVRAList->item(0)->setCheckState(Qt::Unchecked);
  // The end is now one second before the 10:00:00 begin on the same day, the smallest reversed
  // period these fields can hold.
  form.dtpEndTime->setTime(QTime(9, 59, 59));
  form.btnOK->click();
  // The count is still 1, so the check stops the report before anything reaches the host.
  EXPECT_EQ(g_requests.size(), 1u);
  EXPECT_EQ(g_statementBoxes.back(), "Дата начала отчетного периода не должна превышать дату его окончания"_cp);
  form.dtpEndTime->setTime(QTime(11, 0, 0));
  form.rbAllCards->setChecked(true);
  form.btnOK->click();
  ASSERT_EQ(g_requests.size(), 2u);
  // The radio button decides, not the edit box: "all cards" is sent as the mask %.
  EXPECT_EQ(g_requests[1][4], Variant("%"));
  EXPECT_EQ(g_requests[1][5], Variant(""));
  // A quote typed into the cards is taken out at once, with the error.
  form.rbChooseCards->setChecked(true);
  form.reCardNumbers->setPlainText("12'34");
  EXPECT_EQ(form.reCardNumbers->toPlainText(), "1234");
  EXPECT_EQ(g_statementBoxes.back(), CardQuotesError());
  test::Screenshot(form, "TidePeriodForm");
}

TEST_F(TideDialog, StationShowsShiftsInsteadOfTheOfficeLists) {
  // The template has to be on disk before the form is made, since its constructor decides whether
  // format 3 is enabled.
  test::MakeDirs(root / "FORMS/WEBREP");
  test::WriteFile(root / ("FORMS/WEBREP/" + Cp1251ToUtf8("Суммы отливов по картам.html"_cp)), "<html></html>");
  TTidePeriodForm form(false, nullptr);
  EXPECT_TRUE(form.rgRepFormat->button(3)->isEnabled());
  EXPECT_TRUE(form.panMOVRA->isHidden());
  EXPECT_TRUE(form.panEmit->isHidden());
  EXPECT_FALSE(form.btnChooseSmena->isHidden());
  form.CardShifts = [](const std::string& sql) {
    // The fraction of a TDateTime is the part of the day: 0.25 * 24 is 06:00 and 0.75 * 24 is
    // 18:00, the times expected below.
    if (sql == CardShiftListStatement())
      return test::ShiftLog({{41, EncodeDate(2026, 2, 1) + 0.25, EncodeDate(2026, 2, 1) + 0.75}});
    return test::Rows({{"ID", TFieldType::ftInteger}}, {});  // no card operation in the open shift
  };
  // The hook is set before the click, because the shift chooser opens inside it and the chosen
  // period is already in the fields when the click returns.
  test::WhenShown("SmenaListFrm", [](QWidget&) { SmenaListFrm()->BitBtn1->click(); });
  form.btnChooseSmena->click();
  EXPECT_EQ(form.dtpBegDate->date(), QDate(2026, 2, 1));
  EXPECT_EQ(form.dtpBegTime->time(), QTime(6, 0, 0));
  EXPECT_EQ(form.dtpEndTime->time(), QTime(18, 0, 0));
  form.btnOK->click();
  ASSERT_EQ(g_requests.size(), 1u);
  // The hidden station and emitter lists stay at "all", which is sent as %.
  EXPECT_EQ(g_requests[0][5], Variant("%"));
  EXPECT_EQ(g_requests[0][8], Variant("%"));
  // The same element is false when the office dialog sends the request.
  EXPECT_EQ(g_requests[0][7], Variant(true));
}

TEST_F(TideDialog, RemembersItsValuesBetweenRuns) {
  {
    // The inner block destroys this form before the next one is made, so the values can only come
    // back from storage.
    TTidePeriodForm form(true, Office());
    form.dtpBegDate->setDate(QDate(2026, 5, 2));
    form.dtpBegTime->setTime(QTime(6, 30, 0));
    form.dtpEndDate->setDate(QDate(2026, 5, 9));
    // The odd seconds show that times are kept to the second.
    form.dtpEndTime->setTime(QTime(21, 15, 5));
    form.rgRepFormat->button(2)->setChecked(true);
    form.rgCardType->button(1)->setChecked(true);
    form.rbChooseCards->setChecked(true);
    form.reCardNumbers->setPlainText("7005*\n12?4");
    form.rbChooseMOVRA->setChecked(true);
    form.rbChooseEmit->setChecked(true);
    form.btnCancel->click();  // however the dialog closes
  }
  TTidePeriodForm again(true, Office());
  EXPECT_EQ(again.dtpBegDate->date(), QDate(2026, 5, 2));
  EXPECT_EQ(again.dtpBegTime->time(), QTime(6, 30, 0));
  EXPECT_EQ(again.dtpEndDate->date(), QDate(2026, 5, 9));
  EXPECT_EQ(again.dtpEndTime->time(), QTime(21, 15, 5));
  EXPECT_EQ(again.rgRepFormat->checkedId(), 2);
  EXPECT_EQ(again.rgCardType->checkedId(), 1);
  EXPECT_TRUE(again.rbChooseCards->isChecked());
  EXPECT_EQ(again.reCardNumbers->toPlainText(), "7005*\n12?4");
  // Restoring a radio button must also enable the control that depends on it; otherwise the kept
  // masks could not be edited.
  EXPECT_TRUE(again.reCardNumbers->isEnabled());
  EXPECT_TRUE(again.rbChooseMOVRA->isChecked());
  EXPECT_TRUE(again.clbMOVRAList->isEnabled());
  EXPECT_TRUE(again.rbChooseEmit->isChecked());
  // On a station the office lists stay "all" whatever was kept.
  TTidePeriodForm station(false, nullptr);
  EXPECT_TRUE(station.rbAllMOVRA->isChecked());
  EXPECT_TRUE(station.rbAllEmit->isChecked());
  // The card masks are shared: a station dialog shows those kept by the office one.
  EXPECT_EQ(station.reCardNumbers->toPlainText(), "7005*\n12?4");

  // The per-card sums form is not put back without its template; a damaged
  // value keeps its design value.
  TRegistry reg;
  // The values are spoiled directly in the registry, before the next form is made, because the
  // constructor reads them.
  ASSERT_TRUE(reg.OpenKey(kTideRegKey, true));
  // The value 3 is a well-formed number, but this root has no template, so the format falls back
  // to 0.
  reg.WriteInteger("rgRepFormat", 3);
  reg.WriteString("rgCardType", "one");
  reg.WriteString("dtpBegTime", "noon");
  TTidePeriodForm damaged(true, Office());
  EXPECT_EQ(damaged.rgRepFormat->checkedId(), 0);
  EXPECT_EQ(damaged.rgCardType->checkedId(), 0);
  EXPECT_EQ(damaged.dtpBegTime->time(), QTime(0, 0, 0));
  // Each value is judged on its own: the date beside the damaged time is still restored.
  EXPECT_EQ(damaged.dtpBegDate->date(), QDate(2026, 5, 2));
}

}  // namespace
}  // namespace koru
