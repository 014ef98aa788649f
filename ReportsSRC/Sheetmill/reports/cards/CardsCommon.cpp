// What the cards family shares: read-only datasets, the pay-type list by
// position, the open-shift range and the temporary output file.
#include <cstdio>

#include "Library/AbstractPayment.h"
#include "Library/HostCallbacks.h"
#include "ReportsSRC/Sheetmill/engine/RepGen.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/reports/cards/CardsReports.h"
#include "platform/db/IBDatabase.h"
#include "platform/rtl/Cp1251.h"
#include "platform/win/RootPath.h"

namespace koru::cards {




// An index in flags is a position in the pay-type list, not a code: with a lower bound of 0, a 1
// at index 3 picks the fourth entry. Flags or a table that are not arrays give an empty result.
std::vector<TPayTypeEntry> FlaggedPayTypes(const Variant& flags) {
  std::vector<TPayTypeEntry> out;
  if (!flags.IsArray()) return out;
  // Holding the shared pointer keeps this list alive for the whole loop.
  const std::shared_ptr<const TPayTypes> list = CurrentPayTypes();
  if (!list->Table.IsArray()) return out;
  const int low = VarArrayLowBound(flags, 1), high = VarArrayHighBound(flags, 1);
  for (int i = low; i <= high; ++i) {
    const Variant f = flags.Get({i});
    // Only a value of exactly 1 selects; empty and null count as not chosen.
    if (f.IsEmpty() || f.IsNull() || f.AsInteger() != 1) continue;
    if (i < 0 || i >= list->Count) continue;  // positions past the list are never read
    out.push_back({list->Code(i), list->Table.Get({i, kPayTypeName}).AsString()});
  }
  return out;
}


TShiftRange ResolveOpenShift(std::int32_t begSmena, std::int32_t endSmena, TDateTime begDate, TDateTime endDate) {
  TShiftRange r{begSmena, endSmena, begDate, endDate};
  // Only when both numbers are 0 are the given dates replaced, by the open shift's begin and the
  // current time. Otherwise all four values pass through unchanged.
  if (begSmena == 0 && endSmena == 0) {
    r.BegSmena = AskHost(HostValue::ShiftNumber).AsInteger();
    r.EndSmena = AskHost(HostValue::ShiftNumber).AsInteger();
    r.BegDate = AskHost(HostValue::ShiftBegin).AsDateTime();
    r.EndDate = Now();
  }
  return r;
}

std::string ShiftRangeText(const TShiftRange& r) {
  // Shifts 12 to 14 read "12 - 14", a single shift just "12".
  return r.BegSmena == r.EndSmena ? std::to_string(r.BegSmena)
                                  : std::to_string(r.BegSmena) + " - " + std::to_string(r.EndSmena);
}



}  // namespace koru::cards
