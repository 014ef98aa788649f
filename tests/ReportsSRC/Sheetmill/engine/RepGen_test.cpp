// Text report forms: reading .frm forms, filling fields, sections, paging,
// column repetition, the file generator and its errors.
#include "ReportsSRC/Sheetmill/engine/RepGen.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "Library/Tools.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/Cp1251.h"
#include "support/TestEnv.h"

using namespace koru;

namespace {

struct Form {
  test::TempDir dir;
  std::string path;
  explicit Form(const std::string& text, const std::string& name = "f.frm") : path(dir / name) {
    test::WriteFile(path, text);
  }
};

std::string Print(const std::string& form, unsigned char pageLength, unsigned char colCount,
                  const std::function<void(TRepGen&)>& fill) {
  Form f(form);
  TRepStringStream out;
  TRepGen g(f.path, &out, pageLength, colCount);
  fill(g);
  return out.Text;
}

}  // namespace

TEST(RepGen, FillLineCases) {
  struct Case {
    std::string line;
    std::vector<std::pair<std::string, std::string>> vars;
    std::string expected;
  } cases[] = {
      {"|~Name~   |", {{"Name", "ab"}}, "|ab       |"},
      {"|~Name~   |", {{"Name", "123456789"}}, "|123456789|"},
      // A text wider than its table cell goes on in the same cell on
      // continuation lines that keep the rules in line, broken after a word
      // where one fits; nothing of it is cut, no rule moves.
      {"|~Name~   |", {{"Name", "123456789012"}}, "|123456789|\r\n|012      |"},
      {"|~A~ |~B~|", {{"A", "xxxxx"}, {"B", "y"}}, "|xxxx|y  |\r\n|x   |   |"},
      {"|~A~ |~B~|", {{"A", "xxxxx"}, {"B", " "}}, "|xxxx|   |\r\n|x   |   |"},
      {"|  ТРК~T~|"_cp, {{"T", "12345678"}}, "|  ТРК123|\r\n|     456|\r\n|     78 |"_cp},
      {"|~N~|~R~|", {{"N", "abc"}, {"R", "xy"}}, "|ab|x|\r\n|c |y|"},
      {"|Оператор|~Oper~   |~N~|"_cp, {{"Oper", "Петрова Анна Сергеевна"_cp}, {"N", "7"}},
       "|Оператор|Петрова  |7 |\r\n|        |Анна     |  |\r\n|        |Сергеевна|  |"_cp},
      {"| ~A~ | ~B~ |", {{"A", "aa bb cc"}, {"B", "dddddddddd"}}, "| aa  | dddd|\r\n| bb  | dddd|\r\n| cc  | dd  |"},
      {"+~A~+", {{"A", "12345678"}}, "+123+\r\n+456+\r\n+78 +"},
      // A figure is read whole: it takes the blanks after it, then pushes the
      // rest of the line, no character of the form written over.
      {"|~A~ |~B~|", {{"A", "1 223,300"}, {"B", "157 943,700"}}, "|1 223,300|157 943,700|"},
      {"|~A~ |~B~|", {{"A", "-1\xA0" "223.3"}}, "|-1\xA0" "223.3|   |"},
      {"| ~Tm~|~B~|", {{"Tm", "22:24:00"}, {"B", "1"}}, "| 22:24:00|1  |"},
      {"|~Dt~|", {{"Dt", "17.12.2026 23:59:59"}}, "|17.12.2026 23:59:59|"},
      // The first column of a table may have no rule before it.
      {"~AB~|", {{"AB", "123456"}}, "1234|\r\n56  |"},
      {"~AB~  |~C~|", {{"AB", "123456"}, {"C", "x"}}, "123456|x  |"},
      // Outside a table cell a wide value pushes what follows it the same way.
      {"|~AB~ x", {{"AB", "123456"}}, "|123456 x"},
      {"[~AB~]x", {{"AB", "123456"}}, "[123456]x"},
      // Before a word of the form (a label, the next field) one blank stays;
      // a field the next one follows directly gets one.
      {"~A~~B~", {{"A", "xxxxx"}, {"B", "y"}}, "xxxxx y  "},
      {"~A~ ~B~", {{"A", "xxxxx"}, {"B", "y"}}, "xxxxx y  "},
      {"~A~   ~B~", {{"A", "xxxxx"}, {"B", "y"}}, "xxxxx y  "},
      {"~A~   ~B~", {{"A", "xxxx"}, {"B", "y"}}, "xxxx  y  "},
      {"Организация ~Org~      Автомобиль ~Car~"_cp, {{"Org", "ООО Северное сияние"_cp}, {"Car", "А123ВС77"_cp}},
       "Организация ООО Северное сияние Автомобиль А123ВС77"_cp},
      {"Организация ~Org~      Автомобиль ~Car~"_cp, {{"Org", "ООО Ромаш"_cp}, {"Car", "А123ВС77"_cp}},
       "Организация ООО Ромаш  Автомобиль А123ВС77"_cp},
      {"~Sum~ р."_cp, {{"Sum", "1 000,00"}}, "1 000,00 р."_cp},
      {"(~SummaText~@)", {{"SummaText", "one two"}}, "(one two)"},
      {"a~~b", {}, "a  b"},
      {"a ~ b", {}, "a ~ b"},
      {"| ~N~|", {{"N", "5"}}, "| 5 |"},
      {"~R~", {{"R", "7"}}, "7"},
      {"~r~|", {{"R", "7"}}, "7  |"},  // only the upper-case letters get the short width
      {"~PAGE~", {{"PAGE", "99"}}, "1     "},
      {"~page~ ", {}, "1      "},
      {"~Unset~.", {}, "       ."},
      {"~name~", {{"NAME", "v"}}, "v     "},  // letter case of names does not matter
  };
  for (const Case& c : cases) {
    Form f("");
    TRepStringStream out;
    TRepGen g(f.path, &out, 0, 1);
    for (auto& [n, v] : c.vars) g.SetVar(n, v);
    EXPECT_EQ(g.FillLine(c.line), c.expected) << c.line;
  }
}

// Values are written once, never read again as fields: names that look like
// fields or template tags print as typed, a value's tildes take no field's
// value, and the fields after it keep theirs.
TEST(RepGen, ValuesThatLookLikeFieldsPrintAsTyped) {
  const std::string form = "@Page\r\n@Group\r\n@Repeat\r\n|~Name~        |~P~   |~Summa~ |\r\n@EndRepeat\r\n";
  const std::vector<std::string> names = {"<#summa>", "<#P(=Summa*0+7)>", "&lt;#Summa&gt;", "<#include x>",
                                          "~Summa~", "~P~@", "~PAGE~", "~Su", "mma~", "~", "&#35;"};
  const std::string text = Print(form, 0, 1, [&](TRepGen& g) {
    for (const std::string& name : names) {
      g.SetVar("Name", name);
      g.SetVar("P", "100,00");
      g.SetVar("Summa", "118,00");
      g.PrintRepeat();
    }
    g.EndReport();
  });
  std::string expected;
  for (const std::string& name : names) {
    // A name longer than its cell goes on below it, the bars kept in line.
    auto cell = [](const std::string& t) { return t + std::string(14 - t.size(), ' '); };
    expected += "|" + cell(name.substr(0, 14)) + "|100,00|118,00  |\r\n";
    if (name.size() > 14) expected += "|" + cell(name.substr(14)) + "|      |        |\r\n";
  }
  EXPECT_EQ(text, expected);
  // A megabyte of fields in one value is one value.
  std::string big;
  while (big.size() < (1u << 20)) big += "~Summa~~P~";
  EXPECT_EQ(Print("~A~ x ~Summa~\r\n", 0, 1, [&](TRepGen& g) {
              g.SetVar("A", big);
              g.SetVar("Summa", "1");
              g.EndReport();
            }),
            big + " x 1      \r\n");
}

TEST(RepGen, LongValuesAndNames) {
  Form f("");
  TRepStringStream out;
  TRepGen g(f.path, &out, 0, 1);
  const std::string big(1000, 'x');
  g.SetVar("abcdefghijklmnopq", big);
  ASSERT_EQ(g.Variables().count("ABCDEFGHIJKLMNO"), 1u);
  EXPECT_EQ(g.FillLine("[~ABCDEFGHIJKLMNO~@]"), "[" + big + "]");
  // A value wider than its field at the line's end keeps the character
  // after the field.
  EXPECT_EQ(g.FillLine("[~ABCDEFGHIJKLMNO~]"), "[" + big + "]");
  // A name beyond 15 characters finds the variable by its first 15 and the
  // whole field is still replaced.
  EXPECT_EQ(g.FillLine("[~abcdefghijklmnopqrs~@]"), "[" + big + "]");
  g.SetVar("Cyr", "Прибыль"_cp);
  EXPECT_EQ(g.FillLine("~CYR~   !"), "Прибыль"_cp + " !");
}

TEST(RepGen, SectionsAndOrder) {
  const std::string form =
      "DH\r\n@Page\r\nPH\r\n@Group\r\nGH ~G~\r\n@Repeat\r\nrow ~X~\r\n@EndRepeat\r\nGF ~G~\r\n"
      "@EndGroup\r\nPF\r\n@EndPage\r\nDF\r\n";
  std::string text = Print(form, 0, 1, [](TRepGen& g) {
    g.SetVar("G", "1");
    g.SetVar("X", "a");
    g.PrintRepeat();
    g.SetVar("X", "b");
    g.PrintRepeat();
    g.EndGroup();
    g.SetVar("G", "2");
    g.EndGroup();  // a group without rows still shows its header
    g.SetVar("G", "3");
    g.SetVar("X", "c");
    g.PrintRepeat();
    g.EndReport();  // closes the open group first
  });
  EXPECT_EQ(text,
            "DH\r\nPH\r\nGH 1  \r\nrow a  \r\nrow b  \r\nGF 1  \r\nGH 2  \r\nGF 2  \r\nGH 3  \r\nrow c  \r\nGF 3  \r\nDF\r\nPF\r\n");

  EXPECT_EQ(Print(form, 0, 1, [](TRepGen& g) { g.EndReport(); }), "DH\r\nPH\r\nDF\r\nPF\r\n");
}

TEST(RepGen, ReadingTheForm) {
  {  // built-in forms: a page header only
    Form f("@Page\r\nt1\r\nt2\r\nt3\r\n@EndPage\r\nignored\r\n");
    TRepStringStream out;
    TRepGen g(f.path, &out, 0, 1);
    EXPECT_EQ(g.PageHeaderLines().size(), 3u);
    EXPECT_TRUE(g.DocFooterLines().empty());
    g.EndReport();
    EXPECT_EQ(out.Text, "t1\r\nt2\r\nt3\r\n");
  }
  {  // keywords in any case, text after them ignored, REM anywhere, TAB as 8 blanks, LF and CR ends
    Form f("a\tb\n@rem comment\n@Page  some text\rph\n@Group;x\n@REM\ngh\n");
    TRepStringStream out;
    TRepGen g(f.path, &out, 0, 1);
    EXPECT_EQ(g.DocHeaderLines(), std::vector<std::string>{"a        b"});
    EXPECT_EQ(g.PageHeaderLines(), std::vector<std::string>{"ph"});
    EXPECT_EQ(g.GroupHeaderLines(), std::vector<std::string>{"gh"});
  }
  {  // no keywords: all document header
    Form f("x\r\ny\r\n");
    TRepStringStream out;
    TRepGen g(f.path, &out, 0, 1);
    EXPECT_EQ(g.DocHeaderLines().size(), 2u);
  }
}

TEST(RepGen, RepeatedColumns) {
  const std::string head(31, '.');
  const std::string form = "@REPEATCOLBEG 32\r\n" + head + "      ~GSM~        |\r\n@REPEATCOLEND\r\n" + head +
                           "~X~ \r\n@REPEATCOLBEG\r\n@REPEATCOLBEG   x\r\n";
  Form f(form);
  TRepStringStream out;
  TRepGen g(f.path, &out, 0, 3);
  ASSERT_EQ(g.DocHeaderLines().size(), 2u);
  EXPECT_EQ(g.DocHeaderLines()[0],
            head + "      ~GSM1~       |      ~GSM2~       |      ~GSM3~       |");
  EXPECT_EQ(g.DocHeaderLines()[1], head + "~X~ ");

  Form none("@REPEATCOLBEG 3\r\nab~V~ |\r\n");
  TRepGen g0(none.path, &out, 0, 0);
  EXPECT_EQ(g0.DocHeaderLines()[0], "ab");
}

TEST(RepGen, Paging) {
  // 5 lines per page: header 1, footer 1 -> 3 rows on a page.
  const std::string form = "@Page\r\nH ~PAGE~\r\n@Group\r\n@Repeat\r\nr~X~\r\n@EndRepeat\r\n@EndGroup\r\nF\r\n@EndPage\r\n";
  std::string text = Print(form, 5, 1, [](TRepGen& g) {
    for (int i = 1; i <= 7; ++i) {
      g.SetVar("X", std::to_string(i));
      g.PrintRepeat();
    }
    g.EndReport();
  });
  EXPECT_EQ(text,
            "H 1     \r\nr1  \r\nr2  \r\nr3  \r\nF\r\n"
            "H 2     \r\nr4  \r\nr5  \r\nr6  \r\nF\r\n"
            "H 3     \r\nr7  \r\nF\r\n");
}

TEST(RepGen, BadForms) {
  struct Case {
    const char* form;
    unsigned char pageLength;
    std::string message;  // after the file name
  } cases[] = {
      {"@PAGEX\r\n", 0, "\" - ключевое слово \"PAGEX\" не найдено <# Exception #>"_cp},
      {"@Whatever_is_a_very_long_keyword\r\n", 0,
       "\" - ключевое слово \"WHATEVER_IS_A_VERY_L\" не найдено <# Exception #>"_cp},
      {"@Page\r\n1\r\n2\r\n@Group\r\n@Repeat\r\n3\r\n", 3,
       "\" - слишком большая длина страницы <# Exception #>"_cp},
  };
  for (const Case& c : cases) {
    Form f(c.form);
    TRepStringStream out;
    try {
      TRepGen g(f.path, &out, c.pageLength, 1);
      ADD_FAILURE() << c.form;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message().substr(0, 17), "TRepGen.Create ->") << c.form;
      EXPECT_NE(e.Message().find(f.path + c.message), std::string::npos) << e.Message();
    }
  }
}

TEST(FileRepGen, MissingFormAndOutput) {
  test::TempDir d;
  try {
    TFileRepGen g(d / "nope.frm", d / "out.txt", true, 0, 1, false);
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "TFileRepGen.Create -> TRepGen.Create -> ЗагрузкаФайлаFRM -> Cannot open file \""_cp +
                               d / "nope.frm" + "\". No such file or directory <# EFOpenError #>");
  }
  Form f("x\r\n");
  try {
    TFileRepGen g(f.path, d / "no/such/dir/out.txt", true, 0, 1, false);
    FAIL();
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message().rfind("TFileRepGen.Create -> Cannot create file", 0), 0u) << e.Message();
  }
  // A text form is never written over a database, whether appended to or
  // rewritten: its bytes stay.
  test::WriteFile(d / "VELKMOVRA.FDB", "database");
  for (const bool rewrite : {true, false}) {
    try {
      TFileRepGen g(f.path, d / "VELKMOVRA.FDB", rewrite, 0, 1, false);
      ADD_FAILURE() << rewrite;
    } catch (const EFCreateError& e) {
      EXPECT_NE(e.Message().find("its name is a database file's"), std::string::npos) << e.Message();
    }
  }
  EXPECT_EQ(test::ReadFile(d / "VELKMOVRA.FDB"), "database");
  // Nor through a link, into a second name of another file (which a rewrite
  // cut), or into a FIFO (whose open waited for a reader for ever): each is
  // refused by name, and the file it leads to keeps its bytes.
  test::TempDir outside;
  const std::string victim = outside / "victim.txt";
  test::WriteFile(victim, "theirs");
  ASSERT_EQ(::symlink(victim.c_str(), (d / "link.txt").c_str()), 0);
  ASSERT_EQ(::link(victim.c_str(), (d / "hard.txt").c_str()), 0);
  ASSERT_EQ(::mkfifo((d / "fifo.txt").c_str(), 0600), 0);
  const struct {
    const char* name;
    const char* reason;
  } planted[] = {{"link.txt", "it is a link"}, {"hard.txt", "it has other links"}, {"fifo.txt", "it is not a regular file"}};
  for (const auto& p : planted) {
    for (const bool rewrite : {true, false}) {
      SCOPED_TRACE(std::string(p.name) + (rewrite ? " rewritten" : " appended"));
      try {
        TFileRepGen g(f.path, d / p.name, rewrite, 0, 1, false);
        ADD_FAILURE();
      } catch (const EFCreateError& e) {
        EXPECT_NE(e.Message().find("Cannot create file \"" + d / p.name + "\". " + p.reason), std::string::npos)
            << e.Message();
      }
    }
  }
  EXPECT_EQ(test::ReadFile(victim), "theirs");
}

TEST(FileRepGen, AppendRewriteAndAltForms) {
  test::TempDir d;
  test::WriteFile(d / "x.frm", "plain ~V~\r\n");
  const std::string out = d / "out.txt";
  {
    TFileRepGen g(d / "x.frm", out, false, 0, 1, false);  // missing: created
    g.SetVar("V", "1");
    g.EndReport();
  }
  {
    TFileRepGen g(d / "x.frm", out, false, 0, 1, false);  // existing: appended
    g.SetVar("V", "2");
    g.EndReport();
  }
  EXPECT_EQ(test::ReadFile(out), "plain 1  \r\nplain 2  \r\n");
  {
    TFileRepGen g(d / "x.frm", out, true, 0, 1, false);  // rewritten
    g.EndReport();
  }
  EXPECT_EQ(test::ReadFile(out), "plain    \r\n");

  test::WriteFile(d / Cp1251ToUtf8("а_x.frm"_cp), "cyr\r\n");
  {
    TFileRepGen g(d / "x.frm", out, true, 0, 1, true);
    EXPECT_EQ(g.DocHeaderLines()[0], "cyr");
  }
  test::WriteFile(d / "a_x.frm", "lat\r\n");
  {
    TFileRepGen g(d / "x.frm", out, true, 0, 1, true);
    EXPECT_EQ(g.DocHeaderLines()[0], "lat");
    EXPECT_EQ(g.FormFileName, d / "a_x.frm");
  }
  {
    // Outside the alternative mode the twins are not looked at.
    TFileRepGen g(d / "x.frm", out, true, 0, 1, false);
    EXPECT_EQ(g.DocHeaderLines()[0], "plain ~V~");
    EXPECT_EQ(g.FormFileName, d / "x.frm");
  }
}

TEST(RepTempFiles, NamesAreFreshAndPrivate) {
  std::string a, b;
  GetRepTempFileName(a);
  GetRepTempFileName(b);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.rfind(GetTempDir() + "Groven/VELKMOVRA/Reports/P", 0), 0u) << a;
  EXPECT_EQ(a.substr(a.size() - 4), ".tmp");
  struct stat st {};
  ASSERT_EQ(::stat(a.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  {
    test::TempDir d;
    test::WriteFile(d / "f.frm", "~V~@\r\n");
    TFileRepGen g(d / "f.frm", a, true, 0, 1, false);
    g.SetVar("V", "text");
    g.EndReport();
  }
  std::string text;
  LoadFileToString(a, text);
  EXPECT_EQ(text, "text\r\n");
  DeleteFileChecked(a, true);
  DeleteFileChecked(b, true);
}

TEST(RepTempFiles, UnwritableTempFolderIsAClearError) {
  test::TempDir d;
  const char* old = std::getenv("TMPDIR");
  std::string saved = old ? old : "";
  test::WriteFile(d / "blocker", "");  // a file where the folder should be
  setenv("TMPDIR", (d / "blocker").c_str(), 1);
  std::string name;
  try {
    GetRepTempFileName(name);
    ADD_FAILURE() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Message().rfind("Cannot create the temporary folder " + d / "blocker/koru-", 0), 0u) << e.Message();
  }
  if (old)
    setenv("TMPDIR", saved.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

TEST(RepGenWords, FirstAndLast) {
  struct Case {
    std::string s, first, last;
  } cases[] = {
      {"", "", ""},
      {"PAGE some", "PAGE", "some"},
      {" lead", " lead", "lead"},
      {"a;b-c:d", "a", "d"},
      {"one\ttwo", "one", "two"},
      {"x", "x", "x"},
      {"Итого: 12-5"_cp, "Итого:"_cp, "5"},
  };
  for (const Case& c : cases) {
    std::string f, l;
    GetFirstWord(c.s, f);
    GetLastWord(c.s, l);
    EXPECT_EQ(f, c.first) << c.s;
    EXPECT_EQ(l, c.last) << c.s;
  }
}
