// Conversions between the system's Variant and the value type that the
// dataset layer binds to parameters and reads from fields.
#pragma once

#include "platform/com/Variant.h"
#include "platform/db/DB.h"

namespace koru {

// Null and Empty give null; integers, floats, currency, dates, Booleans and
// texts keep their kind. Other variants raise EVariantTypeCastError.
TDbValue VariantToDbValue(const Variant& v);
Variant DbValueToVariant(const TDbValue& v);

}  // namespace koru
