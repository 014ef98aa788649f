// The counterparty directory opened from the workplace stand-in's own menu
// item, inside the loaded report client, against a station-server stand-in
// that serves the counterparty providers on a real station database: the
// list shown, the choice noted in the window's journal.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include <cstdlib>
#include <filesystem>

#include "QtTestApp.h"
#include "ReportsSRC/Common/qt/QtText.h"
#include "ReportsSRC/Sheetmill/dataserver/IdGenerator.h"
#include "ReportsSRC/Sheetmill/dataserver/StationProviders.h"
#include "standins/stationserver/StationServer.h"
#include "standins/workplace/WorkplaceWindow.h"
#include "platform/rtl/Cp1251.h"
#include "support/FbTestEnv.h"
#include "support/TestEnv.h"

using namespace koru;

// Drives the directory end to end in one process: a server publishes counterparty providers over a
// copied database, a link file tells the client where to connect, and the window's menu item opens
// the form. The form is operated from a timer callback, because the code after the trigger runs
// once the form has closed. The callback gathers the names and presses OK, and the checks then
// compare those names and the journal text.
TEST(WorkplaceCounterparties, DirectoryOpensFromTheSettingsMenuAndListsTheStation) {
  App();
  test::ScopedKoruRoot root;
  ::setenv("KORU_ROOT", root.path().c_str(), 1);
  test::MakeDirs(root / "INI");
  test::MakeDirs(root / "LogFiles");
  test::WriteFile(root / "INI/HostValues.set", test::ReadFile(test::SourceDir() + "/standins/host/HostValues.set"));
  test::ScopedBasekitSettings embedded{0};
  test::TempDir serverRoot, dbDir;
  std::filesystem::copy_file(test::FixtureDbPath(fixture::TFixtureKind::Station), dbDir / "VELKMOVRA.FDB");
  TStationServerOptions opt;
  opt.Root = serverRoot.path();
  opt.Link.Key = "workplace-orgs-shared-key-0815";
  opt.Link.TimeoutMs = 20000;
  TStationServer server(opt);
  TIdGenerator ids;
  // Installed as a raw pointer to a local, so the generator is declared outside the block and
  // outlives the providers made inside it.
  InstallIdGenerator(&ids);
  {
    TStationProviders orgs(server.Providers(), dbDir / "VELKMOVRA.FDB", "");
    TLinkSettings client = opt.Link;
    // The port is known once the server has started, so the link file is written after this and
    // before the window is built.
    client.Port = server.Start();
    WriteLinkSettings(root / "INI/StationLink.set", client);

    TWorkplaceWindow window(root / "INI/HostValues.set");
    QMenu* settings = nullptr;
    for (QAction* a : window.menuBar()->actions())
      if (a->menu() && a->text() == Q("&Настройка"_cp)) settings = a->menu();
    ASSERT_NE(settings, nullptr);
    QAction* item = nullptr;
    for (QAction* a : settings->actions())
      if (a->text() == Q("Справочник контрагентов"_cp)) item = a;
    ASSERT_NE(item, nullptr);
    std::vector<std::string> names;
    QTimer poll;
    // Ticks arrive while trigger() is still running, inside the form's own event loop.
    QObject::connect(&poll, &QTimer::timeout, [&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || w->objectName() != "OrganizationsForm") continue;
        auto* grid = w->findChild<QTableView*>("DBGrid1");
        for (int r = 0; r < grid->model()->rowCount(); ++r)
          names.push_back(S(grid->model()->data(grid->model()->index(r, 1)).toString()));
        // No row is selected beforehand, so OK takes the row that is current on opening.
        w->findChild<QPushButton*>("btnOK")->click();
      }
    });
    poll.start(20);
    item->trigger();
    poll.stop();
    // The station's present counterparties by name; the first one is chosen.
    EXPECT_EQ(names, (std::vector<std::string>{"АО «Транс-Ойл»"_cp, "ИП Кузнецов"_cp, "ООО \"Ромашка\""_cp}));
    const QString journal = window.findChild<QPlainTextEdit*>()->toPlainText();
    // The 3 is not a row position: this name is first in the list.
    EXPECT_TRUE(journal.contains(Q("Выбран контрагент 3: АО «Транс-Ойл»"_cp))) << journal.toStdString();
    // Stopped while orgs still exists, since its providers are registered with this server.
    server.Stop();
  }
  // Cleared before ids is destroyed, so no dangling pointer stays installed for later tests.
  InstallIdGenerator(nullptr);
  ::unsetenv("KORU_ROOT");
}
