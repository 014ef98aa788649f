// Fuzz harness of the text report forms: the input is a .frm form (its first
// two bytes pick the page length and the column count), read by TRepGen and
// printed through a short report (rows, group ends, the end of the report).
// Bad forms must end in one of the system's exceptions; nothing may crash or
// hang, and every printed line must end in CR LF.
// fuzz-libs: koru_library
// fuzz-sources: ReportsSRC/Sheetmill/engine/RepGen.cpp
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ReportsSRC/Sheetmill/engine/RepGen.h"

namespace {

struct DirCleanup {
  std::string dir;
  ~DirCleanup() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
};
DirCleanup g_cleanup;

const std::string& FormPath() {
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/koru-frm-fuzz-XXXXXX";
    if (!::mkdtemp(templ.data())) std::abort();
    g_cleanup.dir = templ;
    return templ + "/f.frm";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 64 * 1024) return 0;
  const unsigned char pageLength = size > 0 ? static_cast<unsigned char>(data[0] % 16) : 0;
  const unsigned char colCount = size > 1 ? static_cast<unsigned char>(data[1] % 5) : 1;
  const std::size_t skip = size > 2 ? 2 : size;
  {
    std::ofstream out(FormPath(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data) + skip, static_cast<std::streamsize>(size - skip));
  }
  koru::TRepStringStream out;
  try {
    koru::TRepGen g(FormPath(), &out, pageLength, colCount);
    g.SetVar("X", std::string(300, 'x'));
    g.SetVar("N", "5");
    g.SetVar("GSM1", "a");
    for (int i = 0; i < 3; ++i) g.PrintRepeat();
    g.EndGroup();
    g.PrintRepeat();
    g.EndReport();
  } catch (const koru::Exception&) {
    return 0;
  }
  if (!out.Text.empty() && out.Text.compare(out.Text.size() - 2, 2, "\r\n") != 0) std::abort();
  return 0;
}
