// Eight threads of one process asking the loaded report library at once:
// reports through the frame and the station database (each request loads its
// own number settings and refreshes the pay-type list), the sale receipt
// (money format and host values), pay-type refreshes of their own, the
// custom function call drawing keys, request 55, the alternative-data switch,
// a report that is not made and the variable catalogue. Every answer must be
// the one a lone caller gets, and every key drawn must be distinct. Then two
// threads asking the shift report at once, each in a data mode of its own.
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Library/VariantStream.h"
#include "ReportsSRC/Sheetmill/library/Sheetmill.h"
#include "platform/db/mkdb/FixtureDb.h"
#include "platform/rtl/Cp1251.h"

using namespace koru;
namespace fs = std::filesystem;

namespace {

std::string g_root;

void Host(Variant& v, std::int32_t id, std::int32_t sub) {
  switch (id) {
    case 5: v = Variant("C:\\KORU\\DB\\"); break;
    case 46: v = Variant(3); break;
    case 116: v = Variant(true); break;
    case 23: v = VarArrayOf({Variant("&Наличные"_cp), Variant("Ведомость"_cp)}); break;
    case 57: v = VarArrayOf({VarArrayOf({0, 0, true}), VarArrayOf({104, 0, true})}); break;
    case 87: v = Variant(sub == 2 ? "РУБ"_cp : "КОП"_cp); break;
    default: break;
  }
}

// A private install root with the station database, and the database
// utility library's settings for embedded connections.
struct TStation {
  TStation() {
    char tmpl[] = "/tmp/koru-threads-XXXXXX";
    if (const char* t = std::getenv("TMPDIR")) dir = std::string(t) + "/koru-threads-XXXXXX";
    else dir = tmpl;
    if (!::mkdtemp(dir.data())) throw std::runtime_error("mkdtemp");
    fs::create_directories(dir + "/DB");
    fs::create_directories(dir + "/LogFiles");
    fs::create_directories(dir + "/FORMS/WEBREP");
    FILE* t = std::fopen((dir + "/FORMS/WEBREP/" + Cp1251ToUtf8("Товарный чек.html"_cp)).c_str(), "wb");
    std::fputs("<html><body><p>&lt;#CheckDate&gt; &lt;#KassirName&gt;</p></body></html>\r\n", t);
    std::fclose(t);
    // A text form and a template with their twins of the alternative mode.
    fs::create_directories(dir + "/FORMS/REPORT");
    const std::pair<std::string, std::string> files[] = {
        {"/FORMS/REPORT/probe.frm", "PLAIN FORM\r\n"},
        {"/FORMS/REPORT/a_probe.frm", "ALTERNATIVE FORM\r\n"},
        {"/FORMS/WEBREP/probe.html", "<html><body><p>plain page</p></body></html>\r\n"},
        {"/FORMS/WEBREP/a_probe.html", "<html><body><p>alternative page</p></body></html>\r\n"}};
    for (const auto& [name, text] : files) {
      FILE* p = std::fopen((dir + name).c_str(), "wb");
      std::fputs(text.c_str(), p);
      std::fclose(p);
    }
    fixture::TFixtureOptions o;
    o.Shifts = 1;
    o.LogTranRows = 2;
    fixture::CreateFixtureDb(dir + "/DB/VELKMOVRA.FDB", o);
    const std::string set = dir + "/Basekit.set";
    FILE* f = std::fopen(set.c_str(), "wb");
    std::fputs("[Firebird]\r\nUser=SYSDBA\r\nPassword=\r\nPort=0\r\n", f);
    std::fclose(f);
    ::setenv("KORU_BASEKIT_SETTINGS", set.c_str(), 1);
    ::setenv("KORU_ROOT", dir.c_str(), 1);
  }
  ~TStation() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string dir;
};

template <class F>
F Sym(void* h, const char* name) {
  return reinterpret_cast<F>(dlsym(h, name));
}

// One install root for the process's tests.
TStation& Station() {
  static TStation station;
  return station;
}

}  // namespace

TEST(ReportThreads, EightThreadsAskReportsAtOnce) {
  Station();
  void* h = dlopen((fs::path(KORU_BINARY_LIB_DIR) / "libSheetmill.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr) << dlerror();
  auto init = Sym<TInitReports>(h, "InitReports");
  auto two = Sym<TGetReportsInString2>(h, "GetReportsInString2");
  auto ex = Sym<TGetReportsInStringEx>(h, "GetReportsInStringEx");
  auto vars = Sym<void (*)(std::u16string&)>(h, "GetReportVars");
  auto refresh = Sym<void (*)()>(h, "UpdateVidOpl");
  init(nullptr, Host, nullptr);

  constexpr int kThreads = 8, kRounds = 4;
  std::mutex m;
  std::vector<std::int32_t> keys;
  std::vector<std::string> failures;
  auto fail = [&](const std::string& what) {
    std::lock_guard<std::mutex> l(m);
    failures.push_back(what);
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        std::string text, html;
        if (!two(35, VarArrayOf({14}), text, html) || text != "OK") fail("35/14: " + text);
        if (html != "HTML-отчет не сформирован!"_cp) fail("35/14 html: " + html);
        if (!ex(35, VarArrayOf({17, 2, VarArrayOf({1 + (t + r) % 2, Variant()})}), text)) fail("35/17");
        const Variant id = HexToVariant(text);
        if ((t + r) % 2 == 0) {
          std::lock_guard<std::mutex> l(m);
          keys.push_back(id.AsInteger());
        }
        if (!ex(55, Variant(), text)) fail("55");
        if (two(1, VarArrayOf({0}), text, html)) fail("report 1 made");
        if (two(35, VarArrayOf({1000, 5}), text, html) || !text.empty()) fail("35/1000: " + text);
        if (ex(35, VarArrayOf({14}), text), text != "OK") fail("35/14 ex: " + text);
        const std::string cashier = "K" + std::to_string(t);
        if (!two(35, VarArrayOf({8, 0, Variant(cashier), Variant(""), Variant("")}), text, html) ||
            text != "Отчет реализован только для HTML-версии!"_cp || html.find(cashier + "</p>") == std::string::npos)
          fail("35/8: " + text + " " + html);
        refresh();
        std::u16string catalogue;
        vars(catalogue);
        if (catalogue.size() < 100) fail("catalogue");
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_TRUE(failures.empty()) << failures.size() << " failures, first: " << Cp1251ToUtf8(failures.front());
  std::set<std::int32_t> distinct(keys.begin(), keys.end());
  EXPECT_EQ(distinct.size(), keys.size());
  EXPECT_EQ(keys.size(), static_cast<std::size_t>(kThreads * kRounds / 2));
  dlclose(h);
}

// Two threads asking the shift report (its title section, on the text form
// and template above) at once, as new calls that each name their data
// mode: 0 the alternative one, 5 the normal one. Each answer has its own
// mode's text form and template, whatever the other thread asks meanwhile.
TEST(ReportThreads, EachRequestKeepsItsOwnDataMode) {
  Station();
  void* h = dlopen((fs::path(KORU_BINARY_LIB_DIR) / "libSheetmill.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr) << dlerror();
  auto init = Sym<TInitReports>(h, "InitReports");
  auto ex = Sym<TGetReportsInStringEx>(h, "GetReportsInStringEx");
  init(nullptr, Host, nullptr);

  constexpr int kRounds = 12;
  const Variant title = VarArrayOf({0, 0, Variant("probe.frm"), 0, 100, Variant("probe.html")});
  std::mutex m;
  std::vector<std::string> failures;
  auto ask = [&](bool alternative) {
    const std::string form = alternative ? "ALTERNATIVE FORM\r\n" : "PLAIN FORM\r\n";
    const std::string page = alternative ? "<p>alternative page</p>" : "<p>plain page</p>";
    for (int r = 0; r < kRounds; ++r) {
      std::string answer;
      const Variant p = VarArrayOf({Variant(), Variant("#GetReportNewCall#"), VarArrayOf({1, 1, title}),
                                    Variant(alternative ? 0 : 5)});
      const bool made = ex(45, p, answer);
      const std::size_t cut = answer.find("#RepDelimiter#");
      const std::string text = answer.substr(0, cut);
      const std::string html = cut == std::string::npos ? std::string() : answer.substr(cut);
      if (!made || text != form || html.find(page) == std::string::npos) {
        std::lock_guard<std::mutex> l(m);
        failures.push_back((alternative ? "alternative: " : "normal: ") + answer);
      }
    }
  };
  std::thread alternative(ask, true), normal(ask, false);
  alternative.join();
  normal.join();
  EXPECT_TRUE(failures.empty()) << failures.size() << " failures, first: " << Cp1251ToUtf8(failures.front());
  dlclose(h);
}
