// Conversions between Variant and TDbValue (see DbVariant.h).
#include "platform/basekit/DbVariant.h"

namespace koru {

// Maps variants to database values and back by type, widening integers to 64 bits and floats to
// double, while currency crosses as its scaled integer without rounding. The way in follows
// references and hands leftover types to AsString, which raises for those without a text form; the
// way out visits the alternative the value holds. A Single therefore comes back as Double, and
// Empty as Null.
TDbValue VariantToDbValue(const Variant& in) {
  const Variant& v = in.Deref();
  switch (v.BaseType()) {
    case varEmpty:
    case varNull:
      return TDbValue();
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
      return TDbValue(static_cast<long long>(v.AsInt64()));
    case varSingle:
    case varDouble:
      return TDbValue(v.AsDouble());
    case varCurrency:
      return TDbValue(TCurrency{v.AsCurrency()});
    case varDate:
      return TDbValue::DateTime(v.AsDateTime());
    case varBoolean:
      return TDbValue(v.AsBoolean());
    default:
      return TDbValue(v.AsString());
  }
}

Variant DbValueToVariant(const TDbValue& value) {
  struct V {
    Variant operator()(std::monostate) const { return Variant::Null(); }
    Variant operator()(std::int64_t x) const {
      // The narrowest fitting type is chosen by range: 2147483647 gives varInteger, 2147483648
      // gives varInt64.
      if (x >= INT32_MIN && x <= INT32_MAX) return Variant(static_cast<int>(x));
      return Variant(static_cast<long long>(x));
    }
    Variant operator()(double x) const { return Variant(x); }
    Variant operator()(TCurrency x) const { return Variant::Currency(x.Scaled); }
    Variant operator()(const std::string& x) const { return Variant(x); }
    Variant operator()(TDbDateTime x) const { return Variant::Date(x.Value); }
    Variant operator()(bool x) const { return Variant(x); }
  };
  return std::visit(V{}, value.Get());
}

}  // namespace koru
