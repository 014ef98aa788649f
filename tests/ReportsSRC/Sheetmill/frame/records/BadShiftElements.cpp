// Menu rows whose shift chooser has an element list that does not parse, or
// asks a record that does not exist.
#define KORU_REPORT_MENU(M, S) \
  M(Own, NoChange, "Отливы без сдачи"_cp, AsCaption, 61, scNone, Always, H00, Shifts(NoChange, "Выбор"_cp, "sub,first,last")) \
  M(Own, SampleShifts, "Образец"_cp, AsCaption, 61, scNone, Always, H00, Shifts(NoSuchSampleRecord, "Выбор"_cp, "sub first last"))
#include "ReportsSRC/Common/ReportRequests.h"
