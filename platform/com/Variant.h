// The OLE Variant as the system's code sees it: the type codes, Currency as a
// 64-bit integer of ten-thousandths, Boolean as -1/0, OLE strings (UTF-16,
// read and written as Windows-1251 text), variant arrays with per-dimension
// bounds, and by-reference values; with the Delphi runtime's conversion
// rules between the types. Values are copied deeply (arrays included), as
// Delphi copies variants.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"

namespace koru {

using TVarType = std::uint16_t;

inline constexpr TVarType varEmpty = 0x0000;
inline constexpr TVarType varNull = 0x0001;
inline constexpr TVarType varSmallint = 0x0002;
inline constexpr TVarType varInteger = 0x0003;
inline constexpr TVarType varSingle = 0x0004;
inline constexpr TVarType varDouble = 0x0005;
inline constexpr TVarType varCurrency = 0x0006;
inline constexpr TVarType varDate = 0x0007;
inline constexpr TVarType varOleStr = 0x0008;
inline constexpr TVarType varDispatch = 0x0009;
inline constexpr TVarType varError = 0x000A;
inline constexpr TVarType varBoolean = 0x000B;
inline constexpr TVarType varVariant = 0x000C;
inline constexpr TVarType varUnknown = 0x000D;
inline constexpr TVarType varDecimal = 0x000E;
inline constexpr TVarType varShortInt = 0x0010;
inline constexpr TVarType varByte = 0x0011;
inline constexpr TVarType varWord = 0x0012;
inline constexpr TVarType varLongWord = 0x0013;
inline constexpr TVarType varInt64 = 0x0014;
inline constexpr TVarType varTypeMask = 0x0FFF;
inline constexpr TVarType varArray = 0x2000;
inline constexpr TVarType varByRef = 0x4000;

// The error code of a parameter left out (EmptyParam).
inline constexpr std::int32_t kDispEParamNotFound = static_cast<std::int32_t>(0x80020004u);

KORU_EXCEPTION(EVariantError, Exception);
// "Could not convert variant of type (OleStr) into type (Integer)"
KORU_EXCEPTION(EVariantTypeCastError, EVariantError);
// "Variant overflow"
KORU_EXCEPTION(EVariantOverflowError, EVariantError);
// "Variant or safe array index out of bounds"
KORU_EXCEPTION(EVariantBadIndexError, EVariantError);
// "Error creating variant or safe array"
KORU_EXCEPTION(EVariantArrayCreateError, EVariantError);
// "Invalid variant type"
KORU_EXCEPTION(EVariantBadVarTypeError, EVariantError);
// "Variant is not an array"
KORU_EXCEPTION(EVariantInvalidArgError, EVariantError);

// Bytes of one value of a fixed-size base type (2..7, 10, 11, 16..20), 0 for
// the others (empty, null, strings, interfaces, variants, decimal).
std::size_t VarTypeSize(TVarType baseType);
// Element types whose arrays keep their values as plain bytes: 2..7, 11, 16..20.
bool VarTypeIsFixedElement(TVarType baseType);
// The runtime's name of a type code ("Integer", "OleStr", "Array Variant").
std::string VarTypeAsText(TVarType type);

class TVarArray;

class Variant {
 public:
  Variant() noexcept;
  Variant(const Variant& o);
  Variant(Variant&& o) noexcept;
  Variant& operator=(const Variant& o);
  Variant& operator=(Variant&& o) noexcept;
  ~Variant();

  Variant(bool v);
  Variant(signed char v);    // varShortInt
  Variant(unsigned char v);  // varByte
  Variant(short v);          // varSmallint
  Variant(unsigned short v); // varWord
  Variant(int v);            // varInteger
  Variant(unsigned v);       // varLongWord
  Variant(long v);           // varInt64
  Variant(long long v);      // varInt64
  Variant(unsigned long v);  // varInt64 (sizes and counts)
  Variant(unsigned long long v);
  Variant(float v);          // varSingle
  Variant(double v);         // varDouble
  Variant(char c);           // a one-character OLE string
  Variant(const char* s);    // OLE string from Windows-1251 text
  Variant(const std::string& s);
  Variant(std::string_view s);
  Variant(char* s) : Variant(static_cast<const char*>(s)) {}
  Variant(std::u16string s); // OLE string as it is
  Variant(const char16_t* s) : Variant(std::u16string(s ? s : u"")) {}
  // Other pointers would silently become Booleans.
  template <typename T>
  Variant(T*) = delete;

  static Variant Null();
  // Currency: the amount times 10,000.
  static Variant Currency(std::int64_t scaled);
  static Variant Date(TDateTime dt);
  static Variant Error(std::int32_t code);
  // The parameter left out of an automation call.
  static Variant EmptyParam() { return Error(kDispEParamNotFound); }
  // An interface pointer (varDispatch or varUnknown), opaque to this layer.
  static Variant Interface(TVarType type, void* pointer);
  // A value of fixed-size base type `type` (VarTypeSize bytes, little-endian).
  static Variant FromBytes(TVarType type, const void* bytes);
  // By-reference values: the variant refers to storage owned by the caller,
  // which must outlive it. `type` is a fixed-size base type.
  static Variant ByRef(TVarType type, void* location);
  static Variant ByRef(std::u16string* location);
  static Variant ByRef(Variant* target);  // varVariant | varByRef

  // The type code, flags included.
  TVarType VType() const noexcept { return vt_; }
  TVarType BaseType() const noexcept { return vt_ & varTypeMask; }
  bool IsEmpty() const noexcept { return Deref().vt_ == varEmpty; }
  bool IsNull() const noexcept { return Deref().vt_ == varNull; }
  bool IsArray() const noexcept { return (Deref().vt_ & varArray) != 0; }
  bool IsByRef() const noexcept { return (vt_ & varByRef) != 0; }

  // The value a by-reference variant of a variant points at (itself otherwise).
  const Variant& Deref() const noexcept;
  // The target of varVariant | varByRef; nullptr for every other variant.
  Variant* RefTarget() const noexcept;
  // The bytes of a fixed-size value (through the reference when by reference);
  // nullptr for other types.
  const void* RawData() const noexcept;
  // The OLE string of a varOleStr value (through the reference).
  const std::u16string& OleStr() const;

  // Conversions by the runtime's rules; they raise EVariantTypeCastError when
  // the value cannot be converted and EVariantOverflowError when it does not
  // fit. Floating-point values go to integers rounded half to even.
  std::int32_t AsInteger() const;
  std::int64_t AsInt64() const;
  double AsDouble() const;
  std::int64_t AsCurrency() const;  // times 10,000
  TDateTime AsDateTime() const;
  bool AsBoolean() const;
  // Windows-1251 text; Null raises (VarToStr gives "" for it).
  std::string AsString() const;
  std::u16string AsWideString() const;

  // The array behind an array variant (through the reference); raises
  // EVariantInvalidArgError for anything else.
  const TVarArray& Array() const;
  TVarArray& Array();

  // Elements of an array variant, indices one per dimension.
  Variant Get(const std::vector<int>& index) const;
  void Put(const std::vector<int>& index, const Variant& v);
  Variant operator[](int i) const { return Get({i}); }

 private:
  friend class TVarArray;
  friend Variant VarArrayCreate(const std::vector<int>& bounds, TVarType elementType);
  friend bool operator==(const Variant& a, const Variant& b);
  void Clear() noexcept;
  void CopyFrom(const Variant& o);

  TVarType vt_ = varEmpty;
  union {
    std::int8_t i8;
    std::uint8_t u8;
    std::int16_t i16;
    std::uint16_t u16;
    std::int32_t i32;
    std::uint32_t u32;
    std::int64_t i64;
    float f32;
    double f64;
    void* ref;
  } v_{};
  std::u16string str_;
  std::unique_ptr<TVarArray> arr_;
};

// Type-and-value identity (arrays element by element, bounds included); not
// the runtime's comparison with conversions.
bool operator==(const Variant& a, const Variant& b);
std::ostream& operator<<(std::ostream& os, const Variant& v);

struct TVarArrayBound {
  int Low = 0;
  int High = -1;
  std::int64_t Count() const { return static_cast<std::int64_t>(High) - Low + 1; }
};

// A variant array: element type, bounds per dimension, and the elements in
// the OLE safe-array order (the first dimension varies fastest). Fixed-size
// element types live as plain little-endian bytes, the others as variants.
class TVarArray {
 public:
  // The largest number of elements one array may hold; larger requests raise
  // EVariantArrayCreateError instead of allocating.
  static constexpr std::int64_t kMaxElements = 64 * 1024 * 1024;
  static constexpr int kMaxDims = 64;

  TVarArray(std::vector<TVarArrayBound> bounds, TVarType elementType);

  TVarType ElementType() const noexcept { return elemType_; }
  std::size_t ElementSize() const noexcept { return elemSize_; }
  int DimCount() const noexcept { return static_cast<int>(bounds_.size()); }
  // Dimensions counted from 1, as VarArrayLowBound counts them.
  const TVarArrayBound& Bound(int dim) const;
  const std::vector<TVarArrayBound>& Bounds() const noexcept { return bounds_; }
  std::int64_t ElementCount() const noexcept { return count_; }

  // Position of an element in storage order; raises EVariantBadIndexError.
  std::int64_t Offset(const std::vector<int>& index) const;
  Variant Get(const std::vector<int>& index) const;
  // Converts v to the element type (an element variant keeps v as it is).
  void Put(const std::vector<int>& index, const Variant& v);

  // Storage of fixed-size elements: ElementCount() * ElementSize() bytes.
  std::uint8_t* Data() noexcept { return bytes_.data(); }
  const std::uint8_t* Data() const noexcept { return bytes_.data(); }
  std::size_t DataSize() const noexcept { return bytes_.size(); }
  // Storage of the other element types, one variant per element.
  std::vector<Variant>& Items() noexcept { return items_; }
  const std::vector<Variant>& Items() const noexcept { return items_; }

  bool operator==(const TVarArray& o) const;

 private:
  std::vector<TVarArrayBound> bounds_;
  TVarType elemType_;
  std::size_t elemSize_;
  std::int64_t count_;
  std::vector<std::uint8_t> bytes_;
  std::vector<Variant> items_;
};

// VarArrayCreate([low1, high1, low2, high2, ...], elementType).
Variant VarArrayCreate(const std::vector<int>& bounds, TVarType elementType);
// A one-dimensional varVariant array counted from 0.
Variant VarArrayOf(const std::vector<Variant>& items);
// The same, taking the items over: nested arrays are moved into place, not
// copied (building a deep array level by level stays linear).
Variant VarArrayOf(std::vector<Variant>&& items);
int VarArrayDimCount(const Variant& v);
int VarArrayLowBound(const Variant& v, int dim);
int VarArrayHighBound(const Variant& v, int dim);
inline bool VarIsArray(const Variant& v) { return v.IsArray(); }
inline bool VarIsNull(const Variant& v) { return v.IsNull(); }
inline bool VarIsEmpty(const Variant& v) { return v.IsEmpty(); }
// Empty or Null.
inline bool VarIsClear(const Variant& v) { return v.IsEmpty() || v.IsNull(); }
bool VarIsStr(const Variant& v);
bool VarIsNumeric(const Variant& v);  // integers, floats, currency
inline TVarType VarType(const Variant& v) { return v.VType(); }
// The text of a value with Null as "" (AsString raises for Null).
std::string VarToStr(const Variant& v);
// A variant of the given type converted by the runtime's rules.
Variant VarAsType(const Variant& v, TVarType type);

}  // namespace koru
