// The workplace stand-in window offscreen with both report libraries loaded
// and a station-server stand-in giving the dispenser list: the report menus
// in its menu bar, a report asked through the menu and shown in the client's
// report window, and a screenshot (PNG) of the window with its journals menu.
#include "standins/workplace/WorkplaceWindow.h"

#include <unistd.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include <cstdlib>
#include <filesystem>

#include "Library/ConfUtils.h"
#include "QtTestApp.h"
#include "ReportsSRC/Common/qt/QtText.h"
#include "ReportsSRC/Sheetmill/dataserver/DataModule.h"
#include "platform/db/mkdb/FixtureDb.h"
#include "platform/win/Registry.h"
#include "standins/host/HostStandIn.h"
#include "standins/stationserver/StationServer.h"
#include "standins/workplace/ReceiptPrinter.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Exceptions.h"
#include "support/FbTestEnv.h"
#include "support/TestEnv.h"

using namespace koru;

namespace {

QMenu* TopMenu(QMainWindow& w, const std::string& caption) {
  for (QAction* a : w.menuBar()->actions())
    if (a->menu() && a->text() == Q(caption)) return a->menu();
  return nullptr;
}

QAction* Item(QMenu* menu, const std::string& caption) {
  for (QAction* a : menu->actions())
    if (a->text() == Q(caption)) return a;
  return nullptr;
}

class WorkplaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    // The libraries the window loads have their own copy of the root
    // setting: they take it from the environment.
    ::setenv("KORU_ROOT", root.path().c_str(), 1);
    test::MakeDirs(root / "INI");
    test::MakeDirs(root / "LogFiles");
    std::string values = test::ReadFile(test::SourceDir() + "/standins/host/HostValues.set");
    test::WriteFile(root / "INI/HostValues.set", values);
    test::MakeDirs(serverRoot / "INI");
    test::WriteFile(serverRoot / "INI/MOVRAConfig.set", "[Trk]\r\nCount=3\r\nTrk1=1\r\nTrk2=2\r\nTrk3=3\r\n");
    TStationServerOptions opt;
    opt.Root = serverRoot.path();
    opt.Link.Key = "workplace-test-shared-key-7";
    server = std::make_unique<TStationServer>(opt);
    TLinkSettings client = opt.Link;
    client.Port = server->Start();
    WriteLinkSettings(root / "INI/StationLink.set", client);
  }
  void TearDown() override { ::unsetenv("KORU_ROOT"); }
  test::ScopedKoruRoot root;
  test::TempDir serverRoot;
  std::unique_ptr<TStationServer> server;
};

}  // namespace

TEST_F(WorkplaceTest, ReportMenusReachTheMenuBarAndAReportIsShown) {
  TWorkplaceWindow window(root / "INI/HostValues.set");
  QMenu* journals = TopMenu(window, "&Журналы/Отчеты"_cp);
  ASSERT_NE(journals, nullptr);
  EXPECT_EQ(journals->actions().front()->text(), Q("Товарный чек на ГСМ..."_cp));
  EXPECT_EQ(journals->actions().back()->text(), Q("История входов пользователей"_cp));
  QAction* shift = Item(journals, "Сменный отчет"_cp);
  ASSERT_NE(shift, nullptr);
  EXPECT_EQ(shift->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F5));
  QMenu* settings = TopMenu(window, "&Настройка"_cp);
  ASSERT_NE(settings, nullptr);
  EXPECT_NE(Item(settings, "Отчеты"_cp), nullptr);
  // the hidden dispenser shortcuts from the station server's list
  QAction* trk = window.findChild<QAction*>("SecretItem0");
  ASSERT_NE(trk, nullptr);
  EXPECT_EQ(trk->shortcut(), QKeySequence(Qt::ALT | Qt::Key_1));
  QAction* pad = window.findChild<QAction*>("SecretItem_2");
  ASSERT_NE(pad, nullptr);
  EXPECT_EQ(pad->shortcut(), QKeySequence(QKeyCombination(Qt::AltModifier | Qt::KeypadModifier, Qt::Key_3)));

  // A report through the menu: the wait window, the report generator in
  // process (mode 0), then the client's report window with the answer.
  QString shown, title;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* memo = w->findChild<QPlainTextEdit*>("RptMemo");
      auto* dialog = qobject_cast<QDialog*>(w);
      if (!memo || !dialog || !w->isVisible()) continue;
      shown = memo->toPlainText();
      title = w->windowTitle();
      dialog->reject();
    }
  });
  poll.start(20);
  QAction* limits = Item(journals, "Текущие остатки по убывающим лимитам"_cp);
  ASSERT_NE(limits, nullptr);
  limits->trigger();
  poll.stop();
  // The viewer shows the report's own title, not the menu's text.
  EXPECT_EQ(title, Q("ТЕКУЩИЕ ОСТАТКИ ПО УБЫВАЮЩИМ ЛИМИТАМ"_cp));
  EXPECT_FALSE(shown.isEmpty()) << Cp1251ToUtf8(test::ReadFile(root / "LogFiles/Reports.log"));
  const std::string log = test::ReadFile(root / "LogFiles/Reports.log");
  EXPECT_NE(log.find("[Sheetdesk]"), std::string::npos);
  EXPECT_NE(log.find("Отчет #35 сформирован"_cp), std::string::npos) << Cp1251ToUtf8(log);

  // Written under a name of this process and checked there, then moved into
  // place whole: copies of this program running at once share the folder.
  const std::string png = test::BinaryDir() + "/screenshots/koru-workplace.png";
  const std::string own = png + "." + std::to_string(::getpid()) + ".png";
  std::filesystem::create_directories(test::BinaryDir() + "/screenshots");
  std::filesystem::remove(own);
  ASSERT_TRUE(window.SaveScreenshot(own));
  QImage image(QString::fromStdString(own));
  EXPECT_GE(image.width(), 900);
  EXPECT_GE(image.height(), 400);
  std::filesystem::rename(own, png);
}

TEST_F(WorkplaceTest, TextReportsGoToTheReceiptPrinterWhenTheHostSaysSo) {
  std::string values = test::ReadFile(root / "INI/HostValues.set");
  std::size_t at = values.find("Enabled=0");
  ASSERT_NE(at, std::string::npos);
  values.replace(at, 9, "Enabled=1");
  test::WriteFile(root / "INI/HostValues.set", values);
  TWorkplaceWindow window(root / "INI/HostValues.set");
  QString shown;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* memo = w->findChild<QPlainTextEdit*>("RptMemo");
      auto* dialog = qobject_cast<QDialog*>(w);
      if (!memo || !dialog || !w->isVisible()) continue;
      shown = memo->toPlainText();
      // F5 prints; the receipt printer takes the text instead of the window.
      QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
      QApplication::sendEvent(w, &f5);
      dialog->reject();
    }
  });
  poll.start(20);
  QAction* limits = Item(TopMenu(window, "&Журналы/Отчеты"_cp), "Текущие остатки по убывающим лимитам"_cp);
  ASSERT_NE(limits, nullptr);
  limits->trigger();
  poll.stop();
  ASSERT_FALSE(shown.isEmpty());
  const std::string printed = test::ReadFile(root / "LogFiles/ReceiptPrinter.txt");
  QStringList lines = shown.split('\n');
  if (shown.endsWith('\n')) lines.removeLast();  // the window prints no line after the last line end
  std::string expected = "=== kind=4 option=1 lines=" + std::to_string(lines.size()) + "\r\n";
  for (const QString& line : lines) expected += S(line) + "\r\n";
  EXPECT_EQ(printed, expected) << Cp1251ToUtf8(printed);
}

TEST(ReceiptPrinter, AppendsEveryJobAndReportsAFileItCannotWrite) {
  test::TempDir dir;
  TReceiptPrinterSettings s;
  s.Enabled = true;
  s.File = dir / "printer.txt";
  SetReceiptPrinter(s);
  EXPECT_TRUE(ReceiptPrinterEnabled());
  PrintOnReceiptPrinter(4, {"Чек"_cp, ""}, true);
  PrintOnReceiptPrinter(2, {}, false);
  EXPECT_EQ(test::ReadFile(s.File), "=== kind=4 option=1 lines=2\r\nЧек\r\n\r\n=== kind=2 option=0 lines=0\r\n"_cp);
  // The cash register's own receipts go to the same file, bold lines kept.
  PrintReceiptOnCashRegister(2, {"@ИТОГО: 10,00р."_cp}, 1);
  EXPECT_EQ(test::ReadFile(s.File), "=== kind=4 option=1 lines=2\r\nЧек\r\n\r\n=== kind=2 option=0 lines=0\r\n"_cp +
                                        "=== receipt kind=2 option=1 lines=1\r\n@ИТОГО: 10,00р.\r\n"_cp);
  s.File = dir / "no/such/printer.txt";
  SetReceiptPrinter(s);
  try {
    PrintOnReceiptPrinter(4, {"x"}, true);
    ADD_FAILURE();
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Message().rfind("Принтер чеков: не удалось открыть файл "_cp, 0), 0u);
  }
  EXPECT_THROW(PrintReceiptOnCashRegister(2, {"x"}, 1), EInOutError);
  SetReceiptPrinter(TReceiptPrinterSettings());
  EXPECT_FALSE(ReceiptPrinterEnabled());
}

// The standard dialogs speak Russian: Qt's translations are loaded.
TEST(QtTranslations, StandardTextsAreRussian) {
  App();
  ASSERT_TRUE(InstallQtTranslations());
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), Q("Отмена"_cp));
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Open"), Q("Открыть"_cp));
}

TEST_F(WorkplaceTest, MissingHostValuesFileIsAClearError) {
  try {
    TWorkplaceWindow window(root / "INI/NoSuch.set");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find("NoSuch.set"), std::string::npos) << Cp1251ToUtf8(e.Message());
  }
}

// The report dialogs through the workplace's menus: the date-period dialog of
// the login history asks its report from the generator in process; the
// banknote dialog opens under the report's catalogue title and, cancelled,
// sends nothing.
TEST_F(WorkplaceTest, ReportDialogsAreReachedFromTheMenus) {
  TWorkplaceWindow window(root / "INI/HostValues.set");
  QMenu* journals = TopMenu(window, "&Журналы/Отчеты"_cp);
  ASSERT_NE(journals, nullptr);
  std::vector<QString> seen;
  QString reportTitle;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QDialog*>(w);
      if (!dialog || !w->isVisible()) continue;
      if (w->objectName() == "fSelectDatePeriodDlg" || w->objectName() == "BanknotesParamForm") {
        seen.push_back(w->objectName() + ":" + w->windowTitle());
        auto* ok = w->findChild<QPushButton*>("btnOK");
        auto* cancel = w->findChild<QPushButton*>("btnCancel");
        (w->objectName() == "fSelectDatePeriodDlg" ? ok : cancel)->click();
      } else if (w->findChild<QPlainTextEdit*>("RptMemo")) {
        reportTitle = w->windowTitle();
        dialog->reject();
      }
    }
  });
  poll.start(20);
  QAction* logins = Item(journals, "История входов пользователей"_cp);
  ASSERT_NE(logins, nullptr);
  logins->trigger();
  QAction* banknotes = nullptr;
  for (QAction* a : journals->actions())
    if (a->text().contains(Q("купюрам"_cp))) banknotes = a;
  ASSERT_NE(banknotes, nullptr);
  const std::string before = test::ReadFile(root / "LogFiles/Reports.log");
  banknotes->trigger();
  poll.stop();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], "fSelectDatePeriodDlg:" + Q("Выберите период времени"_cp));
  EXPECT_TRUE(seen[1].startsWith("BanknotesParamForm:")) << seen[1].toStdString();
  EXPECT_EQ(reportTitle, Q("История входов пользователей"_cp));
  // Cancelled: no request after the login history's.
  EXPECT_EQ(test::ReadFile(root / "LogFiles/Reports.log"), before);
}

// The settings items of the workplace's "&Настройка" menu open the general
// report settings and the waybill rights tree.
TEST_F(WorkplaceTest, SettingsItemsOpenTheirWindows) {
  TWorkplaceWindow window(root / "INI/HostValues.set");
  QMenu* settings = TopMenu(window, "&Настройка"_cp);
  ASSERT_NE(settings, nullptr);
  std::vector<QString> seen;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QDialog*>(w);
      if (!dialog || !w->isVisible()) continue;
      const QString name = w->objectName();
      if (name == "RepPropForm" || name == "VarListForm") {
        seen.push_back(name + ":" + w->windowTitle());
        if (name == "VarListForm") {
          std::filesystem::create_directories(test::BinaryDir() + "/screenshots");
          w->grab().save(QString::fromStdString(test::BinaryDir() + "/screenshots/WaybillRights.png"), "PNG");
        }
        dialog->reject();
      }
    }
  });
  poll.start(20);
  QAction* reports = Item(settings, "Отчеты"_cp);
  ASSERT_NE(reports, nullptr);
  reports->trigger();
  QAction* rights = Item(settings, "Настройка прав пользователей для работы с ТТН"_cp);
  ASSERT_NE(rights, nullptr);
  rights->trigger();
  poll.stop();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], "RepPropForm:" + Q("Свойства отчетов"_cp));
  EXPECT_EQ(seen[1], "VarListForm:" + Q("Настройка прав доступа по ТТН:"_cp));
  // Cancelled: nothing written to [Role].
  EXPECT_FALSE(ConfSectionExists(CnfFileName("Cnf"), "Role"));
}

// The scanned-documents register through the workplace's menu, on a station
// whose server serves the report data module's providers on a copy of the
// station fixture database.
TEST_F(WorkplaceTest, ScannedDocumentsOpenFromTheMenu) {
  test::ScopedBasekitSettings embedded{0};
  test::MakeDirs(root / "DB");
  std::filesystem::copy_file(test::FixtureDbPath(fixture::TFixtureKind::Station), root / "DB/VELKMOVRA.FDB");
  TDCOMDataModule module(server->Providers(), TDataModuleOptions{root / "DB/VELKMOVRA.FDB", "", 0});
  TWorkplaceWindow window(root / "INI/HostValues.set");
  std::vector<QString> seen;
  int documents = -1;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (!w->isVisible()) continue;
      if (auto* box = qobject_cast<QMessageBox*>(w)) {
        seen.push_back("box:" + box->text());
        box->reject();
      } else if (w->objectName() == "ScanDocListForm") {
        seen.push_back(w->objectName() + ":" + w->windowTitle());
        auto* grid = w->findChild<QTableView*>("DBGrid1");
        documents = grid && grid->model() ? grid->model()->rowCount() : -1;
        static_cast<QDialog*>(w)->reject();
      }
    }
  });
  poll.start(20);
  QAction* item = nullptr;
  for (QMenu* m : window.findChildren<QMenu*>())
    if (!item) item = Item(m, "Отсканированные документы..."_cp);
  ASSERT_NE(item, nullptr);
  item->trigger();
  poll.stop();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "ScanDocListForm:" + Q("Учет отсканированных копий документов"_cp)) << seen[0].toStdString();
  EXPECT_EQ(documents, 2) << "the fixture's live documents";
}

// In workplace mode 0 the window keeps the station's open shift as the
// station host does: the registry state the report generator reads, and the
// current-shift host values, taken from the station database (the shift
// after the last closed one); a report then comes out without the
// generator's registry refusal.
TEST_F(WorkplaceTest, KeepsTheOpenShiftOfTheStationDatabase) {
  test::ScopedBasekitSettings embedded{0};
  test::MakeDirs(root / "DB");
  std::filesystem::copy_file(test::FixtureDbPath(fixture::TFixtureKind::Station), root / "DB/VELKMOVRA.FDB");
  TWorkplaceWindow window(root / "INI/HostValues.set");
  TRegistry reg(HKEY_LOCAL_MACHINE_NAME);
  ASSERT_TRUE(reg.OpenKeyReadOnly("SOFTWARE\\Torvick\\MOVRA"));
  EXPECT_EQ(reg.ReadInteger("IsSmenaOpen"), 1);
  EXPECT_EQ(reg.ReadInteger("SmenaNum"), 7);  // the fixture closes shifts 1 to 6
  EXPECT_NEAR(reg.ReadFloat("SmenaBeginTime"), fixture::ShiftBegin(6) + 0.5, 1e-6);
  EXPECT_EQ(AskHostValue(THostStandIn::GetValueProc(), HostValue::ShiftNumber).AsInteger(), 7);
  auto* journal = window.findChild<QPlainTextEdit*>();
  ASSERT_NE(journal, nullptr);
  EXPECT_TRUE(journal->toPlainText().contains(Q("Открыта смена №7"_cp))) << journal->toPlainText().toStdString();

  QString shown;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* memo = w->findChild<QPlainTextEdit*>("RptMemo");
      auto* dialog = qobject_cast<QDialog*>(w);
      if (!memo || !dialog || !w->isVisible()) continue;
      shown = memo->toPlainText();
      dialog->reject();
    }
  });
  poll.start(20);
  QAction* limits = Item(TopMenu(window, "&Журналы/Отчеты"_cp), "Текущие остатки по убывающим лимитам"_cp);
  ASSERT_NE(limits, nullptr);
  limits->trigger();
  poll.stop();
  EXPECT_FALSE(shown.isEmpty());
  EXPECT_FALSE(shown.contains(Q("Ошибка"_cp))) << shown.toStdString();
  EXPECT_FALSE(shown.contains("#RepDelimiter#")) << shown.toStdString();
}
