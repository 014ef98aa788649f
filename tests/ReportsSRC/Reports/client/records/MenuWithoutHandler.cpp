// Menu captions without a handler: a row naming none, and a row taking one
// that no row declares.
#define KORU_REPORT_MENU(M, S) \
  M(Own, LoginHistory, "История входов пользователей"_cp, AsCaption, 0, scNone, Always, H20, Dialog) \
  M(Own, , "Отчет без обработчика"_cp, AsCaption, 61, scNone, Always, H00, Dialog) \
  M(Shared, SampleUndeclared, "Образец без обработчика"_cp, AsCaption, 61, scNone, Always, H00, Dialog)
#include "ReportsSRC/Reports/client/ReportMenu.h"
