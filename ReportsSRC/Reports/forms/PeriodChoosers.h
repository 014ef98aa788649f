// The decisions of the two period dialogs: the time a calendar pick or an
// "X" button puts back, the today box of the date-period dialog, and the
// per-station value name under which the period chooser remembers the
// begin shift last chosen. The windows are qt/ChoosePeriodForm.
#pragma once

#include <string>

#include "Library/HostCallbacks.h"
#include "platform/rtl/DateTime.h"

namespace koru {

// Begin time after a calendar pick or "X": 0:00:00.
inline constexpr TDateTime kPeriodBeginTime = 0;
// End time: 23:59:59.999 in the period chooser, the next midnight less one
// second (23:59:59) in the date-period dialog.
TDateTime PeriodEndTime(bool withMilliseconds);

// The period chooser's value name: StrToHex(station + "BegSmNum"), the
// station from host value 13, "МОВРА" when the host gives none.
std::string BegSmNumKey(TGetValueProc getValue);

// The four pickers of a period (date parts and times of day).
struct TPeriodPickers {
  TDateTime BegDate = 0, BegTime = 0, EndDate = 0, EndTime = 0;
};
// The today box: ticked exactly when the begin is today 0:00:00, the end
// date is today and today's end time is not yet past.
bool TodayBoxTicked(const TPeriodPickers& p, TDateTime now);
// Ticking the box: today from 0:00:00 to 23:59:59.
void ApplyToday(TPeriodPickers& p, TDateTime now);

}  // namespace koru
