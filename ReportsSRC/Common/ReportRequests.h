// The words of a report request that the report client and the report
// generator's dispatch table both use: the report numbers the client sends,
// the sub-numbers of request 35 and the element types of a parameter array.
// Both sides take them from here, so that a number changed on one side is
// changed on the other.
#pragma once

#include <cstdint>
#include <string>

#include "ReportsSRC/Common/ReportRecords.h"
#include "platform/com/Variant.h"

namespace koru::rq {

// Report numbers, one constant a record of ReportRecords.h (kBonus = 9;
// kSubRequest = 35, whose element 0 is the sub-number, one byte).
#define KORU_REPORT_NUMBER_CONSTANT(number, Name, answer, title, ...) inline constexpr std::uint8_t k##Name = number;
KORU_NUMBERED_REPORTS(KORU_REPORT_NUMBER_CONSTANT)
#undef KORU_REPORT_NUMBER_CONSTANT

// Sub-numbers of request 35, one constant a record of ReportRecords.h
// (kSubNoChange = 22).
#define KORU_SUB_REPORT_CONSTANT(sub, Name, answer, title, ...) inline constexpr std::int32_t kSub##Name = sub;
KORU_SUB_REPORTS(KORU_SUB_REPORT_CONSTANT)
#undef KORU_SUB_REPORT_CONSTANT

// The type of one element of a parameter array as the client makes it.
enum class TElemType : std::uint8_t {
  Byte,      // one-byte unsigned integer (sub-numbers, placeholders)
  ShortInt,  // one-byte signed integer (the -1 of the open shift)
  Int,       // 32-bit integer (smaller integer types count as this too)
  Date,      // date-time
  Text,      // 8-bit string
  Bool,      // Boolean
  Array,     // variant array
  Empty,     // unassigned
  Other,     // anything else (a floating-point number, a currency, ...)
};
TElemType ElemTypeOf(const Variant& v);
// "b", "sb", "i", "t", "s", "B", "a", "e", "?": the letters the request
// tables use.
const char* ElemTypeLetter(TElemType t);
// The letters of every element of a one-dimensional array ("b i i t t").
std::string ElemTypeLetters(const Variant& params);

// What a builder's parameter takes, and whether an element of a type is
// taken by it as the client means it: an integer from any integer type, a
// date-time from a date-time or an integer (the open shift's zeros), a text
// from a text only, a Boolean from a Boolean only.
enum class TTakes : std::uint8_t { Int, Date, Text, Bool, Any };
bool ElementTakenAs(TElemType element, TTakes takes);

// A one-byte sub-number or placeholder, and the one-byte signed -1.
inline Variant Byte(int v) { return Variant(static_cast<unsigned char>(v)); }
inline Variant ShortInt(int v) { return Variant(static_cast<signed char>(v)); }
// A 32-bit integer and a date-time element.
inline Variant Int(std::int32_t v) { return Variant(v); }
inline Variant Time(TDateTime t) { return Variant::Date(t); }

}  // namespace koru::rq
