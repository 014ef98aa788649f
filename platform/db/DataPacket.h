// The client dataset's data packet: the rows of a query with their column
// descriptions as one block of bytes, which the report library hands to the
// report client (as hexadecimal text) and the client reads back into rows.
//
// Layout (integers little-endian):
//   signature      96 19 E0 BD
//   int32 1, int32 18
//   uint16         column count C
//   int32          row count R
//   int32 3
//   uint16         header size (bytes from the signature to the first row)
//   C columns      uint8 name length, name (Windows-1251), int16 size,
//                  int16 type, int16 attributes, uint16 property count (0)
//   uint16         packet property count (0)
//   R rows         uint8 row state (0), the null marks (2 bits a column,
//                  four columns a byte, first column in the low bits; 1 =
//                  null), then each value that is not null:
//                    integer (type 1)      2, 4 or 8 bytes (the column size)
//                    Boolean (type 3)      int16, -1 true, 0 false
//                    float (type 4)        double
//                    decimal (type 5)      int64, the value times 10,000
//                    date (type 6)         int32 days since 0001-01-01
//                    time (type 7)         int32 milliseconds since midnight
//                    date-time (type 8)    double milliseconds since 0001-01-01
//                    text (type 9 | 0x40)  uint16 byte count, the bytes
//                    blob (type 11 | 0x80) uint32 byte count, the bytes
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/DB.h"

namespace koru {

class TIBDataSet;

// A packet that is not well formed (bad signature, counts that do not fit the
// bytes, unknown column types), and a query with more rows than allowed.
KORU_EXCEPTION(EDataPacketError, EDatabaseError);

struct TPacketColumn {
  std::string Name;
  TFieldType Type = TFieldType::ftUnknown;
  int Size = 0;  // characters of a text column, bytes of an integer column
  bool operator==(const TPacketColumn&) const = default;
};

struct TDataPacket {
  std::vector<TPacketColumn> Columns;
  // One value a column: null, integer, float, currency (decimals), text
  // (also blobs), date-time (dates and times too) or Boolean.
  std::vector<std::vector<TDbValue>> Rows;
};

std::string WriteDataPacket(const TDataPacket& packet);
TDataPacket ReadDataPacket(std::string_view bytes);

// The columns and every row of an open dataset, from its first row. More
// than maxRows rows raise EDataPacketError (nothing is returned).
TDataPacket DataSetToPacket(TIBDataSet& ds, int maxRows);
// The same with a bound on the memory the rows take (their texts and blobs
// and a fixed cost per value): rows past maxBytes raise EDataPacketError, so
// that one statement can make the process hold only so much.
TDataPacket DataSetToPacket(TIBDataSet& ds, int maxRows, std::size_t maxBytes);

}  // namespace koru
