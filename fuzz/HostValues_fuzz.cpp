// Fuzz harness of the host stand-in's settings file of host values, and of
// the rule for server file names. Bad input must end in the system's
// exceptions; every value read must turn into a variant.
// fuzz-libs: koru_platform
// fuzz-sources: standins/host/HostValues.cpp standins/host/HostStandIn.cpp platform/link/ServerPath.cpp
#include <cstddef>
#include <cstdint>
#include <string>

#include "standins/host/HostStandIn.h"
#include "platform/link/ServerPath.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  try {
    koru::THostValues hv = koru::THostValues::FromText(input, "fuzz");
    for (const auto& [id, sub] : hv.Keys()) {
      try {
        koru::HostValueToVariant(*hv.Find(id, sub));
      } catch (const koru::EHostStandInError&) {  // a "throw:" value
      }
    }
  } catch (const koru::Exception&) {
  }
  try {
    koru::ServerNameParts(input);
  } catch (const koru::EServerPathError&) {
  }
  return 0;
}
