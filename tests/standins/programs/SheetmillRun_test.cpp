// sheetmill-run started as a program: a report asked with a JSON parameter
// array against a fixture station database, the text and HTML files it
// writes, and its answers to bad input.
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cctype>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/wait.h>

#include "Library/VariantStream.h"
#include "platform/link/StationLink.h"
#include "platform/db/IBDatabase.h"
#include "platform/db/mkdb/FixtureDb.h"
#include "platform/rtl/Cp1251.h"
#include "standins/ProtectedTargets.h"
#include "support/FbTestEnv.h"
#include "support/TestEnv.h"


using namespace koru;
namespace fs = std::filesystem;

namespace {

// A database that holds no tables at all.
void CreateEmptyDb(const std::string& path) {
  TIBDatabase db;
  db.DatabaseName = path;
  db.Params.SetValue("user_name", "SYSDBA");
  db.Params.SetValue("lc_ctype", "WIN1251");
  db.CreateDatabase(8192, "WIN1251");
  db.Close();
}

struct TRun {
  int Exit = -1;
  std::string Err;  // UTF-8
  std::string Out;  // UTF-8
};

// A station install root: the fixture database in C:\KORU\DB\, a log folder
// and the host values the program answers the library with.
class SheetmillRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dbFile_ = test::ScratchDbPath("sheetmill_run");
    fixture::TFixtureOptions o;
    o.Shifts = 1;
    o.LogTranRows = 2;
    fixture::CreateFixtureDb(dbFile_, o);
  }
  void SetUp() override {
    test::MakeDirs(root_ / "DB");
    test::MakeDirs(root_ / "LogFiles");
    fs::copy_file(dbFile_, root_ / "DB/VELKMOVRA.FDB");
    values_ = root_ / "HostValues.set";
    test::WriteFile(values_, "[Values]\r\n5=s:C:\\KORU\\DB\\\r\n46=i:3\r\n116=b:1\r\n");
  }

  TRun Run(const std::vector<std::string>& args) {
    std::vector<std::string> all{test::BinaryDir() + "/bin/sheetmill-run"};
    all.insert(all.end(), args.begin(), args.end());
    const std::string errFile = root_ / "stderr.txt", outFile = root_ / "stdout.txt";
    TRun r;
    r.Exit = test::RunProgram({all, outFile, errFile, {"KORU_ROOT=" + root_.path()}});
    if (r.Exit < 0) return r;
    r.Err = test::ReadFile(errFile);
    r.Out = test::ReadFile(outFile);
    return r;
  }
  TRun Report(const std::string& number, const std::string& json) {
    return Run({values_, number, json, text_, html_});
  }

  static std::string dbFile_;
  test::TempDir root_;
  test::ScopedBasekitSettings embedded_{0};
  std::string values_;
  const std::string text_ = root_ / "out.txt", html_ = root_ / "out.html";
};
std::string SheetmillRun::dbFile_;

}  // namespace

TEST_F(SheetmillRun, WritesTheTextAndHtmlFormsOfAReport) {
  // 35/14 answers "OK" from the dispatcher with the untouched HTML form.
  TRun r = Report("35", "[14]");
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(test::ReadFile(text_), "OK");
  EXPECT_EQ(test::ReadFile(html_), "HTML-отчет не сформирован!"_cp);

  // A report of the station's shifts comes as the generator made it, as the
  // help says: both forms with CR LF line ends.
  r = Report("0", "[1, 3]");
  ASSERT_EQ(r.Exit, 0) << r.Err;
  for (const std::string& f : {text_, html_}) {
    const std::string form = test::ReadFile(f);
    ASSERT_NE(form.find('\n'), std::string::npos) << f;
    for (std::size_t n = form.find('\n'); n != std::string::npos; n = form.find('\n', n + 1))
      ASSERT_TRUE(n > 0 && form[n - 1] == '\r') << f << " at " << n;
  }

  // Nested arrays, texts and null map to variants: the custom function call
  // draws a key from the station database and answers it as variant text.
  r = Report("35", "[17, 2, [1, null]]");
  ASSERT_EQ(r.Exit, 0) << r.Err;
  const Variant id = HexToVariant(test::ReadFile(text_));
  EXPECT_EQ(id.VType(), varInteger);
  EXPECT_GE(id.AsInteger(), 1);
  EXPECT_EQ(test::ReadFile(html_), "");
  EXPECT_EQ(HexToVariant(test::ReadFile(text_)), id);
  EXPECT_TRUE(fs::exists(root_ / "LogFiles/Reports.log"));
}

TEST_F(SheetmillRun, BadInputIsRefusedWithAClearMessage) {
  test::WriteFile(text_, "earlier");
  struct TCase {
    std::vector<std::string> args;
    int exit;
    std::string words;
  } cases[] = {
      {{values_, "35", "[14"}, 2, "parameters are not JSON"},
      {{values_, "35", "{\"a\": 1}"}, 2, "must be a JSON array"},
      {{values_, "35", "[{\"a\": 1}]"}, 2, "objects are not report parameters"},
      {{values_, "110", "[]"}, 2, "outside 0..109"},
      {{values_, "3x", "[]"}, 2, "outside 0..109"},
      // Blanks around the number are refused on either side alike.
      {{values_, " 45", "[]"}, 2, "report number \" 45\" outside 0..109"},
      {{values_, "45 ", "[]"}, 2, "report number \"45 \" outside 0..109"},
      // Elements checked against the dispatch table before the report is asked.
      {{values_, "10", "[\"1\", \"not a number\"]"}, 2, "element 1 (int) does not convert"},
      {{values_, "10", "[\"1\"]"}, 2, "element 1 (int) is missing"},
      {{values_, "35", "[3, \"SELECT 1 FROM RDB$DATABASE\", \"x\", 0]"}, 2, "element 4 (bool) is missing"},
      // A shift report without a whole section.
      {{values_, "45", "[1, 1, []]"}, 2, "element 2 of report 45 holds no whole section"},
      {{values_, "45", "[1, 1]"}, 2, "element 2 of report 45 holds no whole section"},
      {{root_ / "missing.set", "35", "[14]"}, 2, "missing.set"},
      {{values_, "35"}, 2, "usage"},
      // No row of the dispatch table answers this number: a report that was not made.
      {{values_, "1", "[]"}, 1, "report 1 was not made"},
  };
  for (const TCase& c : cases) {
    std::vector<std::string> args = c.args;
    if (args.size() == 3) args.insert(args.end(), {text_, html_});
    TRun r = Run(args);
    EXPECT_EQ(r.Exit, c.exit) << args[1] << " " << args[2] << " " << r.Err;
    EXPECT_NE(r.Err.find(c.words), std::string::npos) << args[2] << ": " << r.Err;
    if (c.exit == 2) {
      EXPECT_EQ(test::ReadFile(text_), "earlier") << "nothing written for " << args[2];
    }
  }
  // A failing custom function (no station database) reaches the program.
  fs::remove(root_ / "DB/VELKMOVRA.FDB");
  TRun r = Report("35", "[17, 2, [1, 0]]");
  EXPECT_EQ(r.Exit, 2);
  EXPECT_NE(r.Err.find("sheetmill-run: "), std::string::npos) << r.Err;
  // The shift report asked as 2, 3 or 4 carries no sections: the generator
  // answers two empty forms, which are no report; the outputs stay.
  fs::copy_file(dbFile_, root_ / "DB/VELKMOVRA.FDB");
  test::WriteFile(text_, "earlier");
  test::WriteFile(html_, "earlier");
  for (const auto& [number, json] : std::vector<std::pair<std::string, std::string>>{{"2", "[1]"}, {"3", "[]"}, {"4", "[1, 1]"}}) {
    r = Report(number, json);
    EXPECT_EQ(r.Exit, 1) << number << ": " << r.Err;
    EXPECT_NE(r.Err.find("sheetmill-run: report " + number +
                         " was not made: the generator answered an empty text and an empty HTML (requests 2, 3 and 4 "
                         "carry no sections"),
              std::string::npos)
        << r.Err;
    EXPECT_EQ(test::ReadFile(text_), "earlier") << number;
    EXPECT_EQ(test::ReadFile(html_), "earlier") << number;
  }
  // An output file that cannot be written.
  r = Run({values_, "35", "[14]", root_ / "no/such/dir/out.txt", html_});
  EXPECT_EQ(r.Exit, 2);
  EXPECT_NE(r.Err.find("cannot write the output files"), std::string::npos) << r.Err;
}

// The program answers each request as the dispatcher's table does, with one
// exit status for a report not made whatever the report: 35/1000 gives its
// row's text (also as a text of digits, with the mode element, and inside a
// new-call wrapper); a builder's message where its report has an HTML form
// (the coupon reports on a host that lists too few pay types, no choice
// made) is not a report; a row that runs nothing is made (its text left
// empty), a shift report asked without sections is not; an element the table
// reads with a default may be left out, one it reads without (report 4's
// last shift) is bad input, named with the usage after it.
TEST_F(SheetmillRun, AnswersAsTheDispatcherDoes) {
  const std::string notMade = "HTML-отчет не сформирован!"_cp, unmade = "Отчет [1000] не сформирован!"_cp;
  const std::string kept = "\x01kept";  // the outputs stay as they were
  struct TCase {
    std::string number, json;
    int exit;
    std::string text, html;  // Windows-1251; kept, or "*" for any report's form
    std::string said;        // UTF-8
  } cases[] = {
      {"35", "[1000]", 1, unmade, notMade, "report 35 was not made: Отчет [1000] не сформирован!"_utf8},
      {"35", "[1000, 0]", 1, unmade, notMade, "report 35 was not made: Отчет [1000]"_utf8},
      {"35", "[\"1000\", 5]", 1, unmade, notMade, "report 35 was not made: Отчет [1000]"_utf8},
      {"35", "[0, \"#GetReportNewCall#\", [1000], 5]", 1, unmade + "#RepDelimiter#" + notMade, notMade,
       "report 35 was not made: Отчет [1000]"_utf8},
      // A row without a builder that answers a text is a report.
      {"35", "[14]", 0, "OK", notMade, ""},
      {"35", "[0, \"#GetReportNewCall#\", [14], 5]", 0, "OK#RepDelimiter#" + notMade, notMade, ""},
      // The coupon reports' builders answer their message without a choice of pay types.
      {"46", "[45000, 46000]", 1, "Виды оплаты не выбраны"_cp, notMade,
       "report 46 was not made: its builder answered \"Виды оплаты не выбраны"_utf8},
      {"47", "[]", 1, "Виды оплаты не выбраны"_cp, notMade, "report 47 was not made: its builder answered"},
      {"46", "[45000, 46000, [1, 1, 1, 1]]", 0, "*", "*", ""},
      // Rows that run nothing (a sub-number without a row, report 9 with a
      // count no variant takes) answer the text unchanged and are made, as
      // the dispatcher says; the shift report without sections is none.
      {"35", "[40]", 0, "", notMade, ""},
      {"9", "[1, 2, 3, 4, 5]", 0, "", notMade, ""},
      {"3", "[]", 1, kept, kept, "report 3 was not made: the generator answered an empty text and an empty HTML"},
      // A number without a row.
      {"1", "[]", 1, "", notMade, "report 1 was not made"},
      // Defaults where the table reads them: report 10's period and flags.
      {"10", "[\"1\", 1]", 0, "*", "*", ""},
      {"10", "[\"1\"]", 2, kept, kept, "sheetmill-run: parameters: element 1 (int) is missing\nusage: sheetmill-run "},
      // Report 4 reads both shifts without a default (report 2 is one shift).
      {"4", "[120]", 2, kept, kept, "sheetmill-run: parameters: element 1 (int) is missing\nusage: sheetmill-run "},
      {"4", "[120, 120]", 1, kept, kept, "report 4 was not made: the generator answered an empty text and an empty HTML"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.number + " " + c.json);
    test::WriteFile(text_, kept);
    test::WriteFile(html_, kept);
    const TRun r = Report(c.number, c.json);
    EXPECT_EQ(r.Exit, c.exit) << r.Err;
    if (!c.said.empty()) {
      EXPECT_NE(r.Err.find(c.said), std::string::npos) << r.Err;
    }
    const std::string text = test::ReadFile(text_), html = test::ReadFile(html_);
    if (c.text == "*") {
      EXPECT_NE(text, kept);
      EXPECT_FALSE(text.empty());
    } else {
      EXPECT_EQ(text.rfind(c.text, 0), 0u) << Cp1251ToUtf8(text);
      if (c.text.empty()) {
        EXPECT_EQ(text, "");
      }
    }
    if (c.html == "*") {
      EXPECT_NE(html, kept);
      EXPECT_NE(html, notMade);
      EXPECT_NE(html.find("<"), std::string::npos) << Cp1251ToUtf8(html);
    } else {
      EXPECT_EQ(html, c.html) << Cp1251ToUtf8(html);
    }
    // A wrong call ends with the usage and the help's line.
    if (c.exit == 2) {
      EXPECT_NE(r.Err.find("\nsheetmill-run --help explains the arguments and lists the reports\n"), std::string::npos)
          << r.Err;
    }
  }
}

// Outputs named as a careless caller might: a FIFO, a device node (the
// machine's /dev/null if it were named) and a link are refused before the
// report is made and stay what they were; a file that is replaced keeps its
// mode.
TEST_F(SheetmillRun, OutputsThatAreNoPlainFilesAreRefused) {
  const std::string fifo = root_ / "fifo", device = root_ / "null", link = root_ / "link";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  }
  test::WriteFile(root_ / "secret", "kept");
  ASSERT_EQ(::symlink((root_ / "secret").c_str(), link.c_str()), 0);
  struct TCase {
    std::string text, html, words;
  } cases[] = {
      {fifo, html_, "it is a FIFO"},
      {text_, fifo, "it is a FIFO"},
      {link, html_, "it is a link"},
      {root_ / "no/such/dir/out.txt", html_, "its folder does not exist"},
      {device, html_, "it is a device"},
  };
  for (const TCase& c : cases) {
    if (c.text == device && !root) continue;
    TRun r = Run({values_, "35", "[14]", c.text, c.html});
    EXPECT_EQ(r.Exit, 2) << r.Err;
    EXPECT_NE(r.Err.find("sheetmill-run: cannot write the output files: Cannot write \""), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find(c.words), std::string::npos) << r.Err;
  }
  struct stat st {};
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  if (root) {
    ASSERT_EQ(::lstat(device.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
  }
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(test::ReadFile(root_ / "secret"), "kept");
  EXPECT_FALSE(fs::exists(text_));
  // A plain file is replaced and keeps its mode.
  test::WriteFile(text_, "earlier");
  ::chmod(text_.c_str(), 0600);
  TRun r = Report("35", "[14]");
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(test::ReadFile(text_), "OK");
  ASSERT_EQ(::stat(text_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// The install root's station, office and department databases and its link
// key, named as an output in every other way, are refused before any report
// is made, and stay byte-identical (the shift report's HTML once replaced the
// station database this way).
TEST_F(SheetmillRun, TheInstallationsDatabasesAndKeyAreNeverAnOutput) {
  const test::TInstallDatabases dbs(root_.path(), root_ / "out");
  bool first = true;
  test::ExpectEveryTargetRefused(dbs, "sheetmill-run", [&](const test::TProtectedTarget& t) {
    // The text output once, the HTML output for every name.
    TRun r = first ? Run({values_, "45", "[120,120,[1,0,\"\",1,100,\"x.html\"]]", t.Path, html_})
                   : Run({values_, "45", "[120,120,[1,0,\"\",1,100,\"x.html\"]]", text_, t.Path});
    first = false;
    EXPECT_EQ(r.Exit, 2) << t.Path << ": " << r.Err;
    EXPECT_NE(r.Err.find("sheetmill-run: cannot write the output files: Cannot write \"" + t.Path + "\": "),
              std::string::npos)
        << r.Err;
    return r.Err;
  });
  EXPECT_FALSE(fs::exists(text_));
  EXPECT_FALSE(fs::exists(html_));
}

// Nested parameter arrays: 64 levels are a report's parameters; more (as
// far as 100,000 brackets, 50,000 levels, which once overflowed the stack;
// an argument holds no more) are refused while the JSON is read, and
// nothing is written.
TEST_F(SheetmillRun, DeeplyNestedParametersAreRefused) {
  auto nested = [](int levels) { return "[14, " + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "]"; };
  TRun r = Report("35", nested(64));
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(test::ReadFile(text_), "OK");
  test::WriteFile(text_, "earlier");
  for (int levels : {65, 50001}) {
    r = Report("35", nested(levels));
    EXPECT_EQ(r.Exit, 2) << levels << ": " << r.Err;
    EXPECT_NE(r.Err.find("sheetmill-run: parameters nest deeper than 64 levels"), std::string::npos) << r.Err;
    EXPECT_EQ(test::ReadFile(text_), "earlier");
  }
}

// A wrong KORU_ROOT is refused with its name before anything is read or
// made: no root appears and the outputs stay as they were.
TEST_F(SheetmillRun, AMissingRootIsRefused) {
  const std::string missing = root_ / "no/root";
  test::WriteFile(text_, "earlier");
  const int rc = test::RunProgram({{test::BinaryDir() + "/bin/sheetmill-run", values_, "35", "[14]", text_, html_},
                                   "",
                                   root_ / "err.txt",
                                   {"KORU_ROOT=" + missing}});
  EXPECT_EQ(rc, 2);
  const std::string err = test::ReadFile(root_ / "err.txt");
  EXPECT_NE(err.find("sheetmill-run: The install root " + missing + " does not exist (KORU_ROOT)"), std::string::npos)
      << err;
  EXPECT_FALSE(fs::exists(root_ / "no"));
  EXPECT_EQ(test::ReadFile(text_), "earlier");
  // A wrong call is named as such whatever the root: the arguments are
  // judged before it.
  struct TWrong {
    std::vector<std::string> args;
    std::string said;
  } wrong[] = {
      {{"a", "9x", "[]", "a", "b"}, "sheetmill-run: report number \"9x\" outside 0..109 (digits only)\n"},
      {{values_, "35", "[14", text_, html_}, "sheetmill-run: parameters are not JSON: "},
      {{values_, "10", "[\"1\"]", text_, html_}, "sheetmill-run: parameters: element 1 (int) is missing\n"},
  };
  for (const TWrong& w : wrong) {
    std::vector<std::string> all{test::BinaryDir() + "/bin/sheetmill-run"};
    all.insert(all.end(), w.args.begin(), w.args.end());
    EXPECT_EQ(test::RunProgram({all, "", root_ / "err.txt", {"KORU_ROOT=" + missing}}), 2) << w.args[1];
    const std::string said = test::ReadFile(root_ / "err.txt");
    EXPECT_EQ(said.rfind(w.said, 0), 0u) << said;
    EXPECT_FALSE(fs::exists(root_ / "no"));
  }
}

// The office database through the pool profile the program registers from
// cnf.set [OFCDB] before it asks the report, as the workplace program does.
// A report the generator could not make is a failure of the program, though
// its error page is written as the generator gave it.
// Its page names neither the SQL nor the database's folders, which the log
// keeps.
TEST_F(SheetmillRun, AFailedReportExitsWithOneAndWritesItsErrorPage) {
  // A station database without tables.
  fs::remove(root_ / "DB/VELKMOVRA.FDB");
  CreateEmptyDb(root_ / "DB/VELKMOVRA.FDB");
  TRun r = Report("10", "[\"1\", 1]");
  EXPECT_EQ(r.Exit, 1) << r.Err;
  const std::string page = test::ReadFile(text_);
  EXPECT_EQ(page.rfind("Ошибка при формировании отчета"_cp, 0), 0u) << Cp1251ToUtf8(page);
  EXPECT_NE(r.Err.find("was not made"), std::string::npos) << r.Err;
  for (const std::string& f : {text_, html_}) {
    const std::string shown = test::ReadFile(f);
    EXPECT_EQ(shown.find(root_.path()), std::string::npos) << Cp1251ToUtf8(shown);
    EXPECT_EQ(shown.find("/DB/"), std::string::npos) << Cp1251ToUtf8(shown);
    EXPECT_EQ(shown.find("SELECT"), std::string::npos) << Cp1251ToUtf8(shown);
  }
  std::string log;
  for (const auto& e : fs::directory_iterator(root_ / "LogFiles")) log += test::ReadFile(e.path());
  EXPECT_NE(log.find("VELKMOVRA.FDB"), std::string::npos) << Cp1251ToUtf8(log);
  EXPECT_NE(log.find("SELECT"), std::string::npos) << Cp1251ToUtf8(log);
}

// A page that shows failures of its parts is a report not made whole: a
// refused statement of 35/3 (its error box), a shift report whose section
// template is missing or too long to be a name (its error block); so is
// the invoice of a waybill the station does not have, though its empty page
// is written as the caller expects.
TEST_F(SheetmillRun, APageWithErrorBlocksExitsWithOne) {
  struct TCase {
    std::string number, json, words;
  } cases[] = {
      {"35", "[3, \"DELETE FROM LOGTRAN\", \"x\", 0, true]", "Ошибка при генерации HTML-таблицы -> Разрешен только один запрос"_utf8},
      {"45", "[1, 1, [0, 0, \"\", 0, 100, \"NoSuch.html\"]]", "Файл шаблона не найден"_utf8},
      {"45", "[1, 1, [0, 0, \"\", 0, 100, \"" + std::string(300, 'a') + ".html\"]]",
       "Слишком длинное имя шаблона отчета"_utf8},
      // The invoice of a waybill the station does not have: the empty page
      // the caller expects, noted as a failure.
      {"35", "[6, 999]", "Накладная №999 не найдена"_utf8},
  };
  for (const TCase& c : cases) {
    TRun r = Report(c.number, c.json);
    EXPECT_EQ(r.Exit, 1) << c.json << ": " << r.Err;
    EXPECT_NE(r.Err.find(c.words), std::string::npos) << c.json << ": " << r.Err;
    EXPECT_EQ(r.Err.find("вне папки шаблонов"_utf8), std::string::npos) << r.Err;
  }
}

// The help lists every report of the dispatch table with its title and the
// elements its parameter forms read.
TEST_F(SheetmillRun, HelpListsTheReportsWithTitlesAndParameters) {
  TRun r = Run({"--help"});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  for (const std::string& line : {"  35/12  Текущие остатки по убывающему лимиту\n"_utf8,
                                  "  10     История продаж по ТРК\n"_utf8,
                                  "[0:text, 1:int, 2:date?, 3:date?, 4:bool?, 5:bool?, 6:bool?]  "_utf8,
                                  // Element 4 of 35/3 has no default that converts: it is required.
                                  "[1:text, 2:text, 3:int, 4:bool, 5:text?"_utf8,
                                  "  55     Запрос HTML-версии\n"_utf8, std::string("  2      (no title of its own; made by ")})
    EXPECT_NE(r.Out.find(line), std::string::npos) << line << "\n" << r.Out;
  for (const std::string& wrong : {"Неизвестный отчет"_utf8, "GetReportName"_utf8})
    EXPECT_EQ(r.Out.find(wrong), std::string::npos) << wrong << "\n" << r.Out;
  // Each form names an element once, in index order (a builder reading one
  // element for two parameters, as reports 2, 14 and 19 do, lists it once);
  // the shift report's sections and the fixed answer of 35/1000 are named.
  for (const std::string& line :
       {std::string("  2      (no title of its own; made by CreateShiftReport)\n           [0:int]  CreateShiftReport\n"),
        std::string("[0:date, 1:date, 2:text, 3:text] (4 elements)  CreateVedPeriodReport\n"),
        std::string("[0:int, 1:date, 2:date, 3:text] (4 elements)  CreateBackCardReport\n"),
        std::string("[0:text] (1 element)  CreateCurrentShiftVedAgentReport\n"),
        std::string("[0:int, 1:int, 2:array of sections, six elements each, 3:int?"),
        "  35/1000 (builds nothing: answers \"Отчет [1000] не сформирован!\")\n"_utf8,
        std::string("Install root: $KORU_ROOT (default /opt/koru)"), std::string("standins/host/HostValues.set"),
        std::string("in Windows-1251 with CR LF")})
    EXPECT_NE(r.Out.find(line), std::string::npos) << line << "\n" << r.Out;
  std::size_t at = 0;
  while ((at = r.Out.find("           [", at)) != std::string::npos) {
    const std::string form = r.Out.substr(at + 12, r.Out.find(']', at) - at - 12);
    at += 12;
    int last = -1;
    std::size_t k = 0;
    while (k < form.size()) {
      if (std::isdigit(static_cast<unsigned char>(form[k])) && (k == 0 || form[k - 1] == ' ')) {
        const int index = std::stoi(form.substr(k));
        EXPECT_GT(index, last) << form;
        last = index;
      }
      k = form.find(", ", k);
      k = k == std::string::npos ? form.size() : k + 2;
    }
  }
}

TEST_F(SheetmillRun, OfficeReportsReachTheOfficeDatabase) {
  test::MakeDirs(root_ / "INI");
  test::WriteFile(root_ / "INI/cnf.set",
                  "[OFCDB]\r\nConnStr=localhost/{fbport}:" + test::FixtureDbPath(fixture::TFixtureKind::Office) + "\r\n");
  TRun r = Report("35", "[2, \"SELECT COUNT(*) AS N FROM OFFICE\", 1]");
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_NE(test::ReadFile(text_), "");
  EXPECT_EQ(test::ReadFile(text_).find("Ошибка"_cp), std::string::npos) << Cp1251ToUtf8(test::ReadFile(text_));

  // A port that is no number is refused before any report is asked.
  test::WriteFile(root_ / "INI/cnf.set", "[OFCDB]\r\nConnStr=localhost/x1:C:\\KORU\\OFFICEDB\\Office.FDB\r\n");
  r = Report("35", "[14]");
  EXPECT_EQ(r.Exit, 2);
  EXPECT_NE(r.Err.find("sheetmill-run: cnf.set [OFCDB]: 'x1' is not a valid integer value"), std::string::npos) << r.Err;
}

// A station database that is missing, or a link to another file: the text
// and HTML outputs and the station link's GetReportEx answer name no native
// path (neither the root's nor the link's target), as the service's answers;
// the report log keeps the whole text.
TEST_F(SheetmillRun, FailuresNameNoNativePath) {
  const std::string db = root_ / "DB/VELKMOVRA.FDB";
  test::WriteFile(root_ / "elsewhere.txt", "not a database\n");
  auto expectNoPath = [&](const std::string& shown, const std::string& what) {
    EXPECT_EQ(shown.find(root_.path()), std::string::npos) << what << ": " << Cp1251ToUtf8(shown);
    EXPECT_EQ(shown.find("/DB/"), std::string::npos) << what << ": " << Cp1251ToUtf8(shown);
    EXPECT_EQ(shown.find("elsewhere.txt\""), std::string::npos) << what << ": " << Cp1251ToUtf8(shown);
    EXPECT_EQ(shown.find("/tmp"), std::string::npos) << what << ": " << Cp1251ToUtf8(shown);
  };
  for (bool link : {false, true}) {
    SCOPED_TRACE(link ? "a link to another file" : "missing");
    fs::remove(db);
    if (link) {
      ASSERT_EQ(::symlink((root_ / "elsewhere.txt").c_str(), db.c_str()), 0);
    }
    for (const auto& [number, json] : {std::pair<std::string, std::string>{"10", "[\"1\", 1]"}, {"0", "[1, 3]"},
                                       {"45", "[1,1,[1,0,\"\",1,100,\"x.html\"]]"}}) {
      TRun r = Report(number, json);
      EXPECT_EQ(r.Exit, 1) << number << ": " << r.Err;
      const std::string text = test::ReadFile(text_), html = test::ReadFile(html_);
      EXPECT_EQ(text.rfind("Ошибка при формировании отчета"_cp, 0), 0u) << Cp1251ToUtf8(text);
      expectNoPath(text, number + " text");
      expectNoPath(html, number + " html");
    }
  }
  std::string log;
  for (const auto& e : fs::directory_iterator(root_ / "LogFiles")) log += test::ReadFile(e.path());
  EXPECT_NE(log.find(db), std::string::npos) << Cp1251ToUtf8(log);

  // The station server's answer of the same requests over the link (the
  // database a link to another file).
  test::MakeDirs(root_ / "INI");
  TLinkSettings link;
  link.Key = "sheetmill-run-test-link-key-0123456789";
  WriteLinkSettings(root_ / "INI/StationLink.set", link);
  const std::string portFile = root_ / "server.port", outFile = root_ / "server.out";
  const pid_t pid = test::StartProgram({{test::BinaryDir() + "/bin/station-server", "--root", root_.path(), "--port",
                                         "0", "--port-file", portFile, "--host-values", values_},
                                        outFile,
                                        outFile,
                                        {"KORU_ROOT=" + root_.path()}});
  ASSERT_GT(pid, 0);
  struct TStop {
    pid_t Pid;
    ~TStop() {
      ::kill(Pid, SIGTERM);
      int status = 0;
      ::waitpid(Pid, &status, 0);
    }
  } stop{pid};
  for (int i = 0; i < 600 && !fs::exists(portFile); ++i) ::usleep(50000);
  ASSERT_TRUE(fs::exists(portFile)) << test::ReadFile(outFile);
  TLinkClient client("127.0.0.1", std::atoi(test::ReadFile(portFile).c_str()), link);
  for (const Variant& request : {VarArrayOf({Variant("1"), Variant(1)}), VarArrayOf({Variant(1), Variant(3)})}) {
    std::string answer;
    try {
      answer = VariantFromStream(client.Call("/GetReportEx", VariantToStream(VarArrayOf({Variant(10), request}))))
                   .AsString();
    } catch (const std::exception& e) {
      answer = e.what();
    }
    EXPECT_NE(answer.find("Ошибка"_cp), std::string::npos) << Cp1251ToUtf8(answer);
    expectNoPath(answer, "GetReportEx");
  }
}

// The two outputs of a run are placed together: one that may not be written
// leaves both old files as they were and no part file; a part file a killed
// run left (its process gone) is cleared by the next run to the same name,
// while one of a running process, another account's or a link stays.
TEST_F(SheetmillRun, TheTwoOutputsArePlacedAsAPair) {
  test::WriteFile(text_, "old text");
  test::WriteFile(html_, "old html");
  const std::string fifo = root_ / "fifo.html";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  TRun r = Run({values_, "35", "[14]", text_, root_ / "INI./x.html"});
  EXPECT_EQ(r.Exit, 2) << r.Err;
  EXPECT_EQ(test::ReadFile(text_), "old text");
  EXPECT_EQ(test::ReadFile(html_), "old html");

  // What a killed run left: part files of a process that is gone.
  pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  int status = 0;
  ::waitpid(gone, &status, 0);
  const std::string stale = text_ + ".part" + std::to_string(gone), staleHtml = html_ + ".part" + std::to_string(gone) + "-1";
  const std::string live = text_ + ".part" + std::to_string(::getpid());
  const std::string foreign = html_ + ".part" + std::to_string(gone) + "-2", linked = text_ + ".part" + std::to_string(gone) + "-3";
  for (const std::string& f : {stale, staleHtml, live, foreign}) test::WriteFile(f, "half");
  ASSERT_EQ(::symlink((root_ / "HostValues.set").c_str(), linked.c_str()), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);  // nobody's
  }
  r = Report("35", "[14]");
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(test::ReadFile(text_), "OK");
  EXPECT_EQ(test::ReadFile(html_), "HTML-отчет не сформирован!"_cp);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_FALSE(fs::exists(staleHtml));
  EXPECT_TRUE(fs::exists(live));
  EXPECT_EQ(fs::exists(foreign), root) << "another account's part file is left alone";
  EXPECT_TRUE(fs::is_symlink(linked));
  EXPECT_EQ(test::ReadFile(root_ / "HostValues.set").find("[Values]"), 0u);
  for (const auto& e : fs::directory_iterator(root_.path())) {
    const std::string name = e.path().filename().string();
    if (name.find(".part") == std::string::npos) continue;
    EXPECT_TRUE(e.path() == live || e.path() == linked || (root && e.path() == foreign)) << name;
  }
}

// Runs stopped by SIGTERM at moments spread over a run: each leaves the old
// pair or a pair of its own (the report, or the error page of a report the
// stop cut short: the database engine ends its connections on SIGTERM),
// never a new text beside an old HTML; whatever part files a stop left are
// gone after the next whole run.
TEST_F(SheetmillRun, AStoppedRunLeavesAMatchingPair) {
  int stoppedOld = 0, stoppedNew = 0;
  for (int i = 0; i < 12; ++i) {
    test::WriteFile(text_, "old text");
    test::WriteFile(html_, "old html");
    const pid_t pid = test::StartProgram({{test::BinaryDir() + "/bin/sheetmill-run", values_, "35", "[14]", text_, html_},
                                          root_ / "stdout.txt",
                                          root_ / "stderr.txt",
                                          {"KORU_ROOT=" + root_.path()}});
    ASSERT_GT(pid, 0);
    ::usleep(static_cast<useconds_t>(i * 25000));
    ::kill(pid, SIGTERM);
    const int rc = test::WaitProgram(pid);
    const std::string text = test::ReadFile(text_), html = test::ReadFile(html_);
    const bool old = text == "old text";
    EXPECT_EQ(old, html == "old html") << "after " << i * 25 << " ms (exit " << rc << "): \"" << Cp1251ToUtf8(text) << "\" with \""
                             << Cp1251ToUtf8(html) << "\"";
    (old ? stoppedOld : stoppedNew) += rc == 128 + SIGTERM ? 1 : 0;
  }
  TRun r = Report("35", "[14]");
  EXPECT_EQ(r.Exit, 0) << r.Err;
  for (const auto& e : fs::directory_iterator(root_.path()))
    EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
  RecordProperty("stopped_before_placing", stoppedOld);
  RecordProperty("stopped_after_placing", stoppedNew);
}

// Every signal that ends the program and that another process can send
// (the core-dump signals of a fault included, sent with kill), sent the
// moment its text has been placed and before its HTML is (the program is
// stopped when the first rename shows, given the signal, and let go): the
// pair is placed whole all the same, and then the program ends by that
// signal; no part file is left.
TEST_F(SheetmillRun, NoEndingSignalComesBetweenTheTwoRenames) {
  const std::pair<int, const char*> signals[] = {
      {SIGHUP, "HUP"},   {SIGINT, "INT"},       {SIGQUIT, "QUIT"},  {SIGTERM, "TERM"},     {SIGUSR1, "USR1"},
      {SIGUSR2, "USR2"}, {SIGPIPE, "PIPE"},     {SIGALRM, "ALRM"},  {SIGVTALRM, "VTALRM"}, {SIGPROF, "PROF"},
      {SIGIO, "IO"},     {SIGPWR, "PWR"},       {SIGXCPU, "XCPU"},  {SIGXFSZ, "XFSZ"},     {SIGSTKFLT, "STKFLT"},
      {SIGRTMIN, "RTMIN"}, {SIGRTMAX, "RTMAX"}, {SIGSYS, "SYS"},    {SIGABRT, "ABRT"},     {SIGSEGV, "SEGV"},
      {SIGBUS, "BUS"},   {SIGFPE, "FPE"},       {SIGILL, "ILL"},    {SIGTRAP, "TRAP"},
  };
  // The core-dump signals leave no core file of the runs behind.
  struct rlimit core {};
  ASSERT_EQ(::getrlimit(RLIMIT_CORE, &core), 0);
  const rlimit noCore{0, core.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_CORE, &noCore), 0);
  struct TRestore {
    rlimit Was;
    ~TRestore() { ::setrlimit(RLIMIT_CORE, &Was); }
  } restore{core};
  int caught = 0;  // runs the signal reached between the renames
  for (const auto& [sig, name] : signals) {
    SCOPED_TRACE(name);
    test::WriteFile(text_, "old text");
    test::WriteFile(html_, "old html");
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, root_.path().c_str(), IN_MOVED_TO), 0);
    const pid_t pid = test::StartProgram({{test::BinaryDir() + "/bin/sheetmill-run", values_, "35", "[14]", text_, html_},
                                          root_ / "stdout.txt",
                                          root_ / "stderr.txt",
                                          {"KORU_ROOT=" + root_.path()}});
    ASSERT_GT(pid, 0);
    bool sent = false, ended = false;
    for (int polls = 0; polls < 300 && !sent; ++polls) {
      pollfd p{watch, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      alignas(inotify_event) char buf[4096];
      const ssize_t n = ::read(watch, buf, sizeof buf);
      for (ssize_t at = 0; at < n && !sent;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
        if (e->len > 0 && std::string(e->name) == "out.txt") {
          ::kill(pid, SIGSTOP);
          // A run that had ended already (a zombie now) cannot take it.
          const std::string stat = test::ReadFile("/proc/" + std::to_string(pid) + "/stat");
          const std::size_t paren = stat.rfind(')');
          ended = paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z';
          caught += test::ReadFile(html_) == "old html" ? 1 : 0;
          ::kill(pid, sig);
          ::kill(pid, SIGCONT);
          sent = true;
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
    ::close(watch);
    int status = 0, waited = 0;
    while (::waitpid(pid, &status, WNOHANG) != pid && waited < 30000) {
      ::usleep(10000);
      waited += 10;
    }
    if (waited >= 30000) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << "sheetmill-run did not end";
    }
    EXPECT_TRUE(sent) << "the text was never placed: " << test::ReadFile(root_ / "stderr.txt");
    EXPECT_EQ(test::ReadFile(text_), "OK");
    EXPECT_EQ(test::ReadFile(html_), "HTML-отчет не сформирован!"_cp);
    // A fault signal that comes once main has ended (the process stopped on
    // its way out, not yet a zombie) meets the handler a library set for
    // real faults, which may return: the pair is whole then too.
    const bool fault = sig == SIGABRT || sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL ||
                       sig == SIGTRAP || sig == SIGSYS;
    if (ended) {
      EXPECT_EQ(status, 0);
    } else if (!(fault && WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
    }
    for (const auto& e : fs::directory_iterator(root_.path()))
      EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
  }
  RecordProperty("signals_between_the_renames", caught);
}

// Each settings file the program reads at its start, made a FIFO: the
// program ends at once (it is killed after a minute if it waits) with the
// file named, and writes no output.
TEST_F(SheetmillRun, AFifoForASettingsFileIsRefusedByName) {
  test::MakeDirs(root_ / "INI");
  // A settings file's reader says it in Russian, as the service's clients read it.
  struct TCase {
    const char* Name;
    std::string Fifo;
    std::string Says;
  } cases[] = {{"database library settings", root_ / "INI/Basekit.set", ": это не обычный файл"_utf8},
               {"office settings", root_ / "INI/cnf.set", ": это не обычный файл"_utf8},
               {"host values", root_ / "HostValues.set", ": it is not a regular file"}};
  const std::string hostValues = test::ReadFile(values_);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove(c.Fifo);
    ASSERT_EQ(::mkfifo(c.Fifo.c_str(), 0600), 0);
    const std::string errFile = root_ / "stderr.txt";
    const pid_t pid = test::StartProgram({{test::BinaryDir() + "/bin/sheetmill-run", values_, "35", "[14]", text_, html_},
                                          "/dev/null", errFile,
                                          {"KORU_ROOT=" + root_.path(), "KORU_BASEKIT_SETTINGS=" + root_ / "INI/Basekit.set"}});
    ASSERT_GT(pid, 0);
    int status = 0, waited = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0 && waited < 60000) {
      ::usleep(20000);
      waited += 20;
    }
    if (waited >= 60000) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << "sheetmill-run waited on the FIFO";
    }
    const std::string err = test::ReadFile(errFile);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << err;
    EXPECT_NE(err.find(c.Fifo + c.Says), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(text_));
    EXPECT_FALSE(fs::exists(html_));
    fs::remove(c.Fifo);
  }
  test::WriteFile(values_, hostValues);
}

// Another account's link at the report libraries' log, LogFiles/Reports.log,
// to a 0600 file of root's, or a hard link to it: the report is made, the
// standard error stream says why the log is not written, and the file the
// link names keeps its bytes and mode.
TEST_F(SheetmillRun, ALinkAtTheReportsLogIsNeverWrittenThrough) {
  test::TempDir outside;
  const std::string victim = outside / "victim";
  const std::string log = root_ / "LogFiles/Reports.log";
  for (const bool hard : {false, true}) {
    SCOPED_TRACE(hard ? "hard link" : "link");
    test::WriteFile(victim, "root only\n");
    ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
    fs::remove(log);
    ASSERT_EQ(hard ? ::link(victim.c_str(), log.c_str()) : ::symlink(victim.c_str(), log.c_str()), 0);
    TRun r = Report("0", "[1, 3]");
    EXPECT_EQ(r.Exit, 0) << r.Err;
    EXPECT_NE(r.Err.find("log C:\\KORU\\LogFiles\\Reports.log is not written: "), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find(hard ? "it has other links" : "it is a link"), std::string::npos) << r.Err;
    EXPECT_EQ(test::ReadFile(victim), "root only\n");
    struct stat st {};
    ASSERT_EQ(::stat(victim.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_nlink, hard ? 2u : 1u);
  }
}
