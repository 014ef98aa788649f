// The report menu's shift handlers against the station server stand-in: the
// shift list read from a real station database through the server, the
// chooser shown again after each report until it is cancelled, and the
// requests as the station server receives them, with the boundary shifts'
// times and the chosen shift's operator from the database.
#include "ReportsSRC/Reports/forms/qt/ShiftReportHandlers.h"

#include <QPushButton>
#include <QTableView>

#include <mutex>

#include "ReportsSRC/Common/MessageBoxes.h"
#include "ReportsSRC/Common/qt/QtText.h"
#include "ReportsSRC/Reports/client/ReportViewer.h"
#include "ReportsSRC/Reports/forms/qt/SmenaListFrm.h"
#include "StationKit.h"
#include "platform/db/DataPacket.h"
#include "platform/db/IBDataSet.h"
#include "platform/rtl/Cp1251.h"

namespace koru {
namespace {

// The station server program's own shift list provider, over the database.
class TShiftLogProvider : public TProvider {
 public:
  // The path is kept because each GetRecords call opens its own connection from it.
  explicit TShiftLogProvider(std::string path) : TProvider("SmLogProvider"), path_(std::move(path)) {}
  // Both arguments are ignored: each call reads the whole SMLOG table afresh, so it sees the
  // changes that SetUp ran on the database copy.
  TDataPacket GetRecords(bool, const std::string&) override {
    auto db = test::OpenEmbedded(path_);
    TIBDataSet q;
    test::BindQuery(q, *db);
    // The quoted aliases keep their mixed case, since Firebird folds unquoted names to upper case.
    // The cast gives the constant NULL column a string type and length.
    q.SetSQL(
        "SELECT SMNUM AS \"SmNum\", BEGTIME AS \"BegTime\", ENDTIME AS \"EndTime\", \"OPERATOR\" AS \"Operator\","
        " INKKM AS \"InKKM\", OUTKKM AS \"OutKKM\", SUMMATOVARY AS \"SummaTovary\", OPERATOR2 AS \"Operator2\","
        " CAST(NULL AS VARCHAR(60)) AS \"Operator3\" FROM SMLOG ORDER BY SMNUM DESC");
    q.Open();
    return DataSetToPacket(q, 10000);
  }
  // Edits are dropped and an empty result is returned, so the shift list is read-only here.
  TApplyResult ApplyUpdates(const std::vector<TDeltaRecord>&) override { return {}; }

 private:
  std::string path_;
};

struct TShiftSeen {
  std::mutex m;
  std::vector<std::pair<int, Variant>> Requests;  // function, parameters
  std::vector<std::string> Captions, Boxes;
} g_shiftSeen;

void ShiftViewer(const std::string&, const std::string&, const std::string& caption, const TNavigateProc&) {
  g_shiftSeen.Captions.push_back(caption);
}
class ShiftBoxes : public TMessageBoxSink {
 public:
  // Answers OK at once, so a message box cannot stall a test; the tests then assert that Boxes is
  // empty to catch an unexpected one.
  std::int32_t Show(const std::string& text, const std::string&, std::int32_t, std::int32_t) override {
    g_shiftSeen.Boxes.push_back(text);
    return IDOK;
  }
} g_shiftBoxes;

class ShiftReports : public test::StationTest {
 protected:
  void SetUp() override {
    // Both changes and reports must be set before StationTest::SetUp, which runs the statements on
    // the database copy and hands the callback to the server's options.
    changes = {"UPDATE SMLOG SET \"OPERATOR\" = 'Иванов' WHERE SMNUM = 3"_cp};
    reports = [](std::int32_t func, const Variant& request) {
      std::lock_guard g(g_shiftSeen.m);
      g_shiftSeen.Requests.emplace_back(func, request[2]);
      return std::string("report#RepDelimiter#<html></html>");
    };
    StationTest::SetUp();
    // Comes after the base SetUp, which creates the server whose provider list is extended here.
    shifts = std::make_unique<TShiftLogProvider>(DbPath());
    server->Providers().RegisterProvider(*shifts);
    // The record is a global that outlives each fixture, so the entries of an earlier test are
    // cleared.
    g_shiftSeen.Requests.clear();
    g_shiftSeen.Captions.clear();
    g_shiftSeen.Boxes.clear();
    SetReportViewer(&ShiftViewer);
    SetMessageBoxSink(&g_shiftBoxes);
    RegisterShiftReportHandlers();
  }
  void TearDown() override {
    SetReportViewer(nullptr);
    SetMessageBoxSink(nullptr);
    // The server is stopped before its provider is withdrawn, and both happen before the base
    // TearDown destroys the server. The check covers a SetUp that ended before the server was
    // made.
    if (server) {
      server->Stop();
      server->Providers().UnRegisterProvider(*shifts);
    }
    StationTest::TearDown();
  }
  // Acts on the chooser each time it shows, in turn; after the last act it
  // is cancelled.
  using TAct = std::function<void(TSmenaListFrm&)>;
  static void Acts(std::vector<TAct> acts) { Arm(std::make_shared<std::vector<TAct>>(std::move(acts))); }
  // Handles a single showing and arms the next one itself, so a list of two acts takes three
  // showings: act, act, cancel. The list is shared because each new callback needs what the
  // previous one left.
  static void Arm(std::shared_ptr<std::vector<TAct>> acts) {
    test::WhenShown("SmenaListFrm", [acts](QWidget&) {
      TSmenaListFrm& c = *SmenaListFrm();
      if (acts->empty()) {
        c.BitBtn2->click();
        return;
      }
      // Copied out first, because the erase destroys the list's own element.
      const TAct act = acts->front();
      acts->erase(acts->begin());
      Arm(acts);  // the chooser shows again after the report
      act(c);
    });
  }
  // Selects the rows of the shifts given (the last one current) and chooses.
  static std::function<void(TSmenaListFrm&)> Choose(std::vector<int> smNums) {
    // Column 0 holds the shift number. Each select call adds a row to the selection, and NoUpdate
    // moves the current row without disturbing it. For {2, 4} both rows end up selected with shift
    // 4 current. A number that is not listed is skipped.
    return [smNums](TSmenaListFrm& c) {
      auto* m = c.DBGrid1->model();
      auto* sel = c.DBGrid1->selectionModel();
      sel->clear();
      int last = -1;
      for (int n : smNums)
        for (int r = 0; r < m->rowCount(); ++r)
          if (m->data(m->index(r, 0)).toInt() == n) {
            sel->select(m->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
            last = r;
          }
      sel->setCurrentIndex(m->index(last, 0), QItemSelectionModel::NoUpdate);
      c.BitBtn1->click();
    };
  }
  std::unique_ptr<TShiftLogProvider> shifts;
};

TEST_F(ShiftReports, EveryChoiceSendsOneReportUntilTheChooserIsCancelled) {
  std::string caption;
  bool choose = false, current = true;
  // The first act notes the chooser's state before choosing shifts 2 and 4, the second chooses
  // shift 3, and the third showing cancels, which lets Click return.
  Acts({[&](TSmenaListFrm& c) {
          caption = S(c.windowTitle());
          choose = c.BitBtn1->isEnabled();
          current = c.CurBtn->isVisible();
          test::Screenshot(c, "ShiftReportChooser");
          Choose({2, 4})(c);
        },
        Choose({3})});
  Report().Click({TReportHandler::RestartsReport, "Информация по перезагрузкам"_cp});
  EXPECT_EQ(caption, "Выберите смену (информация по перезагрузкам)"_cp);
  EXPECT_TRUE(choose);
  EXPECT_FALSE(current) << "no second getter: no current shift";
  // The streamed text is evaluated only on failure, when Boxes has a first element.
  ASSERT_TRUE(g_shiftSeen.Boxes.empty()) << Cp1251ToUtf8(g_shiftSeen.Boxes[0]);
  // Each choice: one report (its HTML form is the one kept from it).
  ASSERT_EQ(g_shiftSeen.Requests.size(), 2u);
  EXPECT_EQ(g_shiftSeen.Requests[0].first, 35);
  const Variant range = g_shiftSeen.Requests[0].second;
  EXPECT_EQ(range[0], Variant(static_cast<unsigned char>(11)));
  // Times are compared as formatted text, so tiny rounding differences in the day fractions do not
  // matter. One second is 1.0 / 86400 of a day.
  EXPECT_EQ(DateTimeToStr(range[1].AsDateTime()), DateTimeToStr(fixture::ShiftBegin(2)));
  EXPECT_EQ(DateTimeToStr(range[2].AsDateTime()), DateTimeToStr(fixture::ShiftBegin(5) - 1.0 / 86400))
      << "shift 4 closes a second before shift 5 opens";
  EXPECT_EQ(range[3], Variant(2));
  EXPECT_EQ(range[4], Variant(4));
  EXPECT_EQ(g_shiftSeen.Requests[1].second[3], Variant(3));
  EXPECT_EQ(g_shiftSeen.Captions, (std::vector<std::string>{"Информация по перезагрузкам"_cp, "Информация по перезагрузкам"_cp}));
  EXPECT_EQ(SmenaListFrm(), nullptr);
  EXPECT_FALSE(ClientDataModule().Connected());
}

TEST_F(ShiftReports, StatementReportSendsTheChosenShiftsOperatorAndNumbersAsText) {
  Acts({Choose({3}), Choose({2, 4})});
  Report().Click({TReportHandler::StatementShiftReport, "Сменный отчет по ведомостям"_cp});
  ASSERT_TRUE(g_shiftSeen.Boxes.empty()) << Cp1251ToUtf8(g_shiftSeen.Boxes[0]);
  ASSERT_EQ(g_shiftSeen.Requests.size(), 2u);
  const Variant one = g_shiftSeen.Requests[0].second, range = g_shiftSeen.Requests[1].second;
  EXPECT_EQ(g_shiftSeen.Requests[0].first, 14);
  // A single shift fills both ends of the range with "3" and carries the operator that SetUp wrote
  // for it. The range 2 to 4 below sends an empty operator instead.
  EXPECT_EQ(one[2], Variant("3"));
  EXPECT_EQ(one[3], Variant("Иванов"_cp));
  EXPECT_EQ(one[4], Variant("3"));
  EXPECT_EQ(range[2], Variant("2"));
  EXPECT_EQ(range[3], Variant(""));
  EXPECT_EQ(range[4], Variant("4"));
  // This caption is the handler's own, not the menu text passed to Click.
  EXPECT_EQ(g_shiftSeen.Captions.at(0), "СМЕННЫЙ ОТПУСК ПО \"\""_cp);
}

}  // namespace
}  // namespace koru
