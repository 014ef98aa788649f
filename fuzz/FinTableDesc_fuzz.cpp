// Fuzz harness of the financial template's table description and table.
// Any template text either reads or is refused with the description's own
// error; a description read writes back (unless an unclosed opening is
// left) to one that reads the same, the table rebuilt.
// fuzz-libs: koru_reports_common
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ReportsSRC/Common/FinRepTable.h"
#include "ReportsSRC/Common/FinTableDesc.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::optional<koru::TFinTableDesc> desc;
  try {
    desc = koru::ReadFinTableDesc(input, "fuzz");
  } catch (const koru::EFinTableDescError&) {
    return 0;
  }
  koru::TFinTableDesc d = desc ? *desc : koru::TFinTableDesc();
  std::string written;
  try {
    written = koru::WriteFinTableDesc(input, d);
  } catch (const koru::EFinTableDescError&) {
    // Refused only for an opening left without its end after the whole ones.
    Check(koru::RemoveFinTableDesc(input).find("<!--VELKTABLEDESC=") != std::string::npos);
    return 0;
  }
  koru::ReplaceFinRepTable(written, d);
  const std::optional<koru::TFinTableDesc> back = koru::ReadFinTableDesc(written, "fuzz");
  Check(back.has_value());
  Check(koru::FinTableDescText(*back) == koru::FinTableDescText(d));
  return 0;
}
