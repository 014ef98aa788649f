// The report builder kit: what every report family uses for the common
// things, so that no family keeps a copy of its own and the safe choice is
// the easy one.
//   - Reading: TReportQuery (ReportQuery.h): bound parameters, a read-only
//     transaction, forward fetch (buffered for a builder that walks its rows
//     back and forth), the request's row cap.
//   - Schema: TSchemaProbe, the system tables asked once a table; the
//     station's is the request's (TReportCreator::Schema()).
//   - Output: TReportOutput, one report's HTML engine and (for a report
//     with both forms) its text form on a temporary file of its own; its
//     Finish hands the text and the HTML back (TReportTempFile for a
//     temporary file used otherwise); FinishInto, FinishNotice and
//     AnswerTextAndHtml hand the HTML to the creator.
//   - Shifts: the host's open shift as the request read it when it started
//     (OpenShiftNumber, OpenShiftBegin, OpenShiftOperator, IsOpenShift; the
//     station's kept state: TReportContext::Shift().IsKeptOpen) and the
//     period of a request's shift range (ResolveOpenShift, ShiftLogRange).
//   - Pay types: HostPayTypes, the host's list by position.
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
#include <set>
#include <string>
#include <vector>
#include <utility>

#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "ReportsSRC/Sheetmill/engine/RepGen.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/frame/ReportQuery.h"
#include "platform/com/Variant.h"
#include "platform/rtl/DateTime.h"

namespace koru {

class TField;
class TReportContext;
class TReportCreator;

// The date-time picture of report rows and of a report's period bounds.
inline constexpr const char* kDateTimePicture = "dd.mm.yyyy hh:nn:ss";

// A number column, 0 when null.
double FloatOf(TField& f);

// The file of an HTML template under its name (GetWebRepFileName: the
// oil-depot variant where there is one).
std::string TemplateFile(const std::string& name);
// A text form of the report forms folder under its name.
std::string TextFormFile(const std::string& name);

// One entry of the host's pay-type list.
struct TPayTypeEntry {
  std::int32_t Code = 0;
  std::string Name;
};
// The host's pay-type list in its order (position = index), for a builder
// that lists every pay type; empty when the host has given none. The
// entries' names are read as texts (a null name raises).
std::vector<TPayTypeEntry> HostPayTypes();
// The entries of the list at the positions whose flag is 1, in position
// order; a flag beyond the end of the list selects nothing.
std::vector<TPayTypeEntry> FlaggedPayTypes(const Variant& flags);
// The name of pay type code in the host's pay-type table; false when the
// code is not listed.
bool PayTypeNameOfCode(std::int32_t code, std::string& name);

// An amount in words with the host's currency names (host value 87): text
// from outside, written through AddText (or into a text form as it is).
std::string AmountInHostWords(double amount);

// A failure shown inside a report's HTML: the message (escaped) between
// blank lines. The message is also noted among the request's failures
// (TReportContext::NoteFailure).
std::string HtmlErrorBlock(const TReportContext& context, const std::string& message);

class TIBDatabase;
class TIBDataSet;

// Whether a database has a table or a column, asked of the system tables
// (names as stored: upper case; a connection error raises: it is never
// "missing"), each table's columns read once (one statement a table): a report asks its optional tables and columns as
// often as it likes. The station database's is the creator's Schema();
// another database (a trade department's) gets one of its own.
class TSchemaProbe {
 public:
  explicit TSchemaProbe(TIBDatabase& db) : db_(db) {}
  bool HasTable(const std::string& table);
  bool HasColumn(const std::string& table, const std::string& column);

 private:
  const std::set<std::string>& Columns(const std::string& table);
  TIBDatabase& db_;
  std::map<std::string, std::set<std::string>> columns_;  // table -> its column names (none: no table)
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

// One report's outputs: the HTML engine on its template and, for a report
// that has both forms, the text form writing into a temporary file of its
// own, removed when the object goes (also when a failure leaves the
// builder). The text form is opened before the template, so a missing form
// is the error shown when both are missing. Both take the request's
// settings. A builder fills them and returns what a Finish gives.
class TReportOutput {
 public:
  // A text form: its file (TextFormFile(name) or a full path) and the
  // count of its repeated column block (1 for none).
  struct TTextForm {
    std::string File;
    int Columns = 1;
  };
  // HTML only: the template file (TemplateFile(title) or a full path).
  TReportOutput(const TReportContext& context, const std::string& htmlFile, bool repeatCols = false,
                int htmlColumns = 0);
  // Both forms.
  TReportOutput(const TReportContext& context, const TTextForm& form, const std::string& htmlFile,
                bool repeatCols = false, int htmlColumns = 0);
  ~TReportOutput();
  TReportOutput(const TReportOutput&) = delete;
  TReportOutput& operator=(const TReportOutput&) = delete;

  bool HasText() const { return gen_ != nullptr; }
  // The text form; raises EReportFrameError for an HTML-only output.
  TFileRepGen& Text();
  THTML_Jet& Html() { return *jet_; }
  // The temporary file the text form writes (empty for HTML only).
  const std::string& TempFile() const;

  // A variable in both forms: the text as it is in the text form, escaped
  // in the HTML (BothNoBr: escaped and kept on one line). BothRaw takes the
  // HTML value as the page shows it, for markup the builder made itself.
  void BothText(const std::string& name, const std::string& text) { BothRaw(name, text, HtmlEscape(text)); }
  void BothNoBr(const std::string& name, const std::string& text) { BothRaw(name, text, HtmlNoBrText(text)); }
  void BothRaw(const std::string& name, const std::string& text, const std::string& html);

  // Ends the text form (when there is one) and the document, and answers
  // both: the finished HTML and the text form's text (empty for HTML
  // only). The caller has closed its groups. Afterwards the output holds
  // nothing.
  struct TAnswer {
    std::string Text, Html;
  };
  TAnswer Finish();
  // A report answered as text form plus HTML (answer form TextResult): the
  // HTML goes to the creator, the text form is returned.
  std::string FinishInto(TReportCreator& creator);
  // An HTML-only report whose HTML is its answer (answer form HtmlOnly).
  std::string FinishHtml() { return Finish().Html; }
  // An HTML-only report that answers a notice as its text: the HTML goes
  // to the creator, the notice is returned.
  std::string FinishNotice(TReportCreator& creator, const std::string& notice);

 private:
  std::unique_ptr<TReportTempFile> temp_;  // made before and removed after the text form
  std::unique_ptr<TFileRepGen> gen_;
  std::unique_ptr<THTML_Jet> jet_;
};

// A report answered as text form plus HTML that the builder made itself
// (answer form TextResult): the HTML goes to the creator, the text is
// returned.
std::string AnswerTextAndHtml(TReportCreator& creator, std::string text, std::string html);

// The host's open shift as the request read it when it started
// (TReportContext::Shift): its number and its opening, which raise without
// a host or when the host's value was not of its type.
std::int32_t OpenShiftNumber(const TReportContext& request);
TDateTime OpenShiftBegin(const TReportContext& request);
// Its first, second or third operator's name as the host gives it ("" when
// the host gives none).
std::string OpenShiftOperator(const TReportContext& request, int which = 1);
// Whether smena is the host's open shift; false without a host.
bool IsOpenShift(const TReportContext& request, std::int32_t smena);

// The shifts and the period of a request's shift range.
struct TShiftRange {
  std::int32_t BegSmena = 0, EndSmena = 0;
  TDateTime BegDate = 0, EndDate = 0;
  bool Open = false;  // the open shift, from its opening until now
};
// "57" for one shift, "57 - 59" for a range.
std::string ShiftRangeText(const TShiftRange& r);
// The range a request names with its own period: shifts 0 and 0 are the
// open shift (its number from the host, from its opening until now); any
// other range keeps the request's dates.
TShiftRange ResolveOpenShift(const TReportContext& request, std::int32_t begSmena, std::int32_t endSmena,
                             TDateTime begDate, TDateTime endDate);
// What a range the shift log does not hold gives.
enum class TMissingShifts : std::uint8_t {
  Error,        // EReportFrameError "Смены <first> - <last> не найдены"
  EmptyPeriod,  // the period 0 to 0 (no row falls into it)
};
// The period of shifts begSmena..endSmena from the shift log: the first
// shift's opening (0 when not recorded) to the last one's closing (a last
// shift not closed yet runs until now). Shifts 0 and 0 are the open shift
// from its opening (host) until now, their numbers left 0.
TShiftRange ShiftLogRange(TReportCreator& creator, std::int32_t begSmena, std::int32_t endSmena,
                          TMissingShifts missing = TMissingShifts::Error);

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
