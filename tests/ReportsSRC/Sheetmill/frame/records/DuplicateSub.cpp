// A record given twice: the build names the second one.
#define KORU_SUB_REPORTS(R) \
  R(1, DscCard, NoRow, "one") \
  R(22, NoChange, NoRow, "two") \
  R(22, NoChangeAgain, NoRow, "three")
// No menu rows: the real ones ask records of the real table.
#define KORU_REPORT_MENU(M, S)
#include "ReportsSRC/Common/ReportRequests.h"
