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

// Report numbers.
inline constexpr std::uint8_t kPrxReceipts = 0;        // fuel receipts by operation range
inline constexpr std::uint8_t kBonus = 9;              // bonuses and discounts
inline constexpr std::uint8_t kTrkHistory = 10;        // dispenser sales history
inline constexpr std::uint8_t kStatementPeriod = 11;   // statement over a period
inline constexpr std::uint8_t kCounterpartyPeriod = 12;
inline constexpr std::uint8_t kCarPeriod = 13;
inline constexpr std::uint8_t kStatementShift = 14;
inline constexpr std::uint8_t kCounterpartyShift = 15;
inline constexpr std::uint8_t kStatementCurrentShift = 16;
inline constexpr std::uint8_t kCounterpartyCurrentShift = 17;
inline constexpr std::uint8_t kTerminalReturns = 19;
inline constexpr std::uint8_t kContractsShift = 25;
inline constexpr std::uint8_t kContractsCurrentShift = 26;
inline constexpr std::uint8_t kPrxPumpOuts = 31;
inline constexpr std::uint8_t kReturns = 34;
inline constexpr std::uint8_t kSubRequest = 35;        // element 0 is the sub-number (one byte)
inline constexpr std::uint8_t kShiftReport = 45;
inline constexpr std::uint8_t kCouponFuelling = 46;
inline constexpr std::uint8_t kCardReport = 52;
inline constexpr std::uint8_t kDriverPeriod = 53;
inline constexpr std::uint8_t kHtmlOfLast = 55;
inline constexpr std::uint8_t kBankBonus = 107;
inline constexpr std::uint8_t kSubVidOpl = 109;

// Sub-numbers of request 35, one constant a record of ReportRecords.h
// (kSubNoChange = 22).
#define KORU_SUB_REPORT_CONSTANT(sub, Name, answer, title) inline constexpr std::int32_t kSub##Name = sub;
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

}  // namespace koru::rq
