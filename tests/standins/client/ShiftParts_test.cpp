// Default templates of the shift-report parts (the whole table, letter case
// included) and the part settings upgrade on real settings files: missing
// parts filled in, new parts placed after their neighbour, gaps in RepN_M.
#include "ReportsSRC/Reports/client/ShiftParts.h"

#include "ClientTestKit.h"
#include "Library/ConfUtils.h"
#include "platform/rtl/Cp1251.h"

using namespace koru;

namespace {

// Both helpers address the same Reports / SmenaRep section, with keys of the form RepN_M: N is the
// part, M the index of its entry.
class ShiftPartsTest : public test::ClientTest {
 protected:
  int Rep(int n, int m = 0) {
    // The default -999 means "no such entry". It has to differ from real positions, which may be
    // negative, as -8 is below.
    return ConfReadInteger("Reports", "SmenaRep", "Rep" + std::to_string(n) + "_" + std::to_string(m), -999);
  }
  void SetRep(int n, int m, int v) {
    ConfWriteInteger("Reports", "SmenaRep", "Rep" + std::to_string(n) + "_" + std::to_string(m), v);
  }
};

}  // namespace

TEST(ShiftPartDefaults, TableGivesEveryPartItsNamesExactly) {
  // A marker put into both strings before the calls. A row expecting it shows the string was left
  // untouched (20, 23, -1), while a row expecting "" shows it was really cleared.
  const char* kKeep = "keep.me";
  struct Row {
    int part;
    std::string form, html;
  } rows[] = {
      {0, "SmenaBeg.FRM", "Шапка сменного отчета.html"_cp},
      {1, "SmenaEnd.FRM", "Подвал сменного отчета.html"_cp},
      {2, "Smena1.FRM", "Информация о ТРК.html"_cp},
      {3, "Smena2.FRM", "Информация о резервуарах.html"_cp},
      {4, "Smena3.FRM", "Финансовый отчет.html"_cp},
      {5, "Smena4.FRM", "Расшифровка поступления топлива.html"_cp},
      {6, "Smena5.FRM", ""},
      {7, "Smena6.FRM", ""},
      {8, "", ""},
      {9, "", ""},
      {10, "Smena2_1.FRM", "Финансовый отчет нестандартный.html"_cp},
      {11, "", ""},
      {12, "SmenaSink.frm", "Расшифровка откачки топлива.html"_cp},
      {13, "SmenaKassaFinRep.frm", "Финансовый отчет по кассам.html"_cp},
      {14, "BackCard.frm", "Непроизведенные возвраты на терминал.html"_cp},
      {15, "vdPeriod.frm", "Отчет по ведомостям за период.html"_cp},
      {16, "Bonus.frm", "Отчет по бонусам и скидкам.html"_cp},
      {17, "", "Информация по перезагрузкам.html"_cp},
      {18, "CardRep.frm", "Отчет по картам.html"_cp},
      {19, "", "Отливы без сдачи.html"_cp},
      {20, kKeep, kKeep},
      {21, "", "Отчёт по подвидам оплаты.html"_cp},
      {22, "", ""},
      {23, kKeep, kKeep},
      {-1, kKeep, kKeep},
  };
  for (const auto& r : rows) {
    // Set again for each row, so a name left by the previous part cannot pass for this one's.
    std::string form = kKeep, html = kKeep;
    GetDefSmenaRepPath(r.part, form);
    GetDefSmenaWebRepPath(r.part, html);
    EXPECT_EQ(form, r.form) << "part " << r.part;
    EXPECT_EQ(html, r.html) << "part " << r.part;
  }
}

TEST_F(ShiftPartsTest, FreshSettingsGetEveryPartButSixToNine) {
  UpgradeShiftReportParts();
  // Part 20 must get its entry too, although the table above has no default names for it.
  for (int n = 0; n < 23; ++n) {
    const bool skipped = n >= 6 && n <= 9;
    EXPECT_EQ(ConfValueExists("Reports", "SmenaRep", "Rep" + std::to_string(n) + "_0"), !skipped) << n;
  }
  EXPECT_EQ(ConfReadString("Reports", "SmenaRep", "RepPath0_0", "?"), "SmenaBeg.FRM");
  EXPECT_EQ(ConfReadString("Reports", "SmenaRep", "WebRepPath17_0", "?"), "Информация по перезагрузкам.html"_cp);
  // The "?" default separates a stored empty path from a missing key.
  EXPECT_EQ(ConfReadString("Reports", "SmenaRep", "RepPath17_0", "?"), "");
  // Written as N + 1, then 17 placed after 4 (position 6) and 1 after 16.
  EXPECT_EQ(Rep(4), 5);
  EXPECT_EQ(Rep(17), 6);
  // Compared with part 16 and not with a fixed number, because placing 17 at position 6 moves
  // later parts up.
  EXPECT_EQ(Rep(16), Rep(1) - 1);
  // A second run changes nothing.
  std::string before = test::ReadFile(root / "INI/Reports.set");
  UpgradeShiftReportParts();
  // The whole file text is compared, so an added key or a shifted position would show.
  EXPECT_EQ(test::ReadFile(root / "INI/Reports.set"), before);
}

TEST_F(ShiftPartsTest, NewPartFollowsItsNeighbourAndPositionsKeepTheirSign) {
  // part 17 missing while part 4 is at position 5
  SetRep(4, 0, 5);
  SetRep(3, 0, 4);
  SetRep(5, 0, 6);
  SetRep(5, 1, -7);  // a switched-off entry
  SetRep(12, 0, -3);
  SetRep(13, 0, 8);
  SetRep(13, 2, 9);  // after a gap: not part of the list
  // The neighbour comes first, the new part second. Part 4 is at 5, so 17 takes 6, and entries
  // whose position is 6 or more, sign aside, move one further.
  InsertShiftReportPart(4, 17);
  EXPECT_EQ(Rep(17), 6);
  EXPECT_EQ(Rep(4), 5);
  EXPECT_EQ(Rep(3), 4);
  EXPECT_EQ(Rep(5), 7);
  // The shift goes away from zero: -7 becomes -8, and the entry stays switched off.
  EXPECT_EQ(Rep(5, 1), -8);
  // Without its sign 3 lies before the new slot 6, so it stays.
  EXPECT_EQ(Rep(12), -3);
  EXPECT_EQ(Rep(13), 9);
  // Rep13_1 is absent, so counting ends there and this 9 is not raised to 10.
  EXPECT_EQ(Rep(13, 2), 9);
}

TEST_F(ShiftPartsTest, ReferencePartWithoutPositionChangesNothing) {
  SetRep(5, 0, 6);
  InsertShiftReportPart(4, 17);
  // Still the helper's default: no entry was created for 17.
  EXPECT_EQ(Rep(17), -999);
  // A shift made before looking up part 4 would have turned this into 7.
  EXPECT_EQ(Rep(5), 6);
}
