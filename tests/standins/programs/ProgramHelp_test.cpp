// The stand-in programs' --help and their answer to a wrong call, each run as
// a user runs it: the help on standard output with status 0, explaining every
// option its usage names; a wrong call the usage on the error output with
// status 2, pointing to --help, and nothing done.
#include <gtest/gtest.h>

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
  struct TCase {
    std::string Program;
    // Words the help must give besides the options (what the program is for).
    std::vector<std::string> HelpWords;
    // Wrong calls: a missing value, an unknown option, a bad number.
    std::vector<std::vector<std::string>> Wrong;
  };
  const TCase cases[] = {
      {"station-server",
       {"SIGINT or SIGTERM", "DIR/INI/StationLink.set", "GetReportEx"},
       {{}, {"--root"}, {"--bogus", "x"}, {"--root", dir_.path(), "--port", "abc"},
        {"--root", dir_.path(), "--port", "70000"}, {"--root", dir_.path(), "--level", "-1"},
        {"--root", dir_.path(), "--work-mode", "3x"}}},
      {"sheetmill-run",
       {"<text-out>", "<html-out>", "Exit status", "35/12"},
       {{}, {values}, {values, "35", "[14]", dir_ / "t.txt"}}},
      {"host-standin", {"paytypes", "get ID"}, {{}, {values}}},
      {"finrep-table", {"<host-values.set>", "<out>"}, {{}, {values}, {values, dir_ / "a", dir_ / "b"}}},
      {"koru-workplace",
       {"--host-values FILE", "INI/HostValues.set", "needs a display"},
       {{"--bogus"}, {"--host-values"}, {"--screenshot"}}},
      {"koru-mkdb", {"--seed N", "KORU_MKDB_PASSWORD"}, {{}, {"station"}, {"shop", dir_ / "x.fdb"}}},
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
    for (const std::vector<std::string>& args : c.Wrong) {
      std::string call;
      for (const std::string& a : args) call += " " + a;
      SCOPED_TRACE(call);
      const TOutcome wrong = Run(c.Program, args);
      EXPECT_EQ(wrong.Exit, 2) << wrong.Err;
      EXPECT_EQ(wrong.Out, "");
      EXPECT_EQ(wrong.Err.rfind("usage: " + c.Program, 0), 0u) << wrong.Err;
      EXPECT_NE(wrong.Err.find(c.Program + " --help"), std::string::npos) << wrong.Err;
    }
  }
  // Nothing was made where the install root would be, nor beside the files named.
  EXPECT_FALSE(std::filesystem::exists(root_));
  for (const char* made : {"a", "b", "t.txt", "x.fdb"}) EXPECT_FALSE(std::filesystem::exists(dir_ / made)) << made;
}
