// Install-root mapping and the case-insensitive lookup.
#include "platform/win/RootPath.h"

#include <gtest/gtest.h>

#include "platform/rtl/Cp1251.h"
#include "support/TestEnv.h"

using namespace koru;
using koru::test::ScopedKoruRoot;

TEST(RootPath, MapsInstallRootAndFallsBackToAnyLetterCase) {
  ScopedKoruRoot root;
  koru::test::WriteFile(root / "FORMS/WEBREP/Сумма.html"_utf8, "x");
  EXPECT_EQ(MapPath("C:\\KORU\\INI\\cnf.set"), root.path() + "/INI/cnf.set");
  EXPECT_EQ(MapPath("c:\\koru\\forms\\webrep\\СУММА.HTML"_cp), root.path() + "/FORMS/WEBREP/Сумма.html"_utf8);
  EXPECT_EQ(RootPath("Forms\\WebRep"), root.path() + "/FORMS/WEBREP");
  EXPECT_EQ(MapPath("C:\\KORU"), root.path());
  EXPECT_EQ(MapPath("D:\\data\\x.fdb"), "/data/x.fdb");
  EXPECT_EQ(MapPath("rel\\a.txt"), "rel/a.txt");
}
