// What the movement reports share: read-only datasets, the template file
// names, HTML escaping and the temporary report file.
#include <cstdio>

#include "ReportsSRC/Sheetmill/engine/RepGen.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/reports/movement/MovementReports.h"
#include "platform/db/IBDatabase.h"
#include "platform/rtl/Cp1251.h"
#include "platform/win/RootPath.h"

namespace koru::movement {





}  // namespace koru::movement
