// The shared words of report requests (see ReportRequests.h).
#include "ReportsSRC/Common/ReportRequests.h"

namespace koru::rq {

// Dereferences first, so a by-reference variant is classed by the value it refers to; an array is
// Array whatever its elements hold.
TElemType ElemTypeOf(const Variant& value) {
  const Variant& v = value.Deref();
  if (v.IsArray()) return TElemType::Array;
  switch (v.BaseType()) {
    case varEmpty: return TElemType::Empty;
    case varByte: return TElemType::Byte;
    case varShortInt: return TElemType::ShortInt;
    // Width and sign are lost here: an Int64 also becomes Int, so Int does not promise that the
    // value fits 32 bits.
    case varSmallint:
    case varInteger:
    case varWord:
    case varLongWord:
    case varInt64: return TElemType::Int;
    case varDate: return TElemType::Date;
    case varOleStr: return TElemType::Text;
    case varBoolean: return TElemType::Bool;
    default: break;
  }
  // Catches string variants other than varOleStr; Null, unlike Empty, ends as Other.
  return VarIsStr(v) ? TElemType::Text : TElemType::Other;
}

const char* ElemTypeLetter(TElemType t) {
  switch (t) {
    case TElemType::Byte: return "b";
    case TElemType::ShortInt: return "sb";
    case TElemType::Int: return "i";
    case TElemType::Date: return "t";
    case TElemType::Text: return "s";
    case TElemType::Bool: return "B";
    case TElemType::Array: return "a";
    case TElemType::Empty: return "e";
    case TElemType::Other: break;
  }
  return "?";
}

std::string ElemTypeLetters(const Variant& params) {
  std::string out;
  // A non-array gives the same empty text as an array without elements.
  if (!params.IsArray()) return out;
  // Uses the array's own bounds, so it need not start at 0; a byte followed by a date gives "b t".
  for (int i = VarArrayLowBound(params, 1); i <= VarArrayHighBound(params, 1); ++i) {
    if (!out.empty()) out += ' ';
    out += ElemTypeLetter(ElemTypeOf(params.Get({i})));
  }
  return out;
}

bool ElementTakenAs(TElemType e, TTakes takes) {
  const bool integer = e == TElemType::Byte || e == TElemType::ShortInt || e == TElemType::Int;
  switch (takes) {
    case TTakes::Int: return integer;
    // One-way: a Date parameter takes integers, but an Int parameter refuses a date-time.
    case TTakes::Date: return e == TElemType::Date || integer;
    case TTakes::Text: return e == TElemType::Text;
    case TTakes::Bool: return e == TElemType::Bool;
    // Even Empty and Other pass here.
    case TTakes::Any: return true;
  }
  return false;
}

}  // namespace koru::rq
