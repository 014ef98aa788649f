// Settings file names, one-call value access and the one-time copy of an
// older settings text file.
#include "Library/ConfUtils.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "Library/SafeIniFiles.h"
#include "platform/rtl/Cp1251.h"
#include "support/TestEnv.h"

using namespace koru;

// CnfFileName adds .set whatever the name ends in, so PredChecks.txt becomes PredChecks.txt.set,
// and an empty name means cnf. ExpandSetFileName adds .set only where there is no extension, and
// the INI folder only where there is no path.
TEST(ConfNames, FileNames) {
  EXPECT_EQ(CnfFileName(""), "C:\\KORU\\INI\\cnf.set");
  EXPECT_EQ(CnfFileName("Reports"), "C:\\KORU\\INI\\Reports.set");
  EXPECT_EQ(CnfFileName("PredChecks.txt"), "C:\\KORU\\INI\\PredChecks.txt.set");
  std::string out;
  CnfFileName("", out);
  EXPECT_EQ(out, kMainSetFile);

  // In D:\x.d\y the dot belongs to the folder, so the file still counts as having no extension and
  // gets .set.
  const std::pair<const char*, const char*> cases[] = {
      {"Reports", "C:\\KORU\\INI\\Reports.set"},
      {"Reports.ini", "C:\\KORU\\INI\\Reports.ini"},
      {"D:\\x\\y.ini", "D:\\x\\y.ini"},
      {"D:\\x\\y", "D:\\x\\y.set"},
      {"D:\\x.d\\y", "D:\\x.d\\y.set"},
      {"/tmp/a/b.set", "/tmp/a/b.set"},
  };
  for (auto& [in, want] : cases) {
    // The function changes its argument in place, so each case works on a copy.
    std::string f = in;
    ExpandSetFileName(f);
    EXPECT_EQ(f, want) << in;
  }
}

// Each test gets a fresh install root, so values written by one test cannot be read by another.
struct ConfFixture : ::testing::Test {
  test::ScopedKoruRoot root;
  void SetUp() override { test::MakeDirs(root / "INI"); }
};

TEST_F(ConfFixture, ValuesGoToTheNamedFile) {
  ConfWriteString("Reports", "Main", "Title", "Отчет"_cp);
  ConfWriteInteger("cnf", "Main", "Count", 7);
  // The raw file is compared: Windows-1251 text, CRLF line ends and no spaces around the equals
  // sign.
  EXPECT_EQ(test::ReadFile(root / "INI/Reports.set"), "[Main]\r\nTitle=Отчет\r\n"_cp);
  EXPECT_EQ(test::ReadFile(root / "INI/cnf.set"), "[Main]\r\nCount=7\r\n");
  // Section and key are found in any letter case.
  EXPECT_EQ(ConfReadString("Reports", "main", "title", ""), "Отчет"_cp);
  EXPECT_EQ(ConfReadInteger("cnf", "Main", "Count", 0), 7);
  EXPECT_EQ(ConfReadInteger("cnf", "Main", "Missing", -3), -3);

  // A full path with an extension is used as it is.
  test::TempDir other;
  const std::string y = other / "y.ini";
  ConfWriteString(y, "A", "B", "c");
  EXPECT_EQ(test::ReadFile(y), "[A]\r\nB=c\r\n");
  // The default comes back just as given; it is not decoded as hex digits.
  EXPECT_EQ(ConfReadHexString(y, "A", "Missing", "дф"_cp), "дф"_cp);
}

TEST_F(ConfFixture, BooleansAreTrueOnlyForOne) {
  struct Case {
    const char* stored;
    bool def;
    bool expected;
  };
  // A stored number is true only if it is 1, so 2 and -1 are false whatever the default. Text that
  // is no number, such as abc, gives the default, just as a missing value does.
  const Case cases[] = {{"1", false, true},  {"2", false, false}, {"-1", true, false}, {"0", true, false},
                        {"abc", true, true}, {"abc", false, false}, {nullptr, true, true}, {nullptr, false, false}};
  for (const Case& c : cases) {
    // An empty key erases the whole section, so no flag from the previous case is left for the
    // nullptr cases.
    ConfEraseValue("", "B", "");
    if (c.stored) ConfWriteString("", "B", "Flag", c.stored);
    EXPECT_EQ(ConfReadBool("", "B", "Flag", c.def), c.expected) << (c.stored ? c.stored : "missing") << c.def;
  }
  ConfWriteBool("", "B", "Flag", true);
  EXPECT_EQ(ConfReadString("", "B", "Flag", ""), "1");
  ConfWriteBool("", "B", "Flag", false);
  EXPECT_EQ(ConfReadString("", "B", "Flag", ""), "0");
}

TEST_F(ConfFixture, ExistenceTestsAndErasing) {
  ConfWriteString("", "S", "Empty", "");
  // Long enough to be stored in pieces: the value takes a second line key plus keys for the count
  // and the hash.
  ConfWriteString("", "S", "Long", std::string(70000, 'x'));
  EXPECT_TRUE(ConfValueExists("", "S", "Empty"));
  EXPECT_FALSE(ConfValueExists("", "S", "Missing"));
  EXPECT_FALSE(ConfValueExists("", "Nowhere", "Empty"));
  EXPECT_TRUE(ConfSectionExists("", "s"));
  EXPECT_FALSE(ConfSectionExists("", "Nowhere"));

  // Starts with a stale entry to show that the list is replaced, not added to.
  std::vector<std::string> names = {"old"};
  ConfReadSection("", "S", false, &names);
  EXPECT_EQ(names, (std::vector<std::string>{"Empty", "Long", "Long__$Count", "Long__$Hash", "Long__$Line2"}));
  ConfReadSection("", "Nowhere", true, &names);
  EXPECT_TRUE(names.empty());
  // A null list is accepted and simply receives nothing.
  ConfReadSection("", "S", true, nullptr);
  // With the flag true the entries are key=value, and the long value comes back joined under its
  // own key. The helper keys are still listed, hence five entries.
  ConfReadSection("", "S", true, &names);
  ASSERT_EQ(names.size(), 5u);
  EXPECT_EQ(names[0], "Empty=");
  EXPECT_EQ(names[1], "Long=" + std::string(70000, 'x'));

  // Erasing the long value by its plain name must also take away its helper keys, or they would be
  // left as orphans.
  ConfEraseValue("", "S", "Long");
  ConfReadSection("", "S", false, &names);
  EXPECT_EQ(names, std::vector<std::string>{"Empty"});
  ConfEraseValue("", "S", "");
  EXPECT_FALSE(ConfSectionExists("", "S"));

  try {
    ConfReadString("cnf", "", "K", "");
    FAIL();
  } catch (const EIniFileException& e) {
    // The message names the Windows form of the path, not the native file under the scratch root.
    EXPECT_EQ(e.Message(), "TSafeIniFile.ReadString -> Не указано название секции. Имя файла: C:\\KORU\\INI\\cnf.set"_cp);
  }
}

// An existing target is replaced only if it has an IsInstall section, in any letter case. Without
// a source such a target stays but loses that section, so the next copy treats it as the user's
// own.
TEST_F(ConfFixture, CopyIniToSetFileReplacesOnlyInstallationTemplates) {
  test::WriteFile(root / "PredChecks.txt", "[Check]\r\nLine1=Чек\r\n"_cp);
  const std::string target = root / "INI/PredChecks.set";
  struct Case {
    const char* name;
    const char* before;  // nullptr: no target
    bool withSource;
    const char* after;  // nullptr: no target
  };
  // Kept in a variable because the cases store c_str() pointers into it.
  const std::string copied = "[Check]\r\nLine1=Чек\r\n"_cp;
  const Case cases[] = {
      {"no target", nullptr, true, copied.c_str()},
      {"own settings stay", "[Own]\r\nA=1\r\n", true, "[Own]\r\nA=1\r\n"},
      {"template is replaced", "[Own]\r\nA=1\r\n[IsInstall]\r\nX=1\r\n", true, copied.c_str()},
      {"template without source loses its mark", "[Own]\r\nA=1\r\n[isinstall]\r\nX=1\r\n", false,
       "[Own]\r\nA=1\r\n"},
      {"no source, no target", nullptr, false, nullptr},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(target);
    if (c.before) test::WriteFile(target, c.before);
    // The source is hidden by renaming and put back after the call, so later cases find it again.
    if (!c.withSource) std::filesystem::rename(root / "PredChecks.txt", root / "hidden");
    CopyIniToSetFile(false, "PredChecks.txt", "PredChecks", "C:\\KORU", "");
    if (!c.withSource) std::filesystem::rename(root / "hidden", root / "PredChecks.txt");
    if (c.after)
      EXPECT_EQ(test::ReadFile(target), c.after) << c.name;
    else
      EXPECT_FALSE(std::filesystem::exists(target)) << c.name;
  }
  // Default names: IniName.ini from the given folder to IniName.set in a new folder.
  test::WriteFile(root / "old/legacy.ini", "[A]\r\nB=1\r\n");
  // An empty target name takes the source name with .set, the source gets .ini, and both missing
  // target folders are made.
  CopyIniToSetFile(false, "legacy", "", "C:\\KORU\\old\\", "C:\\KORU\\NEW\\SUB");
  EXPECT_EQ(test::ReadFile(root / "NEW/SUB/legacy.set"), "[A]\r\nB=1\r\n");
}

TEST_F(ConfFixture, CopyFailureRaisesUnlessQuiet) {
  test::WriteFile(root / "src.ini", "[A]\r\n");
  // The target folder is a file, so the folder cannot be made.
  test::WriteFile(root / "blocked", "");
  // The first argument true keeps the failure silent; the same call with false has to raise it.
  EXPECT_NO_THROW(CopyIniToSetFile(true, "src.ini", "", "C:\\KORU", "C:\\KORU\\blocked"));
  EXPECT_THROW(CopyIniToSetFile(false, "src.ini", "", "C:\\KORU", "C:\\KORU\\blocked"), Exception);
  // A target that cannot be created.
  try {
    // The folder x does not exist under the root, so the target file cannot be opened for writing.
    CopyIniToSetFile(false, "src.ini", "x/dir.set", "C:\\KORU", "C:\\KORU");
    FAIL();
  } catch (const Exception& e) {
    // Only the start is compared, since the reason after the colon can vary with the system.
    EXPECT_EQ(e.Message().rfind("Не удалось скопировать файл конфигурации \"C:\\KORU\\src.ini\" в \"C:\\KORU\\x/dir.set\": "_cp, 0), 0u)
        << e.Message();
  }
}
