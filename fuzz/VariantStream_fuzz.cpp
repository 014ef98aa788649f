// Fuzz harness of the variant stream reader. The input is tried both as hex
// text (the report answer form) and as a raw stream (the link body form).
// Bad input must end in one of the system's exceptions; whatever reads must
// write back to a stream that reads to the same value.
// fuzz-libs: koru_platform
// fuzz-sources: Library/VariantStream.cpp
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Library/VariantStream.h"

namespace {

void CheckRoundTrip(const koru::Variant& v) {
  if (!(koru::VariantFromStream(koru::VariantToStream(v)) == v)) std::abort();
  if (!(koru::HexToVariant(koru::VariantToHex(v)) == v)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  try {
    CheckRoundTrip(koru::HexToVariant(input));
  } catch (const koru::Exception&) {
  }
  try {
    CheckRoundTrip(koru::VariantFromStream(input));
  } catch (const koru::Exception&) {
  }
  return 0;
}
