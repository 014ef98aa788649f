// The report builder kit: what every report family uses for the common
// things, so that no family keeps a copy of its own and the safe choice is
// the easy one.
//   - Reading: TReportQuery (ReportQuery.h): bound parameters, a read-only
//     transaction, forward fetch, the request's row cap.
//   - HTML: THTML_Jet::AddText for text from a database, the settings or the
//     request (escaped); THTML_Jet::Add only for markup the builder made
//     itself; HtmlEscape for text a builder wraps in its own markup;
//     HtmlErrorBlock for a failure shown inside a report.
//   - Trade departments: OpenDepartmentDatabase (or CheckDepartmentFolder
//     before a reader's own opening) for every folder a department list
//     names, so that no folder outside the department root is opened.
#pragma once

#include <memory>
#include <string>

#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"

namespace koru {

// A failure shown inside a report's HTML: the message (escaped) between
// blank lines.
std::string HtmlErrorBlock(const std::string& message);

class TIBDatabase;

// The folder every trade department database must lie under: cnf.set [Misc]
// TovarDBRoot, "C:\KORU\DB\" when it names none. The department lists come
// from settings files, and a folder outside the root is never opened.
std::string DepartmentRoot();
// Raises EReportFrameError ("Папка товарного отдела ... лежит вне папки
// товарных баз ...") when folder does not lie under the department root,
// with ".." and links resolved first.
void CheckDepartmentFolder(const std::string& name, const std::string& folder);
// The database of a department folder: the folder's last name with ".FDB",
// inside the folder.
std::string DepartmentDatabaseFile(const std::string& folder);
// The database of department name's folder, after CheckDepartmentFolder;
// the database layer's error when it cannot be opened.
std::unique_ptr<TIBDatabase> OpenDepartmentDatabase(const std::string& name, const std::string& folder);

}  // namespace koru
