// Fuzz harness of template loading and preparation: the input is a template
// file (its first byte picks the column-repeat set-up), loaded with Init and
// then driven through a short report (rows, totals, group ends, document).
// Bad templates must end in one of the system's exceptions or become the
// page text; nothing may crash, hang or read outside the template folders.
// fuzz-libs: koru_platform
// fuzz-sources: ReportsSRC/Sheetmill/engine/HTMLJet.cpp ReportsSRC/Sheetmill/engine/HTMLJetFill.cpp ReportsSRC/Sheetmill/engine/HTMLJetSection.cpp ReportsSRC/Sheetmill/engine/HTMLJetState.cpp ReportsSRC/Sheetmill/engine/HTMLJetFuncUnit.cpp ReportsSRC/Sheetmill/engine/HTMLProcess.cpp ReportsSRC/Sheetmill/engine/JetScript.cpp
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "platform/win/RootPath.h"

namespace {

// Removes the private install root when the process ends.
struct RootCleanup {
  std::string root;
  ~RootCleanup() {
    std::error_code ec;
    if (!root.empty()) std::filesystem::remove_all(root, ec);
  }
};
RootCleanup g_cleanup;

// A private install root with the template folder, made once per process.
const std::string& TemplateDir() {
  static const std::string dir = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/koru-jet-fuzz-XXXXXX";
    if (!::mkdtemp(templ.data())) std::abort();
    koru::SetKoruRoot(templ);
    g_cleanup.root = templ;
    std::string forms = templ + "/FORMS";
    std::string web = forms + "/WEBREP";
    if (::mkdir(forms.c_str(), 0700) != 0 || ::mkdir(web.c_str(), 0700) != 0) std::abort();
    std::ofstream(web + "/inc.html", std::ios::binary) << "<p>&lt;#x&gt;</p>&lt;#include inc2.html&gt;";
    std::ofstream(web + "/inc2.html", std::ios::binary) << "<table><tr><td>&lt;#y&gt;</td></tr></table>";
    std::ofstream(web + "/s.vbs", std::ios::binary) << "Z = 1\r\nDo While Z < 10\r\nZ = Z + 1\r\nLoop\r\n";
    return web;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 64 * 1024) return 0;
  const std::string& dir = TemplateDir();
  const std::uint8_t mode = size > 0 ? data[0] : 0;
  std::string path = dir + "/t.html";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (size > 1) out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }
  koru::TJetSettings s = koru::GlobalJetSettings();
  s.MaxReportRows = 50;
  s.MaxReportSize = 1;
  try {
    koru::THTML_Jet jet(s, path, "", (mode & 1) != 0, (mode >> 1) & 3);
    jet.Init();
    for (int g = 0; g < 2; ++g) {
      for (int r = 0; r < 3; ++r) {
        jet.Add("name", "n&lt;#x&gt;");
        jet.AddFloat("summa", "%.2n", 118.0 + r);
        jet.AddDateTime("d", "dd.mm.yyyy", 45000);
        jet.AddStrings("cnt", {"1", "%colspan=2%x", "2,5", "3"});
        jet.EndLine();
      }
      jet.MakeItog2("%.2n");
      jet.MakeItog();
      jet.AddInItog("x", "1");
      jet.AddOutItogFloat("summa", "%.2n", 1);
      jet.EndIGroup();
      jet.EndOGroup();
    }
    std::string html;
    jet.GetReady(html);
  } catch (const koru::Exception&) {
  }
  return 0;
}
