// The period dialogs' decisions (see PeriodChoosers.h).
#include "ReportsSRC/Reports/forms/PeriodChoosers.h"

#include <cmath>

#include "Library/Tools.h"
#include "platform/com/Variant.h"
#include "platform/rtl/Cp1251.h"

namespace koru {

// Works on TDateTime values, whose whole part is the day and whose fraction is the time of day.
// ApplyToday sets the four pickers so that TodayBoxTicked accepts them until the day's last
// second. BegSmNumKey stands apart and derives a settings name from the host's station.
TDateTime PeriodEndTime(bool withMilliseconds) {
  return withMilliseconds ? EncodeTime(23, 59, 59, 999) : 1.0 - 1.0 / kSecsPerDay;
}

std::string BegSmNumKey(TGetValueProc getValue) {
  std::string station;
  try {
    // A null callback, a throwing host and an empty answer all end in the same fallback station.
    if (getValue) station = VarToStr(AskHostValue(getValue, 13));
  } catch (...) {
    station.clear();
  }
  if (station.empty()) station = "МОВРА"_cp;
  return StrToHex(station + "BegSmNum");
}

namespace {
}  // namespace

bool TodayBoxTicked(const TPeriodPickers& p, TDateTime now) {
  const double today = std::trunc(now);
  // An end time of 18:00 adds 0.75 to today, so the test holds at 17:00 and fails at 19:00.
  return TimeOfDayMsecs(p.BegTime) == 0 && std::trunc(p.BegDate) == today && std::trunc(p.EndDate) == today &&
         today + (p.EndTime - std::trunc(p.EndTime)) >= now;
}

void ApplyToday(TPeriodPickers& p, TDateTime now) {
  p.BegDate = p.EndDate = std::trunc(now);
  p.BegTime = kPeriodBeginTime;
  p.EndTime = PeriodEndTime(false);
}

}  // namespace koru
