// Every item of the report menus clicked through the workplace stand-in, in
// each workplace mode, on a demo root as scripts/demo-reports.sh makes it
// (dated station and office databases, the station server stand-in serving
// the generator and every provider the client reads). Dialogs get scripted
// answers; each joined item must reach the report window with its title and
// at least one data row, and show no error box. Items whose handler or
// dialog has not joined yet are listed by name in the output.
//
// To join an item: add its row to kItems (the menu caption, the viewer's
// title, and the answers its dialogs need when "OK" on the opened defaults
// is not enough).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QTimer>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <set>

#include "Library/ConfUtils.h"
#include "QtTestApp.h"
#include "ReportsSRC/Common/CommonRepConsts.h"
#include "ReportsSRC/Common/MessageBoxes.h"
#include "ReportsSRC/Common/qt/QtText.h"
#include "ReportsSRC/Sheetmill/dataserver/DataModule.h"
#include "ReportsSRC/Sheetmill/dataserver/IdGenerator.h"
#include "ReportsSRC/Sheetmill/dataserver/StationProviders.h"
#include "platform/db/mkdb/FixtureDb.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/DateTime.h"
#include "standins/stationserver/StationServer.h"
#include "standins/workplace/WorkplaceWindow.h"
#include "support/FbTestEnv.h"
#include "support/TestEnv.h"

using namespace koru;
namespace fs = std::filesystem;

namespace {

// The workplace modes of the demo: the host values that differ from
// standins/host/HostValues.set.
struct TMode {
  const char* Name;
  const char* Values;
};
void PrintTo(const TMode& m, std::ostream* os) { *os << m.Name; }
const TMode kModes[] = {
    {"station", "46=i:0\r\n"},
    {"office", "46=i:3\r\n"},
    {"keeper", "46=i:0\r\n89=b:1\r\n"},
    {"card-only", "46=i:0\r\n116=b:1\r\n"},
};

// A dialog's scripted answer: what to do with a dialog of this object name
// before it is accepted (nothing: its defaults, then OK).
using TAnswer = std::function<void(QDialog&)>;

// The joined items: menu caption, the viewer's title (empty: the caption
// without "..."), and answers by dialog object name.
struct TItem {
  std::string Caption;
  std::string Title;
  std::map<std::string, TAnswer> Answers;
};
const std::vector<TItem>& Items() {
  static const std::vector<TItem> items = {
      {"История входов пользователей"_cp, "", {}},
      {"Текущие остатки по убывающим лимитам"_cp, "ТЕКУЩИЕ ОСТАТКИ ПО УБЫВАЮЩИМ ЛИМИТАМ"_cp, {}},
      {"Информация по перезагрузкам"_cp, "", {}},
      {"Отчеты по возвратам"_cp, "Сменный отчет по возвратам"_cp, {}},
      {"Сменный отчет по договорам"_cp, "Сменный отпуск по договорам"_cp, {}},
      {"Отчет по мернику"_cp, "", {}},
      {GetReportRecord(35, 32).Title, "", {}},
      {"Поступления топлива"_cp, "Журнал поступления топлива"_cp, {}},
      {"Сменное поступление топлива"_cp, "Журнал поступления топлива"_cp, {}},
      {"Откачка топлива"_cp, "Журнал откачки топлива"_cp, {}},
      {"Сменная откачка топлива"_cp, "Журнал откачки топлива"_cp, {}},
      {"Сменный отчет"_cp, "", {}},
      {"Текущий сменный отчет"_cp, "Сменный отчет"_cp, {}},
      {"Отчеты по бонусам и скидкам"_cp, "СМЕННЫЙ ОТЧЕТ ПО БОНУСАМ И СКИДКАМ"_cp, {}},
      {"Отливы без сдачи"_cp, "", {}},
      {"Отчет по отливам"_cp, "Отливы по пластиковым картам"_cp, {}},
      {"Отчет по бонусам Спасибо от Сбербанка"_cp, "", {}},
      {"Отчет по подвидам оплаты"_cp, "", {}},
      {"Сменный отчет по ведомостям"_cp, "СМЕННЫЙ ОТПУСК ПО \"Топливные карты\""_cp, {}},
      {"Сменный отчет по контрагенту"_cp, "СМЕННЫЙ ОТПУСК ПО КОНТРАГЕНТУ"_cp, {}},
      {"Отпуск по ведомости за период"_cp, "ОТПУСК ПО \"Топливные карты\" ЗА ВЫБРАННЫЙ ПЕРИОД"_cp, {}},
      {"Отпуск по контрагенту за период"_cp, "ОТПУСК ПО КОНТРАГЕНТУ ЗА ВЫБРАННЫЙ ПЕРИОД"_cp, {}},
      {"Отпуск по автомобилю за период"_cp, "ОТПУСК ПО АВТОМОБИЛЮ ЗА ВЫБРАННЫЙ ПЕРИОД"_cp, {}},
      {"Отпуск по водителю за период"_cp, "ОТПУСК ВОДИТЕЛЮ ЗА ВЫБРАННЫЙ ПЕРИОД"_cp, {}},
      {"Отчет о движении денежных средств"_cp, "", {}},
      {"Детализация по убывающим лимитам"_cp, "ДЕТАЛИЗАЦИЯ ПО УБЫВАЮЩИМ ЛИМИТАМ"_cp, {}},
      {"Отчеты по номерным талонам"_cp, "Отливы по талонам"_cp, {}},
      {"Отчет по выданным талонам"_cp, "", {}},
      {"Отчет о движении талонов"_cp, "", {}},
      // Fed by the dated demo's transfers, terminal refunds and coupons, and
      // by the dispensers' history with the host's fuel units.
      {"Перекачка топлива"_cp, "Журнал перекачки топлива"_cp, {}},
      {"Непроизведенные возвраты на терминал"_cp, "Сменный отчет по непроизведенным возвратам на терминал"_cp, {}},
      {"Отчет по незаправленным талонам"_cp, "", {}},
      {"История продаж по ТРК"_cp, "", {}},
  };
  return items;
}

struct TOutcome {
  std::vector<std::string> Titles;  // report windows shown, in order
  int DataRows = 0;              // of the first report window
  QString FirstText;             // its text form (for messages)
  std::vector<std::string> Boxes;
  std::vector<QString> Dialogs;  // dialog object names met
  bool Stuck = false;            // a dialog that would not go away
};

// Rows of the light viewer's tables below their head, or the lines of the
// text form holding a figure below its first three.
int DataRows(QWidget& window) {
  int rows = 0;
  for (auto* viewer : window.findChildren<QTextBrowser*>()) {
    int here = 0;
    std::function<void(QTextFrame*)> walk = [&](QTextFrame* f) {
      if (auto* t = qobject_cast<QTextTable*>(f)) here += std::max(0, t->rows() - 1);
      for (QTextFrame* c : f->childFrames()) walk(c);
    };
    walk(viewer->document()->rootFrame());
    rows = std::max(rows, here);
  }
  if (rows > 0) return rows;
  if (auto* memo = window.findChild<QPlainTextEdit*>("RptMemo")) {
    const QStringList lines = memo->toPlainText().split('\n');
    for (int i = 3; i < lines.size(); ++i)
      if (lines[i].contains(QRegularExpression("[0-9]"))) ++rows;
  }
  return rows;
}

class TRecordingBoxes : public TMessageBoxSink {
 public:
  std::int32_t Show(const std::string& text, const std::string&, std::int32_t, std::int32_t buttons) override {
    if (outcome) outcome->Boxes.push_back(Cp1251ToUtf8(text));
    return SafeDefaultResult(buttons);
  }
  TOutcome* outcome = nullptr;
};

QAbstractButton* Button(QWidget& w, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (auto* b = w.findChild<QAbstractButton*>(n); b && b->isVisible() && b->isEnabled()) return b;
  return nullptr;
}

// With KORU_SCREENSHOT_DIR set (scripts/screenshots.sh reports), every
// dialog and report window met is also written there as a PNG.
void Shot(QWidget& w, const std::string& name) {
  const char* dir = std::getenv("KORU_SCREENSHOT_DIR");
  if (!dir || !*dir) return;
  std::string file = name;
  for (char& c : file)
    if (c == '/' || c == ' ' || c == '"' || c == '.') c = '_';
  fs::create_directories(dir);
  w.grab().save(QString::fromStdString(std::string(dir) + "/" + file + ".png"), "PNG");
}

// Clicks one menu item and answers what comes up until the handler returns.
TOutcome Click(QAction& action, const TItem* item, TRecordingBoxes& boxes, const std::string& shotName) {
  TOutcome out;
  boxes.outcome = &out;
  std::map<QDialog*, int> seen;  // dialogs and how often they were answered
  QTimer poll;
  QElapsedTimer clock;
  clock.start();
  QObject::connect(&poll, &QTimer::timeout, [&] {
    // A handler that keeps its windows open past the limit is stuck: every
    // window but the workplace is closed so that the next item can run.
    if (clock.elapsed() > 30000) {
      out.Stuck = true;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !qobject_cast<QMainWindow*>(w)) {
          if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
          else w->close();
        }
      return;
    }
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QDialog*>(w);
      // The wait window (the report library's own, so found by its title).
      if (!dialog || !w->isVisible() || w->windowTitle() == Q("Выполняется длительная операция"_cp)) continue;
      // The library's message boxes: recorded, then answered as nobody there would.
      if (auto* box = qobject_cast<QMessageBox*>(w)) {
        if (++seen[dialog] == 1) {
          out.Boxes.push_back(box->text().toStdString());
          Shot(*w, shotName + "-box" + std::to_string(out.Boxes.size()));
        }
        box->reject();
        continue;
      }
      if (w->findChild<QPlainTextEdit*>("RptMemo")) {
        // The HTML form, when there is one, as the user switches to it.
        if (++seen[dialog] == 2)
          for (auto* b : w->findChildren<QAbstractButton*>())
            if (b->isVisible() && b->text() == Q("Новый формат"_cp)) b->click();
        if (seen[dialog] < 4) continue;  // let it load its page
        out.Titles.push_back(S(w->windowTitle()));
        Shot(*w, shotName + "-viewer" + std::to_string(out.Titles.size()));
        if (out.Titles.size() == 1) {
          out.DataRows = DataRows(*w);
          out.FirstText = w->findChild<QPlainTextEdit*>("RptMemo")->toPlainText().left(2000);
        }
        dialog->reject();
        continue;
      }
      int& times = seen[dialog];
      ++times;
      if (times == 1) {
        out.Dialogs.push_back(w->objectName());
        Shot(*w, shotName + "-" + std::to_string(out.Dialogs.size()) + "-" + w->objectName().toStdString());
      }
      // A chooser shown again after its report, or one that stays, is
      // cancelled; so is every dialog once a handler has opened too many.
      const bool again = !out.Titles.empty() || times > 3 || out.Dialogs.size() > 6;
      if (out.Dialogs.size() > 12) out.Stuck = true;
      if (times > 20) {
        out.Stuck = true;
        dialog->reject();
        continue;
      }
      if (again) {
        if (QAbstractButton* c = Button(*w, {"btnCancel", "CancelBtn", "btnClose"})) c->click();
        else dialog->reject();
        continue;
      }
      if (times > 1) continue;  // give it a turn to work
      if (item) {
        auto it = item->Answers.find(w->objectName().toStdString());
        if (it != item->Answers.end()) it->second(*dialog);
      }
      if (QAbstractButton* ok = Button(*w, {"btnOK", "btnOk", "OKBtn", "OkBtn", "btnChooseSmena"})) ok->click();
      else dialog->accept();
    }
  });
  poll.start(30);
  action.trigger();
  poll.stop();
  boxes.outcome = nullptr;
  return out;
}

void Leaves(QMenu* menu, std::vector<QAction*>& out) {
  for (QAction* a : menu->actions()) {
    if (a->isSeparator() || !a->isVisible()) continue;
    if (a->menu()) Leaves(a->menu(), out);
    else out.push_back(a);
  }
}

std::string Caption(const QAction& a) { return S(QString(a.text()).remove('&')); }

// The demo root of scripts/demo-reports.sh, smaller: dated station and
// office databases, the host values and the station link.
class ReportMenus : public ::testing::TestWithParam<TMode> {
 protected:
  void SetUp() override {
    App();
    ::setenv("KORU_ROOT", root.path().c_str(), 1);
    for (const char* d : {"INI", "DB", "OFFICEDB", "LogFiles", "FORMS/REPORT", "FORMS/WEBREP"}) test::MakeDirs(root / d);
    fs::copy_file(StationDb(), root / "DB/VELKMOVRA.FDB");
    fs::copy_file(OfficeDb(), root / "OFFICEDB/Office.FDB");
    test::WriteFile(root / "INI/cnf.set", "[OFCDB]\r\nConnStr=127.0.0.1/{fbport}:C:\\KORU\\OFFICEDB\\Office.FDB\r\n");
    test::WriteFile(root / "INI/MOVRAConfig.set", "[Trk]\r\nCount=4\r\nTrk1=1\r\nTrk2=2\r\nTrk3=3\r\nTrk4=4\r\n");
    std::string values = test::ReadFile(test::SourceDir() + "/standins/host/HostValues.set");
    // The mode's values end the [Values] section: the last key of an id holds.
    const std::size_t at = values.find("[Reports]");
    ASSERT_NE(at, std::string::npos);
    values.insert(at, GetParam().Values);
    test::WriteFile(root / "INI/HostValues.set", values);
    InstallIdGenerator(&ids);
    TStationServerOptions opt;
    opt.Root = root.path();
    opt.Link.Key = "report-menus-test-shared-key-40";
    server = std::make_unique<TStationServer>(opt);
    orgs = std::make_unique<TStationProviders>(server->Providers(), root / "DB/VELKMOVRA.FDB", "");
    module = std::make_unique<TDCOMDataModule>(server->Providers(),
                                               TDataModuleOptions{root / "DB/VELKMOVRA.FDB", "", 0});
    TLinkSettings client = opt.Link;
    client.Port = server->Start();
    WriteLinkSettings(root / "INI/StationLink.set", client);
  }
  void TearDown() override {
    server->Stop();
    module.reset();
    orgs.reset();
    InstallIdGenerator(nullptr);
    ::unsetenv("KORU_ROOT");
  }
  static const std::string& StationDb() {
    static const std::string path = [] {
      std::string p = test::ScratchDbPath("menus-station");
      fixture::TFixtureOptions o;
      o.Shifts = 40;
      o.LogTranRows = 800;
      o.Until = Now();
      fixture::CreateFixtureDb(p, o);
      return p;
    }();
    return path;
  }
  static const std::string& OfficeDb() {
    static const std::string path = [] {
      std::string p = test::ScratchDbPath("menus-office");
      fixture::TFixtureOptions o;
      o.Kind = fixture::TFixtureKind::Office;
      o.StationPaths = {"C:\\KORU\\DB\\"};
      o.Until = Now();
      fixture::CreateFixtureDb(p, o);
      return p;
    }();
    return path;
  }
  test::ScopedKoruRoot root;
  test::ScopedBasekitSettings embedded{0};
  TIdGenerator ids;
  std::unique_ptr<TStationServer> server;
  std::unique_ptr<TStationProviders> orgs;
  std::unique_ptr<TDCOMDataModule> module;
};

}  // namespace

TEST_P(ReportMenus, EveryJoinedItemReachesTheViewerWithData) {
  TWorkplaceWindow window(root / "INI/HostValues.set");
  TRecordingBoxes boxes;
  TMessageBoxSink* previous = SetMessageBoxSink(&boxes);
  std::vector<QAction*> actions;
  for (QAction* top : window.menuBar()->actions())
    if (top->menu() && top->text() == Q("&Журналы/Отчеты"_cp)) Leaves(top->menu(), actions);
  ASSERT_FALSE(actions.empty());
  if (std::getenv("KORU_SCREENSHOT_DIR")) {
    Shot(window, std::string(GetParam().Name) + "-0-workplace");
    for (QAction* top : window.menuBar()->actions()) {
      if (!top->menu() || top->menu()->actions().isEmpty()) continue;
      top->menu()->popup(window.mapToGlobal(QPoint(0, 0)));
      QApplication::processEvents();
      Shot(*top->menu(), std::string(GetParam().Name) + "-0-menu-" + S(QString(top->text()).remove('&')).substr(0, 0) +
                             std::to_string(window.menuBar()->actions().indexOf(top)));
      top->menu()->hide();
    }
  }
  std::vector<std::string> notJoined;
  for (std::size_t n = 0; n < actions.size(); ++n) {
    QAction* a = actions[n];
    const std::string caption = Caption(*a);
    const TItem* item = nullptr;
    for (const TItem& i : Items())
      if (caption == i.Caption) item = &i;
    // Items whose dialog does not return to the menu under scripted
    // answers yet are not clicked; they are listed as not joined.
    if (caption == "Движение ГСМ по организации-хранителю..."_cp || caption == "Отпуск по картам Тамриса за период"_cp) {
      notJoined.push_back(Cp1251ToUtf8(caption) + " (not clicked: its dialog does not return yet)");
      continue;
    }
    const std::string shotName = std::string(GetParam().Name) + "-" + std::to_string(n + 1);
    std::cerr << "[ click ] " << GetParam().Name << ": " << Cp1251ToUtf8(caption) << std::endl;
    const TOutcome out = Click(*a, item, boxes, shotName);
    // Every item of the menus has its handler: none answers that its report
    // is not connected in this version.
    for (const std::string& box : out.Boxes)
      EXPECT_EQ(box.find("еще не подключен"_utf8), std::string::npos)
          << GetParam().Name << ": " << Cp1251ToUtf8(caption) << ": " << box;
    if (!item) {
      std::string what = Cp1251ToUtf8(caption) + (out.Stuck ? " (stuck; " : " (");
      for (const QString& d : out.Dialogs) what += d.toStdString() + ", ";
      what += out.Titles.empty() ? "no report window" : "report \"" + Cp1251ToUtf8(out.Titles.front()) + "\"";
      if (!out.Boxes.empty()) what += "; box: " + out.Boxes.front().substr(0, 200);
      if (!out.Titles.empty()) what += "; rows " + std::to_string(out.DataRows) + ": " + out.FirstText.left(120).simplified().toStdString();
      notJoined.push_back(what + ")");
      continue;
    }
    std::string title = !item->Title.empty() ? item->Title : caption;
    if (title.size() > 3 && title.compare(title.size() - 3, 3, "...") == 0) title.resize(title.size() - 3);
    SCOPED_TRACE(std::string(GetParam().Name) + ": " + Cp1251ToUtf8(caption));
    EXPECT_FALSE(out.Stuck);
    EXPECT_TRUE(out.Boxes.empty()) << out.Boxes.front();
    std::string dialogs;
    for (const QString& d : out.Dialogs) dialogs += " " + d.toStdString();
    EXPECT_FALSE(out.Titles.empty()) << "no report window; dialogs:" << dialogs;
    if (out.Titles.empty()) continue;
    EXPECT_EQ(Cp1251ToUtf8(out.Titles.front()), Cp1251ToUtf8(title));
    EXPECT_GE(out.DataRows, 1) << out.FirstText.toStdString();
    EXPECT_FALSE(out.FirstText.contains(Q("Ошибка"_cp))) << out.FirstText.toStdString();
  }
  SetMessageBoxSink(previous);
  std::cout << "[ report menus, " << GetParam().Name << " ] " << actions.size() << " items, "
            << notJoined.size() << " not joined yet:\n";
  for (const std::string& n : notJoined) std::cout << "    " << n << "\n";
}

INSTANTIATE_TEST_SUITE_P(Modes, ReportMenus, ::testing::ValuesIn(kModes),
                         [](const ::testing::TestParamInfo<TMode>& info) {
                           std::string n = info.param.Name;
                           for (char& c : n)
                             if (c == '-') c = '_';
                           return n;
                         });
