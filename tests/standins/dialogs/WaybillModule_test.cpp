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
        "(3, 'ББ', '7', '2024-05-04 10:00:00', 'Иванов', 'Е789КХ', 300)"_cp};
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

TEST_F(WaybillModule, TheWaybillListShowsTheStationsWaybills) {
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
  std::string text;
  test::WhenShown("ProductionForm", [&](QWidget& w) {
    for (QLabel* l : w.findChildren<QLabel*>()) text += S(l->text());
    static_cast<QDialog&>(w).accept();
  });
  Report().Click({TReportHandler::ProductionForm, "Накладные производства топлива"_cp});
  EXPECT_EQ(text, "Накладных производства топлива нет"_cp);
}

}  // namespace
}  // namespace koru
