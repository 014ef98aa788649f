// The template build step: a manifest and its folder are refused for each
// fault it must catch, and a good pair generates the Windows-1251 list.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/rtl/Cp1251.h"
#include "support/TestEnv.h"

using namespace koru;

namespace {

// The generator's exit status and everything it printed. The tests check both, because a bare
// non-zero status would also fit a run that failed for some other reason.
struct GenRun {
  int status;
  std::string output;
};

// The generator run with its arguments as they are (no shell between: the
// build tree's path may hold blanks), its output and errors in one file.
GenRun RunPatternGen(const test::TempDir& dir, std::vector<std::string> args) {
  // The program path goes in front last, after the callers have put any option before their
  // operands. The vector is taken by value, so the caller's own list stays as it was.
  args.insert(args.begin(), test::BinaryDir() + "/bin/PatternGen");
  // Kept beside the "files" folder and not in it, so the run's output can't turn up among the
  // templates the generator reads.
  const std::string out = dir / "gen.out";
  GenRun r{test::RunProgram({args, out, out, {}}), {}};
  r.output = test::ReadFile(out);
  return r;
}

// folderRest: the folder's files the manifest does not name follow it.
GenRun RunGen(const test::TempDir& dir, const std::string& ext, int maxLen, bool folderRest = false) {
  std::vector<std::string> args = {dir / "list", dir / "files", ext, std::to_string(maxLen), "Gen", dir / "out.cpp"};
  // The option must precede the operands. RunPatternGen then puts the program path before it,
  // which makes it the first argument.
  if (folderRest) args.insert(args.begin(), "--folder-rest");
  return RunPatternGen(dir, args);
}

// One template file to create: its name with the extension, relative to "files", and its exact
// bytes, line ends included.
struct File {
  std::string name, text;
};

}  // namespace

// Each row builds a small manifest and folder, runs the generator and expects three things: a
// failing status, the row's message and no output file.
TEST(PatternGen, RefusesEveryFaultOfManifestAndFiles) {
  struct Case {
    const char* what;
    std::string manifest;
    std::vector<File> files;
    // The limit counts the name without its extension: the 24 letters A to X are refused at 23.
    int maxLen;
    // A part of the message, not the whole of it, so a row need not spell out the path in front.
    std::string expected;
    // Rows that leave this out run without --folder-rest, where a file the manifest does not name
    // is itself a fault. With true, such a file is taken in and must pass the checks on its name
    // and text.
    bool folderRest = false;
  };
  const std::vector<Case> cases = {
      {"name without file", "A\nB\n", {{"A.frm", "x\n"}}, 23, "\"B\": no file B.frm"},
      {"file without name", "A\n", {{"A.frm", "x\n"}, {"C.frm", "y\n"}}, 23, "C.frm: file without a name"},
      {"case clash", "Smena\nSMENA\n", {{"Smena.frm", "x\n"}, {"SMENA.frm", "y\n"}}, 23, "clashes with \"Smena\""},
      {"Cyrillic case clash", "Отчет\nОТЧЕТ\n"_utf8, {{"Отчет.frm"_utf8, "x\n"}, {"ОТЧЕТ.frm"_utf8, "y\n"}}, 23, "clashes with"},
      {"name too long", "ABCDEFGHIJKLMNOPQRSTUVWX\n", {{"ABCDEFGHIJKLMNOPQRSTUVWX.frm", "x\n"}}, 23,
       "longer than 23"},
      {"text outside the code page", "A\n", {{"A.frm", "price \xE2\x82\xAC 5 \xE4\xB8\xAD\n"}}, 23,
       "A.frm:1: character outside Windows-1251"},
      {"name outside the code page", "A\xE4\xB8\xAD\n", {{"A\xE4\xB8\xAD.frm", "x\n"}}, 23,
       "character outside Windows-1251"},
      {"carriage returns", "A\n", {{"A.frm", "x\r\n"}}, 23, "carriage return"},
      {"no final line feed", "A\n", {{"A.frm", "x"}}, 23, "no line feed after the last line"},
      // The files the manifest does not name, taken from the folder, meet
      // the same rules, named by their file.
      {"unlisted name too long", "A\n", {{"A.frm", "x\n"}, {"ABCDEFGHIJKLMNOPQRSTUVWX.frm", "y\n"}}, 23,
       "files/ABCDEFGHIJKLMNOPQRSTUVWX.frm: name longer than 23", true},
      {"unlisted name clashing with a listed one", "Smena\n", {{"Smena.frm", "x\n"}, {"SMENA.frm", "y\n"}}, 23,
       "files/SMENA.frm: clashes with \"Smena\"", true},
      {"unlisted file without its last line feed", "A\n", {{"A.frm", "x\n"}, {"B.frm", "y"}}, 23,
       "B.frm: no line feed after the last line", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    test::WriteFile(dir / "list", c.manifest);
    test::MakeDirs(dir / "files");
    // The case-clash rows need a file system that tells case apart: with Smena.frm and SMENA.frm
    // as one file, the unlisted clash would have nothing to clash with.
    for (const auto& f : c.files) test::WriteFile(dir / ("files/" + f.name), f.text);
    GenRun r = RunGen(dir, ".frm", c.maxLen, c.folderRest);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.output.find(c.expected), std::string::npos) << r.output;
    // access returns 0 when the file exists, so any other result means it was not written. This
    // relies on the directory starting out without an out.cpp, hence a TempDir for each row.
    EXPECT_NE(::access((dir / "out.cpp").c_str(), F_OK), 0) << "no list is written for a faulty set";
  }
}

// The manifest's names keep its order; the folder's other files follow in
// the order of their names (UTF-8 bytes: Latin before Cyrillic).
TEST(PatternGen, FolderRestFollowsTheManifestInNameOrder) {
  test::TempDir dir;
  test::WriteFile(dir / "list", "Zeta\nBeta\n");
  test::MakeDirs(dir / "files");
  // Created in neither the manifest's order nor name order, so the expected sequence has to come
  // from the generator. Each file's text is its own name.
  for (const std::string& n : std::vector<std::string>{"Zeta", "Beta", "Gamma", "Alpha", "Акт"_utf8})
    test::WriteFile(dir / ("files/" + n + ".html"), n + "\n");
  GenRun r = RunGen(dir, ".html", 43, true);
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string out = test::ReadFile(dir / "out.cpp");
  std::vector<std::size_t> at;
  // Expected order: Zeta and Beta as listed, then Alpha, Gamma and the Cyrillic name, whose three
  // letters are C0 EA F2 in Windows-1251. The opening brace in each pattern finds the entry's name
  // and not the same word in the file's text.
  for (const std::string n : {"{\"Zeta\"", "{\"Beta\"", "{\"Alpha\"", "{\"Gamma\"", "{\"\\300\\352\\362\""}) {
    at.push_back(out.find(n));
    // Checked before the order is: npos is the largest size_t, so a missing last name would still
    // look sorted.
    ASSERT_NE(at.back(), std::string::npos) << n << "\n" << out;
  }
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << out;
}

// Covers the accepted side: a name exactly at the limit, a comment line in the manifest, and text
// with characters that need escaping inside a C++ literal.
TEST(PatternGen, WritesTheListInWindows1251AtTheLimit) {
  test::TempDir dir;
  // 43 characters: the longest HTML template name allowed.
  const std::string name = "Накладная на передачу готовой продукции 123"_utf8;
  test::WriteFile(dir / "list", "# comment\n" + name + "\n");
  test::MakeDirs(dir / "files");
  test::WriteFile(dir / ("files/" + name + ".html"), "<p>\"Итого\"\n\n\\end?\n"_utf8);
  // The name is 43 characters but 78 bytes in UTF-8 (35 Cyrillic letters at two bytes, 8 others at
  // one), so the run passes only if the limit counts characters.
  GenRun r = RunGen(dir, ".html", 43);
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string out = test::ReadFile(dir / "out.cpp");
  // "Итого" in Windows-1251 is C8 F2 EE E3 EE, written as octal escapes.
  EXPECT_NE(out.find("<p>\\042\\310\\362\\356\\343\\356\\042"), std::string::npos) << out;
  EXPECT_NE(out.find("\"\",\n"), std::string::npos) << "the empty line keeps its place";
  // Backslash is 134 and the question mark 077 in octal. An octal escape ends after three digits
  // at most, so the text that follows can't be drawn into it.
  EXPECT_NE(out.find("\\134end\\077"), std::string::npos);
}

namespace {

GenRun RunCatalogue(const test::TempDir& dir) {
  // This mode takes the variable table first and has neither an extension nor a length limit among
  // its operands.
  return RunPatternGen(dir, {"--catalogue", dir / "variables.tsv", dir / "list", dir / "files", dir / "out.cpp"});
}

// Tab-separated start shared by most tables: two kinds, then the Common entry. OrgName is declared
// only there, yet Receipt may show it, so Common's variables count for other templates too.
const std::string kCatalogueHead =
    "kind\trh\tHead\nkind\ttab\tTable\n"
    "template\tCommon\t\t-\nvar\tOrgName\trh\tThe organisation\n";
// Of these marks only OrgName, Sum and Qty need an entry. Sum(10.2) is matched by "Sum", without
// its brackets, while the group, repeat, ParamRep and (=1+2) marks are accepted with no var
// record.
const std::string kReceipt = "<p>&lt;#OrgName&gt; &lt;#Sum(10.2)&gt;</p>&lt;#Group&gt;&lt;#Repeat&gt;&lt;#Qty&gt;"
                             "&lt;#EndRepeat&gt;&lt;#EndGroup&gt;&lt;#ParamRep X=1&gt;&lt;#(=1+2)&gt;\n";

}  // namespace

// Compares the table with the templates in both directions: variables shown but not declared,
// entries without a file, files without an entry. Malformed table records are refused as well.
TEST(PatternGen, CatalogueAndBuiltInTemplatesMustAgree) {
  struct Case {
    const char* what;
    std::string table, manifest;
    std::vector<File> files;
    std::string expected;  // empty: accepted
  };
  const std::string receipt = "template\tReceipt\tReceipt.html\tyes\nvar\tSum\trh\t\nvar\tQty\ttab\tQuantity\n";
  // The row with a variable before any template writes its own table, since kCatalogueHead already
  // holds a template and the var would belong to it. Messages give variable names in lower case:
  // Qty is reported as "qty".
  const std::vector<Case> cases = {
      {"entry and template agree", kCatalogueHead + receipt, "Receipt\n", {{"Receipt.html", kReceipt}}, ""},
      {"a variable the entry lacks", kCatalogueHead + "template\tReceipt\tReceipt.html\tyes\nvar\tSum\trh\t\n",
       "Receipt\n", {{"Receipt.html", kReceipt}}, "the template shows \"qty\", which its entry lacks"},
      {"an entry without its template", kCatalogueHead + receipt, "Receipt\n", {},
       "the entry has no template"},
      {"a built-in template without an entry", kCatalogueHead, "Receipt\n", {{"Receipt.html", kReceipt}},
       "files/Receipt.html: no built-in entry"},
      // A template the manifest does not name is built in all the same.
      {"an unlisted template file without an entry", kCatalogueHead, "", {{"Receipt.html", kReceipt}},
       "files/Receipt.html: no built-in entry"},
      {"an unlisted template file with its entry", kCatalogueHead + receipt, "", {{"Receipt.html", kReceipt}}, ""},
      {"a built-in template marked later", kCatalogueHead + "template\tReceipt\tReceipt.html\tlater\n", "Receipt\n",
       {{"Receipt.html", kReceipt}}, "built in, but marked \"later\""},
      {"an unknown kind", kCatalogueHead + "template\tX\tX.html\tlater\nvar\tA\tzz\t\n", "", {}, "unknown kind \"zz\""},
      {"sharing an unknown template", kCatalogueHead + "template\tX\tX.html\tlater\nsame\tY.html\n", "", {},
       "no earlier template \"Y.html\""},
      {"a variable before any template", "kind\trh\tHead\nvar\tA\trh\t\n", "", {}, "var before the first template"},
      {"a short record", kCatalogueHead + "template\tX\tX.html\n", "", {}, "template takes 3 fields"},
      {"an unlisted template is checked as a built-in one",
       kCatalogueHead + "template\tReceipt\tReceipt.html\tunlisted\nvar\tSum\trh\t\n", "Receipt\n",
       {{"Receipt.html", kReceipt}}, "the template shows \"qty\", which its entry lacks"},
      {"an unlisted template needs its file", kCatalogueHead + "template\tReceipt\tReceipt.html\tunlisted\n",
       "Receipt\n", {}, "the entry has no template"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    test::WriteFile(dir / "variables.tsv", c.table);
    test::WriteFile(dir / "list", c.manifest);
    test::MakeDirs(dir / "files");
    for (const auto& f : c.files) test::WriteFile(dir / ("files/" + f.name), f.text);
    GenRun r = RunCatalogue(dir);
    // An empty string is found at position 0 of any output, so accepted rows must branch off here
    // and be judged by status alone.
    if (c.expected.empty()) {
      EXPECT_EQ(r.status, 0) << r.output;
      continue;
    }
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.output.find(c.expected), std::string::npos) << r.output;
    EXPECT_NE(::access((dir / "out.cpp").c_str(), F_OK), 0) << "no catalogue is written for a faulty table";
  }
}

TEST(PatternGen, CatalogueTextSharesListsAndDefaultsDescriptions) {
  test::TempDir dir;
  // Act and Copy are marked later, so they need no files, while the unlisted Hidden does. Sum has
  // no kind and No has no description, to show what is written when a field is empty.
  test::WriteFile(dir / "variables.tsv", kCatalogueHead +
                                             "template\tAct\tAct.html\tlater\nvar\tNo\trh\t\nvar\tSum\t\tThe sum\n"
                                             "template\tHidden\tHidden.html\tunlisted\nvar\tH\t\t\n"
                                             "template\tCopy\tCopy.html\tlater\nsame\tAct.html\n");
  // An unlisted template is no report of the answer: the numbering goes on
  // past it.
  test::WriteFile(dir / "list", "Hidden\n");
  test::MakeDirs(dir / "files");
  test::WriteFile(dir / "files/Hidden.html", "<p>&lt;#H&gt;</p>\n");
  GenRun r = RunCatalogue(dir);
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string out = test::ReadFile(dir / "out.cpp");
  // The generated literal: one source line per text line, CR LF as octal.
  auto lines = [](std::vector<std::string> text) {
    std::string s;
    // The doubled backslashes make the pattern hold the escapes as spelled in the generated
    // source, not the control characters themselves.
    for (const std::string& l : text) s += "      \"" + l + "\\015\\012\"\n";
    return s;
  };
  // "Значение No" in Windows-1251, as octal escapes.
  const std::string section =
      lines({"VarCnt=2", "v1=No", "d1=\\307\\355\\340\\367\\345\\355\\350\\345 No", "t1=rh", "v2=Sum", "d2=The sum", ""});
  // Matching whole blocks also fixes the order and rules out extra lines. RepCount is 2 for four
  // entries: neither Common nor Hidden is counted.
  EXPECT_NE(out.find(lines({"[main]", "RepCount=2", ""})), std::string::npos) << out;
  EXPECT_NE(out.find(lines({"[RepDesc1]", "RepName=Act", "RepFileName=Act.html"}) + section), std::string::npos) << out;
  // Copy gets number 2 although Hidden stands between it and Act, and its section equals Act's
  // because "same" takes over that list. No t2 line follows d2, as Sum's kind is empty.
  EXPECT_NE(out.find(lines({"[RepDesc2]", "RepName=Copy", "RepFileName=Copy.html"}) + section), std::string::npos)
      << out;
  EXPECT_EQ(out.find("Hidden"), std::string::npos) << out;
}
