// Fuzz harness of the receipt template builder: any template, filled with
// values that hold pieces of the template itself (its own tags among them),
// must end, keep every width within the bound, print every value as it was
// given and never fail.
// fuzz-libs: koru_platform
// fuzz-sources: ReportsSRC/Reports/forms/CustomCheckBuilder.cpp
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ReportsSRC/Reports/forms/CustomCheckBuilder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  // The template, and as values its first and second halves.
  const std::string half1 = input.substr(0, input.size() / 2), half2 = input.substr(input.size() / 2);
  koru::TCustomCheckBuilder b(input);
  b.SetString("GSM", half1, "");
  b.SetString("Kassir", half2, half1.substr(0, 3));
  b.SetFloat("Summa", half2.substr(0, 6), static_cast<double>(size) * 1.25 - 100.0);
  b.SetFloat("Liter", ".2", -0.0);
  b.SetDateTime("DateTime", half1.substr(0, 20), 46000.5);
  b.SetString(half1.substr(0, 8), half2, "");
  std::string out;
  b.GetText(out);
  // Each tag of the template holds at most one value, bounded by the widest
  // layout or by the longest text given.
  const std::size_t limit = (input.size() + 1) * (2 * koru::TCustomCheckBuilder::kMaxWidth + 2 * input.size() + 64);
  if (out.size() > limit || b.TemplateText() != input) std::abort();
  // A template whose only tag is the goods name prints that value whole.
  koru::TCustomCheckBuilder one("[<#GSM>]");
  one.SetString("GSM", input, "");
  one.GetText(out);
  if (out != "[" + input + "]") std::abort();
  return 0;
}
