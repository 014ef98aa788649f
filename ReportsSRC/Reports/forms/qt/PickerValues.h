// The dialogs' date and time pickers in the system's date-times: a date
// picker holds whole days, a time picker a time of day (to the millisecond).
#pragma once

#include <QDate>
#include <QTime>

#include "platform/rtl/DateTime.h"

namespace koru {

TDateTime DaysOf(const QDate& d);
QDate QDateOf(TDateTime dt);
TDateTime TimeOfDay(const QTime& t);
QTime QTimeOf(TDateTime dt);

}  // namespace koru
