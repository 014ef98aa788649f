// Fuzz harness of the settings file reader and writer. Any bytes must parse;
// an unchanged text must write back byte for byte; a written key must read
// back while every other key keeps its value.
// fuzz-libs: koru_platform
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/rtl/Cp1251.h"
#include "platform/win/IniFiles.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  koru::TProfileText text(input);
  Check(text.Text() == input);

  const auto sections = text.Sections();
  for (const std::string& s : sections)
    for (const std::string& k : text.Keys(s)) {
      std::string v;
      Check(text.Read(s, k, v));
    }

  // A name holding a lone CR cannot be written to; such files are only read.
  if (!sections.empty() && sections.front().find('\r') == std::string::npos) {
    const std::string& s = sections.front();
    const auto keys = text.Keys(s);
    koru::TProfileText changed{std::string(input)};
    changed.Write(s, "FuzzKey", "fuzz value");
    koru::TProfileText reread(changed.Text());
    std::string v;
    Check(reread.Read(s, "FuzzKey", v) && v == "fuzz value");
    for (const std::string& k : keys) {
      std::string before, after;
      text.Read(s, k, before);
      reread.Read(s, k, after);
      if (!koru::AnsiSameText(k, "FuzzKey")) Check(before == after);
    }
    changed.EraseSection(s);
    koru::TProfileText erased(changed.Text());
    for (const std::string& other : erased.Sections()) Check(other.find('\n') == std::string::npos);
  }

  return 0;
}
