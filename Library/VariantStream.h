// The variant stream: one OLE variant as bytes in a fixed little-endian
// layout, and that stream as upper-case hexadecimal text. The report library
// answers its custom-function request with the hex text, the report client
// reads it back, and the station-server link carries the raw stream as its
// call bodies. Writer and reader live here together so that the two sides
// can never drift apart.
//
// Layout of one item: a 32-bit type code (variant type in the low 16 bits,
// 0x2000 array, 0x4000 by reference), then by type: nothing (empty, null),
// the value's bytes (numbers, dates, currency, Boolean, error codes), a
// 32-bit count and that many UTF-16LE units (strings), a complete item (the
// code 0x4000 alone: a reference to a variant), or for arrays the dimension
// count, the low bounds, the high bounds and then either a byte count and the
// elements as they lie in storage (fixed-size element types, the first
// dimension varying fastest) or one item per element (the last index varying
// fastest). An empty one-dimensional array of items carries one filler item.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/com/Variant.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/Exceptions.h"

namespace koru {

// Raised for variant types the stream cannot carry and for streams that do
// not hold a well-formed item. A stream that ends early raises the memory
// stream's EStreamError "Stream read error".
KORU_EXCEPTION(EInterpreterError, Exception);

// Items nest (arrays of variants, references to variants) at most this deep;
// deeper values are refused by writer and reader alike.
inline constexpr int kVariantStreamMaxDepth = 64;

// Appends V at the stream's position.
void WriteVariantToStream(TMemoryStream& stream, const Variant& v);
// Writes V into a fresh stream and sets Text to the stream's hex text.
void VariantToHex(const Variant& v, std::string& text);
std::string VariantToHex(const Variant& v);

// Reads one item at the stream's position into V.
void ReadVariantFromStream(TMemoryStream& stream, Variant& v);
// Decodes the hex text (two digits "0".."9", "A".."F" per byte) and reads one
// item from its start; bytes after the item are not looked at. Text of odd
// length or with any other character raises EInterpreterError.
void HexToVariant(std::string_view hex, Variant& v);
Variant HexToVariant(std::string_view hex);

// The raw stream of one variant, and back: the body form of the station-server
// link. VariantFromStream wants exactly one item and nothing after it.
std::string VariantToStream(const Variant& v);
Variant VariantFromStream(std::string_view bytes);

}  // namespace koru
