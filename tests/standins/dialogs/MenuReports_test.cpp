// The report menu's shift report, statements, journals, coupon, card and
// bonus items against the station-server stand-in on a real station
// database, whose "GetReportEx" is answered by the report generator itself
// (libSheetmill.so loaded as the station server program loads it): each
// item through the menu built by InitReportMenu, its dialog driven
// offscreen, and the generator's answer reaching the viewer under its
// caption.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QRadioButton>
#include <QTableView>
#include <QToolButton>

#include <dlfcn.h>

#include <algorithm>

#include <filesystem>
#include <mutex>

#include "Library/AbstractPayment.h"
#include "ReportsSRC/Common/CommonRepConsts.h"
#include "ReportsSRC/Common/MessageBoxes.h"
#include "ReportsSRC/Common/qt/QtText.h"
#include "ReportsSRC/Reports/client/MenuTree.h"
#include "ReportsSRC/Reports/client/ReportMenu.h"
#include "ReportsSRC/Reports/client/ReportViewer.h"
#include "ReportsSRC/Reports/client/qt/ReportWindow.h"
#include "ReportsSRC/Reports/forms/CardScanner.h"
#include "ReportsSRC/Reports/forms/ReportDialogs.h"
#include "ReportsSRC/Reports/forms/qt/DialogHandlers.h"
#include "ReportsSRC/Reports/forms/qt/ParamVedomFrm.h"
#include "ReportsSRC/Reports/forms/qt/ShiftReportHandlers.h"
#include "ReportsSRC/Reports/forms/qt/SmenaListFrm.h"
#include "StationKit.h"
#include "platform/db/DataPacket.h"
#include "platform/db/IBDataSet.h"
#include "platform/rtl/Cp1251.h"
#include "standins/workplace/ReportLibrary.h"
#include "support/TestEnv.h"

namespace koru {
namespace {

// A provider of the station server program over the database: its own
// statement, or the command text the client sends in its place.
class TSqlProvider : public TProvider {
 public:
  TSqlProvider(const char* name, std::string path, std::string sql)
      : TProvider(name), path_(std::move(path)), sql_(std::move(sql)) {}
  TDataPacket GetRecords(bool, const std::string& commandText) override {
    auto db = test::OpenEmbedded(path_);
    TIBDataSet q;
    test::BindQuery(q, *db);
    q.SetSQL(commandText.empty() ? sql_ : commandText);
    q.Open();
    return DataSetToPacket(q, 10000);
  }
  TApplyResult ApplyUpdates(const std::vector<TDeltaRecord>&) override { return {}; }

 private:
  std::string path_, sql_;
};

const char* const kShiftLogSql =
    "SELECT SMNUM AS \"SmNum\", BEGTIME AS \"BegTime\", ENDTIME AS \"EndTime\", \"OPERATOR\" AS \"Operator\","
    " INKKM AS \"InKKM\", OUTKKM AS \"OutKKM\", SUMMATOVARY AS \"SummaTovary\", OPERATOR2 AS \"Operator2\","
    " CAST(NULL AS VARCHAR(60)) AS \"Operator3\" FROM SMLOG ORDER BY SMNUM DESC";
// The fuel journal as the station server program lists it (the fixture
// keeps no tolerance, difference or correction columns).
const char* const kPrxSql =
    "SELECT OPNUM AS \"OpNum\", BEGTIME AS \"Date\", SMNUM AS \"SmNum\", \"OPERATOR\" AS \"Operator\","
    " GSMNAME AS \"GSMName\", CARVOLTTN AS \"CarVolTTN\", SILONAME AS \"SiloName\", BEGTIME AS \"BegTime\","
    " ENDTIME AS \"EndTime\", FACT1 AS \"Fact1\", CAST(0 AS DOUBLE PRECISION) AS \"Dopusk\","
    " CAST(0 AS DOUBLE PRECISION) AS \"Delta\", UDVES AS \"UdVes\", TEMPER AS \"Temper\", FACTPLOTN AS \"FactPlotn\","
    " CAST(0 AS SMALLINT) AS \"Cor\", PRIHOD AS \"Prihod\", PRIM AS \"Prim\", \"AUTO\" AS \"AUTO\","
    " CARNAME AS \"CarName\" FROM PRX ORDER BY OPNUM DESC";

struct TShown {
  std::string Text, Html, Caption;
};
struct TSeen {
  std::mutex m;
  std::vector<std::pair<int, Variant>> Requests;
  std::vector<TShown> Shown;
  std::vector<std::string> Boxes;
} g_seen;

// When set, the report also opens in the client's own report window, whose
// picture is written under this name before it is closed.
std::string g_shot;
void Viewer(const std::string& text, const std::string& html, const std::string& caption, const TNavigateProc&) {
  g_seen.Shown.push_back({text, html, caption});
  if (g_shot.empty()) return;
  const std::string name = g_shot;
  auto* timer = new QTimer();
  timer->setInterval(50);
  QObject::connect(timer, &QTimer::timeout, [timer, name] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QDialog*>(w);
      if (!dialog || !w->isVisible() || !w->findChild<QWidget*>("RptMemo")) continue;
      timer->stop();
      timer->deleteLater();
      for (int i = 0; i < 20; ++i) QApplication::processEvents();  // the page laid out
      test::Screenshot(*w, name);
      dialog->reject();
      return;
    }
  });
  timer->start();
  ShowReportWindow(text, html, caption, nullptr);
}
class Boxes : public TMessageBoxSink {
 public:
  std::int32_t Show(const std::string& text, const std::string&, std::int32_t, std::int32_t) override {
    g_seen.Boxes.push_back(text);
    return IDOK;
  }
} g_boxes;

bool g_offerCurrent = true;
void GetValue2(Variant& result, std::int32_t code) {
  if (code == 0) result = Variant(g_offerCurrent);
  else if (code == 5) result = Variant(6);
  else result = Variant(false);
}

class MenuReports : public test::StationTest {
 protected:
  void SetUp() override {
    reports = [this](std::int32_t func, const Variant& request) {
      {
        std::lock_guard g(g_seen.m);
        g_seen.Requests.emplace_back(func, request[2]);
      }
      return generator->Answer(func, request);
    };
    changes = {"UPDATE VDCAR SET ISDELETE = 0", "UPDATE VDDRIVER SET ISDELETE = 0",
               "UPDATE VDCONTRACTOR SET ISDELETE = 0", "UPDATE SMLOG SET \"OPERATOR\" = 'Иванов' WHERE SMNUM = 3"_cp};
    for (const std::string& sql : MoreChanges()) changes.push_back(sql);
    StationTest::SetUp();
    shifts = std::make_unique<TSqlProvider>("SmLogProvider", DbPath(), kShiftLogSql);
    prx = std::make_unique<TSqlProvider>("PrxLogProvider", DbPath(), kPrxSql);
    server->Providers().RegisterProvider(*shifts);
    server->Providers().RegisterProvider(*prx);
    // The station's host values, a remote workplace whose data folder holds
    // the station database the generator reads.
    std::string values = test::ReadFile(test::SourceDir() + "/standins/host/HostValues.set");
    values = values.substr(values.find("[Values]") + 8);
    values = values.substr(0, values.find("[Reports]"));
    values += "\n46=i:1\n5=s:" + dir.path() + "/\n7=s:127.0.0.1\n102=b:1\n";
    Host(values);
    test::WriteFile(root / "INI/cnf.set", "[Main]\r\n");
    // The workplace keeps its own report settings (the shift report's parts
    // are written there by the menu's start).
    test::WriteFile(root / "INI/Reports.set", "[Reports]\r\nLoadRepPropsFromServer=0\r\n");
    // The generator library keeps its own copy of the root setting: it
    // takes the root from the environment.
    ::setenv("KORU_ROOT", root.path().c_str(), 1);
    generator = std::make_unique<TReportGenerator>();
    g_seen.Requests.clear();
    g_seen.Shown.clear();
    g_seen.Boxes.clear();
    g_offerCurrent = true;
    g_shot.clear();
    SetReportViewer(&Viewer);
    SetMessageBoxSink(&g_boxes);
    SetMovraConfigSource([] { return Variant(); });
    menu.Add("&Журналы"_cp);
    api.HostMenu = &menu;
    api.CreateMenuItem = &TMenuNode::Factory;
    api.GetValue = THostStandIn::GetValueProc();
    api.GetValue2 = &GetValue2;
    // The host's own report callback, which the client's direct data calls
    // use in every workplace mode.
    api.GetReport = TReportGenerator::Callback();
    InitReportMenuImpl(api);
    RegisterShiftReportHandlers();
  }
  void TearDown() override {
    DropWaiting();
    ResetReportMenu();
    SetReportViewer(nullptr);
    SetMessageBoxSink(nullptr);
    SetMovraConfigSource(nullptr);
    ::unsetenv("KORU_ROOT");
    if (server) {
      server->Stop();
      server->Providers().UnRegisterProvider(*shifts);
      server->Providers().UnRegisterProvider(*prx);
    }
    StationTest::TearDown();
  }
  TMenuNode* Item(const std::string& caption) {
    TMenuNode* journals = menu.Find("&Журналы/Отчеты"_cp);
    return journals ? journals->Find(caption) : nullptr;
  }
  void Click(const std::string& caption) {
    TMenuNode* item = Item(caption);
    ASSERT_NE(item, nullptr) << Cp1251ToUtf8(caption);
    item->Click();
  }
  using TAct = std::function<void(QWidget&)>;
  // Acts on the named window each time it shows, in turn; after the last
  // act it is closed.
  static void Acts(const char* window, std::vector<TAct> acts) {
    Arm(window, std::make_shared<std::vector<TAct>>(std::move(acts)));
  }
  // Runs act on the first visible window of the name once the event loop
  // shows it; what is still waiting when the test ends is dropped, so that
  // it cannot act on a later test's window.
  static std::vector<QPointer<QTimer>>& Waiting() {
    static std::vector<QPointer<QTimer>> timers;
    return timers;
  }
  static void WhenShown(const char* window, std::function<void(QWidget&)> act) {
    auto* timer = new QTimer();
    timer->setInterval(10);
    Waiting().push_back(timer);
    QObject::connect(timer, &QTimer::timeout, [timer, window, act] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->objectName() == window) {
          timer->stop();
          timer->deleteLater();
          act(*w);
          return;
        }
      }
    });
    timer->start();
  }
  static void DropWaiting() {
    for (const QPointer<QTimer>& t : Waiting())
      if (t) delete t.data();
    Waiting().clear();
  }
  static void Arm(const char* window, std::shared_ptr<std::vector<TAct>> acts) {
    WhenShown(window, [window, acts](QWidget& w) {
      if (acts->empty()) {
        static_cast<QDialog&>(w).reject();
        return;
      }
      const TAct act = acts->front();
      acts->erase(acts->begin());
      // Armed again once the act is done: an act that lets events run must
      // not meet its own successor on the same window.
      act(w);
      Arm(window, acts);
    });
  }
  static TAct Choose(int smNum) {
    return [smNum](QWidget&) {
      TSmenaListFrm& c = *SmenaListFrm();
      auto* m = c.DBGrid1->model();
      for (int r = 0; r < m->rowCount(); ++r)
        if (m->data(m->index(r, 0)).toInt() == smNum) c.DBGrid1->setCurrentIndex(m->index(r, 0));
      c.BitBtn1->click();
    };
  }
  static TAct Current() {
    return [](QWidget&) { SmenaListFrm()->CurBtn->click(); };
  }
  // The viewer got the generator's report, not its error answer nor the
  // client's: an HTML form holding the report's own title (a section the
  // fixture database cannot fill says so inside the report).
  static void ExpectReport(const TShown& s, const std::string& caption, const std::string& title = std::string()) {
    EXPECT_EQ(s.Caption, caption);
    for (const std::string& error : {"Ошибка при формировании отчета"_cp, "Ошибка в потоке подготовки отчета"_cp})
      EXPECT_NE(s.Text.rfind(error, 0), 0u) << Cp1251ToUtf8(s.Text.substr(0, 400));
    EXPECT_FALSE(s.Html.empty());
    if (!title.empty()) {
      EXPECT_NE(s.Html.find(title), std::string::npos) << Cp1251ToUtf8(s.Html.substr(0, 600));
    }
  }

  virtual std::vector<std::string> MoreChanges() const { return {}; }
  std::unique_ptr<TSqlProvider> shifts, prx;
  std::unique_ptr<TReportGenerator> generator;
  TMenuNode menu;
  THostApi api;
};

TEST_F(MenuReports, ShiftReportForAClosedShiftAndTheOpenOne) {
  TMenuNode* item = Item("Сменный отчет"_cp);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->ShortCutCode(), ShortCut(vkF5, scCtrl));
  EXPECT_EQ(Item("Текущий сменный отчет"_cp)->ShortCutCode(), ShortCut(vkF6, scCtrl));
  Acts("SmenaListFrm", {Choose(3)});
  Click("Сменный отчет"_cp);
  Click("Текущий сменный отчет"_cp);
  ASSERT_TRUE(g_seen.Boxes.empty()) << Cp1251ToUtf8(g_seen.Boxes[0]);
  ASSERT_EQ(g_seen.Shown.size(), 2u);
  ExpectReport(g_seen.Shown[0], "Сменный отчет"_cp, "Шапка сменного отчета"_cp);
  ExpectReport(g_seen.Shown[1], "Сменный отчет"_cp, "Шапка сменного отчета"_cp);
  ASSERT_EQ(g_seen.Requests.size(), 2u);
  EXPECT_EQ(g_seen.Requests[0].first, 45);
  EXPECT_EQ(g_seen.Requests[0].second[0], Variant(3));
  EXPECT_EQ(VarArrayHighBound(g_seen.Requests[0].second, 1), 9);
  EXPECT_EQ(g_seen.Requests[1].second[0], Variant(static_cast<signed char>(-1)));
  EXPECT_EQ(VarArrayHighBound(g_seen.Requests[1].second, 1), 8);
  // Without the host's consent to the open shift nothing is asked.
  g_offerCurrent = false;
  Click("Текущий сменный отчет"_cp);
  EXPECT_EQ(g_seen.Requests.size(), 2u);
}

// Pictures of the shift report and of the statement over a period in the
// client's report window (scripts/screenshots.sh collects them).
TEST_F(MenuReports, ShiftReportAndStatementInTheReportWindow) {
  g_shot = "ShiftReportViewer";
  Acts("SmenaListFrm", {Choose(3)});
  Click("Сменный отчет"_cp);
  g_shot = "StatementViewer";
  Acts("ParamVedomFrm", {[](QWidget& w) {
         auto& f = static_cast<TParamVedomFrm&>(w);
         f.BegDate->setDate(QDate(2000, 1, 1));
         f.BitBtn1->click();
       }});
  Click("Отпуск по ведомости за период"_cp);
  g_shot.clear();
  ASSERT_EQ(g_seen.Shown.size(), 2u);
  ExpectReport(g_seen.Shown[0], "Сменный отчет"_cp, "Шапка сменного отчета"_cp);
  EXPECT_EQ(g_seen.Shown[1].Caption.rfind("ОТПУСК ПО \""_cp, 0), 0u);
  ExpectReport(g_seen.Shown[1], g_seen.Shown[1].Caption);
  for (const char* name : {"ShiftReportViewer", "StatementViewer"})
    EXPECT_TRUE(std::filesystem::exists(test::BinaryDir() + "/screenshots/" + name + ".png")) << name;
}

// Without the main settings file the shift reports ask nothing; a box and
// the log name the missing file, and the chooser shows again.
TEST_F(MenuReports, WithoutTheMainSettingsFileTheShiftReportsAskNothingAndSaySo) {
  std::filesystem::remove(root / "INI/cnf.set");
  for (const std::string& item : {"Сменный отчет"_cp, "Отчет по бонусам Спасибо от Сбербанка"_cp}) {
    SCOPED_TRACE(Cp1251ToUtf8(item));
    DropWaiting();
    g_seen.Boxes.clear();
    bool again = false;
    Acts("SmenaListFrm", {Choose(3), [&](QWidget& w) {
                            again = true;
                            static_cast<QDialog&>(w).reject();
                          }});
    Click(item);
    EXPECT_TRUE(g_seen.Requests.empty());
    EXPECT_TRUE(g_seen.Shown.empty());
    const std::string why = "Отчет \""_cp + item + "\" не запрошен: нет файла настроек "_cp + (root / "INI/cnf.set");
    EXPECT_EQ(g_seen.Boxes, std::vector<std::string>{why});
    EXPECT_NE(Log().find(why), std::string::npos) << Cp1251ToUtf8(Log());
    EXPECT_TRUE(again) << "the chooser did not show again";
  }
}

// The shift report's parts where the workplace takes them from the station
// server: the server root's own when it has any; where it has none (no
// workplace ever ran on it), this workplace's, which the menu's start gave
// their defaults, and the report is whole.
TEST_F(MenuReports, ShiftReportPartsOfTheServerOrWhereItHasNoneTheWorkplacesOwn) {
  struct TRestore {
    ~TRestore() { RepPropsFromServer = false; }
  } restore;
  RepPropsFromServer = true;
  test::MakeDirs(server_root / "INI");
  const std::string kHeadOnly =
      "[SmenaRep]\r\nRep0_0=1\r\nWebRepPath0_0=Шапка сменного отчета.html\r\nRepPath0_0=SmenaBeg.FRM\r\n"_cp;
  const std::string head = "Шапка сменного отчета"_cp, nozzles = "Информация о ТРК"_cp,
                    tanks = "Информация о резервуарах"_cp;
  const struct {
    const char* Name;
    std::string ServerParts;  // the server root's INI/Reports.set (empty: none)
    bool Whole;
  } cases[] = {
      {"no settings file on the server", "", true},
      {"a settings file without parts", "[Reports]\r\nRoundRVal=0\r\n", true},
      {"the head only", kHeadOnly, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove(server_root / "INI/Reports.set");
    if (!c.ServerParts.empty()) test::WriteFile(server_root / "INI/Reports.set", c.ServerParts);
    g_seen.Shown.clear();
    Acts("SmenaListFrm", {Choose(3)});
    Click("Сменный отчет"_cp);
    ASSERT_TRUE(g_seen.Boxes.empty()) << Cp1251ToUtf8(g_seen.Boxes[0]);
    ASSERT_EQ(g_seen.Shown.size(), 1u);
    const std::string& html = g_seen.Shown[0].Html;
    ExpectReport(g_seen.Shown[0], "Сменный отчет"_cp, head);
    EXPECT_EQ(html.find(nozzles) != std::string::npos, c.Whole) << Cp1251ToUtf8(html.substr(0, 2000));
    EXPECT_EQ(html.find(tanks) != std::string::npos, c.Whole) << Cp1251ToUtf8(html.substr(0, 2000));
  }
  // The workplace's own settings keep their parts; the server's are not written.
  EXPECT_NE(test::ReadFile(root / "INI/Reports.set").find("[SmenaRep]"), std::string::npos);
  EXPECT_EQ(test::ReadFile(server_root / "INI/Reports.set"), kHeadOnly);
}

TEST_F(MenuReports, ShiftChooserReportsOfEveryKindReachTheViewer) {
  struct TRow {
    std::string Item, Caption;
    int Func;
    std::string Title;
    int Sub = -1;  // the sub-number element 0 of request 35 gives
  };
  std::vector<TRow> rows = {
      // The fixture station records no pay subtypes: the generator's answer
      // to 109 says so, and only that it reached the viewer is checked.
      {"Отчеты по бонусам и скидкам"_cp, "СМЕННЫЙ ОТЧЕТ ПО БОНУСАМ И СКИДКАМ"_cp, 9, "Отчет по бонусам и скидкам"_cp},
      {"Отчет о движении денежных средств"_cp, "Отчет о движении денежных средств"_cp, 35, "<B>Отчет о движении денежных средств</B>"_cp},
      {"Отчеты по номерным талонам"_cp, "Отливы по талонам"_cp, 46, "<B>Отчет по отливам по талонам</B>"_cp},
      {"Отчет по подвидам оплаты"_cp, "Отчет по подвидам оплаты"_cp, 109, ""},
      {"Отчет по бонусам Спасибо от Сбербанка"_cp, "Отчет по бонусам Спасибо от Сбербанка"_cp, 107,
       "Отчет по бонусам Спасибо от Сбербанка за смену"_cp},
      {"Отчет по отливам"_cp, "Отливы по пластиковым картам"_cp, 52, "<B>Отчет по отливам</B>"_cp},
  };
  // Every menu row with a shift chooser of the records: its report window
  // has the record's title, its page names it.
  for (const TReportMenuRow& m : ReportMenuRows())
    if (m.Chooser.Used) {
      const std::string title = GetReportRecord(35, m.Chooser.Sub).Title;
      rows.push_back({m.Caption, title, 35, title, m.Chooser.Sub});
    }
  for (const TRow& r : rows) {
    SCOPED_TRACE(Cp1251ToUtf8(r.Item));
    g_seen.Shown.clear();
    g_seen.Requests.clear();
    Acts("SmenaListFrm", {Choose(3), Current()});
    Click(r.Item);
    ASSERT_TRUE(g_seen.Boxes.empty()) << Cp1251ToUtf8(g_seen.Boxes[0]);
    ASSERT_EQ(g_seen.Shown.size(), 2u);
    for (const TShown& s : g_seen.Shown) ExpectReport(s, r.Caption, r.Title);
    ASSERT_EQ(g_seen.Requests.size(), 2u);
    EXPECT_EQ(g_seen.Requests[0].first, r.Func);
    if (r.Sub >= 0) {
      EXPECT_EQ(g_seen.Requests[0].second[0].AsInteger(), r.Sub);
    }
    EXPECT_EQ(SmenaListFrm(), nullptr);
  }
}

TEST_F(MenuReports, CardReportByATypedNumberAndQuotesRefused) {
  Acts("SmenaListFrm", {[](QWidget& w) {
                          SmenaListFrm()->edSimpleText->setText("*1234");
                          Choose(3)(w);
                        },
                        [](QWidget& w) {
                          SmenaListFrm()->edSimpleText->setText("12'34");
                          Choose(3)(w);
                        }});
  Click("Отчет по отливам"_cp);
  ASSERT_EQ(g_seen.Shown.size(), 1u);
  ExpectReport(g_seen.Shown[0], "Отливы по номеру карты"_cp);
  EXPECT_EQ(g_seen.Requests.at(0).second[5], Variant("%1234"));
  ASSERT_EQ(g_seen.Boxes.size(), 1u);
  EXPECT_EQ(g_seen.Boxes[0], CardQuotesError());
}

TEST_F(MenuReports, CardReportByAScannedNumberFromTheScannerLibrary) {
  std::filesystem::copy_file(test::BinaryDir() + "/" KORU_BEAMLET_DOUBLE, BeamletLibraryFile());
  std::string afterShort, afterScan;
  Acts("SmenaListFrm", {[&](QWidget& w) {
         void* lib = dlopen(BeamletLibraryFile().c_str(), RTLD_NOW | RTLD_NOLOAD);
         auto scan = lib ? reinterpret_cast<void (*)(const unsigned char*, std::size_t)>(dlsym(lib, "BeamletTestScan"))
                         : nullptr;
         if (lib) dlclose(lib);
         if (!scan) {
           ADD_FAILURE() << "the chooser of the card report has no scanner attached";
           SmenaListFrm()->BitBtn2->click();
           return;
         }
         // A packet whose length byte promises more than it holds is dropped.
         static const unsigned char shortPacket[] = {9, '1', '2'};
         static const unsigned char card[] = {6, '7', '7', '0', '1', '2', '3'};
         scan(shortPacket, sizeof shortPacket);
         QApplication::processEvents();
         afterShort = S(SmenaListFrm()->edSimpleText->text());
         scan(card, sizeof card);
         for (int i = 0; i < 50 && SmenaListFrm()->edSimpleText->text().isEmpty(); ++i) QApplication::processEvents();
         afterScan = S(SmenaListFrm()->edSimpleText->text());
         Choose(3)(w);
       }});
  Click("Отчет по отливам"_cp);
  EXPECT_EQ(afterShort, "");
  EXPECT_EQ(afterScan, "770123");
  ASSERT_TRUE(g_seen.Boxes.empty()) << Cp1251ToUtf8(g_seen.Boxes[0]);
  ASSERT_EQ(g_seen.Shown.size(), 1u);
  ExpectReport(g_seen.Shown[0], "Отливы по номеру карты"_cp, "<B>Отчет по отливам</B>"_cp);
  EXPECT_EQ(g_seen.Requests.at(0).second[5], Variant("770123"));
  EXPECT_FALSE(BeamletLoaded()) << "detached when the handler ends";
}

TEST_F(MenuReports, PeriodStatementsOfEveryKindAndTheCounterpartyShiftStatement) {
  const std::string items[] = {"Отпуск по ведомости за период"_cp, "Отпуск по контрагенту за период"_cp,
                               "Отпуск по автомобилю за период"_cp, "Отпуск по водителю за период"_cp,
                               "Детализация по убывающим лимитам"_cp};
  const int funcs[] = {11, 12, 13, 53, 35};
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE(Cp1251ToUtf8(items[k]));
    g_seen.Shown.clear();
    g_seen.Requests.clear();
    Acts("ParamVedomFrm", {[](QWidget& w) {
           auto& f = static_cast<TParamVedomFrm&>(w);
           f.BegDate->setDate(QDate(2000, 1, 1));
           f.BitBtn1->click();
         }});
    Click(items[k]);
    ASSERT_TRUE(g_seen.Boxes.empty()) << Cp1251ToUtf8(g_seen.Boxes[0]) << Cp1251ToUtf8(Log());
    ASSERT_EQ(g_seen.Shown.size(), 1u);
    ExpectReport(g_seen.Shown[0], g_seen.Shown[0].Caption);
    EXPECT_EQ(g_seen.Requests.at(0).first, funcs[k]);
  }
  g_seen.Shown.clear();
  g_seen.Requests.clear();
  Acts("SmenaListFrm", {Choose(3)});
  Acts("ParamVedomFrm", {[](QWidget& w) {
         auto& f = static_cast<TParamVedomFrm&>(w);
         EXPECT_FALSE(f.BegDate->isVisible());
         f.BitBtn1->click();
       }});
  Click("Сменный отчет по контрагенту"_cp);
  ASSERT_TRUE(g_seen.Boxes.empty()) << Cp1251ToUtf8(g_seen.Boxes[0]);
  ASSERT_EQ(g_seen.Shown.size(), 1u);
  ExpectReport(g_seen.Shown[0], "СМЕННЫЙ ОТПУСК ПО КОНТРАГЕНТУ"_cp);
  const Variant p = g_seen.Requests.at(0).second;
  EXPECT_EQ(g_seen.Requests.at(0).first, 15);
  EXPECT_EQ(p[3], Variant("3"));
  EXPECT_EQ(p[4], Variant("Иванов"_cp)) << "the operator of the chosen shift";
}

// Two statement buyers: counterparty 1 with two cars and two drivers, and
// counterparty 3 without any (its name comes first, so it is highlighted
// when the form opens).
class TwoBuyers : public MenuReports {
 protected:
  std::vector<std::string> MoreChanges() const override {
    return {"UPDATE CONTRAGENTTYPE SET PARAM1 = 104 WHERE CONTR_ID = 3"};
  }
};

// The car and driver lists show the highlighted counterparty's own and
// follow the highlight; the one without cars lists none, and its request
// carries no car.
TEST_F(TwoBuyers, CarAndDriverListsFollowTheHighlightedCounterparty) {
  struct TCase {
    std::string Item;
    int Func;
    std::vector<std::string> Own;  // counterparty 1's, in the list's order
  } const cases[] = {{"Отпуск по автомобилю за период"_cp, 13, {"А123ВС77"_cp, "Е555КХ50"_cp}},
                     {"Отпуск по водителю за период"_cp, 53, {"Захарченко Яков"_cp, "Иванов Иван Иванович"_cp}}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(Cp1251ToUtf8(c.Item));
    g_seen.Shown.clear();
    g_seen.Requests.clear();
    std::vector<std::string> orgs, first, other;
    auto names = [](QTableView* grid) {
      std::vector<std::string> out;
      for (int r = 0; r < grid->model()->rowCount(); ++r) out.push_back(S(grid->model()->index(r, 0).data().toString()));
      return out;
    };
    Acts("ParamVedomFrm", {[&](QWidget& w) {
                             auto& f = static_cast<TParamVedomFrm&>(w);
                             f.BegDate->setDate(QDate(2000, 1, 1));
                             orgs = names(f.OrgGrid);
                             first = names(f.AutoGrid);
                             f.BitBtn1->click();
                           },
                           [&](QWidget& w) {
                             auto& f = static_cast<TParamVedomFrm&>(w);
                             f.OrgGrid->setCurrentIndex(f.OrgGrid->model()->index(1, 0));
                             other = names(f.AutoGrid);
                             f.AutoGrid->setCurrentIndex(f.AutoGrid->model()->index(1, 0));
                             f.BitBtn1->click();
                           }});
    Click(c.Item);
    ASSERT_TRUE(g_seen.Boxes.empty()) << Cp1251ToUtf8(g_seen.Boxes[0]);
    ASSERT_EQ(orgs, (std::vector<std::string>{"АО «Транс-Ойл»"_cp, "ООО \"Ромашка\""_cp}));
    EXPECT_TRUE(first.empty()) << Cp1251ToUtf8(first.front());
    EXPECT_EQ(other, c.Own);
    ASSERT_EQ(g_seen.Requests.size(), 2u);
    EXPECT_EQ(g_seen.Requests[0].first, c.Func);
    EXPECT_EQ(g_seen.Requests[0].second[2], Variant("АО «Транс-Ойл»"_cp));
    EXPECT_EQ(g_seen.Requests[0].second[3], Variant(std::string()));
    EXPECT_EQ(g_seen.Requests[1].second[2], Variant("ООО \"Ромашка\""_cp));
    EXPECT_EQ(g_seen.Requests[1].second[3], Variant(c.Own[1]));
    ASSERT_EQ(g_seen.Shown.size(), 2u);
    ExpectReport(g_seen.Shown[1], g_seen.Shown[1].Caption);
  }
}

// A host without a Qt application gets only the handlers that need no
// dialog of the client's: the open shift's report is made and shown, a
// dialog item still says that it is not available.
TEST_F(MenuReports, HandlersWithoutADialogAreJoinedUnderAnyHost) {
  for (int h = 0; h < static_cast<int>(TReportHandler::Count_); ++h)
    Report().SetHandler(static_cast<TReportHandler>(h), nullptr);
  InitReportMenuImpl(api);
  RegisterDialogFreeReportHandlers();
  Click("Текущий сменный отчет"_cp);
  EXPECT_TRUE(g_seen.Boxes.empty()) << Cp1251ToUtf8(g_seen.Boxes[0]);
  ASSERT_EQ(g_seen.Shown.size(), 1u);
  ExpectReport(g_seen.Shown[0], "Сменный отчет"_cp, "Шапка сменного отчета"_cp);
  Click("Сменный отчет"_cp);
  ASSERT_EQ(g_seen.Boxes.size(), 1u);
  EXPECT_NE(g_seen.Boxes[0].find("еще не подключен"_cp), std::string::npos) << Cp1251ToUtf8(g_seen.Boxes[0]);
  RegisterShiftReportHandlers();
}

// A station without a dispenser: neither the meter table nor the dispenser
// log names one.
class NoDispensers : public MenuReports {
 protected:
  std::vector<std::string> MoreChanges() const override {
    return {"DELETE FROM SMTRK", "DROP TABLE TRK", "CREATE TABLE TRK (TRK INTEGER, \"TIME\" TIMESTAMP, OP1 INTEGER)"};
  }
};

TEST_F(NoDispensers, TheSalesHistorySaysSoAndLeavesTheConnectionClosed) {
  Click("История продаж по ТРК"_cp);
  EXPECT_EQ(g_seen.Boxes, std::vector<std::string>{"Список ТРК пуст"_cp});
  EXPECT_TRUE(g_seen.Shown.empty());
  EXPECT_FALSE(ClientDataModule().Connected());
}

// A station whose dispenser log holds sales of the last days: the sales
// history lists the meter table's dispensers and those with recent sales.
class SalesHistory : public MenuReports {
 protected:
  std::vector<std::string> MoreChanges() const override {
    return {"DROP TABLE TRK",
            "CREATE TABLE TRK (TRK INTEGER, \"TIME\" TIMESTAMP, INDEXSALE INTEGER, OPERATION INTEGER, CLIENT INTEGER,"
            " GSM VARCHAR(10), OP1 INTEGER, OP2 INTEGER, LITERS DOUBLE PRECISION, SUMMA DOUBLE PRECISION,"
            " AUTOMOBIL VARCHAR(40))",
            "INSERT INTO TRK VALUES (41, CURRENT_TIMESTAMP - 1, 900, 3, 1, 'AI-95', 999, 0, 10, 500, 'A001')",
            "INSERT INTO TRK VALUES (42, CURRENT_TIMESTAMP - 10, 901, 3, 1, 'DT', 999, 0, 5, 200, '')"};
  }
};

TEST_F(SalesHistory, OfTheChosenDispenserAndAroundTheOpenShift) {
  std::vector<std::string> buttons;
  std::string caption;
  Acts("SmenaListFrm", {[&](QWidget& w) {
                          TSmenaListFrm& c = *SmenaListFrm();
                          caption = S(c.windowTitle());
                          QToolButton* last = nullptr;
                          for (QToolButton* b : c.findChildren<QToolButton*>("TrkButton")) {
                            buttons.push_back(S(b->text()));
                            last = b;
                          }
                          if (last) last->click();
                          c.SortIndexSaleRadioButton->setChecked(true);
                          Choose(3)(w);
                        },
                        Current()});
  Click("История продаж по ТРК"_cp);
  ASSERT_TRUE(g_seen.Boxes.empty()) << Cp1251ToUtf8(g_seen.Boxes[0]);
  EXPECT_EQ(caption, "Выберите номер ТРК"_cp);
  ASSERT_FALSE(buttons.empty());
  EXPECT_EQ(std::count(buttons.begin(), buttons.end(), "41"), 1) << "sold from in the last three days";
  EXPECT_EQ(std::count(buttons.begin(), buttons.end(), "42"), 0) << "no sale in the last three days";
  EXPECT_GT(buttons.size(), 1u) << "the meter table's dispensers";
  ASSERT_EQ(g_seen.Shown.size(), 2u);
  for (const TShown& shown : g_seen.Shown) ExpectReport(shown, "История продаж по ТРК"_cp);
  const Variant chosen = g_seen.Requests.at(0).second, open = g_seen.Requests.at(1).second;
  EXPECT_EQ(g_seen.Requests[0].first, 10);
  EXPECT_EQ(chosen[0], Variant(buttons.back()));
  EXPECT_EQ(chosen[4], Variant(false));
  EXPECT_EQ(chosen[6], Variant(true)) << "by sales";
  EXPECT_EQ(open[4], Variant(true));
  EXPECT_NEAR(open[3].AsDateTime() - open[2].AsDateTime(), 2.0, 1e-6);
  EXPECT_FALSE(ClientDataModule().Connected());
}

TEST_F(MenuReports, FuelJournalsWithTheirFilters) {
  struct {
    std::string Item, Caption;
    int Func;
  } const rows[] = {{"Поступления топлива"_cp, "Журнал поступления топлива"_cp, 0},
                    {"Откачка топлива"_cp, "Журнал откачки топлива"_cp, 31}};
  for (const auto& r : rows) {
    SCOPED_TRACE(Cp1251ToUtf8(r.Item));
    g_seen.Shown.clear();
    g_seen.Requests.clear();
    std::string truck, truckColumn;
    int truckWidth = 0, wanted = 0;
    Acts("SmenaListFrm", {[&](QWidget&) {
           TSmenaListFrm& c = *SmenaListFrm();
           truck = S(c.cbAuto->itemText(0));
           // The journal's truck column, twenty characters wide.
           auto* m = c.DBGrid1->model();
           for (int col = 0; col < m->columnCount(); ++col)
             if (S(m->headerData(col, Qt::Horizontal).toString()) == "Бензовоз"_cp) {
               truckColumn = "Бензовоз"_cp;
               truckWidth = c.DBGrid1->columnWidth(col);
             }
           wanted = c.DBGrid1->fontMetrics().averageCharWidth() * 20;
           c.DBGrid1->setCurrentIndex(c.DBGrid1->model()->index(0, 0));
           c.BitBtn1->click();
         }});
    Click(r.Item);
    ASSERT_TRUE(g_seen.Boxes.empty()) << Cp1251ToUtf8(g_seen.Boxes[0]);
    EXPECT_EQ(truck, "Все"_cp);
    EXPECT_EQ(truckColumn, "Бензовоз"_cp);
    EXPECT_GE(truckWidth, wanted);
    EXPECT_LE(truckWidth, wanted + 8);
    ASSERT_EQ(g_seen.Shown.size(), 1u);
    ExpectReport(g_seen.Shown[0], r.Caption);
    EXPECT_EQ(g_seen.Requests.at(0).first, r.Func);
  }
  // The fixture station has no transfers between tanks: the journal says so
  // and opens no chooser.
  g_seen.Shown.clear();
  Click("Перекачка топлива"_cp);
  EXPECT_EQ(g_seen.Boxes, std::vector<std::string>{"Список пуст"_cp});
  EXPECT_TRUE(g_seen.Shown.empty());
  EXPECT_EQ(SmenaListFrm(), nullptr);
  EXPECT_FALSE(ClientDataModule().Connected());
}

}  // namespace
}  // namespace koru
