// Restoring missing template files and the check run at initialisation.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>

#include "Library/AbstractPayment.h"
#include "ReportsSRC/Sheetmill/templates/FormPatterns.h"
#include "ReportsSRC/Sheetmill/templates/PatternRestore.h"
#include "ReportsSRC/Sheetmill/templates/RecordTemplates.h"
#include "ReportsSRC/Sheetmill/templates/TemplateCheck.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/Cp1251.h"
#include "support/TestEnv.h"

using namespace koru;
namespace fs = std::filesystem;

namespace {

// The first pattern holds an empty line and escaped markup, the second is a single line, so the
// tests see both a blank line kept and a file of minimal length. Both names are Cyrillic and are
// turned into file names.
TPatternList Sample() {
  return {{"Отчет"_cp, {"<html>"_cp, ""_cp, "Итого: &lt;#Summa&gt;"_cp, "</html>"}},
          {"Шапка"_cp, {"one"}}};
}

// A log that was never created reads as an empty string, so a test can ask for "nothing was
// logged" with one comparison.
std::string Log(const test::ScopedKoruRoot& root) {
  std::error_code ec;
  if (!fs::exists(root / "LogFiles/Reports.log", ec)) return {};
  return test::ReadFile(root / "LogFiles/Reports.log");
}

// Kept at namespace scope because HostValues is a plain function and cannot capture the folder of
// the running test.
std::string HostDataDir;
void HostValues(Variant& v, std::int32_t id, std::int32_t) {
  // Only id 5 is answered; for other ids the variant is left as it came in.
  if (id == 5) v = Variant(HostDataDir);
}

class TemplateCheckTest : public ::testing::Test {
 protected:
  void SetUp() override { test::MakeDirs(root / "LogFiles"); }
  // HostGetValue is shared by the whole program, so it is cleared after each test; otherwise a
  // later one would still be pointed at this test's data folder.
  void TearDown() override { HostGetValue = nullptr; }
  test::ScopedKoruRoot root;
};

}  // namespace

TEST_F(TemplateCheckTest, RestoredFileReadsBackAsTheRegisteredLines) {
  const TPatternList list = Sample();
  // The target is given as a Windows path, while the checks below look for the files under the
  // test's root, at FORMS/WEBREP.
  TRestoreResult r = RestoreMissingPatterns(list, "C:\\KORU\\FORMS\\WEBREP\\", ".html");
  EXPECT_EQ(r.Written, 2);
  const std::string file = root / "FORMS/WEBREP/Отчет.html"_utf8;
  // Every line gets a line break, the last one too, and the empty second line shows up as two
  // breaks in a row.
  EXPECT_EQ(test::ReadFile(file), "<html>\r\n\r\nИтого: &lt;#Summa&gt;\r\n</html>\r\n"_cp);
  TStringList back;
  back.LoadFromFile(file);
  // The break after the last line does not count as a fifth, empty line when the file is read
  // back.
  ASSERT_EQ(back.Count(), 4);
  for (int i = 0; i < back.Count(); ++i) EXPECT_EQ(back[i], list[0].Lines[i]) << "line " << i;
  // No temporary file is left beside the templates.
  int entries = 0;
  // Adds 1 for each regular file, so anything left over besides the two templates makes the sum
  // differ from 2.
  for (auto& e : fs::directory_iterator(root / "FORMS/WEBREP")) entries += e.is_regular_file();
  EXPECT_EQ(entries, 2);
}

TEST_F(TemplateCheckTest, ExistingFileInAnyLetterCaseIsNeverTouched) {
  // Folder and file are both spelled in another case than the path and name asked for, so the
  // lookup has to ignore case at every level, Cyrillic letters included.
  test::MakeDirs(root / "forms/webrep");
  test::WriteFile(root / "forms/webrep/ОТЧЕТ.HTML"_utf8, "user's copy");
  // One of the two patterns is found as present and the other is written, into the existing
  // lower-case folder rather than a second one spelled FORMS/WEBREP.
  TRestoreResult r = RestoreMissingPatterns(Sample(), "C:\\KORU\\FORMS\\WEBREP\\", ".html");
  EXPECT_EQ(r.Present, 1);
  EXPECT_EQ(r.Written, 1);
  EXPECT_EQ(test::ReadFile(root / "forms/webrep/ОТЧЕТ.HTML"_utf8), "user's copy");
  // On a case-sensitive file system the other spelling would be a separate file beside the user's,
  // so its absence is checked as well as the unchanged content.
  EXPECT_FALSE(fs::exists(root / "forms/webrep/Отчет.html"_utf8));
  EXPECT_TRUE(fs::exists(root / "forms/webrep/Шапка.html"_utf8));
}

TEST_F(TemplateCheckTest, UnwritableFolderIsReportedAndLeavesNoPart) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  test::MakeDirs(root / "FORMS/WEBREP");
  ::chmod((root / "FORMS/WEBREP").c_str(), 0500);
  // Mode 0500 allows listing but not creating, so the first write fails. EXPECT_THROW lets the
  // test go on when it fails, so the permissions are given back in either case and the folder can
  // be cleaned up.
  EXPECT_THROW(RestoreMissingPatterns(Sample(), "C:\\KORU\\FORMS\\WEBREP\\", ".html"), EInOutError);
  ::chmod((root / "FORMS/WEBREP").c_str(), 0700);
  EXPECT_TRUE(fs::is_empty(root / "FORMS/WEBREP"));
}

TEST_F(TemplateCheckTest, BuiltInListsKeepTheirOrderAndLimits) {
  // The lists are filled by these calls and read through the accessors below.
  RegisterFormPatterns();
  RegisterWebFormPatterns();
  ASSERT_FALSE(FormPatternList().empty());
  for (const auto& p : FormPatternList()) EXPECT_LE(p.Name.size(), kFormPatternNameMax) << p.Name;
  for (const auto& p : WebFormPatternList()) EXPECT_LE(p.Name.size(), kWebFormPatternNameMax) << p.Name;
  // Registration order is the order the template check hands the lists on
  // in: the order of the lists the build reads; the HTML templates the list
  // does not name follow, in the order of their file names.
  const std::string folder = test::SourceDir() + "/ReportsSRC/Sheetmill/templates/";
  // Reads one name a line and passes over empty lines and those starting with '#'.
  const auto listed = [&](const std::string& list) {
    std::vector<std::string> n;
    std::istringstream in(test::ReadFile(folder + list));
    for (std::string line; std::getline(in, line);)
      if (!line.empty() && line[0] != '#') n.push_back(line);
    return n;
  };
  std::vector<std::string> forms = listed("FormPatterns.list"), webForms = listed("WebFormPatterns.list");
  std::vector<std::string> unlisted;
  // Directory iteration has no fixed order, so the names found here are sorted before they are
  // appended; a name already in the list is not added twice.
  for (const auto& e : fs::directory_iterator(folder + "webrep")) {
    const std::string name = e.path().stem().string();
    if (e.path().extension() == ".html" && std::find(webForms.begin(), webForms.end(), name) == webForms.end())
      unlisted.push_back(name);
  }
  // Sorted while still UTF-8, so the order is that of the UTF-8 bytes; converting to Windows-1251
  // first could order some letters differently.
  std::sort(unlisted.begin(), unlisted.end());
  webForms.insert(webForms.end(), unlisted.begin(), unlisted.end());
  for (auto* list : {&forms, &webForms})
    for (std::string& n : *list) n = Utf8ToCp1251(n);
  auto names = [](const TPatternList& list) {
    std::vector<std::string> n;
    for (const auto& p : list) n.push_back(p.Name);
    return n;
  };
  EXPECT_EQ(names(FormPatternList()), forms);
  EXPECT_EQ(names(WebFormPatternList()), webForms);
  // Every template a report record names is built in.
  for (const TRecordTemplate& t : RecordTemplates()) {
    // The kind of the record decides which list must hold the template, and AnsiSameText ignores
    // letter case, so a record may spell the name in another case than the list.
    const TPatternList& list = t.Kind == TTemplateKind::Html ? WebFormPatternList() : FormPatternList();
    EXPECT_TRUE(std::any_of(list.begin(), list.end(), [&](const CPattern& p) { return AnsiSameText(p.Name, t.Name); }))
        << t.Record << ": " << Cp1251ToUtf8(t.Name);
  }
  // The tests of CheckTemplateFiles use EmptyReport as their sample and expect exactly these two
  // lines.
  const auto& last = FormPatternList().back();
  EXPECT_EQ(last.Name, "EmptyReport");
  EXPECT_EQ(last.Lines, (std::vector<std::string>{"@Page", "@EndPage"}));
}

TEST_F(TemplateCheckTest, InitialisationCheckWritesMissingFormsAndTakesDataFolderCopies) {
  test::MakeDirs(root / "DB");
  // The copy in the data folder is named in capitals, yet it has to be found and to end up under
  // the built-in name, EmptyReport.frm, with its own text instead of the built-in one.
  test::WriteFile(root / "DB/EMPTYREPORT.FRM", "@Page\r\nfrom the station\r\n@EndPage\r\n");
  HostDataDir = "C:\\KORU\\DB";
  HostGetValue = HostValues;
  CheckTemplateFiles();
  EXPECT_EQ(test::ReadFile(root / "FORMS/REPORT/EmptyReport.frm"), "@Page\r\nfrom the station\r\n@EndPage\r\n");

  // Without a data folder copy the built-in form is written.
  fs::remove(root / "FORMS/REPORT/EmptyReport.frm");
  // Both files have to go: a copy left in FORMS would count as present and not be written, and one
  // left in DB would be taken again.
  fs::remove(root / "DB/EMPTYREPORT.FRM");
  CheckTemplateFiles();
  EXPECT_EQ(test::ReadFile(root / "FORMS/REPORT/EmptyReport.frm"), "@Page\r\n@EndPage\r\n");
  // Neither run may log anything: a missing form that can be supplied is not an error.
  EXPECT_EQ(Log(root), "");
}

TEST_F(TemplateCheckTest, OutdatedReloadSumsTemplateIsRemovedOnlyWithoutVidOpl) {
  const std::string file = root / "FORMS/WEBREP/Сумма перезагрузок по ГСМ.html"_utf8;
  test::MakeDirs(root / "FORMS/WEBREP");
  // The text has nothing in common with the built-in template except the escaped marker, and that
  // alone is enough to keep the file.
  test::WriteFile(file, "<p>&lt;#VidOpl&gt;</p>");
  CheckTemplateFiles();
  EXPECT_EQ(test::ReadFile(file), "<p>&lt;#VidOpl&gt;</p>");
  // An outdated copy is deleted and the built-in one (with the pay type) written again.
  test::WriteFile(file, "<p>old</p>");
  CheckTemplateFiles();
  ASSERT_TRUE(fs::exists(file));
  EXPECT_NE(test::ReadFile(file).find("&lt;#VidOpl&gt;"), std::string::npos);
}

TEST_F(TemplateCheckTest, FolderThatCannotBeCreatedGivesTheLogLines) {
  // A regular file under the name FORMS makes it impossible to create any folder below it. The
  // check must not throw in that case; both kinds of form are reported in the log instead, the web
  // one with the folder's path.
  test::WriteFile(root / "FORMS", "a file where the folder should be");
  CheckTemplateFiles();
  const std::string log = Log(root);
  EXPECT_NE(log.find("Ошибка при проверке форм отчетов."_cp), std::string::npos) << log;
  EXPECT_NE(log.find("Ошибка при проверке форм Web-отчетов: Не удалось создать папку C:\\KORU\\FORMS\\WEBREP\\"_cp),
            std::string::npos)
      << log;
}

TEST_F(TemplateCheckTest, DeveloperModeWithoutSourceFolderShowsTheHint) {
  // The hint needs both conditions, work mode in run.ini and no source folder. The environment
  // variable is removed so that a setting of the machine cannot change the outcome.
  test::WriteFile(root / "run.ini", "[FORM_CREATOR]\r\nmode=work\r\n");
  ::unsetenv("VELKMOVRA13");
  CheckTemplateFiles();
  EXPECT_NE(Log(root).find("Найден файл run.ini с включенным режимом WORK\r\nНо не найдена"_cp), std::string::npos);
}
