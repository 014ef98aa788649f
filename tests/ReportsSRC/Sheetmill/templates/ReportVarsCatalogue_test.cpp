// The template variable catalogue text, generated from variables.tsv.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "ReportsSRC/Sheetmill/templates/ReportVarsCatalogue.h"
#include "platform/rtl/Cp1251.h"
#include "support/TestEnv.h"

using namespace koru;

namespace {
std::string Catalogue() { return ReportVarsCatalogueText(); }

// The lines of one section, without its header and closing empty line.
std::vector<std::string> SectionLines(const std::string& text, const std::string& section) {
  // A section that is not in the text gives an empty vector, the same as a section with no lines,
  // so a caller that needs the section has to check for that before it indexes the result.
  std::vector<std::string> lines;
  std::size_t p = text.find("[" + section + "]\r\n");
  if (p == std::string::npos) return lines;
  p = text.find("\r\n", p) + 2;
  // The walk ends at the first empty line, where the next line break is found at p itself. For
  // "a\r\n\r\n" the first pass has p=0 and q=1 and stores "a"; then p=3 and q=3 and the loop
  // stops. It therefore needs each section to be closed by an empty line, the last one included.
  for (std::size_t q; (q = text.find("\r\n", p)) != p; p = q + 2) lines.push_back(text.substr(p, q - p));
  return lines;
}

// The description ("d" value) of the first variable of that name.
std::string DescriptionOf(const std::vector<std::string>& lines, const std::string& name) {
  // The bound i + 1 keeps the line after the match readable, since the description is taken from
  // there. The size test comes first so that the subtraction cannot wrap below zero. For
  // "v2=OrgName" the compare starts at 10 - 7 - 1 = 2 and sees "=OrgName", so a name that merely
  // ends alike is not taken.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i)
    if (lines[i].size() > name.size() && lines[i][0] == 'v' &&
        lines[i].compare(lines[i].size() - name.size() - 1, std::string::npos, "=" + name) == 0)
      return lines[i + 1].substr(lines[i + 1].find('=') + 1);
  // A visible placeholder rather than an empty string, so that a missing variable differs from one
  // with an empty description.
  return "(none)";
}
}  // namespace

// Checks the text in two ways: chosen fragments are compared literally, then the whole text is
// scanned so that its own counters (RepCount, VarCnt, section numbers) agree with what it really
// holds.
TEST(RepVars, TextLayoutAndCounts) {
  const std::string t = Catalogue();
  // One section a template the catalogue answers for (variables.tsv: every
  // template record but the common one and those marked "unlisted"),
  // numbered from 1 in order, each with as many variables as it counts.
  int answered = -1;
  {
    // The count started at -1, so the common record, which has no RepDesc section, is cancelled
    // out. Only the last tab-separated field decides whether a template is left out.
    std::istringstream in(test::ReadFile(test::SourceDir() + "/ReportsSRC/Sheetmill/templates/variables.tsv"));
    for (std::string line; std::getline(in, line);)
      if (line.rfind("template\t", 0) == 0 && line.substr(line.rfind('\t') + 1) != "unlisted") ++answered;
  }
  ASSERT_GT(answered, 0);
  // RepCount is filled in from the count above, so adding a template does not break this prefix,
  // while VarCnt=24 and the first two common variables are fixed text and change only with the
  // common record.
  const std::string head =
      "[RepVarTypes]\r\nrh=Заголовочная часть\r\ntab=Расширяемая (табличная) часть\r\nri=Итоги отчета\r\n"_cp
      "ti=Итоги таблицы\r\ngi=Итоги табличной группы\r\ngh=Заголовок табличной группы\r\n\r\n[main]\r\n"_cp
      "RepCount=" + std::to_string(answered) + "\r\n\r\n[CommonVars]\r\nRepName=Общие переменные для всех отчетов\r\nRepFileName=\r\nVarCnt=24\r\n"_cp
      "v1=MOVRA\r\nd1=Название МОВРА\r\nt1=rh\r\nv2=OrgName\r\nd2=Наименование организации\r\n"_cp;
  EXPECT_EQ(t.substr(0, head.size()), head);
  // v5 to v7 have no "t" line, so the kind is optional for each variable. The fragment runs on
  // into "[RepDesc8]" to show that the section stops after its seventh variable and is followed by
  // exactly one empty line.
  const std::string rep7 =
      "[RepDesc7]\r\nRepName=Конец сменного отчета\r\nRepFileName=Подвал сменного отчета.html\r\nVarCnt=7\r\n"_cp
      "v1=SmNum\r\nd1=Номер смены\r\nt1=rh\r\nv2=Date\r\nd2=Дата и время печати\r\nv3=BegTime\r\n"_cp
      "d3=Дата и время открытия смены/начала периода\r\nv4=EndTime\r\nd4=Дата и время закрытия смены/окончания периода\r\n"_cp
      "v5=Operator\r\nd5=Оператор №1\r\nv6=Operator2\r\nd6=Оператор №2\r\nv7=Operator3\r\nd7=Оператор №3\r\n\r\n[RepDesc8]"_cp;
  EXPECT_NE(t.find(rep7), std::string::npos);
  // A variable name may hold a space and an equals sign of its own, so only the first '=' of a
  // line separates key from value.
  EXPECT_NE(t.find("\r\nv23=paramrep RepeatTableHeader=0\r\n"), std::string::npos);
  EXPECT_NE(t.find("\r\nv19=Payment1\r\nd19=То же, что и VidOpl, но для расширяемой части отчета\r\nv20=NSumma\r\n"_cp
                   "d20=Итого за наличный расчет, руб\r\nt20=gi\r\n"_cp),
            std::string::npos);
  EXPECT_NE(t.find("v17=GSMItog\r\nd17=Список ГСМ в строке итогов\r\nt17=ti\r\n"_cp), std::string::npos);
  EXPECT_NE(t.find("\r\nv19=MoneyА\r\n"_cp), std::string::npos);  // the Cyrillic letter
  EXPECT_NE(t.find("[RepDesc35]\r\nRepName=ТТН - товарный раздел\r\nRepFileName=ТТН1.html\r\nVarCnt=141\r\nv1=ТТНСерия\r\n"_cp),
            std::string::npos);
  // Variable lines are recognised by a lower-case "v" at the start of a line; "VarCnt" begins with
  // a capital and is not counted. Their number must equal the sum of all VarCnt values.
  int vars = 0, counted = 0, sections = 0;
  for (std::size_t p = 0; (p = t.find("\r\nv", p)) != std::string::npos; p += 3) ++vars;
  // The searched text is 9 characters long, so p + 9 is the first digit, and atoi stops at the
  // carriage return after the number.
  for (std::size_t p = 0; (p = t.find("\r\nVarCnt=", p)) != std::string::npos; p += 9) counted += std::atoi(t.c_str() + p + 9);
  for (std::size_t p = 0; (p = t.find("[RepDesc", p)) != std::string::npos; ++p) {
    // The counter is raised inside the expected text, so the headers must read 1, 2, 3 and so on
    // in the order they stand; a gap, a repeat or a swap fails at the first wrong one.
    const std::string want = "[RepDesc" + std::to_string(++sections) + "]\r\n";
    EXPECT_EQ(t.compare(p, want.size(), want), 0) << sections;
  }
  EXPECT_EQ(sections, answered);
  EXPECT_EQ(vars, counted);
  // The last section is closed by an empty line too, which is what SectionLines needs in order to
  // stop there.
  EXPECT_EQ(t.substr(t.size() - 4), "\r\n\r\n");
  // No kinds in the sections 40 to 49.
  std::size_t a = t.find("[RepDesc40]"), b = t.find("[RepDesc50]");
  // Kinds are the lines that begin with "t", so searching for a line break followed by "t" finds
  // any of them between the two headers.
  EXPECT_EQ(t.substr(a, b - a).find("\r\nt"), std::string::npos);
}

TEST(RepVars, EverySectionListsTheVariablesItsTemplateDescribes) {
  // Each section of the answer (CommonVars, then RepDesc1 .. in the order of
  // the answered templates of variables.tsv) lists the "var" records of its
  // template, those of a "same" template with them, in order and no more:
  // a variable that a built-in template shows but the catalogue does not
  // describe ("shown") must not slip into the answer.
  struct TTemplate {
    // Names in file order, duplicates kept, because the sections are compared with them as whole
    // vectors.
    std::vector<std::string> Vars, Shown;
    bool Answered = true;
    // The third field of the template record, by which a "same" record refers to it.
    std::string File;
  };
  std::vector<TTemplate> templates;
  {
    std::istringstream in(test::ReadFile(test::SourceDir() + "/ReportsSRC/Sheetmill/templates/variables.tsv"));
    for (std::string line; std::getline(in, line);) {
      std::vector<std::string> f;
      // Splits at tabs and keeps empty fields. The last field is stored before the break, so even
      // an empty line yields one field and f[0] can be read without a check.
      for (std::size_t p = 0, q;; p = q + 1) {
        q = line.find('\t', p);
        // The catalogue text is in Windows-1251 while variables.tsv is in UTF-8, so every field is
        // converted before it is compared.
        f.push_back(Utf8ToCp1251(line.substr(p, q == std::string::npos ? std::string::npos : q - p)));
        if (q == std::string::npos) break;
      }
      if (f[0] == "template") {
        templates.push_back({{}, {}, f.back() != "unlisted", f.size() > 2 ? f[2] : std::string()});
      } else if (templates.empty()) {
        // Records that stand before the first template belong to none and are skipped; this also
        // keeps back() below from being called on an empty vector.
        continue;
      } else if (f[0] == "var") {
        templates.back().Vars.push_back(f[1]);
      } else if (f[0] == "shown") {
        templates.back().Shown.push_back(f[1]);
      } else if (f[0] == "same") {
        // Only templates read earlier are searched, since the bound leaves out the current one. A
        // "same" record thus copies what its source holds at that moment, and the vector never
        // inserts from itself.
        for (std::size_t i = 0; i + 1 < templates.size(); ++i)
          if (templates[i].File == f[1]) {
            TTemplate& t = templates.back();
            t.Vars.insert(t.Vars.end(), templates[i].Vars.begin(), templates[i].Vars.end());
            t.Shown.insert(t.Shown.end(), templates[i].Shown.begin(), templates[i].Shown.end());
          }
      }
    }
  }
  // Dropped only after the whole file is read, so that an unlisted template can still be the
  // source of a "same" record. From here on an index is also a section number, with 0 for
  // CommonVars.
  std::erase_if(templates, [](const TTemplate& t) { return !t.Answered; });
  ASSERT_GT(templates.size(), 1u);
  const std::string t = Catalogue();
  for (std::size_t i = 0; i < templates.size(); ++i) {
    const std::string section = i == 0 ? "CommonVars" : "RepDesc" + std::to_string(i);
    SCOPED_TRACE(section);
    const std::vector<std::string> lines = SectionLines(t, section);
    ASSERT_FALSE(lines.empty());
    std::vector<std::string> names;
    std::string count = "(none)";
    for (const std::string& l : lines) {
      if (l.rfind("VarCnt=", 0) == 0) count = l.substr(7);
      // The key looked for is the next number in turn, so a gap in the numbering ends the
      // collecting and shows up as a shorter list. The '=' in the key keeps v1 apart from v10.
      const std::string key = "v" + std::to_string(names.size() + 1) + "=";
      if (l.rfind(key, 0) == 0) names.push_back(l.substr(key.size()));
    }
    EXPECT_EQ(names, templates[i].Vars);
    // A template without variables has no VarCnt line at all, not one with a zero.
    EXPECT_EQ(count, templates[i].Vars.empty() ? "(none)" : std::to_string(templates[i].Vars.size()));
    // A name may be recorded both as "shown" and as "var"; it is then described and belongs in the
    // answer, so only names missing from Vars are checked.
    for (const std::string& shown : templates[i].Shown)
      if (std::find(templates[i].Vars.begin(), templates[i].Vars.end(), shown) == templates[i].Vars.end()) {
        EXPECT_EQ(std::find(names.begin(), names.end(), shown), names.end()) << Cp1251ToUtf8(shown);
      }
  }
  // Index 0 is CommonVars, so with n templates the last section is RepDesc(n-1) and the one
  // numbered n must not exist.
  EXPECT_EQ(t.find("[RepDesc" + std::to_string(templates.size()) + "]"), std::string::npos);
}

TEST(RepVars, DescriptionsOfTheSameVariablesElsewhere) {
  const std::string t = Catalogue();
  // The refund act lists the periodic refund report's variables, described
  // alike.
  std::vector<std::string> act = SectionLines(t, "RepDesc12"), periodic = SectionLines(t, "RepDesc11");
  // Equal sizes are required first; the comparison below then skips two lines on each side,
  // RepName and RepFileName, which differ between the two reports.
  ASSERT_EQ(act.size(), periodic.size());
  EXPECT_EQ(act[0], "RepName=Акт возврата"_cp);
  EXPECT_EQ(std::vector<std::string>(act.begin() + 2, act.end()),
            std::vector<std::string>(periodic.begin() + 2, periodic.end()));
  struct Case { const char* section; std::string name, description; } cases[] = {
      {"RepDesc6", "SmNum", "Номер смены"_cp},
      {"RepDesc6", "Operator3", "Оператор №3"_cp},
      {"RepDesc6", "EndTime", "Дата и время закрытия смены/окончания периода"_cp},
      {"RepDesc6", "DateT", "Значение DateT"_cp},
      {"RepDesc33", "ПродавецИмяБезСокращений"_cp, "Организация-продавец (с расшифровкой формы собственности)"_cp},
      {"RepDesc34", "ЧислоЗаписей"_cp, "Число записей"_cp},
      {"RepDesc12", "Data", "Дата возврата (не путать с датой печати отчета!)"_cp},
      {"RepDesc12", "Operator", "Ф.И.О. оператора"_cp},
      {"RepDesc1", "TrkBeg", "Значение TrkBeg"_cp},
  };
  // A wrong section number and a missing variable both give "(none)" here, so the section and name
  // are added to the message.
  for (const Case& c : cases)
    EXPECT_EQ(DescriptionOf(SectionLines(t, c.section), c.name), c.description) << c.section << " " << c.name;
}

TEST(RepVars, Utf16AnswerIsTheSameEveryCall) {
  std::u16string a, b;
  GetReportVars(a);
  GetReportVars(b);
  EXPECT_EQ(a, b);
  // 17 characters are the 13 of the header, its line break and "rh".
  EXPECT_EQ(a.substr(0, 17), u"[RepVarTypes]\r\nrh");
  EXPECT_NE(a.find(u"v19=Money\u0410\r\n"), std::u16string::npos);
  // Ties the two forms of the answer together: what the other tests check on the Windows-1251 text
  // then holds for the UTF-16 one as well.
  EXPECT_EQ(Utf16ToCp1251(a), Catalogue());
}

// The whole answer, byte for byte, as the library gave it before the
// catalogue moved into the templates' data (UTF-8 of the UTF-16 answer).
// KORU_UPDATE_GOLDENS=1 rewrites it: a reviewed change only.
TEST(RepVars, AnswerIsTheCapturedCatalogue) {
  std::u16string vars;
  GetReportVars(vars);
  const std::string path = test::SourceDir() + "/tests/ReportsSRC/Sheetmill/templates/fixtures/GetReportVars.txt";
  // Any value but "1" leaves the file alone. After a rewrite the test still reads the file back
  // and compares, so a text that does not survive the conversions fails even in the run that wrote
  // it.
  if (const char* u = std::getenv("KORU_UPDATE_GOLDENS"); u && std::string(u) == "1")
    test::WriteFile(path, Cp1251ToUtf8(Utf16ToCp1251(vars)));
  const std::u16string want = Cp1251ToUtf16(Utf8ToCp1251(test::ReadFile(path)));
  // Sizes are compared first and the texts only as a bool, so a difference does not print the
  // whole catalogue twice.
  ASSERT_EQ(vars.size(), want.size());
  EXPECT_TRUE(vars == want);
}
