// The stand-in programs' --help and their answer to a wrong call, each run as
// a user runs it: the help on standard output with status 0, explaining every
// option its usage names; a wrong call, on the error output with status 2, a
// line that names what was wrong, then the usage pointing to --help, and
// nothing done.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/TestEnv.h"

using namespace koru;

namespace {

struct TOutcome {
  int Exit = -1;
  std::string Out, Err;
};

// The options a usage text names ("--port", "--help"), from its lines that
// begin with "usage:" and their continuation lines.
std::set<std::string> UsageOptions(const std::string& text) {
  std::set<std::string> options;
  std::size_t line = 0;
  bool inUsage = false;
  while (line < text.size()) {
    std::size_t end = text.find('\n', line);
    if (end == std::string::npos) end = text.size();
    const std::string l = text.substr(line, end - line);
    line = end + 1;
    if (l.rfind("usage:", 0) == 0) inUsage = true;
    else if (l.rfind("      ", 0) != 0) inUsage = false;
    if (!inUsage) continue;
    for (std::size_t at = l.find("--"); at != std::string::npos; at = l.find("--", at + 2)) {
      std::size_t stop = at + 2;
      while (stop < l.size() && (std::isalnum(static_cast<unsigned char>(l[stop])) || l[stop] == '-')) ++stop;
      options.insert(l.substr(at, stop - at));
      at = stop - 2;
    }
  }
  return options;
}

class ProgramHelp : public ::testing::Test {
 protected:
  TOutcome Run(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> all{test::BinaryDir() + "/bin/" + program};
    all.insert(all.end(), args.begin(), args.end());
    TOutcome r;
    // No display and an install root that does not exist: the help needs
    // neither, and a wrong call is refused before either is looked at.
    r.Exit = test::RunProgram({all, dir_ / "out.txt", dir_ / "err.txt",
                               {"KORU_ROOT=" + root_, "DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="}});
    r.Out = test::ReadFile(dir_ / "out.txt");
    r.Err = test::ReadFile(dir_ / "err.txt");
    return r;
  }
  test::TempDir dir_;
  const std::string root_ = dir_ / "no root";
};

}  // namespace

TEST_F(ProgramHelp, HelpExplainsEveryOptionAndAWrongCallPointsToIt) {
  const std::string values = dir_ / "HostValues.set";
  test::WriteFile(values, "[Values]\r\n46=i:0\r\n");
  struct TWrong {
    std::vector<std::string> Args;
    // The first line of the error output: what was wrong, the bad argument
    // or value named.
    std::string Said;
  };
  struct TCase {
    std::string Program;
    // Words the help must give besides the options (what the program is for).
    std::vector<std::string> HelpWords;
    // Wrong calls: nothing, a missing value, an unknown option, a bad number.
    std::vector<TWrong> Wrong;
  };
  const std::string d = dir_.path();
  const TCase cases[] = {
      {"station-server",
       {"SIGINT or SIGTERM", "DIR/INI/StationLink.set", "GetReportEx"},
       {{{}, "--root DIR is required"},
        {{"--root"}, "--root needs a value"},
        {{"--bogus", "x"}, "unknown option: --bogus"},
        {{"--root", d, "--port", "abc"}, "--port: \"abc\" is not a whole number from 0 to 65535"},
        {{"--port", "99999"}, "--port: \"99999\" is not a whole number from 0 to 65535"},
        {{"--root", d, "--port", "70000"}, "--port: \"70000\" is not a whole number from 0 to 65535"},
        {{"--root", d, "--level", "-1"}, "--level: \"-1\" is not a whole number from 0 to 1000000"},
        {{"--root", d, "--work-mode", "3x"}, "--work-mode: \"3x\" is not a whole number from 0 to 1000000"},
        {{"--root", d, "stray"}, "unexpected argument: stray"}}},
      {"sheetmill-run",
       {"<text-out>", "<html-out>", "Exit status", "35/12"},
       {{{}, "missing <host-values.set> <report-no> <json array> <text-out> <html-out>"},
        {{"--bogus"}, "unknown option: --bogus"},
        {{values}, "missing <report-no> <json array> <text-out> <html-out>"},
        {{values, "35", "[14]", dir_ / "t.txt"}, "missing <html-out>"},
        {{values, "35", "[14]", dir_ / "t.txt", dir_ / "a", dir_ / "b"}, "unexpected argument: " + (dir_ / "b")}}},
      {"host-standin",
       {"paytypes", "get ID"},
       {{{}, "no VALUES.set and command given"},
        {{values}, "no command given (get or paytypes)"},
        {{values, "bogus"}, "unknown command: bogus (get or paytypes)"},
        {{values, "get"}, "get: no ID given (ID or ID.SUB, one or more)"},
        {{values, "get", "x"}, "get: \"x\" is not ID or ID.SUB (whole numbers)"},
        {{values, "paytypes", "x"}, "unexpected argument: x"}}},
      {"finrep-table",
       {"<host-values.set>", "<out>"},
       {{{}, "missing <host-values.set> <out>"},
        {{values}, "missing <out>"},
        {{values, dir_ / "a", dir_ / "b"}, "unexpected argument: " + (dir_ / "b")},
        {{"--bogus"}, "unknown option: --bogus"}}},
      {"koru-workplace",
       {"--host-values FILE", "INI/HostValues.set", "needs a display"},
       {{{"--bogus"}, "unknown option: --bogus"},
        {{"--host-values"}, "--host-values needs a value"},
        {{"--screenshot"}, "--screenshot needs a value"},
        {{"stray"}, "unexpected argument: stray"}}},
      {"koru-mkdb",
       {"--seed N", "KORU_MKDB_PASSWORD"},
       {{{}, "no database kind (station, office or trade) and PATH given"},
        {{"station"}, "no PATH given"},
        {{"shop", dir_ / "x.fdb"}, "unknown database kind: shop (station, office or trade)"},
        {{"bogus", dir_ / "x.fdb", "--force"}, "unknown database kind: bogus (station, office or trade)"},
        {{"station", dir_ / "x.fdb", "--shifts", "x"}, "--shifts: \"x\" is not a whole number 0 or more"},
        {{"station", dir_ / "x.fdb", "--days", "0"}, "--days: \"0\" is not a whole number from 1 to 3650"},
        {{"station", dir_ / "x.fdb", "--seed", "-1"}, "--seed: \"-1\" is not a whole number from 0 to 4294967295"},
        {{"station", dir_ / "x.fdb", "--station"}, "--station needs a value"},
        {{"station", dir_ / "x.fdb", "--bogus"}, "unknown option: --bogus"}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Program);
    for (const char* form : {"--help", "-h"}) {
      const TOutcome help = Run(c.Program, {form});
      EXPECT_EQ(help.Exit, 0) << form << "\n" << help.Err;
      EXPECT_EQ(help.Err, "") << form;
      EXPECT_EQ(help.Out.rfind("usage: " + c.Program, 0), 0u) << form << "\n" << help.Out;
      const std::set<std::string> options = UsageOptions(help.Out);
      // Every option of the usage has a line of its own that explains it.
      for (const std::string& o : options)
        EXPECT_NE(help.Out.find("\n  " + o), std::string::npos) << o << " is not explained:\n" << help.Out;
      for (const std::string& w : c.HelpWords) EXPECT_NE(help.Out.find(w), std::string::npos) << w << "\n" << help.Out;
    }
    // --help wins wherever it stands among the arguments, where the program takes options.
    if (c.Program != "sheetmill-run") {
      const TOutcome late = Run(c.Program, {"--bogus", "--help"});
      EXPECT_EQ(late.Exit, 0) << late.Err;
      EXPECT_EQ(late.Out.rfind("usage: " + c.Program, 0), 0u) << late.Out;
    }
    for (const TWrong& w : c.Wrong) {
      std::string call;
      for (const std::string& a : w.Args) call += " " + a;
      SCOPED_TRACE(call);
      const TOutcome wrong = Run(c.Program, w.Args);
      EXPECT_EQ(wrong.Exit, 2) << wrong.Err;
      EXPECT_EQ(wrong.Out, "");
      const std::string said = c.Program + ": " + w.Said + "\n";
      EXPECT_EQ(wrong.Err.substr(0, said.size()), said) << wrong.Err;
      EXPECT_EQ(wrong.Err.compare(std::min(said.size(), wrong.Err.size()), 7 + c.Program.size(), "usage: " + c.Program), 0)
          << wrong.Err;
      EXPECT_NE(wrong.Err.find(c.Program + " --help"), std::string::npos) << wrong.Err;
    }
  }
  // Nothing was made where the install root would be, nor beside the files named.
  EXPECT_FALSE(std::filesystem::exists(root_));
  for (const char* made : {"a", "b", "t.txt", "x.fdb"}) EXPECT_FALSE(std::filesystem::exists(dir_ / made)) << made;
}
