// Fuzz harness of the waybill packet import: a query file (zip) or the XML
// packet itself. Bad input must end in the system's exceptions; a packet that
// reads must write back to text that reads and writes the same again.
// fuzz-libs: koru_dataserver
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "ReportsSRC/Sheetmill/dataserver/QueryFile.h"
#include "ReportsSRC/Sheetmill/dataserver/WaybillXml.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  try {
    if (input.rfind("PK", 0) == 0) {
      koru::TPrivateTempDir dir;
      const std::string path = dir.Path() + "/query.zip";
      std::ofstream(path, std::ios::binary) << input;
      input = koru::ReadQueryFile(path, nullptr, 1u << 20);
    }
    const std::string once = koru::WriteXmlPacket(koru::ReadXmlPacket(input));
    if (koru::WriteXmlPacket(koru::ReadXmlPacket(once)) != once) std::abort();
  } catch (const koru::Exception&) {
  }
  return 0;
}
