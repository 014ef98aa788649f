// The report window's decisions without a screen: its settings with their
// range rules, the per-caption page keys, the scale clamp, the key table,
// the private temporary files and the file name made from a caption.
#include "ReportsSRC/Reports/client/ViewerModel.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "Library/ConfUtils.h"
#include "Library/Tools.h"
#include "support/TestEnv.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Exceptions.h"
#include "platform/win/RootPath.h"

using namespace koru;

namespace {

// The root member is built with the fixture object, before SetUp runs, and gtest makes a new
// fixture object for each test, so settings stored by one test are not meant to reach the next.
class ViewerSettingsTest : public ::testing::Test {
 protected:
  // Makes the folder only, not a settings file. DefaultsWithoutAFile depends on that.
  void SetUp() override { test::MakeDirs(MapPath("C:\\KORU\\INI")); }
  // Stores raw text, so a test can plant values that SaveViewerSettings would not produce from its
  // typed fields, such as "abc" for a number.
  static void Put(const char* section, const std::string& key, const std::string& value) {
    ConfWriteString("Reports", section, key, value);
  }
  test::ScopedKoruRoot root;
};

// Points $TMPDIR at a folder of the test for the scope.
class ScopedTmpDir {
 public:
  // Members are initialised in the order they are declared, so dir_ exists and old_ holds the
  // former value before setenv changes the variable.
  ScopedTmpDir() : old_(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "") { setenv("TMPDIR", dir_.path().c_str(), 1); }
  // This body runs before dir_ is destroyed, so $TMPDIR stops pointing at the folder first. An
  // unset variable and an empty one are both kept as "", and both end up unset.
  ~ScopedTmpDir() { old_.empty() ? unsetenv("TMPDIR") : setenv("TMPDIR", old_.c_str(), 1); }
  test::TempDir dir_;

 private:
  std::string old_;
};

}  // namespace

// Nothing is stored first, so each expected value here is the loader's own default. A changed
// default has to be changed here too.
TEST_F(ViewerSettingsTest, DefaultsWithoutAFile) {
  TViewerSettings s = LoadViewerSettings();
  EXPECT_FALSE(s.Debug);
  EXPECT_TRUE(s.AllowExport);
  EXPECT_FALSE(s.Format);
  EXPECT_TRUE(s.PrintBackground);
  EXPECT_TRUE(s.Print.Portrait);
  EXPECT_EQ(s.Print.FontName, "Courier");
  EXPECT_EQ(s.Print.FontSize, 11);
  EXPECT_EQ(s.Print.Charset, 204);
  EXPECT_EQ(s.RepExportType, 0);
  // The caption is arbitrary: no page keys exist under it, so the three defaults come back.
  TPageOptions o = LoadPageOptions("Any");
  EXPECT_EQ(o.Orientation, 0);
  EXPECT_EQ(o.FontSize, 2);
  EXPECT_EQ(o.Scale, 100);
}

// Two different rules are checked: most numbers outside their range fall back to the default,
// while the page scale is pulled to the nearest limit.
TEST_F(ViewerSettingsTest, OutOfRangeValuesAreNotTaken) {
  // The accepted export types are 0 to 5. "6", "-1" and "abc" all give 0, and the closing "3"
  // shows that a bad value stored earlier leaves nothing behind.
  struct Case {
    std::string stored;
    int exportType;
  } cases[] = {{"0", 0}, {"5", 5}, {"6", 0}, {"-1", 0}, {"abc", 0}, {"3", 3}};
  for (const Case& c : cases) {
    Put("Reports", "RepExportType", c.stored);
    EXPECT_EQ(LoadViewerSettings().RepExportType, c.exportType) << c.stored;
  }
  Put("Reports", "SFP", "0");
  Put("Reports", "Format", "2");
  Put("PrintOptions", "R_Orientation", "7");
  Put("PrintOptions", "R_FontSize", "9");
  // The scale is clamped instead of reset: 900 becomes 500 and 3 becomes 20, not the default 100.
  // Orientation 7 and font size 9 above go back to 0 and 2.
  Put("PrintOptions", "R_Scale", "900");
  Put("PrintOptions", "S_Scale", "3");
  TViewerSettings s = LoadViewerSettings();
  EXPECT_EQ(s.Print.FontSize, 11);
  EXPECT_FALSE(s.Format);  // booleans are true only as 1
  TPageOptions o = LoadPageOptions("R");
  EXPECT_EQ(o.Orientation, 0);
  EXPECT_EQ(o.FontSize, 2);
  EXPECT_EQ(o.Scale, 500);
  EXPECT_EQ(LoadPageOptions("S").Scale, 20);
}

// A round trip through the settings file, with each field set away from its default so that a
// field that was not saved or not read would show up.
TEST_F(ViewerSettingsTest, SavedValuesComeBackAndKeysFollowTheCaption) {
  TViewerSettings s;
  s.Format = true;
  s.PrintBackground = false;
  s.Print.Portrait = false;
  s.Print.FontName = "Liberation Mono";
  s.Print.FontSize = 14;
  s.RepExportType = 4;
  s.StayOnTop = true;
  SaveViewerSettings(s);
  // The braces hold orientation, font size and scale in that order. The caption has quotes and
  // Cyrillic letters because it becomes part of the key as it stands.
  SavePageOptions("Отчет \"А\""_cp, {1, 4, 150});
  TViewerSettings back = LoadViewerSettings();
  EXPECT_TRUE(back.Format);
  EXPECT_FALSE(back.PrintBackground);
  EXPECT_FALSE(back.Print.Portrait);
  EXPECT_EQ(back.Print.FontName, "Liberation Mono");
  EXPECT_EQ(back.Print.FontSize, 14);
  EXPECT_EQ(back.RepExportType, 4);
  EXPECT_TRUE(back.StayOnTop);
  // The process-wide print settings must follow too, not just the returned structure.
  EXPECT_EQ(ProcessTextPrintSettings().FontSize, 14);
  // Reads the key directly to fix its stored form, caption plus "_Scale". A save and load that
  // both changed the form would still agree with each other, but would lose the users' stored
  // values.
  EXPECT_EQ(ConfReadInteger("Reports", "PrintOptions", "Отчет \"А\"_Scale"_cp, 0), 150);
  TPageOptions o = LoadPageOptions("Отчет \"А\""_cp);
  EXPECT_EQ(o.Orientation, 1);
  EXPECT_EQ(o.FontSize, 4);
  EXPECT_EQ(o.Scale, 150);
  // The function returns a reference to state shared by the whole process, so the defaults are put
  // back for tests that run later.
  ProcessTextPrintSettings() = TTextPrintSettings();
}

// Text that is not wholly a number gives the lower limit, so "12x" is 20 and not 12. Blanks around
// a number are ignored, a fraction is rounded (99.6 gives 100), and "1e9" is read as a number and
// cut to 500.
TEST(ViewerScale, ClampedTo20To500) {
  struct Case {
    const char* text;
    int scale;
  } cases[] = {{"abc", 20}, {"", 20}, {"900", 500}, {" 150 ", 150}, {"19", 20}, {"20", 20},
               {"500", 500}, {"501", 500}, {"99.6", 100}, {"-5", 20}, {"1e9", 500}, {"12x", 20}};
  for (const Case& c : cases) EXPECT_EQ(ClampScale(std::string(c.text)), c.scale) << c.text;
}

// The choice depends on which forms exist, and a text that is nothing but a notice pointing to the
// HTML form counts as no text. The stored format decides only when both forms are real; the same
// notice after another line, as in "Итого", is an ordinary report.
TEST(ViewerOpening, FormatToggleOnlyWhenBothFormsHoldTheReport) {
  const std::string html = "<html><body>x</body></html>";
  struct Case {
    std::string text, html;
    bool format;
    bool htmlMode, toggle, writesFormat;
  } cases[] = {
      // Both forms: the last used format, the toggle, and the choice written back.
      {"Line 1\r\n", html, false, false, true, true},
      {"Line 1\r\n", html, true, true, true, true},
      // A text report opens as text and writes the old format back.
      {"Line 1\r\n", "", true, false, false, true},
      {"", "", true, false, false, true},
      // No text to read: the new format whatever Format says, Format left alone.
      {"", html, false, true, false, false},
      {" \r\n\r\n", html, false, true, false, false},
      {"\"Отчет по бонусам\" доступен только в HTML-версии"_cp, html, false, true, false, false},
      {"Отчет \"История переоценки ГСМ\" доступен только в HTML-версии"_cp, html, false, true, false, false},
      {"Доступен только в HTML-версии"_cp, html, false, true, false, false},
      {"Отчет по мернику доступен только в HTML-версии!\r\n"_cp, html, true, true, false, false},
      // The goods receipt, the card reports and the waybill's documents.
      {"Отчет реализован только для HTML-версии!"_cp, html, false, true, false, false},
      {"Доступна только HTML-версия отчёта!"_cp, html, false, true, false, false},
      {"ТТН: переключитесь на HTML-версию отчета"_cp, html, false, true, false, false},
      {"Квитанция об отгрузке: переключитесь на HTML-версию отчета"_cp, html, false, true, false, false},
      // The discount cards' list, whose text form only points to the new format.
      {"Данные по дисконтным картам находятся в новой форме отчета"_cp, html, false, true, false, false},
      {"Итого\r\nДанные находятся в новой форме отчета"_cp, html, false, false, true, true},
      // The notice with no HTML form to show: the text is all there is.
      {"Отчет реализован только для HTML-версии!"_cp, "", true, false, false, true},
      // A report that only mentions the phrase among its lines is a text report.
      {"Итого\r\nОтчет доступен только в HTML-версии"_cp, html, false, false, true, true},
      {"Доступен только в HTML-версии, кроме итогов"_cp, html, false, false, true, true},
      {"Итого\r\nОтчет реализован только для HTML-версии!"_cp, html, false, false, true, true},
  };
  for (const Case& c : cases) {
    TViewerOpening o = ChooseOpening(c.text, c.html, c.format);
    // The texts are Windows-1251, so they are converted to keep the failure message readable, with
    // the other two inputs added to tell similar rows apart.
    std::string what = Cp1251ToUtf8(c.text) + (c.html.empty() ? " (no html)" : "") + (c.format ? " Format=1" : "");
    EXPECT_EQ(o.HtmlMode, c.htmlMode) << what;
    EXPECT_EQ(o.FormatToggle, c.toggle) << what;
    EXPECT_EQ(o.WritesFormat, c.writesFormat) << what;
  }
}

// The same key can mean different things by mode: Ctrl+E makes the text editable outside the memo
// but toggles read-only inside it, Ctrl+F searches only in HTML mode, and Down and Ctrl+P give no
// action in the memo.
TEST(ViewerKeys, KeyTable) {
  using K = TViewerKey;
  using A = TViewerAction;
  struct Case {
    K key;
    bool ctrl, memo, html;
    A action;
  } cases[] = {
      {K::F5, false, false, false, A::Print},          {K::F5, false, true, true, A::Print},
      {K::F6, false, false, false, A::PrintDialog},    {K::Escape, false, true, false, A::CloseOrHidePanel},
      {K::E, true, false, false, A::MakeEditable},     {K::E, true, true, false, A::ToggleReadOnly},
      {K::F, true, false, true, A::Find},              {K::F, true, false, false, A::None},
      {K::P, true, false, false, A::Preview},          {K::P, true, true, false, A::None},
      {K::Up, false, false, false, A::LineUp},         {K::Down, false, true, false, A::None},
      {K::PageDown, false, false, true, A::PageDown},  {K::PageUp, false, false, false, A::PageUp},
      {K::Home, false, false, false, A::Home},         {K::End, false, false, false, A::End},
      {K::E, false, false, false, A::None},            {K::Other, true, false, false, A::None},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ViewerKeyAction(c.key, c.ctrl, c.memo, c.html), c.action)
        << static_cast<int>(c.key) << " ctrl=" << c.ctrl << " memo=" << c.memo;
}

// Reports may hold private data on a shared machine, so the modes are checked exactly: owner only
// for both folder and files.
TEST(ViewerTempFiles, PrivateFolderAndExclusiveFiles) {
  ScopedTmpDir tmp;
  std::string folder = ReportTempFolder();
  struct stat st;
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  // The mask drops the file type bits that stat puts in the same field.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The same prefix and suffix twice must still give two different files.
  std::string a = CreateExclusiveFile(folder, "R", ".html"), b = CreateExclusiveFile(folder, "R", ".html");
  EXPECT_NE(a, b);
  ASSERT_EQ(stat(a.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Searching backwards from position 0 can match only at the start, so this tests that the path
  // begins with the folder.
  EXPECT_EQ(a.rfind(folder, 0), 0u);
}

TEST(ViewerTempFiles, FolderThatCannotBeMade) {
  ScopedTmpDir tmp;
  std::string base = GetTempDir();
  // A plain file takes the name the folder needs, so creating the folder must fail.
  test::WriteFile(base + "Reports", "not a folder");
  try {
    ReportTempFolder();
    // FAIL returns from the test and does not throw, so the catch below cannot swallow it.
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Не удалось создать каталог: "_cp + base + "Reports/");
  }
  try {
    // Here the parent is the obstacle, yet the message must name the whole path that was asked
    // for.
    ForceFolder(base + "Reports/sub/");
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Не удалось создать каталог: "_cp + base + "Reports/sub/");
  }
}

TEST(ViewerTempFiles, ExportFileSuffixes) {
  test::TempDir dir;
  std::string folder = dir.path() + "/";
  // A file left from before is replaced; a name held by something that cannot
  // be removed moves on to the next suffix.
  test::WriteFile(folder + "TempFileForMSExport.html", "old");
  EXPECT_EQ(WriteTempExportFile(folder, "TempFileForMSExport.html", "new"), folder + "TempFileForMSExport.html");
  EXPECT_EQ(test::ReadFile(folder + "TempFileForMSExport.html"), "new");
  // The name has to be free before a folder can take it. The folder gets a child because
  // std::remove fails on a folder that is not empty.
  std::remove((folder + "TempFileForMSExport.html").c_str());
  test::MakeDirs(folder + "TempFileForMSExport.html/held");
  EXPECT_EQ(WriteTempExportFile(folder, "TempFileForMSExport.html", "x"), folder + "TempFileForMSExport1.html");
  // Blocks suffixes 1 to 99, which with the plain name makes 100 names. The remove matters for
  // suffix 1, which the call above has just created as a file; for the others there is nothing to
  // remove.
  for (int i = 1; i < 100; ++i) {
    std::string held = folder + "TempFileForMSExport" + std::to_string(i) + ".html";
    std::remove(held.c_str());
    test::MakeDirs(held + "/held");
  }
  try {
    WriteTempExportFile(folder, "TempFileForMSExport.html", "x");
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "В папке \""_cp + folder +
                               "\" слишком много временных файлов, которые не удается удалить!"_cp +
                               "Попробуйте удалить их вручную, или перезагрузить компьютер!"_cp);
  }
}

// Each forbidden or control character becomes one underscore, and so does a leading dot, while
// later dots stay: "../../etc/x" gives "_._.._etc_x". An empty caption gives "_", so the name is
// never empty.
TEST(ViewerFileNames, CaptionBecomesASafeName) {
  struct Case {
    std::string caption, name;
  } cases[] = {
      {"Сменный отчет"_cp, "Сменный отчет"_cp}, {"a/b\\c", "a_b_c"},   {"..", "_."},
      {"../../etc/x", "_._.._etc_x"},          {"\"Q\" 'R'", "_Q_ _R_"}, {"x\ty\n", "x_y_"},
      {"", "_"},                               {"a:b*c?d<e>f|g", "a_b_c_d_e_f_g"},
  };
  for (const Case& c : cases) EXPECT_EQ(SafeFileName(c.caption), c.name) << c.caption;
  // A long caption is cut to 120 characters.
  std::string name = SafeFileName(std::string(300, 'z'));
  EXPECT_EQ(name.size(), 120u);
}

TEST(ViewerHtml, ShownAsUtf8WithItsCharset) {
  // Windows-1251 without a charset: a meta tag is added after <head>.
  std::string plain = ReportHtmlAsUtf8("<html><head><title>x</title></head><body>Отчет</body></html>"_cp);
  EXPECT_NE(plain.find("<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"), std::string::npos);
  EXPECT_NE(plain.find(Cp1251ToUtf8("Отчет"_cp)), std::string::npos);
  // A named charset is turned into utf-8, quoted or not, any letter case.
  std::string named = ReportHtmlAsUtf8(
      "<meta http-equiv=Content-Type content=\"text/html; charset=Windows-1251\"><meta charset='cp1251'>Я"_cp);
  // Comparing the whole text shows that only the charset names change: the quoting stays as it was
  // and no second meta tag is added.
  EXPECT_EQ(named, Cp1251ToUtf8("<meta http-equiv=Content-Type content=\"text/html; charset=utf-8\"><meta charset='utf-8'>Я"_cp));
  // No head: the meta comes first.
  EXPECT_EQ(ReportHtmlAsUtf8("x").rfind("<meta", 0), 0u);
}
