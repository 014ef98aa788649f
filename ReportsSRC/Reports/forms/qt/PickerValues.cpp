// Picker values (see PickerValues.h).
#include "ReportsSRC/Reports/forms/qt/PickerValues.h"

#include <cmath>

namespace koru {

// An invalid date or time becomes 0 instead of reaching the encoders. The reverse functions each
// take one half of a TDateTime: QDateOf the date, QTimeOf the time of day.
TDateTime DaysOf(const QDate& d) { return d.isValid() ? EncodeDate(d.year(), d.month(), d.day()) : 0; }

QDate QDateOf(TDateTime dt) {
  int y = 0, m = 0, d = 0;
  DecodeDate(dt, y, m, d);
  return QDate(y, m, d);
}

TDateTime TimeOfDay(const QTime& t) {
  return t.isValid() ? EncodeTime(t.hour(), t.minute(), t.second(), t.msec()) : 0;
}

QTime QTimeOf(TDateTime dt) {
  int h = 0, m = 0, s = 0, ms = 0;
  DecodeTime(dt, h, m, s, ms);
  return QTime(h, m, s, ms);
}

}  // namespace koru
