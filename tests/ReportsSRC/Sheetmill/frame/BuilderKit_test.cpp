// The builder kit: the department root rule every reader of trade department
// databases follows, the host's open shift, and the error block a report
// shows a failure in.
#include <gtest/gtest.h>

#include <filesystem>

#include "FrameTestSupport.h"
#include "ReportsSRC/Sheetmill/frame/BuilderKit.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "platform/rtl/Cp1251.h"
#include "support/TestEnv.h"

using namespace koru;

namespace {

// The refusal for a department, or "" when its folder is accepted.
std::string Refusal(const std::string& name, const std::string& folder) {
  try {
    CheckDepartmentFolder(name, folder);
    return "";
  } catch (const EReportFrameError& e) {
    return e.what();
  }
}

TEST(BuilderKit, DepartmentFoldersOutsideTheRootAreRefused) {
  test::ScopedKoruRoot root;
  test::MakeDirs(root / "DB/SHOP");
  test::MakeDirs(root / "INI");
  test::MakeDirs(root / "ELSEWHERE");
  // A link inside the root that leads out of it.
  std::filesystem::create_directory_symlink(root / "ELSEWHERE", root / "DB/LINK");
  struct TCase {
    const char* What;
    std::string Folder;
    bool Accepted;
  };
  const TCase cases[] = {
      {"inside the root", "C:\\KORU\\DB\\SHOP", true},
      {"inside, with a trailing delimiter", "C:\\KORU\\DB\\SHOP\\", true},
      {"up and down again, still inside", "C:\\KORU\\DB\\SHOP\\..\\SHOP", true},
      {"out through ..", "C:\\KORU\\DB\\SHOP\\..\\..\\INI", false},
      {"an absolute folder elsewhere", "C:\\KORU\\INI", false},
      {"another drive", "D:\\SHOP", false},
      {"a link leading out", "C:\\KORU\\DB\\LINK", false},
      {"a sibling whose name starts like the root", "C:\\KORU\\DBX", false},
      {"no folder", "", false},
  };
  for (const TCase& c : cases) {
    const std::string r = Refusal("Отдел"_cp, c.Folder);
    if (c.Accepted) {
      EXPECT_EQ(r, "") << c.What;
    } else {
      EXPECT_EQ(Cp1251ToUtf8(r), "Папка товарного отдела \"Отдел\" ("_utf8 + Cp1251ToUtf8(c.Folder) +
                                     ") лежит вне папки товарных баз C:\\KORU\\DB\\"_utf8)
          << c.What;
    }
  }
  // cnf.set [Misc] TovarDBRoot names another root.
  test::WriteFile(root / "INI/cnf.set", "[Misc]\r\nTovarDBRoot=C:\\KORU\\ELSEWHERE\\\r\n");
  EXPECT_EQ(Refusal("Отдел"_cp, "C:\\KORU\\DB\\LINK"), "");
  EXPECT_NE(Refusal("Отдел"_cp, "C:\\KORU\\DB\\SHOP"), "");
}

// A department's database opened by the kit alone: a folder without its
// database file gives the missing-database refusal (the one a builder may
// pass over), a folder outside the root the root refusal, a file that is no
// database the database layer's error.
TEST(BuilderKit, DepartmentDatabasesOpenThroughTheKitAlone) {
  test::ScopedKoruRoot root;
  test::MakeDirs(root / "DB/SHOP");
  test::MakeDirs(root / "DB/DIR/DIR.FDB");  // a folder where the file should be
  test::MakeDirs(root / "DB/JUNK");
  test::WriteFile(root / "DB/JUNK/JUNK.FDB", "not a database");
  enum class TOutcome { Missing, Refused, DatabaseError };
  struct TCase {
    const char* What;
    std::string Folder;
    TOutcome Outcome;
  };
  const TCase cases[] = {
      {"no database file", "C:\\KORU\\DB\\SHOP", TOutcome::Missing},
      {"a folder in the file's place", "C:\\KORU\\DB\\DIR\\", TOutcome::Missing},
      {"outside the root", "C:\\KORU\\INI", TOutcome::Refused},
      {"a file that is no database", "C:\\KORU\\DB\\JUNK", TOutcome::DatabaseError},
  };
  for (const TCase& c : cases) {
    std::string missing, refused, failed;
    try {
      OpenDepartmentDatabase("Отдел"_cp, c.Folder);
    } catch (const EDepartmentDatabaseMissing& e) {
      missing = e.what();
    } catch (const EReportFrameError& e) {
      refused = e.what();
    } catch (const std::exception& e) {
      failed = e.what();
    }
    switch (c.Outcome) {
      case TOutcome::Missing:
        EXPECT_EQ(Cp1251ToUtf8(missing), "Нет базы данных отдела \"Отдел\": "_utf8 +
                                             Cp1251ToUtf8(DepartmentDatabaseFile(c.Folder)))
            << c.What;
        break;
      case TOutcome::Refused: EXPECT_NE(refused.find("лежит вне папки товарных баз"_cp), std::string::npos) << c.What; break;
      case TOutcome::DatabaseError:
        EXPECT_TRUE(missing.empty() && refused.empty()) << c.What;
        EXPECT_FALSE(failed.empty()) << c.What;
        break;
    }
  }
}

// The host's open shift: its number, its opening and its three operators,
// read once when the request starts (a later answer of the host is not
// seen), each operator "" when the host's answer is empty or Null (a builder
// prints the header, it does not fail on it).
TEST(BuilderKit, TheOpenShiftAsTheHostGivesIt) {
  frametest::InstallHooks(false);
  frametest::HostMap() = {{{46, 0}, Variant(3)},
                          {{0, 0}, Variant(57)},
                          {{1, 0}, Variant::Date(45000.25)},
                          {{2, 0}, Variant("Иванова"_cp)},
                          {{3, 0}, Variant::Null()},
                          {{4, 0}, Variant()}};
  TReportContext request;
  request.SetShift(TRequestShift::Read());
  frametest::HostMap()[{0, 0}] = Variant(58);
  frametest::HostMap()[{4, 0}] = Variant("Петрова"_cp);
  EXPECT_EQ(OpenShiftNumber(request), 57);
  EXPECT_EQ(OpenShiftBegin(request), 45000.25);
  EXPECT_TRUE(IsOpenShift(request, 57));
  EXPECT_FALSE(IsOpenShift(request, 58));
  const struct {
    int Which;
    std::string Name;
  } operators[] = {{1, "Иванова"_cp}, {2, ""}, {3, ""}};
  for (const auto& o : operators) EXPECT_EQ(OpenShiftOperator(request, o.Which), o.Name) << o.Which;
  EXPECT_THROW(OpenShiftOperator(request, 4), EReportFrameError);
  // The next request reads the host's answers anew.
  request.SetShift(TRequestShift::Read());
  EXPECT_EQ(OpenShiftNumber(request), 58);
  EXPECT_EQ(OpenShiftOperator(request, 3), "Петрова"_cp);
  FrameHooks() = TFrameHooks();
  frametest::HostMap().clear();
  // Without a host no shift is the open one.
  request.SetShift(TRequestShift::Read());
  EXPECT_FALSE(IsOpenShift(request, 57));
  EXPECT_FALSE(IsOpenShift(TReportContext(), 0));
}

// A host value of another type than the open shift's value takes is an
// error of the report that reads it, naming the value; the values it reads
// besides are taken.
TEST(BuilderKit, AnOpenShiftValueOfAnotherTypeIsAnErrorNamingIt) {
  frametest::InstallHooks(false);
  for (const Variant& bad : {Variant("сорок"_cp), Variant(std::string())}) {
    frametest::HostMap() = {{{46, 0}, Variant(3)}, {{0, 0}, bad}, {{1, 0}, Variant("вчера"_cp)},
                            {{2, 0}, Variant("Иванова"_cp)}};
    TReportContext request;
    ASSERT_NO_THROW(request.SetShift(TRequestShift::Read()));
    try {
      OpenShiftNumber(request);
      ADD_FAILURE() << "no error";
    } catch (const EReportFrameError& e) {
      EXPECT_EQ(e.Message().rfind("Номер открытой смены (значение хоста 0): "_cp, 0), 0u) << Cp1251ToUtf8(e.Message());
    }
    EXPECT_THROW(IsOpenShift(request, 0), EReportFrameError);
    try {
      OpenShiftBegin(request);
      ADD_FAILURE() << "no error";
    } catch (const EReportFrameError& e) {
      EXPECT_EQ(e.Message().rfind("Начало открытой смены (значение хоста 1): "_cp, 0), 0u) << Cp1251ToUtf8(e.Message());
    }
    EXPECT_EQ(OpenShiftOperator(request), "Иванова"_cp);
  }
  FrameHooks() = TFrameHooks();
  frametest::HostMap().clear();
}

TEST(BuilderKit, ErrorBlocksAndTextValuesAreEscaped) {
  // The block is noted among the failures of its own request only.
  const TReportContext request, other;
  EXPECT_EQ(HtmlErrorBlock(request, "<b>&\"'</b>"), "<br><br>&lt;b&gt;&amp;&quot;&#39;&lt;/b&gt;<br><br>");
  EXPECT_EQ(request.Failures(), std::vector<std::string>{"<b>&\"'</b>"});
  EXPECT_TRUE(other.Failures().empty());
  EXPECT_EQ(DepartmentDatabaseFile("C:\\KORU\\DB\\SHOP\\"), "C:\\KORU\\DB\\SHOP\\SHOP.FDB");
}

}  // namespace
