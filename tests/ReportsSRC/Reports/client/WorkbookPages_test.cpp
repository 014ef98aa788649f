// The spreadsheet export's sheet name and page header/footer, set in a
// workbook that another zip tool writes and reads back.
#include "ReportsSRC/Reports/client/WorkbookPages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/TestEnv.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Exceptions.h"

using namespace koru;

namespace {

// Returns what the shell command prints. The exit status is dropped and a failed start gives "",
// so callers must judge by the text.
std::string Run(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    // Appends exactly the bytes read, so a short read or a zero byte does no harm.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// A workbook as the converter makes it: "Sheet1" in the book and in the
// names defined over its cells, an English header and footer.
void WriteBook(const std::string& path) {
  // The quoted 'PY' marker keeps the shell from expanding $A$1 inside the script. The path stands
  // in apostrophes, so it must not contain one itself.
  Run("python3 - '" + path + "' <<'PY'\n"
      "import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
      "z.writestr('[Content_Types].xml', '<Types/>')\n"
      "z.writestr('xl/workbook.xml', '<workbook><sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId2\"/></sheets>'\n"
      "  '<definedNames><definedName name=\"HTML_1\">Sheet1!$A$1:$B$1</definedName>'\n"
      "  '<definedName name=\"HTML_all\">Sheet1!$A$1,Sheet1!$C$3</definedName></definedNames></workbook>')\n"
      "z.writestr('xl/worksheets/sheet1.xml', '<worksheet><sheetData/><headerFooter differentFirst=\"false\">'\n"
      "  '<oddHeader>&amp;C&amp;A</oddHeader><oddFooter>&amp;CPage &amp;P</oddFooter></headerFooter></worksheet>')\n"
      "z.close()\n"
      "PY");
}

// Returns one part of the archive as text. Error output is joined in, so a part that cannot be
// read shows the reason in the failed comparison.
std::string Part(const std::string& path, const std::string& name) {
  return Run("python3 -c \"import sys, zipfile; sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]).decode())\" '" +
             path + "' '" + name + "' 2>&1");
}

}  // namespace

// Forbidden characters are removed, not replaced, and apostrophes at the ends go as well. If
// nothing is left the name is "Отчет". Captions are Windows-1251, one byte a letter, so size()
// counts characters: "Ведомость по договорам клиентов" is exactly 31.
TEST(SheetName, KeepsTheCaptionWithoutTheCharactersNoSheetNameHolds) {
  struct {
    std::string Caption, Name;
  } cases[] = {
      {"Сменный отчет"_cp, "Сменный отчет"_cp},
      {"Отчет: смена [120] 01/02?*\\"_cp, "Отчет смена 120 0102"_cp},
      // 31 characters; a space left at the cut is dropped.
      {"Ведомость по договорам клиентов за период"_cp, "Ведомость по договорам клиентов"_cp},
      {"Смена 120000000000000000000000 итоги"_cp, "Смена 120000000000000000000000"_cp},
      {"'Итоги'"_cp, "Итоги"_cp},
      {" :/ "_cp, "Отчет"_cp},
      {std::string("A\tB\r\n"), "AB"},
  };
  for (const auto& c : cases) {
    const std::string name = SheetNameOf(c.Caption);
    EXPECT_EQ(name, c.Name) << Cp1251ToUtf8(c.Caption);
    EXPECT_LE(name.size(), kMaxSheetName);
  }
}

TEST(SheetName, NamesTheSheetItsReferencesAndItsPagesAfterTheReport) {
  test::TempDir tmp;
  const std::string book = tmp / "book.xlsx";
  WriteBook(book);
  // Proves the book was really written with the old name; otherwise the later check that "Sheet1"
  // is gone could pass on a book that was never made.
  ASSERT_NE(Part(book, "xl/workbook.xml").find("Sheet1"), std::string::npos);
  // The caption combines an apostrophe, an ampersand and a colon, each of which is treated
  // differently in the sheet name, the references and the header.
  NameWorkbookPages(book, "Д'Артаньян & Ко: отчет"_cp);

  const std::string workbook = Part(book, "xl/workbook.xml");
  EXPECT_NE(workbook.find("<sheet name=\"Д&apos;Артаньян &amp; Ко отчет\" sheetId=\"1\""_utf8), std::string::npos)
      << workbook;
  // References name the sheet in apostrophes, its own doubled.
  EXPECT_NE(workbook.find(">&apos;Д&apos;&apos;Артаньян &amp; Ко отчет&apos;!$A$1:$B$1<"_utf8), std::string::npos)
      << workbook;
  // The second reference of a comma-separated list has to be renamed too, not just the first.
  EXPECT_NE(workbook.find("$A$1,&apos;Д&apos;&apos;Артаньян &amp; Ко отчет&apos;!$C$3"_utf8), std::string::npos)
      << workbook;
  EXPECT_EQ(workbook.find("Sheet1"), std::string::npos) << workbook;

  // The header takes the caption itself, not the sheet name, so its colon is still there.
  const std::string sheet = Part(book, "xl/worksheets/sheet1.xml");
  // "&" of the caption doubled: a single one would start a code.
  EXPECT_NE(sheet.find("<oddHeader>&amp;CД&apos;Артаньян &amp;&amp; Ко: отчет</oddHeader>"_utf8), std::string::npos)
      << sheet;
  EXPECT_NE(sheet.find("<oddFooter>&amp;CСтраница &amp;P из &amp;N</oddFooter>"_utf8), std::string::npos) << sheet;
  // The English footer is replaced, not added to.
  EXPECT_EQ(sheet.find("Page"), std::string::npos) << sheet;
  // A part that needs no change must come through the rewriting with the same content.
  EXPECT_EQ(Part(book, "[Content_Types].xml"), "<Types/>");
}

// Both a file that is not an archive and a missing file raise EInOutError, and the unreadable file
// must keep its bytes, so a failed naming does not cost the user the export.
TEST(SheetName, ABookThatIsNoArchiveIsSaidAndLeftAsItWas) {
  test::TempDir tmp;
  const std::string book = tmp / "book.xlsx";
  test::WriteFile(book, "not a zip");
  EXPECT_THROW(NameWorkbookPages(book, "Отчет"_cp), EInOutError);
  EXPECT_EQ(test::ReadFile(book), "not a zip");
  EXPECT_THROW(NameWorkbookPages(tmp / "missing.xlsx", "Отчет"_cp), EInOutError);
}
