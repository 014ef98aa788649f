// The card shift chooser over a real station database borrowed from the
// pool: closed shifts as chosen, the open shift as the window from just
// before its first card operation to now, the current-shift button only
// when that shift has card operations; and the period fuelling dialog that
// uses it, building its report in process where the workplace asks for it.
#include "ReportsSRC/Reports/forms/qt/CardShiftChooser.h"

#include <QAction>
#include <QButtonGroup>
#include <QDateEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTimeEdit>

#include "FormsTestKit.h"
#include "Library/AbstractPayment.h"
#include "Library/Basekit.h"
#include "Library/ibxBasekit.h"
#include "ReportsSRC/Common/MessageBoxes.h"
#include "ReportsSRC/Common/qt/QtText.h"
#include "ReportsSRC/Reports/client/ReportBridge.h"
#include "ReportsSRC/Reports/client/ReportViewer.h"
#include "ReportsSRC/Reports/forms/TidePeriod.h"
#include "ReportsSRC/Reports/forms/qt/SmenaListFrm.h"
#include "ReportsSRC/Reports/forms/qt/TidePeriodForm.h"
#include "Library/HostCallbacks.h"
#include "platform/rtl/Cp1251.h"
#include "support/FbTestEnv.h"

namespace koru {
namespace {

// The open shift's first card operation, and the moment the tests run at.
const TDateTime kFirstOpen = EncodeDate(2026, 4, 2) + EncodeTime(10, 0, 0, 0);
const TDateTime kNow = EncodeDate(2026, 4, 2) + EncodeTime(15, 30, 0, 0);
TDateTime FixedNow() { return kNow; }

struct TShown {
  std::vector<std::string> Texts, Htmls, Captions;
  std::vector<Variant> Requests;
  std::vector<std::string> Boxes;
} g_shown;

class Boxes : public TMessageBoxSink {
 public:
  std::int32_t Show(const std::string& text, const std::string&, std::int32_t, std::int32_t) override {
    g_shown.Boxes.push_back(text);
    return IDOK;
  }
} g_boxes;
void HostReport(std::string& answer, std::int32_t, Variant request) {
  g_shown.Requests.push_back(request[2]);
  answer = "text#RepDelimiter#<html></html>";
}
void Viewer(const std::string& text, const std::string& html, const std::string& caption, const TNavigateProc&) {
  g_shown.Texts.push_back(text);
  g_shown.Htmls.push_back(html);
  g_shown.Captions.push_back(caption);
}
void StationHost(Variant& v, std::int32_t id, std::int32_t) {
  if (id == HostValue::WorkMode) v = Variant(0);
  else if (id == 13) v = Variant("АЗС 7"_cp);
  else v = Variant();
}

class CardShifts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    path_ = new std::string(test::ScratchDbPath("card-shifts"));
    fixture::TFixtureOptions o;
    fixture::CreateFixtureDb(*path_, o);
    auto db = test::OpenEmbedded(*path_);
    test::ExecSql(*db, {"ALTER TABLE TYCARDMOVRAOPERATIONS ADD SMNUM INTEGER"});
    // Two card fuellings of the open shift (number 0), the later one first,
    // and one of a closed shift.
    test::ExecSql(*db, {"INSERT INTO TYCARDMOVRAOPERATIONS (ID, DAT, CARD, GSM, TYP, KOLVO, BASEPRICE, PRICE, SUMMA, SMNUM)"
                        " VALUES (1, '2026-04-02 11:15:00', '0070050000123456', 'AI-95', 4, 20, 50, 50, 1000, 0)",
                        "INSERT INTO TYCARDMOVRAOPERATIONS (ID, DAT, CARD, GSM, TYP, KOLVO, BASEPRICE, PRICE, SUMMA, SMNUM)"
                        " VALUES (2, '2026-04-02 10:00:00', '0070050000654321', 'DT', 4, 10, 40, 40, 400, 0)",
                        "INSERT INTO TYCARDMOVRAOPERATIONS (ID, DAT, CARD, GSM, TYP, KOLVO, BASEPRICE, PRICE, SUMMA, SMNUM)"
                        " VALUES (3, '2026-04-01 09:00:00', '0070050000111111', 'DT', 4, 5, 40, 40, 200, 3)"});
    BasekitUnitInit();
    IbxBasekitUnitInit();
    BasekitUtils->Pool->AddConnectionProfile("GSMDBProfile", "", 0, *path_, "SYSDBA", "", "WIN1251");
  }
  void SetUp() override {
    App();
    test::MakeDirs(root / "INI");
    test::MakeDirs(root / "LogFiles");
    g_shown = TShown();
    SetMessageBoxSink(&g_boxes);
    SetReportCallback(&HostReport);
    SetReportViewer(&Viewer);
    SetNowFunction(&FixedNow);
    HostGetValue = &StationHost;
    WorkMode = 0;
  }
  void TearDown() override {
    SetMessageBoxSink(nullptr);
    SetReportCallback(nullptr);
    SetReportViewer(nullptr);
    SetNowFunction(nullptr);
    HostGetValue = nullptr;
    ResetReportBridge();
  }
  // The pool's connection for one choice, as the chooser borrows it.
  static TStationRows Pool(std::shared_ptr<TPoolRows> pool) {
    return [pool](const std::string& sql) { return pool->Rows(sql); };
  }
  // The pool's rows, with one statement answered by another.
  static TStationRows Replacing(const std::string& statement, const std::string& by) {
    auto pool = std::make_shared<TPoolRows>("GSMDBProfile");
    return [pool, statement, by](const std::string& sql) { return pool->Rows(sql == statement ? by : sql); };
  }
  static std::string* path_;
  test::ScopedKoruRoot root;
  test::ScopedBasekitSettings embedded{0};
};
std::string* CardShifts::path_ = nullptr;

TEST_F(CardShifts, OpenShiftWindowStartsJustBeforeItsFirstCardOperation) {
  TDateTime b = 0, e = 0;
  OpenShiftCardWindow(kFirstOpen, kNow, b, e);
  EXPECT_EQ(DateTimeToStr(b), DateTimeToStr(EncodeDate(2026, 4, 2) + EncodeTime(9, 59, 55, 0)));
  EXPECT_DOUBLE_EQ(e, kNow);
  for (TDateTime none : {0.0, 0.5}) {
    try {
      OpenShiftCardWindow(none, kNow, b, e);
      ADD_FAILURE() << "a shift without card operations has no window";
    } catch (const Exception& ex) {
      EXPECT_EQ(ex.Message(), "Нет ни одной транзакции по картам Тамриса в текущей смене"_cp);
    }
  }
}

TEST_F(CardShifts, ChoosesClosedShiftsOrTheOpenShiftOverThePool) {
  // F4: the open shift has card operations, so its button is offered.
  TShiftRange r{-1, -1, 0, 0};
  test::WhenShown("SmenaListFrm", [](QWidget&) {
    TSmenaListFrm& c = *SmenaListFrm();
    EXPECT_TRUE(c.CurBtn->isVisible());
    EXPECT_TRUE(c.BitBtn1->isEnabled());
    EXPECT_TRUE(c.PropBtn->isHidden());
    EXPECT_EQ(c.windowTitle(), Q("Выберите смену"_cp));
    test::Screenshot(c, "CardShiftChooser");
    c.CurSmena->trigger();
  });
  ASSERT_TRUE(ChooseCardSmena(r, Pool(std::make_shared<TPoolRows>("GSMDBProfile"))));
  EXPECT_EQ(r.BegSmNum, 0);  // no second getter: shift number 0
  EXPECT_EQ(r.EndSmNum, 0);
  EXPECT_EQ(DateTimeToStr(r.BegTime), DateTimeToStr(kFirstOpen - 5.0 / 86400));
  EXPECT_DOUBLE_EQ(r.EndTime, kNow);
  EXPECT_EQ(SmenaListFrm(), nullptr) << "the chooser is freed";

  // "Выбор" on the second row of the list (newest first): that shift's own times.
  int listed = 0, second = 0;
  test::WhenShown("SmenaListFrm", [&](QWidget&) {
    TSmenaListFrm& c = *SmenaListFrm();
    auto* m = c.DBGrid1->model();
    listed = m->rowCount();
    second = m->data(m->index(1, 0)).toInt();
    c.DBGrid1->setCurrentIndex(m->index(1, 0));
    c.BitBtn1->click();
  });
  ASSERT_TRUE(ChooseCardSmena(r, Pool(std::make_shared<TPoolRows>("GSMDBProfile"))));
  EXPECT_GT(listed, 2);
  EXPECT_EQ(r.BegSmNum, second);
  EXPECT_EQ(r.EndSmNum, second);
  EXPECT_EQ(DateTimeToStr(r.BegTime), DateTimeToStr(fixture::ShiftBegin(second)));

  // Cancel leaves the caller's values.
  const TShiftRange before = r;
  test::WhenShown("SmenaListFrm", [](QWidget&) { SmenaListFrm()->BitBtn2->click(); });
  EXPECT_FALSE(ChooseCardSmena(r, Pool(std::make_shared<TPoolRows>("GSMDBProfile"))));
  EXPECT_EQ(r, before);
  int open = 0, borrowed = 0;
  BasekitUtils->Pool->GetSize("GSMDBProfile", open, borrowed);
  EXPECT_EQ(borrowed, 0) << "every connection went back to the pool";
}

TEST_F(CardShifts, WithoutCardOperationsOrShiftsTheChooserOffersLess) {
  struct TCase {
    const char* what;
    std::string statement, by;
    bool curOffered, chooseEnabled;
  };
  const TCase cases[] = {
      {"open shift without card operations", OpenShiftCardOpsStatement(),
       "SELECT * FROM TYCARDMOVRAOPERATIONS WHERE SMNUM = -1", false, true},
      {"empty shift log", CardShiftListStatement(),
       "SELECT SmNum, BegTime, EndTime, Operator FROM SMLOG WHERE SMNUM < 0", true, false},
  };
  for (const TCase& c : cases) {
    TShiftRange r{7, 8, 1, 2};
    bool cur = false, choose = false;
    test::WhenShown("SmenaListFrm", [&](QWidget&) {
      TSmenaListFrm& f = *SmenaListFrm();
      cur = f.CurBtn->isVisible();
      choose = f.BitBtn1->isEnabled();
      if (!cur) f.CurSmena->trigger();  // F4 without the button does nothing
      f.BitBtn2->click();
    });
    EXPECT_FALSE(ChooseCardSmena(r, Replacing(c.statement, c.by))) << c.what;
    EXPECT_EQ(cur, c.curOffered) << c.what;
    EXPECT_EQ(choose, c.chooseEnabled) << c.what;
    EXPECT_EQ(r, (TShiftRange{7, 8, 1, 2})) << c.what;
  }
  // The operations vanish between the offer and the choice: the error, and
  // the chooser and the connection released.
  TShiftRange r;
  test::WhenShown("SmenaListFrm", [](QWidget&) { SmenaListFrm()->CurSmena->trigger(); });
  try {
    ChooseCardSmena(r, Replacing(FirstOpenShiftCardOpStatement(),
                                 "SELECT MIN(DAT) FROM TYCARDMOVRAOPERATIONS WHERE SMNUM = -1"));
    ADD_FAILURE() << "no card operation in the open shift";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Нет ни одной транзакции по картам Тамриса в текущей смене"_cp);
  }
  EXPECT_EQ(SmenaListFrm(), nullptr);
}

TEST_F(CardShifts, FuellingDialogTakesTheOpenShiftAndBuildsItsReportInProcess) {
  test::MakeDirs(root / "FORMS/WEBREP");
  test::WriteFile(root / "FORMS/WEBREP/Отпуск по картам Тамриса.html"_utf8,
                  Utf8ToCp1251(test::ReadFile(test::SourceDir() +
                                              "/ReportsSRC/Sheetmill/templates/webrep/Отпуск по картам Тамриса.html"_utf8)));
  TTidePeriodForm form(false, nullptr);
  // "Смены..." reads the station database through the pool itself.
  test::WhenShown("SmenaListFrm", [](QWidget&) { SmenaListFrm()->CurSmena->trigger(); });
  form.btnChooseSmena->click();
  EXPECT_EQ(form.dtpBegDate->date(), QDate(2026, 4, 2));
  EXPECT_EQ(form.dtpBegTime->time(), QTime(9, 59, 55));
  EXPECT_EQ(form.dtpEndTime->time(), QTime(15, 30, 0));
  EXPECT_TRUE(g_shown.Boxes.empty());

  // Built here: the HTML form with the open shift's two cards, no request.
  form.InProcess = true;
  form.btnOK->click();
  ASSERT_TRUE(g_shown.Boxes.empty()) << Cp1251ToUtf8(g_shown.Boxes.at(0));
  EXPECT_TRUE(g_shown.Requests.empty());
  ASSERT_EQ(g_shown.Htmls.size(), 1u);
  EXPECT_EQ(g_shown.Texts[0], "Доступна только HTML-версия отчёта!"_cp);
  EXPECT_EQ(g_shown.Captions[0], TideReportCaption());
  const std::string& html = g_shown.Htmls[0];
  EXPECT_NE(html.find("00654321"), std::string::npos) << Cp1251ToUtf8(html);
  EXPECT_NE(html.find("00123456"), std::string::npos);
  EXPECT_EQ(html.find("00111111"), std::string::npos) << "the closed shift's fuelling lies before the period";

  // Otherwise the report is asked as 35/24.
  form.InProcess = false;
  form.btnOK->click();
  ASSERT_EQ(g_shown.Requests.size(), 1u);
  EXPECT_EQ(g_shown.Requests[0][0], Variant(24));
  EXPECT_EQ(g_shown.Texts.back(), "text");
  int open = 0, borrowed = 0;
  BasekitUtils->Pool->GetSize("GSMDBProfile", open, borrowed);
  EXPECT_EQ(borrowed, 0);
}

}  // namespace
}  // namespace koru
