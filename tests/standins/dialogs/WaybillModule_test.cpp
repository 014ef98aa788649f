// The waybill items through the report menu's binding to the stand-ins' own
// waybill module in the install root: the module lists the station's
// waybills from the station database in its window, borrowed from the pool
// profile the client registers.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include "ReportsSRC/Common/MessageBoxes.h"
#include "ReportsSRC/Common/qt/QtText.h"
#include "ReportsSRC/Reports/client/HostModules.h"
#include "ReportsSRC/Reports/forms/qt/ShiftReportHandlers.h"
#include "StationKit.h"
#include "platform/rtl/Cp1251.h"
#include "support/TestEnv.h"

namespace koru {
namespace {

class WaybillModule : public test::StationTest {
 protected:
  void SetUp() override {
    changes = {
        "INSERT INTO TTN (TTN_ID, TTNSER, TTNNUMBER, TTNDATE, DRIVERFIO, CARNUM, ALLSUMMANUM) VALUES "
        "(1, 'АА', '101', '2024-05-02 10:00:00', 'Сидоров', 'А123ВС', 1500.5)"_cp,
        "INSERT INTO TTN (TTN_ID, TTNSER, TTNNUMBER, TTNDATE, DRIVERFIO, CARNUM, ALLSUMMANUM, ISDELETE) VALUES "
        "(2, 'АА', '102', '2024-05-03 10:00:00', 'Петров', 'В456ОР', 99, 1)"_cp,
        "INSERT INTO TTN (TTN_ID, TTNSER, TTNNUMBER, TTNDATE, DRIVERFIO, CARNUM, ALLSUMMANUM) VALUES "
        "(3, 'ББ', '7', '2024-05-04 10:00:00', 'Иванов', 'Е789КХ', 300)"_cp,
        // Two production runs of an oil depot: the fuel of three operations
        // taken into production and put back, and of one taken.
        "INSERT INTO PRX (OPNUM, SMNUM, BEGTIME, GSMNAME, PRIHOD, FACT1) VALUES (9001, 2, '2024-05-02 10:00:00', 'A', 0, 800)",
        "INSERT INTO PRX (OPNUM, SMNUM, BEGTIME, GSMNAME, PRIHOD, FACT1) VALUES (9002, 2, '2024-05-02 10:30:00', 'B', 0, 700)",
        "INSERT INTO PRX (OPNUM, SMNUM, BEGTIME, GSMNAME, PRIHOD, FACT1) VALUES (9003, 2, '2024-05-02 11:00:00', 'C', 1, 1500)",
        "INSERT INTO PRX (OPNUM, SMNUM, BEGTIME, GSMNAME, PRIHOD, FACT1) VALUES (9004, 3, '2024-05-03 09:00:00', 'A', 0, 250)",
        "INSERT INTO PRODUCTIONPRX (PRODUCTION_ID, OPNUM, STAGE) VALUES (1, 9001, 1)",
        "INSERT INTO PRODUCTIONPRX (PRODUCTION_ID, OPNUM, STAGE) VALUES (1, 9002, 1)",
        "INSERT INTO PRODUCTIONPRX (PRODUCTION_ID, OPNUM, STAGE) VALUES (1, 9003, 2)",
        "INSERT INTO PRODUCTIONPRX (PRODUCTION_ID, OPNUM, STAGE) VALUES (2, 9004, 1)"};
    StationTest::SetUp();
    // The station server program's own workplace: the database is here.
    Host("46=i:0\n5=s:" + dir.path() + "/\n");
    std::filesystem::copy_file(test::BinaryDir() + "/" KORU_WAYBILL_MODULE, WaybillModuleFile());
    RegisterShiftReportHandlers();
  }
  void TearDown() override {
    UnloadWaybillModule();
    StationTest::TearDown();
  }
};

TEST_F(WaybillModule, TheWindowsListTheStationsWaybillsAndProductionRuns) {
  std::vector<std::string> numbers;
  test::WhenShown("TTNListForm", [&](QWidget& w) {
    auto* grid = w.findChild<QTableWidget*>("Grid");
    for (int r = 0; grid && r < grid->rowCount(); ++r) numbers.push_back(S(grid->item(r, 2)->text()));
    test::Screenshot(w, "WaybillList");
    w.findChild<QPushButton*>("CloseBtn")->click();
  });
  Report().Click({TReportHandler::TTNList, "Товарно-транспортные накладные..."_cp});
  // Newest first, the deleted one left out.
  EXPECT_EQ(numbers, (std::vector<std::string>{"7", "101"}));

  // The production runs, each once, newest first, with the litres taken
  // into production and the product put back (the same module loaded once).
  std::vector<std::vector<std::string>> rows;
  bool emptyText = false;
  test::WhenShown("ProductionForm", [&](QWidget& w) {
    auto* grid = w.findChild<QTableWidget*>("Grid");
    for (int r = 0; grid && r < grid->rowCount(); ++r)
      rows.push_back({S(grid->item(r, 0)->text()), S(grid->item(r, 2)->text()), S(grid->item(r, 3)->text())});
    for (QLabel* l : w.findChildren<QLabel*>()) emptyText = emptyText || !l->text().isEmpty();
    test::Screenshot(w, "ProductionForm");
    static_cast<QDialog&>(w).accept();
  });
  Report().Click({TReportHandler::ProductionForm, "Накладные производства топлива"_cp});
  EXPECT_FALSE(emptyText);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0], "2");
  EXPECT_EQ(rows[1][0], "1");
  EXPECT_EQ(std::stod(rows[1][1]), 1500);
  EXPECT_EQ(std::stod(rows[1][2]), 1500);
  EXPECT_EQ(std::stod(rows[0][1]), 250);
  EXPECT_EQ(std::stod(rows[0][2]), 0);
}

}  // namespace
}  // namespace koru
