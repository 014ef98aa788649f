// The builder kit: the department root rule every reader of trade department
// databases follows, and the error block a report shows a failure in.
#include <gtest/gtest.h>

#include <filesystem>

#include "ReportsSRC/Sheetmill/frame/BuilderKit.h"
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

TEST(BuilderKit, ErrorBlocksAndTextValuesAreEscaped) {
  EXPECT_EQ(HtmlErrorBlock("<b>&\"'</b>"), "<br><br>&lt;b&gt;&amp;&quot;&#39;&lt;/b&gt;<br><br>");
  EXPECT_EQ(DepartmentDatabaseFile("C:\\KORU\\DB\\SHOP\\"), "C:\\KORU\\DB\\SHOP\\SHOP.FDB");
}

}  // namespace
