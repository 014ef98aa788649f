// The template build step: a manifest and its folder are refused for each
// fault it must catch, and a good pair generates the Windows-1251 list.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/rtl/Cp1251.h"
#include "support/TestEnv.h"

using namespace koru;

namespace {

struct GenRun {
  int status;
  std::string output;
};

GenRun RunGen(const test::TempDir& dir, const std::string& ext, int maxLen) {
  const std::string cmd = test::BinaryDir() + "/bin/PatternGen " + dir / "list" + " " + dir / "files" + " " + ext +
                          " " + std::to_string(maxLen) + " Gen " + dir / "out.cpp" + " 2>&1";
  GenRun r{0, {}};
  FILE* p = popen(cmd.c_str(), "r");
  char buf[512];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) r.output.append(buf, n);
  r.status = pclose(p);
  return r;
}

struct File {
  std::string name, text;
};

}  // namespace

TEST(PatternGen, RefusesEveryFaultOfManifestAndFiles) {
  struct Case {
    const char* what;
    std::string manifest;
    std::vector<File> files;
    int maxLen;
    std::string expected;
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    test::WriteFile(dir / "list", c.manifest);
    test::MakeDirs(dir / "files");
    for (const auto& f : c.files) test::WriteFile(dir / ("files/" + f.name), f.text);
    GenRun r = RunGen(dir, ".frm", c.maxLen);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.output.find(c.expected), std::string::npos) << r.output;
    EXPECT_NE(::access((dir / "out.cpp").c_str(), F_OK), 0) << "no list is written for a faulty set";
  }
}

TEST(PatternGen, WritesTheListInWindows1251AtTheLimit) {
  test::TempDir dir;
  // 43 characters: the longest HTML template name allowed.
  const std::string name = "Накладная на передачу готовой продукции 123"_utf8;
  test::WriteFile(dir / "list", "# comment\n" + name + "\n");
  test::MakeDirs(dir / "files");
  test::WriteFile(dir / ("files/" + name + ".html"), "<p>\"Итого\"\n\n\\end?\n"_utf8);
  GenRun r = RunGen(dir, ".html", 43);
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string out = test::ReadFile(dir / "out.cpp");
  // "Итого" in Windows-1251 is C8 F2 EE E3 EE, written as octal escapes.
  EXPECT_NE(out.find("<p>\\042\\310\\362\\356\\343\\356\\042"), std::string::npos) << out;
  EXPECT_NE(out.find("\"\",\n"), std::string::npos) << "the empty line keeps its place";
  EXPECT_NE(out.find("\\134end\\077"), std::string::npos);
}
