// The report builder kit: what every report family uses for the common
// things, so that no family keeps a copy of its own and the safe choice is
// the easy one.
//   - Reading: TReportQuery (ReportQuery.h): bound parameters, a read-only
//     transaction, forward fetch (buffered for a builder that walks its rows
//     back and forth), the request's row cap.
//   - Schema: TableExists / ColumnExists asked of the system tables; the
//     station's answers cached for the request (TReportCreator::Schema()).
//   - Temporary text-form files: TReportTempFile.
//   - HTML: THTML_Jet::AddText (AddStringsText, AddInItogText,
//     AddOutItogText) for text from a database, the settings, the host or
//     the request (escaped); THTML_Jet::Add (AddStrings, AddInItog,
//     AddOutItog) only for markup the builder made itself; HtmlNoBrText or
//     HtmlEscape for text a builder wraps in its own markup;
//     AmountInHostWords for an amount in words; HtmlErrorBlock for a
//     failure shown inside a report.
//   - Trade departments: OpenDepartmentDatabase (or CheckDepartmentFolder
//     before a reader's own opening) for every folder a department list
//     names, so that no folder outside the department root is opened.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <utility>

#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/frame/ReportQuery.h"

namespace koru {

// The date-time picture of report rows and of a report's period bounds.
inline constexpr const char* kDateTimePicture = "dd.mm.yyyy hh:nn:ss";

// The file of an HTML template under its name (GetWebRepFileName: the
// oil-depot variant where there is one).
std::string TemplateFile(const std::string& name);
// The name of pay type code in the host's pay-type table; false when the
// code is not listed.
bool PayTypeNameOfCode(std::int32_t code, std::string& name);

// An amount in words with the host's currency names (host value 87): text
// from outside, written through AddText (or into a text form as it is).
std::string AmountInHostWords(double amount);

// A failure shown inside a report's HTML: the message (escaped) between
// blank lines. The message is also noted among the error blocks of the
// report being made on this thread.
std::string HtmlErrorBlock(const std::string& message);
// The failures a report met: those it showed inside its page (error
// blocks, error boxes) and those that leave the page the caller expects
// empty (a document of a waybill the station lacks), as
// the programs that run one report check them. The list is emptied when a
// report starts on this thread and filled while it is made; it is an
// outcome of the request, never read by a builder.
void NoteReportErrorBlock(const std::string& message);
void ClearReportErrorBlocks();
const std::vector<std::string>& ReportErrorBlocks();

class TIBDatabase;
class TIBDataSet;

// Whether db has the table / the column, asked of the system tables (names
// as stored: upper case). A connection error raises: it is never "missing".
bool TableExists(TIBDatabase& db, const std::string& table);
bool ColumnExists(TIBDatabase& db, const std::string& table, const std::string& column);

// The same answers for one database, each asked once: a report asks its
// optional tables and columns as often as it likes.
class TSchemaProbe {
 public:
  explicit TSchemaProbe(TIBDatabase& db) : db_(db) {}
  bool HasTable(const std::string& table);
  bool HasColumn(const std::string& table, const std::string& column);

 private:
  TIBDatabase& db_;
  std::map<std::pair<std::string, std::string>, bool> known_;  // (table, column or "")
};

// A temporary report file (GetRepTempFileName), removed when the object goes,
// also when a failure leaves the builder.
struct TReportTempFile {
  TReportTempFile();
  ~TReportTempFile();
  TReportTempFile(const TReportTempFile&) = delete;
  TReportTempFile& operator=(const TReportTempFile&) = delete;
  std::string Name;
};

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
// Raised by OpenDepartmentDatabase when the folder holds no database file:
// "Нет базы данных отдела "<name>": <file>"; a builder that leaves such a
// department out (or reads another copy of it) catches this one.
KORU_EXCEPTION(EDepartmentDatabaseMissing, EReportFrameError);
// The database of department name's folder, after CheckDepartmentFolder;
// EDepartmentDatabaseMissing without a database file there; the database
// layer's error when it cannot be opened.
std::unique_ptr<TIBDatabase> OpenDepartmentDatabase(const std::string& name, const std::string& folder);

// A connection of the office database from the utility library's pool
// (profile "OfficeDB"); every one goes back through ReturnOfficeConnection,
// also after an error. Null is returned as nothing. Builders hold one as a
// TOfficeConnection.
TIBDatabase* BorrowOfficeConnection();
void ReturnOfficeConnection(TIBDatabase* db);

// A borrowed office connection, given back to the pool when the object goes,
// on every path (a failure half-way through a report included), so that the
// next report finds the pool as it was.
class TOfficeConnection {
 public:
  // Raises the pool's error when no connection can be had.
  TOfficeConnection() : db_(BorrowOfficeConnection()) {}
  ~TOfficeConnection() {
    try {
      ReturnOfficeConnection(db_);
    } catch (...) {
    }
  }
  TOfficeConnection(const TOfficeConnection&) = delete;
  TOfficeConnection& operator=(const TOfficeConnection&) = delete;
  TIBDatabase& operator*() const { return *db_; }
  TIBDatabase* get() const { return db_; }

 private:
  TIBDatabase* db_;
};

}  // namespace koru
