// Fuzz harness of the data packet reader (the report client reads packets
// that arrive as report answers). Bad input must end in the database layer's
// exceptions; whatever reads must write back to bytes that read and write the same again.
// fuzz-libs: koru_db
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/db/DataPacket.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  try {
    const std::string once = koru::WriteDataPacket(koru::ReadDataPacket(input));
    if (koru::WriteDataPacket(koru::ReadDataPacket(once)) != once) std::abort();
  } catch (const koru::Exception&) {
  }
  return 0;
}
