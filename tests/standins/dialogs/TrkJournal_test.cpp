// The dispenser sales journal opened as its menu item opens it: the client's
// connection to the station server, the data server's journal provider
// reading the dispenser log of a real station database, the sort choice kept
// in the report settings; a station that cannot be reached ends the call
// with its error and shows no window.
#include "ReportsSRC/Reports/forms/qt/TrkHistoryForm.h"

#include <QTableView>
#include <QToolButton>

#include "Library/AbstractPayment.h"
#include "ReportsSRC/Common/qt/QtText.h"
#include "ReportsSRC/Reports/forms/TrkHistory.h"
#include "StationKit.h"
#include "platform/rtl/Cp1251.h"

namespace koru {
namespace {

// The dispenser log as the station writes it: the journal's dispenser with
// an apostrophe in its name, whose sales were not logged in time order, and
// a neighbour whose rows must stay out.
const std::string kJournal[] = {
    "DROP TABLE TRK",
    "CREATE TABLE TRK (TRK VARCHAR(10), \"TIME\" TIMESTAMP, INDEXSALE INTEGER, OPERATION INTEGER, CLIENT INTEGER,"
    " GSM VARCHAR(10), OP1 INTEGER, OP2 INTEGER, LITERS DOUBLE PRECISION, SUMMA DOUBLE PRECISION,"
    " AUTOMOBIL VARCHAR(40))",
    "INSERT INTO TRK VALUES ('O''Neil', '2026-03-01 10:00:00', 502, 131, 1, 'AI-95', 37, 0, 20, 1000, 'A001')",
    "INSERT INTO TRK VALUES ('O''Neil', '2026-03-01 11:00:00', 501, 3, 1, 'AI-95', 999, 1, 10, 500, 'B002')",
    "INSERT INTO TRK VALUES ('O''Neil', '2026-03-01 12:00:00', 503, 12, 1, 'DT', 999, 999, 5, 200, '')",
    "INSERT INTO TRK VALUES ('O', '2026-03-01 13:00:00', 504, 3, 1, 'DT', 999, 0, 7, 280, '')",
    "INSERT INTO TRK VALUES ('Neil', '2026-03-01 14:00:00', 505, 3, 1, 'DT', 999, 0, 8, 320, '')",
};

class JournalOnStation : public test::StationTest {
 protected:
  void SetUp() override {
    changes.assign(std::begin(kJournal), std::end(kJournal));
    StationTest::SetUp();
  }
  // The journal's rows as shown: time, operation and buyer texts.
  static std::vector<std::string> Shown(TfmTRKHistory& form) {
    std::vector<std::string> out;
    auto* m = form.DBGrid1->model();
    for (int r = 0; r < m->rowCount(); ++r)
      out.push_back(S(m->data(m->index(r, 3)).toString()) + "|" + S(m->data(m->index(r, 5)).toString()));
    return out;
  }
};

TEST_F(JournalOnStation, ShowsTheDispensersLogAndKeepsTheSortChoice) {
  std::vector<std::string> byTime, bySale;
  std::string title, aligned;
  test::WhenShown("fmTRKHistory", [&](QWidget& w) {
    auto& form = static_cast<TfmTRKHistory&>(w);
    title = S(form.windowTitle());
    byTime = Shown(form);
    // The figures ("Литры", "Сумма") flush right, the texts as the grid sets them.
    auto* m = form.DBGrid1->model();
    for (int c = 0; c < m->columnCount(); ++c) {
      const std::string head = S(m->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
      const bool figure = head == "Литры"_cp || head == "Сумма"_cp;
      const QVariant align = m->data(m->index(1, c), Qt::TextAlignmentRole);
      aligned += head + (figure ? (align.isValid() && (align.toInt() & Qt::AlignRight) ? ":right" : ":not right")
                                : (align.isValid() ? ":set" : "")) + " ";
    }
    form.SortByIndexSaleSpeedButton->click();
    bySale = Shown(form);
    test::Screenshot(form, "TrkJournalOnStation");
    form.reject();
  });
  ShowTrkHistory("O'Neil", 0);
  EXPECT_EQ(title, "Журнал по ТРК 'O'Neil'"_cp);
  EXPECT_NE(aligned.find("Литры:right"_cp), std::string::npos) << Cp1251ToUtf8(aligned);
  EXPECT_NE(aligned.find("Сумма:right"_cp), std::string::npos) << Cp1251ToUtf8(aligned);
  EXPECT_EQ(aligned.find(":not right"), std::string::npos) << Cp1251ToUtf8(aligned);
  EXPECT_EQ(aligned.find(":set"), std::string::npos) << Cp1251ToUtf8(aligned);
  // Only this dispenser's rows, newest first; then by sale.
  EXPECT_EQ(byTime, (std::vector<std::string>{"?????|", "Отлито|B002"_cp, "Отлито|A001"_cp}));
  EXPECT_EQ(bySale, (std::vector<std::string>{"?????|", "Отлито|A001"_cp, "Отлито|B002"_cp}));
  EXPECT_FALSE(ReadRepPropBool(&ClientDataModule().GetServerConnection(), kTrkHistorySection, kTrkHistorySortKey, true))
      << "sorted by sale last";
  EXPECT_FALSE(ClientDataModule().Connected()) << "the connection lives only as long as the journal";

  // The choice made last is the default the next time.
  bool saleDown = false;
  std::vector<std::string> again;
  test::WhenShown("fmTRKHistory", [&](QWidget& w) {
    auto& form = static_cast<TfmTRKHistory&>(w);
    saleDown = form.SortByIndexSaleSpeedButton->isChecked();
    again = Shown(form);
    form.reject();
  });
  ShowTrkHistory("O'Neil", 0);
  EXPECT_TRUE(saleDown);
  EXPECT_EQ(again, bySale);
}

TEST_F(JournalOnStation, AStationThatCannotBeReachedEndsTheCallWithItsError) {
  server->Stop();
  bool shown = false;
  test::WhenShown("fmTRKHistory", [&](QWidget& w) {
    shown = true;
    static_cast<QDialog&>(w).reject();
  });
  EXPECT_THROW(ShowTrkHistory("O'Neil", 0), std::exception);
  QApplication::processEvents();
  EXPECT_FALSE(shown);
  EXPECT_FALSE(ClientDataModule().Connected());
}

}  // namespace
}  // namespace koru
