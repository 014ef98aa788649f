// A report number given by two records: the build names the second one.
#define KORU_NUMBERED_REPORTS(R) \
  R(0, PrxReceipts, NoRow, "one") \
  R(9, Bonus, NoRow, "two") \
  R(9, BonusAgain, NoRow, "three")
#include "ReportsSRC/Common/ReportRequests.h"
