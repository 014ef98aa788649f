// Screen scaling and the density parameter.
#include "Library/ScaleUtils.h"

#include <dlfcn.h>
#include <link.h>

#include <fstream>
#include <iterator>

#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"
#include "platform/win/Screen.h"

namespace koru {
namespace {

// The parameters after the program name, as the system's text.
std::vector<std::string> OwnCommandLine() {
  // The system stores the arguments here one after another, each ended by a NUL byte. The loop
  // cuts at these NULs and drops the first piece, the program name.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> params;
  std::size_t start = 0;
  bool first = true;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i] != '\0') continue;
    if (!first) params.push_back(Utf8ToCp1251(std::string_view(all).substr(start, i - start)));
    first = false;
    start = i + 1;
  }
  return params;
}

// True when this function's code lies in a shared library rather than in
// the program's executable.
bool LoadedAsLibrary() {
  Dl_info mine{};
  if (::dladdr(reinterpret_cast<void*>(&LoadedAsLibrary), &mine) == 0) return false;
  struct Probe {
    void* base = nullptr;
    bool found = false;
  } probe;
  // The first object dl_iterate_phdr lists is the executable.
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        // Returning 1 ends the listing after the first object. Its load base is the first PT_LOAD
        // segment's address less that segment's file offset, the form in which dladdr reports
        // dli_fbase, so the two can be compared.
        auto* p = static_cast<Probe*>(data);
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          if (info->dlpi_phdr[i].p_type == PT_LOAD) {
            p->base = reinterpret_cast<void*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr -
                                              info->dlpi_phdr[i].p_offset);
            break;
          }
        }
        p->found = true;
        return 1;
      },
      &probe);
  return probe.found && mine.dli_fbase != probe.base;
}

// Dynamic initialization of this constant is what runs ApplyDPIParam at load; the comma expression
// then gives true.
const bool kDensityParameterApplied = (ApplyDPIParam(), true);

}  // namespace

std::int32_t ScaleByDPI(std::int32_t value, std::int32_t minValue) {
  // The product is 64-bit so that a large value times the density does not overflow. At 120 pixels
  // per inch, 10 gives 1200: whole 12, rest 48, and 48 * 2 reaches 96, so the result is 13. For
  // -10 the rest is -48 and r becomes -13, which the default minValue then lifts to 0.
  const std::int64_t product = static_cast<std::int64_t>(value) * ScreenPixelsPerInch();
  const std::int64_t whole = product / 96, rest = product % 96;
  std::int64_t r = whole;
  if (rest * 2 >= 96) ++r;
  if (rest * 2 <= -96) --r;
  if (r < minValue) r = minValue;
  return static_cast<std::int32_t>(r);
}

void SetScreenDPI(std::int32_t dpi) {
  if (dpi > 0) SetScreenPixelsPerInch(dpi);
}

void ApplyDPIParam(const std::vector<std::string>& params, bool isLibrary) {
  if (isLibrary) return;
  for (const std::string& param : params) {
    const std::string p = AnsiUpperCase(param);
    // Copy counts from 1: in "-DPI120" characters 2 to 4 are "DPI" and 5 to 7 are "120". The
    // length test comes first, so p[0] is not read from an empty text.
    if (p.size() <= 5 || (p[0] != '-' && p[0] != '/') || Copy(p, 2, 3) != "DPI") continue;
    SetScreenDPI(StrToIntDef(Copy(p, 5, 3), 0));
    // The first matching parameter ends the search even when its number was unusable.
    return;
  }
}

void ApplyDPIParam() {
  (void)kDensityParameterApplied;
  ApplyDPIParam(OwnCommandLine(), LoadedAsLibrary());
}

}  // namespace koru
