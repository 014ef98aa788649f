// The dialogs keep their placement in the report client's placement store,
// which the report window shares with them (same key, same rules).
#pragma once

#include "ReportsSRC/Reports/client/qt/FormPlacement.h"
