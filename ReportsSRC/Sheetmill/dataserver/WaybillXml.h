// The XML data packet of the waybill exchange ("ttn.ttnxml"): the columns of
// the office's TTN rows with their types and one ROW element per waybill, one
// attribute per non-null value. Written in Windows-1251 with CR LF line ends;
// read with a real XML parser (fields matched without letter case, unknown
// attributes ignored, a missing encoding read as Windows-1251).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/db/DB.h"
#include "platform/rtl/Exceptions.h"

namespace koru {

class TIBDataSet;

// A packet that cannot be read: malformed XML, an unknown field type, a
// value that does not fit its type, an archive that is not a query file.
KORU_EXCEPTION(EWaybillPacketError, Exception);

struct TXmlField {
  std::string Name;
  std::string FieldType;  // i2, i4, i8, r8, fixed, string, bin.hex, date, time, dateTime, boolean
  std::string SubType;    // "Text" for a text blob, "Money" for currency
  int Width = 0;
  int Decimals = 0;
  bool Required = false;
};

struct TXmlPacket {
  std::vector<TXmlField> Fields;
  std::vector<std::vector<TDbValue>> Rows;  // one value a field, null where the attribute is absent
  // Index of a field by name without letter case; -1 when absent.
  int FieldIndex(const std::string& name) const;
};

// The packet of every row of an open dataset, from its first row.
TXmlPacket DataSetToXmlPacket(TIBDataSet& ds);
// The file text: the declaration with encoding="windows-1251", CR LF ends.
std::string WriteXmlPacket(const TXmlPacket& packet);
TXmlPacket ReadXmlPacket(std::string_view bytes);

}  // namespace koru
