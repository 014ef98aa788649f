// The report data records: what a fresh record holds, the fixed-size name
// fields, and the sales lines a grade or tank owns.
#include <gtest/gtest.h>

#include <memory>

#include "ReportsSRC/Sheetmill/frame/ReportData.h"
#include "platform/rtl/Cp1251.h"

using namespace koru;

TEST(ReportData, FreshRecords) {
  TSaleItem item;
  EXPECT_EQ(item.CheckType, 6);  // no receipt type yet
  EXPECT_EQ(item.Litre, 0);
  EXPECT_EQ(item.Summa.Scaled, 0);
  EXPECT_EQ(item.Count.Scaled, 0);
  TItogReport itog;
  EXPECT_EQ(itog.Litre, 0);
  EXPECT_EQ(itog.Kg, 0);
  EXPECT_EQ(itog.Summa.Scaled, 0);
  TTRKInfo trk;
  EXPECT_EQ(trk.GsmName.Str(), "");
  EXPECT_EQ(trk.TrkSmena, 0);
  EXPECT_EQ(trk.Pereliv, 0);
  TSiloInfo silo;
  EXPECT_FALSE(silo.IsBuffer);
  EXPECT_FALSE(silo.BegBlocked);
  EXPECT_EQ(silo.WaitRsxKg.Scaled, 0);
  EXPECT_TRUE(silo.Items.IsEmpty());
}

TEST(ReportData, NameFieldsKeepTheirLength) {
  struct Case { std::string in; std::size_t max; std::string want; } cases[] = {
      {"АИ-95-К5 Экто Плюс премиум"_cp, 20, "АИ-95-К5 Экто Плюс п"_cp},
      {"АИ-92"_cp, 20, "АИ-92"_cp},
      {"Резервуар №12 подземный"_cp, 15, "Резервуар №12 п"_cp},
      {"", 15, ""},
  };
  for (const Case& c : cases) {
    TSiloInfo s;
    TTRKInfo t;
    if (c.max == 15) {
      s.SiloName = c.in;
      EXPECT_EQ(s.SiloName.Str(), c.want) << c.in;
    } else {
      s.GsmName = c.in;
      t.GsmName = c.in;
      EXPECT_EQ(s.GsmName.Str(), c.want) << c.in;
      EXPECT_EQ(t.GsmName.Str(), c.want) << c.in;
    }
  }
}

TEST(ReportData, GradesAndTanksOwnTheirSalesLines) {
  // The lists free their lines with the record (the sanitizer run reports a
  // line left behind); a deleted line is freed at once.
  auto grade = std::make_unique<TGSMInfo_2>();
  grade->GsmPrice = 45.5;
  for (const char* key : {"0-0", "4-1", "4-2"}) {
    auto* line = new TSaleItem;
    line->VidOpl = key[0] - '0';
    grade->Items.AddObject(key, line);
  }
  grade->Items.Delete(1);
  ASSERT_EQ(grade->Items.Count(), 2);
  EXPECT_EQ(static_cast<TSaleItem*>(grade->Items.GetObject(1))->VidOpl, 4);
  grade.reset();

  TStringList tanks;
  tanks.OwnsObjects = true;
  auto* tank = new TSiloInfo;
  tank->Items.AddObject("0-0", new TSaleItem);
  tanks.AddObject("1_АИ-92"_cp, tank);
  EXPECT_EQ(tanks.IndexOf("1_аи-92"_cp), 0);  // keys ignore letter case
}
