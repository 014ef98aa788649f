// The OLE Variant stand-in: storage, copying, variant arrays and the Delphi
// runtime's conversion rules.
#include "platform/com/Variant.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <ostream>

#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"

namespace koru {

namespace {

// Keeps a value as a type code plus raw bits, a UTF-16 string or an owned array, and converts
// between the types. Conversions call Deref first; RawData or OleStr then find the value, held
// inside or by reference, and RawInt and RawFloat widen it for the As... methods. VarAsType picks
// among those methods by target type, and TVarArray::Put uses it to store elements in the array's
// own type. References are stripped by Plain before a value enters a varVariant array. The limit
// below bounds the walk in Deref, so a variant that refers to itself cannot loop forever.
constexpr int kMaxRefDepth = 16;

[[noreturn]] void CastError(TVarType from, TVarType to) {
  throw EVariantTypeCastError("Could not convert variant of type (" + VarTypeAsText(from) + ") into type (" +
                              VarTypeAsText(to) + ")");
}

[[noreturn]] void Overflow() { throw EVariantOverflowError("Variant overflow"); }

[[noreturn]] void NotArray() { throw EVariantInvalidArgError("Variant is not an array"); }

[[noreturn]] void BadIndex() { throw EVariantBadIndexError("Variant or safe array index out of bounds"); }

[[noreturn]] void CreateError() { throw EVariantArrayCreateError("Error creating variant or safe array"); }

[[noreturn]] void BadType() { throw EVariantBadVarTypeError("Invalid variant type"); }

// Boolean counts as an integer here, so True converts to -1 in the numeric conversions. Callers
// that must tell it apart test for varBoolean themselves, as AsString and VarIsNumeric do.
bool IsIntegerType(TVarType t) {
  switch (t) {
    case varSmallint: case varInteger: case varShortInt: case varByte:
    case varWord: case varLongWord: case varInt64: case varBoolean:
      return true;
    default:
      return false;
  }
}

bool IsFloatType(TVarType t) { return t == varSingle || t == varDouble || t == varDate; }

// Copies exactly the width of the type and lets the return widen it, so signed types keep their
// sign and unsigned ones stay positive: the byte 0xFF gives -1 as varShortInt and 255 as varByte.
// memcpy is used because p may point into caller storage of unknown alignment. The default reads
// eight bytes, which also serves currency when callers pass varInt64.
std::int64_t RawInt(TVarType t, const void* p) {
  switch (t) {
    case varShortInt: { std::int8_t v; std::memcpy(&v, p, 1); return v; }
    case varByte: { std::uint8_t v; std::memcpy(&v, p, 1); return v; }
    case varSmallint:
    case varBoolean: { std::int16_t v; std::memcpy(&v, p, 2); return v; }
    case varWord: { std::uint16_t v; std::memcpy(&v, p, 2); return v; }
    case varInteger:
    case varError: { std::int32_t v; std::memcpy(&v, p, 4); return v; }
    case varLongWord: { std::uint32_t v; std::memcpy(&v, p, 4); return v; }
    default: { std::int64_t v; std::memcpy(&v, p, 8); return v; }
  }
}

// Double and date share the same eight-byte form, so only Single needs its own read; four bytes
// are all its storage is sure to have.
double RawFloat(TVarType t, const void* p) {
  if (t == varSingle) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
  }
  double d;
  std::memcpy(&d, p, 8);
  return d;
}

// Round half to even, as the runtime's Round does; out of range raises.
std::int64_t RoundToInt64(double d) {
  if (std::isnan(d)) Overflow();
  double r = std::nearbyint(d);
  // The upper bound is strict because 2^63 is exact as a double but one too large for the result
  // type. Infinities fail the test as well, so the cast below sees only values that fit.
  if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) Overflow();
  return static_cast<std::int64_t>(r);
}

// Currency (ten-thousandths) to an integer, half to even.
std::int64_t RoundCurrency(std::int64_t scaled) {
  // Division truncates toward zero, so r has the sign of scaled and the two directions need
  // separate tests. 25000 gives q=2, r=5000 and stays 2, since q is even; 35000 gives q=3 and goes
  // to 4; -15000 gives q=-1 and goes to -2.
  std::int64_t q = scaled / 10000, r = scaled % 10000;
  if (r > 5000 || (r == 5000 && (q & 1))) ++q;
  else if (r < -5000 || (r == -5000 && (q & 1))) --q;
  return q;
}

std::int64_t DoubleToCurrency(double d) {
  if (std::isnan(d)) Overflow();
  double r = std::nearbyint(d * 10000.0);
  if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) Overflow();
  return static_cast<std::int64_t>(r);
}

std::string CurrencyText(std::int64_t scaled) {
  return Format("%.18g", {TVarRec::Currency(scaled)});
}

// The plain value of a variant: references followed and dropped.
Variant Plain(const Variant& v) {
  const Variant& d = v.Deref();
  // Without a reference the value is returned as a deep copy, arrays included. With one, the
  // string or the bytes are read from the target now, so the result no longer depends on the
  // target's lifetime. A chain longer than Deref follows has neither and ends as Empty.
  if (!d.IsByRef()) return d;
  if (d.BaseType() == varOleStr) return Variant(d.OleStr());
  if (d.RawData() != nullptr) return Variant::FromBytes(d.BaseType(), d.RawData());
  return Variant();
}

}  // namespace

std::size_t VarTypeSize(TVarType t) {
  switch (t) {
    case varShortInt: case varByte: return 1;
    case varSmallint: case varBoolean: case varWord: return 2;
    case varInteger: case varSingle: case varError: case varLongWord: return 4;
    case varDouble: case varCurrency: case varDate: case varInt64: return 8;
    default: return 0;
  }
}

// Error has a size but is kept out, so error arrays store variants in items_ instead of bytes.
bool VarTypeIsFixedElement(TVarType t) { return t != varError && VarTypeSize(t) != 0; }

std::string VarTypeAsText(TVarType type) {
  // The table is indexed by the type code, so its order must follow the var constants; the entry
  // "$000F" holds the place of a code without a name.
  static const char* const kNames[] = {"Empty",   "Null",     "Smallint", "Integer", "Single", "Double",
                                       "Currency", "Date",    "OleStr",   "Dispatch", "Error", "Boolean",
                                       "Variant", "Unknown",  "Decimal",  "$000F",   "ShortInt", "Byte",
                                       "Word",    "LongWord", "Int64"};
  TVarType base = type & varTypeMask;
  std::string name;
  if (base < sizeof kNames / sizeof kNames[0]) {
    name = kNames[base];
  } else if (base == 0x100) {
    name = "String";
  } else {
    char buf[8];
    std::snprintf(buf, sizeof buf, "$%04X", static_cast<unsigned>(base));
    name = buf;
  }
  // Array is put in front before ByRef, so a type with both flags reads "ByRef Array Integer".
  if (type & varArray) name = "Array " + name;
  if (type & varByRef) name = "ByRef " + name;
  return name;
}

// --- Variant --------------------------------------------------------------

Variant::Variant() noexcept = default;
// Defined here, where TVarArray is complete, as deleting through arr_ requires. The pointer in
// v_.ref is not released, be it a reference or an interface: the variant does not own it.
Variant::~Variant() = default;

Variant::Variant(const Variant& o) { CopyFrom(o); }

Variant::Variant(Variant&& o) noexcept
    : vt_(o.vt_), v_(o.v_), str_(std::move(o.str_)), arr_(std::move(o.arr_)) {
  // The source must become Empty, because its type code would otherwise still claim an array or
  // string that has just been moved out.
  o.Clear();
}

Variant& Variant::operator=(const Variant& o) {
  if (this != &o) {
    // The copy is finished before the old contents go. This lets a variant be assigned from an
    // element of its own array, and leaves the target unchanged if copying throws.
    Variant copy(o);
    *this = std::move(copy);
  }
  return *this;
}

Variant& Variant::operator=(Variant&& o) noexcept {
  if (this != &o) {
    vt_ = o.vt_;
    v_ = o.v_;
    str_ = std::move(o.str_);
    arr_ = std::move(o.arr_);
    o.Clear();
  }
  return *this;
}

void Variant::Clear() noexcept {
  vt_ = varEmpty;
  v_.i64 = 0;
  str_.clear();
  arr_.reset();
}

// Meant for a freshly constructed variant: arr_ is left alone when the source has no array, so an
// earlier array would stay behind. The array is cloned, so the two variants share no elements; a
// reference is copied as a pointer and still names the same target.
void Variant::CopyFrom(const Variant& o) {
  vt_ = o.vt_;
  v_ = o.v_;
  str_ = o.str_;
  if (o.arr_) arr_ = std::make_unique<TVarArray>(*o.arr_);
}

// True is stored as -1, all bits set in 16 bits, which is the OLE form of a Boolean.
Variant::Variant(bool v) : vt_(varBoolean) { v_.i16 = v ? -1 : 0; }
Variant::Variant(signed char v) : vt_(varShortInt) { v_.i8 = v; }
Variant::Variant(unsigned char v) : vt_(varByte) { v_.u8 = v; }
Variant::Variant(short v) : vt_(varSmallint) { v_.i16 = v; }
Variant::Variant(unsigned short v) : vt_(varWord) { v_.u16 = v; }
Variant::Variant(int v) : vt_(varInteger) { v_.i32 = v; }
Variant::Variant(unsigned v) : vt_(varLongWord) { v_.u32 = v; }
Variant::Variant(long v) : vt_(varInt64) { v_.i64 = v; }
Variant::Variant(long long v) : vt_(varInt64) { v_.i64 = v; }
Variant::Variant(unsigned long v) : vt_(varInt64) { v_.i64 = static_cast<std::int64_t>(v); }
Variant::Variant(unsigned long long v) : vt_(varInt64) { v_.i64 = static_cast<std::int64_t>(v); }
Variant::Variant(float v) : vt_(varSingle) { v_.f32 = v; }
Variant::Variant(double v) : vt_(varDouble) { v_.f64 = v; }
Variant::Variant(char c) : vt_(varOleStr), str_(Cp1251ToUtf16(std::string_view(&c, 1))) {}
Variant::Variant(const char* s) : vt_(varOleStr), str_(Cp1251ToUtf16(s ? s : "")) {}
Variant::Variant(const std::string& s) : vt_(varOleStr), str_(Cp1251ToUtf16(s)) {}
Variant::Variant(std::string_view s) : vt_(varOleStr), str_(Cp1251ToUtf16(s)) {}
Variant::Variant(std::u16string s) : vt_(varOleStr), str_(std::move(s)) {}

Variant Variant::Null() {
  Variant v;
  v.vt_ = varNull;
  return v;
}

Variant Variant::Currency(std::int64_t scaled) {
  Variant v;
  v.vt_ = varCurrency;
  v.v_.i64 = scaled;
  return v;
}

Variant Variant::Date(TDateTime dt) {
  Variant v;
  v.vt_ = varDate;
  v.v_.f64 = dt;
  return v;
}

Variant Variant::Error(std::int32_t code) {
  Variant v;
  v.vt_ = varError;
  v.v_.i32 = code;
  return v;
}

Variant Variant::Interface(TVarType type, void* pointer) {
  // Other types are refused because v_.ref would be read as a number or as a reference. The
  // pointer is stored without adding a reference count.
  if (type != varDispatch && type != varUnknown) BadType();
  Variant v;
  v.vt_ = type;
  v.v_.ref = pointer;
  return v;
}

Variant Variant::FromBytes(TVarType type, const void* bytes) {
  std::size_t n = VarTypeSize(type);
  // Types with flags or without a fixed size are refused, which also keeps the copy within the
  // eight bytes of the union. The bytes pointer is not checked, so it must be readable for the
  // full size of the type.
  if (n == 0 || type != (type & varTypeMask)) BadType();
  Variant v;
  v.vt_ = type;
  std::memcpy(&v.v_, bytes, n);
  return v;
}

Variant Variant::ByRef(TVarType type, void* location) {
  if (VarTypeSize(type) == 0 || type != (type & varTypeMask) || location == nullptr) BadType();
  Variant v;
  v.vt_ = type | varByRef;
  v.v_.ref = location;
  return v;
}

Variant Variant::ByRef(std::u16string* location) {
  if (location == nullptr) BadType();
  Variant v;
  v.vt_ = varOleStr | varByRef;
  v.v_.ref = location;
  return v;
}

Variant Variant::ByRef(Variant* target) {
  if (target == nullptr) BadType();
  Variant v;
  v.vt_ = varVariant | varByRef;
  v.v_.ref = target;
  return v;
}

const Variant& Variant::Deref() const noexcept {
  const Variant* v = this;
  // Only references to variants are followed; a reference to a plain value, such as a by-reference
  // Integer, is returned as it stands. After kMaxRefDepth steps the walk stops at whatever it has
  // reached, which may still be a reference.
  for (int i = 0; i < kMaxRefDepth && v->vt_ == (varVariant | varByRef); ++i) v = static_cast<const Variant*>(v->v_.ref);
  return *v;
}

Variant* Variant::RefTarget() const noexcept {
  return vt_ == (varVariant | varByRef) ? static_cast<Variant*>(v_.ref) : nullptr;
}

const void* Variant::RawData() const noexcept {
  const Variant& d = Deref();
  // An array's type code has a base type with a size too, but its bytes belong to the TVarArray,
  // so it is excluded first. For a value held inside, the result points into the variant itself
  // and is valid only while that variant lives unchanged.
  if (d.vt_ & varArray) return nullptr;
  if (VarTypeSize(d.BaseType()) == 0) return nullptr;
  return d.IsByRef() ? d.v_.ref : static_cast<const void*>(&d.v_);
}

const std::u16string& Variant::OleStr() const {
  const Variant& d = Deref();
  // Only the ByRef flag is masked off, so an array of strings still has its Array flag here and
  // raises instead of returning an unused str_.
  if ((d.vt_ & ~varByRef) != varOleStr) CastError(d.vt_, varOleStr);
  return d.IsByRef() ? *static_cast<const std::u16string*>(d.v_.ref) : d.str_;
}

// Empty counts as 0, but Null raises, as do arrays, since their flag keeps them from matching a
// base type.
std::int64_t Variant::AsInt64() const {
  const Variant& d = Deref();
  TVarType t = d.vt_ & ~varByRef;
  if (t == varEmpty) return 0;
  if (IsIntegerType(t)) return RawInt(t, d.RawData());
  if (IsFloatType(t)) return RoundToInt64(RawFloat(t, d.RawData()));
  if (t == varCurrency) return RoundCurrency(RawInt(varInt64, d.RawData()));
  if (t == varOleStr) {
    std::string s = Utf16ToCp1251(d.OleStr());
    std::int64_t i;
    // Whole-number text is tried first because it keeps full 64-bit precision; going through
    // double would lose digits above 2^53. The float attempt then accepts text with a fraction,
    // rounded half to even.
    if (TryStrToInt64(s, i)) return i;
    double f;
    if (TryStrToFloat(s, f)) return RoundToInt64(f);
  }
  CastError(d.vt_, varInt64);
}

std::int32_t Variant::AsInteger() const {
  const Variant& d = Deref();
  std::int64_t v;
  // The error is caught and raised again so that its text names Integer as the target rather than
  // Int64. Overflow errors pass through untouched.
  try {
    v = d.AsInt64();
  } catch (const EVariantTypeCastError&) {
    CastError(d.vt_, varInteger);
  }
  // A long word keeps its bits, as the runtime's cast does.
  if ((d.vt_ & ~varByRef) == varLongWord) return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
  // A long word has already returned above, so 4294967295 comes out as -1 there, while the same
  // number held as Int64 overflows here.
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) Overflow();
  return static_cast<std::int32_t>(v);
}

double Variant::AsDouble() const {
  const Variant& d = Deref();
  TVarType t = d.vt_ & ~varByRef;
  if (t == varEmpty) return 0;
  if (IsIntegerType(t)) return static_cast<double>(RawInt(t, d.RawData()));
  if (IsFloatType(t)) return RawFloat(t, d.RawData());
  if (t == varCurrency) return static_cast<double>(RawInt(varInt64, d.RawData())) / 10000.0;
  if (t == varOleStr) {
    double f;
    if (TryStrToFloat(Utf16ToCp1251(d.OleStr()), f)) return f;
  }
  CastError(d.vt_, varDouble);
}

std::int64_t Variant::AsCurrency() const {
  const Variant& d = Deref();
  TVarType t = d.vt_ & ~varByRef;
  // The stored value is already in ten-thousandths and must not be scaled again.
  if (t == varCurrency) return RawInt(varInt64, d.RawData());
  if (t == varEmpty) return 0;
  if (IsIntegerType(t)) {
    std::int64_t v = RawInt(t, d.RawData());
    // Tests before multiplying, since signed overflow is undefined: 922337203685477 is the largest
    // integer that still fits once scaled.
    if (v > std::numeric_limits<std::int64_t>::max() / 10000 || v < std::numeric_limits<std::int64_t>::min() / 10000)
      Overflow();
    return v * 10000;
  }
  if (IsFloatType(t)) return DoubleToCurrency(RawFloat(t, d.RawData()));
  if (t == varOleStr) {
    double f;
    if (TryStrToFloat(Utf16ToCp1251(d.OleStr()), f)) return DoubleToCurrency(f);
  }
  CastError(d.vt_, varCurrency);
}

TDateTime Variant::AsDateTime() const {
  const Variant& d = Deref();
  TVarType t = d.vt_ & ~varByRef;
  // Text is parsed as a date and not as a number, so it must be handled before the numeric route.
  // Other types become the day count of a TDateTime directly: the integer 2 gives 2.0.
  if (t == varOleStr) {
    TDateTime dt;
    if (TryStrToDateTime(Utf16ToCp1251(d.OleStr()), dt)) return dt;
    CastError(d.vt_, varDate);
  }
  if (t == varEmpty || IsIntegerType(t) || IsFloatType(t) || t == varCurrency) return d.AsDouble();
  CastError(d.vt_, varDate);
}

bool Variant::AsBoolean() const {
  const Variant& d = Deref();
  TVarType t = d.vt_ & ~varByRef;
  if (t == varEmpty) return false;
  if (IsIntegerType(t)) return RawInt(t, d.RawData()) != 0;
  if (IsFloatType(t)) return RawFloat(t, d.RawData()) != 0;
  if (t == varCurrency) return RawInt(varInt64, d.RawData()) != 0;
  if (t == varOleStr) {
    std::string s = Utf16ToCp1251(d.OleStr());
    // The words are compared without regard to case before a number is tried, so "true" and "1"
    // both give true; text that is neither a word nor a number raises.
    if (AnsiSameText(s, "True")) return true;
    if (AnsiSameText(s, "False")) return false;
    double f;
    if (TryStrToFloat(s, f)) return f != 0;
  }
  CastError(d.vt_, varBoolean);
}

std::string Variant::AsString() const {
  const Variant& d = Deref();
  TVarType t = d.vt_ & ~varByRef;
  switch (t) {
    case varEmpty: return {};
    case varOleStr: return Utf16ToCp1251(d.OleStr());
    case varBoolean: return RawInt(t, d.RawData()) != 0 ? "True" : "False";
    case varSingle:
    case varDouble: return FloatToStr(RawFloat(t, d.RawData()));
    case varDate: return DateTimeToStr(RawFloat(t, d.RawData()));
    case varCurrency: return CurrencyText(RawInt(varInt64, d.RawData()));
    default:
      if (IsIntegerType(t)) return IntToStr(RawInt(t, d.RawData()));
      // The code 0x100 is used only for its name, "String", in the message; AsWideString catches
      // this error and reports OleStr instead.
      CastError(d.vt_, 0x100);
  }
}

std::u16string Variant::AsWideString() const {
  const Variant& d = Deref();
  // OLE text is returned directly, because a detour through Windows-1251 would lose characters
  // outside that code page.
  if ((d.vt_ & ~varByRef) == varOleStr) return d.OleStr();
  try {
    return Cp1251ToUtf16(d.AsString());
  } catch (const EVariantTypeCastError&) {
    CastError(d.vt_, varOleStr);
  }
}

const TVarArray& Variant::Array() const {
  const Variant& d = Deref();
  if (!(d.vt_ & varArray) || !d.arr_) NotArray();
  return *d.arr_;
}

// Reuses the checks of the const overload. As that one follows references, writing through a
// by-reference variant changes the target's array.
TVarArray& Variant::Array() { return const_cast<TVarArray&>(static_cast<const Variant*>(this)->Array()); }

Variant Variant::Get(const std::vector<int>& index) const { return Array().Get(index); }

void Variant::Put(const std::vector<int>& index, const Variant& v) { Array().Put(index, v); }

// Types are compared flags included and without following references, so Integer 1 and Int64 1
// differ. References are equal when they name the same location, not when their targets hold equal
// values. Fixed-size values compare by bits: identical NaNs are equal, while 0.0 and -0.0 are not.
bool operator==(const Variant& a, const Variant& b) {
  if (a.VType() != b.VType()) return false;
  TVarType t = a.VType();
  if (t & varArray) return a.Array() == b.Array();
  if (t & varByRef) {
    if (t == (varVariant | varByRef)) return a.RefTarget() == b.RefTarget();
    return a.RawData() == b.RawData() && (t != (varOleStr | varByRef) || &a.OleStr() == &b.OleStr());
  }
  if (t == varOleStr) return a.OleStr() == b.OleStr();
  if (t == varDispatch || t == varUnknown) return a.v_.ref == b.v_.ref;
  std::size_t n = VarTypeSize(t);
  if (n != 0) return std::memcmp(a.RawData(), b.RawData(), n) == 0;
  // Empty and Null end here: they carry no value, so equal types are enough.
  return true;
}

std::ostream& operator<<(std::ostream& os, const Variant& v) {
  os << VarTypeAsText(v.VType());
  const Variant& d = v.Deref();
  if (d.IsArray()) {
    const TVarArray& a = d.Array();
    for (const auto& b : a.Bounds()) os << " [" << b.Low << ".." << b.High << "]";
    os << " {";
    for (std::int64_t i = 0; i < a.ElementCount(); ++i) {
      if (i) os << ", ";
      if (VarTypeIsFixedElement(a.ElementType()))
        os << Variant::FromBytes(a.ElementType(), a.Data() + i * a.ElementSize());
      else
        os << a.Items()[i];
    }
    return os << "}";
  }
  TVarType t = d.VType() & ~varByRef;
  if (t == varOleStr) return os << " \"" << Cp1251ToUtf8(d.AsString()) << "\"";
  // Error codes are printed from their raw bits, since AsString raises for them.
  if (t == varError) return os << " " << RawInt(t, d.RawData());
  if (VarTypeSize(t) != 0) return os << " " << Cp1251ToUtf8(d.AsString());
  return os;
}

// --- arrays ---------------------------------------------------------------

TVarArray::TVarArray(std::vector<TVarArrayBound> bounds, TVarType elementType)
    : bounds_(std::move(bounds)), elemType_(elementType), elemSize_(0), count_(1) {
  bool known = VarTypeIsFixedElement(elementType) || elementType == varOleStr || elementType == varError ||
               elementType == varVariant;
  if (!known || bounds_.empty() || static_cast<int>(bounds_.size()) > kMaxDims) CreateError();
  for (const auto& b : bounds_) {
    // Count is High - Low + 1, so 0..-1 is a valid empty dimension, while 5..3 gives -1 and is
    // refused. One empty dimension makes the whole array empty, yet later dimensions are still
    // checked for negative counts.
    std::int64_t n = b.Count();
    if (n < 0) CreateError();
    if (n == 0) {
      count_ = 0;
    } else if (count_ != 0) {
      // With both factors held to kMaxElements, 2^26, the product is at most 2^52 and cannot
      // overflow before it is compared.
      if (n > kMaxElements || count_ * n > kMaxElements) CreateError();
      count_ *= n;
    }
  }
  if (VarTypeIsFixedElement(elementType)) {
    elemSize_ = VarTypeSize(elementType);
    bytes_.assign(static_cast<std::size_t>(count_) * elemSize_, 0);
  } else {
    // Elements start with a value of the array's own type: an empty string, error code 0, or Empty
    // for varVariant.
    Variant blank;
    if (elementType == varOleStr) blank = Variant(std::u16string());
    else if (elementType == varError) blank = Variant::Error(0);
    items_.assign(static_cast<std::size_t>(count_), blank);
  }
}

const TVarArrayBound& TVarArray::Bound(int dim) const {
  if (dim < 1 || dim > DimCount()) BadIndex();
  return bounds_[dim - 1];
}

std::int64_t TVarArray::Offset(const std::vector<int>& index) const {
  if (index.size() != bounds_.size()) BadIndex();
  // The stride grows by the size of the dimensions already passed, so the first one varies
  // fastest. With bounds 1..2 and 0..2, index {2, 1} gives (2-1)*1 + (1-0)*2 = 3.
  std::int64_t off = 0, stride = 1;
  for (std::size_t k = 0; k < bounds_.size(); ++k) {
    const TVarArrayBound& b = bounds_[k];
    if (index[k] < b.Low || index[k] > b.High) BadIndex();
    off += (static_cast<std::int64_t>(index[k]) - b.Low) * stride;
    stride *= b.Count();
  }
  return off;
}

Variant TVarArray::Get(const std::vector<int>& index) const {
  std::int64_t off = Offset(index);
  // A nonzero elemSize_ marks byte storage; this same test chooses between bytes_ and items_ in
  // Put.
  if (elemSize_) return Variant::FromBytes(elemType_, bytes_.data() + off * elemSize_);
  return items_[static_cast<std::size_t>(off)];
}

void TVarArray::Put(const std::vector<int>& index, const Variant& v) {
  std::int64_t off = Offset(index);
  if (elemSize_) {
    // Conversion comes before the write, so a failed cast or overflow leaves the old element in
    // place. The result has exactly elemType_, which makes its raw bytes elemSize_ long.
    Variant c = VarAsType(v, elemType_);
    std::memcpy(bytes_.data() + off * elemSize_, c.RawData(), elemSize_);
  } else if (elemType_ == varVariant) {
    // Stored without its reference, so the element cannot dangle when the caller's storage goes
    // away.
    items_[static_cast<std::size_t>(off)] = Plain(v);
  } else {
    items_[static_cast<std::size_t>(off)] = VarAsType(v, elemType_);
  }
}

bool TVarArray::operator==(const TVarArray& o) const {
  if (elemType_ != o.elemType_ || bounds_.size() != o.bounds_.size()) return false;
  for (std::size_t k = 0; k < bounds_.size(); ++k)
    if (bounds_[k].Low != o.bounds_[k].Low || bounds_[k].High != o.bounds_[k].High) return false;
  return bytes_ == o.bytes_ && items_ == o.items_;
}

Variant VarArrayCreate(const std::vector<int>& bounds, TVarType elementType) {
  // Bounds come in low/high pairs, hence the even count; {0, 4, 1, 3} describes a 5 by 3 array.
  if (bounds.empty() || bounds.size() % 2 != 0) CreateError();
  std::vector<TVarArrayBound> b;
  for (std::size_t i = 0; i < bounds.size(); i += 2) b.push_back({bounds[i], bounds[i + 1]});
  Variant v;
  v.arr_ = std::make_unique<TVarArray>(std::move(b), elementType);
  v.vt_ = varArray | elementType;
  return v;
}

Variant VarArrayOf(const std::vector<Variant>& items) {
  // An empty list gives the bounds 0..-1, a valid array without elements.
  Variant v = VarArrayCreate({0, static_cast<int>(items.size()) - 1}, varVariant);
  for (std::size_t i = 0; i < items.size(); ++i) v.Array().Items()[i] = Plain(items[i]);
  return v;
}

Variant VarArrayOf(std::vector<Variant>&& items) {
  Variant v = VarArrayCreate({0, static_cast<int>(items.size()) - 1}, varVariant);
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Moving a by-reference item would carry the reference into the array, so such items are
    // resolved and copied instead.
    if (items[i].IsByRef())
      v.Array().Items()[i] = Plain(items[i]);
    else
      v.Array().Items()[i] = std::move(items[i]);
  }
  items.clear();
  return v;
}

// Gives 0 for a value that is not an array, whereas the two bound functions below raise.
int VarArrayDimCount(const Variant& v) { return v.IsArray() ? v.Array().DimCount() : 0; }
int VarArrayLowBound(const Variant& v, int dim) { return v.Array().Bound(dim).Low; }
int VarArrayHighBound(const Variant& v, int dim) { return v.Array().Bound(dim).High; }

bool VarIsStr(const Variant& v) { return (v.Deref().VType() & ~varByRef) == varOleStr; }

bool VarIsNumeric(const Variant& v) {
  TVarType t = v.Deref().VType() & ~varByRef;
  // Boolean is taken out again because IsIntegerType includes it. Dates do not count as numeric
  // here, nor do arrays, whose flag is still in t.
  return (IsIntegerType(t) && t != varBoolean) || t == varSingle || t == varDouble || t == varCurrency;
}

std::string VarToStr(const Variant& v) { return v.IsNull() ? std::string() : v.AsString(); }

Variant VarAsType(const Variant& v, TVarType type) {
  const Variant& d = v.Deref();
  if (type & varArray) {
    // Arrays convert only to their own exact type, as a deep copy; elements are not converted.
    if ((d.VType() & ~varByRef) == type) return Plain(d);
    CastError(d.VType(), type);
  }
  if (d.IsArray()) CastError(d.VType(), type);
  // Reads through 64 bits and then checks the target's limits, so 300 to varByte overflows instead
  // of being cut to 44. As in AsInteger, a cast error is raised again to name the type asked for.
  auto ranged = [&](std::int64_t lo, std::int64_t hi) {
    std::int64_t i;
    try {
      i = d.AsInt64();
    } catch (const EVariantTypeCastError&) {
      CastError(d.VType(), type);
    }
    if (i < lo || i > hi) Overflow();
    return i;
  };
  switch (type) {
    case varEmpty: return Variant();
    case varNull: return Variant::Null();
    case varSmallint: return Variant(static_cast<short>(ranged(-32768, 32767)));
    case varInteger: return Variant(d.AsInteger());
    case varShortInt: return Variant(static_cast<signed char>(ranged(-128, 127)));
    case varByte: return Variant(static_cast<unsigned char>(ranged(0, 255)));
    case varWord: return Variant(static_cast<unsigned short>(ranged(0, 65535)));
    case varLongWord: return Variant(static_cast<unsigned>(ranged(0, 4294967295LL)));
    case varInt64: return Variant(static_cast<long long>(d.AsInt64()));
    case varSingle: {
      double x = d.AsDouble();
      // Infinity and NaN pass because Single can hold them; a finite value beyond its range, such
      // as 1e39, must raise before the cast.
      if (std::isfinite(x) && std::fabs(x) > std::numeric_limits<float>::max()) Overflow();
      return Variant(static_cast<float>(x));
    }
    case varDouble: return Variant(d.AsDouble());
    case varCurrency: return Variant::Currency(d.AsCurrency());
    case varDate: return Variant::Date(d.AsDateTime());
    case varBoolean: return Variant(d.AsBoolean());
    case varOleStr: return Variant(d.AsWideString());
    case varVariant: return Plain(d);
    case varError:
      // Error codes convert only to themselves, since a number or text gives no error code here.
      if ((d.VType() & ~varByRef) == varError) return Plain(d);
      CastError(d.VType(), type);
    default:
      CastError(d.VType(), type);
  }
}

}  // namespace koru
