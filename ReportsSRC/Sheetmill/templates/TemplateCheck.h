// The template files check run at the end of the report library's
// initialisation: missing text forms are copied from the station's data folder
// or written from the built-in list, missing HTML templates are written from
// theirs, and the outdated copy of "Сумма перезагрузок по ГСМ.html" (one
// without "#VidOpl") is removed first so that the current one is written.
#pragma once

#include <string>

namespace koru {

// Never raises; every failure becomes a line of Reports.log or a message box.
void CheckTemplateFiles();

// The folders, in Windows form.
inline constexpr const char* kReportFormsFolder = "C:\\KORU\\FORMS\\REPORT\\";
inline constexpr const char* kWebFormsFolder = "C:\\KORU\\FORMS\\WEBREP\\";

}  // namespace koru
