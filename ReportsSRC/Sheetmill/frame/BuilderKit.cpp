// The report builder kit.
#include "ReportsSRC/Sheetmill/frame/BuilderKit.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "Library/AbstractPayment.h"
#include "Library/HostCallbacks.h"
#include "Library/ConfUtils.h"
#include "Library/Tools.h"
#include "Library/ibxBasekit.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/engine/RepGen.h"
#include "platform/db/IBDataSet.h"
#include "platform/db/IBDatabase.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"
#include "platform/win/RootPath.h"

namespace koru {

// Gives report builders their shared tools: field and file helpers, pay types, schema lookups,
// output engines, shift periods and database connections. An output is built, filled through its
// text and HTML engines, then ended once by a finish call, which destroys both engines and returns
// the results or leaves the HTML with the creator. Shift periods come from the request or from the
// station's shift log. Department databases pass a folder check before opening, while office
// connections are borrowed from a pool and must go back.
double FloatOf(TField& f) { return f.IsNull() ? 0.0 : f.AsFloat(); }

std::string TemplateFile(const std::string& name) {
  std::string file;
  GetWebRepFileName(name, file);
  return file;
}

std::string TextFormFile(const std::string& name) { return "C:\\KORU\\FORMS\\REPORT\\" + name; }

std::vector<TPayTypeEntry> HostPayTypes() {
  std::vector<TPayTypeEntry> out;
  const std::shared_ptr<const TPayTypes> list = CurrentPayTypes();
  if (!list->Table.IsArray()) return out;
  out.reserve(static_cast<std::size_t>(list->Count));
  for (int i = 0; i < list->Count; ++i) out.push_back({list->Code(i), list->Table.Get({i, kPayTypeName}).AsString()});
  return out;
}

// Only the entries asked for are read: a name is converted when it is used.
std::vector<TPayTypeEntry> FlaggedPayTypes(const Variant& flags) {
  std::vector<TPayTypeEntry> out;
  if (!flags.IsArray()) return out;
  const std::shared_ptr<const TPayTypes> list = CurrentPayTypes();
  if (!list->Table.IsArray()) return out;
  const int low = VarArrayLowBound(flags, 1), high = VarArrayHighBound(flags, 1);
  for (int i = low; i <= high; ++i) {
    const Variant f = flags.Get({i});
    // The null test comes before AsInteger, so an unset flag counts as not chosen. With flags 0,
    // 1, null, 1 at positions 0 to 3 and a list of three, only position 1 is returned: 2 is unset
    // and 3 lies past the list.
    if (f.IsEmpty() || f.IsNull() || f.AsInteger() != 1) continue;
    if (i < 0 || i >= list->Count) continue;  // positions past the list are never read
    out.push_back({list->Code(i), list->Table.Get({i, kPayTypeName}).AsString()});
  }
  return out;
}

// The first entry with the code wins; when none matches, name keeps what the caller had in it.
bool PayTypeNameOfCode(std::int32_t code, std::string& name) {
  const std::shared_ptr<const TPayTypes> list = CurrentPayTypes();
  if (!list->Table.IsArray()) return false;
  for (int i = 0; i < list->Count; ++i)
    if (list->Code(i) == code) {
      name = list->Table.Get({i, kPayTypeName}).AsString();
      return true;
    }
  return false;
}

std::string AmountInHostWords(double amount) {
  std::string unit, subUnit;
  GetCurrencyUnitName(unit);
  GetCurrencySubUnitName(subUnit);
  return AmountInWords(unit, subUnit, amount);
}

std::string HtmlErrorBlock(const TReportContext& context, const std::string& message) {
  // The failure list gets the plain message, the page the escaped one. The result is already
  // markup, so it goes in through Add; AddText would escape its line breaks too.
  context.NoteFailure(message);
  return "<br><br>" + HtmlEscape(message) + "<br><br>";
}

const std::set<std::string>& TSchemaProbe::Columns(const std::string& table) {
  auto it = columns_.find(table);
  if (it != columns_.end()) return it->second;
  // Every table and view has a column: none listed is no table.
  std::set<std::string> names;
  // System tables pad names with blanks to a fixed width, hence the TRIM. The row cap is off
  // because a cut list would make existing columns look missing.
  TReportQuery q(db_, "SELECT TRIM(RDB$FIELD_NAME) AS F FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = :T",
                 {{"T", table}}, TReportQuery::TRowCap::None);
  for (q.Open(); !q.Eof(); q.Next()) names.insert(q.Field("F").AsString());
  // An empty set is stored as well, so a missing table is asked for only once, and a table created
  // later stays unseen by this probe. A query that raises stores nothing. References returned
  // earlier stay valid, as map nodes do not move on insertion.
  return columns_.emplace(table, std::move(names)).first->second;
}

bool TSchemaProbe::HasTable(const std::string& table) { return !Columns(table).empty(); }

bool TSchemaProbe::HasColumn(const std::string& table, const std::string& column) {
  return Columns(table).count(column) > 0;
}

TReportTempFile::TReportTempFile() { GetRepTempFileName(Name); }

TReportTempFile::~TReportTempFile() {
  if (!Name.empty()) std::remove(MapPath(Name).c_str());
}

TReportOutput::TReportOutput(const TReportContext& context, const std::string& htmlFile, bool repeatCols,
                             int htmlColumns)
    : jet_(std::make_unique<THTML_Jet>(context.Settings(), htmlFile, "", repeatCols, htmlColumns)) {
  jet_->Init();
}

// Members are built in declaration order, so the temporary name exists before the text form takes
// it. If a later step raises, those already built are destroyed in reverse order and the file is
// still removed. Columns is narrowed to one byte, so 256 would arrive as 0.
TReportOutput::TReportOutput(const TReportContext& context, const TTextForm& form, const std::string& htmlFile,
                             bool repeatCols, int htmlColumns)
    : temp_(std::make_unique<TReportTempFile>()),
      gen_(std::make_unique<TFileRepGen>(form.File, temp_->Name, true, 0, static_cast<unsigned char>(form.Columns),
                                         context.AltDataMode())),
      jet_(std::make_unique<THTML_Jet>(context.Settings(), htmlFile, "", repeatCols, htmlColumns)) {
  jet_->Init();
}

TReportOutput::~TReportOutput() {
  // The engines go before the temporary file they write is removed.
  jet_.reset();
  gen_.reset();
}

const std::string& TReportOutput::TempFile() const {
  static const std::string none;
  return temp_ ? temp_->Name : none;
}

TFileRepGen& TReportOutput::Text() {
  if (!gen_) throw EReportFrameError("отчет без текстовой формы"_cp);
  return *gen_;
}

void TReportOutput::BothRaw(const std::string& name, const std::string& text, const std::string& html) {
  Text().SetVar(name, text);
  jet_->Add(name, html);
}

TReportOutput::TAnswer TReportOutput::Finish() {
  TAnswer a;
  if (gen_) gen_->EndReport();
  jet_->EndDoc();
  // The document moves out: no second copy of a big report.
  a.Html = jet_->TakeReady();
  jet_.reset();
  if (gen_) {
    gen_.reset();  // closes the temporary file
    // The file is read only after its writer has closed it, so the text is complete. It stays on
    // disk until the output object goes.
    LoadFileToString(temp_->Name, a.Text);
  }
  return a;
}

std::string TReportOutput::FinishInto(TReportCreator& creator) {
  TAnswer a = Finish();
  creator.html_ = std::move(a.Html);
  return std::move(a.Text);
}

std::string TReportOutput::FinishNotice(TReportCreator& creator, const std::string& notice) {
  creator.html_ = Finish().Html;
  return notice;
}

std::string AnswerTextAndHtml(TReportCreator& creator, std::string text, std::string html) {
  creator.html_ = std::move(html);
  return text;
}

std::int32_t OpenShiftNumber(const TReportContext& request) { return request.Shift().Number(); }
TDateTime OpenShiftBegin(const TReportContext& request) { return request.Shift().Begin(); }
std::string OpenShiftOperator(const TReportContext& request, int which) { return request.Shift().Operator(which); }
bool IsOpenShift(const TReportContext& request, std::int32_t smena) { return request.Shift().IsHostShift(smena); }

std::string ShiftRangeText(const TShiftRange& r) {
  return r.BegSmena == r.EndSmena ? std::to_string(r.BegSmena)
                                  : std::to_string(r.BegSmena) + " - " + std::to_string(r.EndSmena);
}

TShiftRange ResolveOpenShift(const TReportContext& request, std::int32_t begSmena, std::int32_t endSmena,
                             TDateTime begDate, TDateTime endDate) {
  TShiftRange r{begSmena, endSmena, begDate, endDate, false};
  // Only the pair 0 and 0 means the open shift; 0 and 5 stays an ordinary range with the caller's
  // dates.
  if (begSmena == 0 && endSmena == 0) {
    r.BegSmena = r.EndSmena = OpenShiftNumber(request);
    r.BegDate = OpenShiftBegin(request);
    r.EndDate = Now();
    r.Open = true;
  }
  return r;
}

TShiftRange ShiftLogRange(TReportCreator& creator, std::int32_t begSmena, std::int32_t endSmena,
                          TMissingShifts missing) {
  TShiftRange r{begSmena, endSmena, 0, 0, false};
  if (begSmena == 0 && endSmena == 0) {
    r.BegDate = OpenShiftBegin(creator.Context());
    r.EndDate = Now();
    r.Open = true;
    return r;
  }
  TReportQuery q(creator.StationDb(),
                 "SELECT BEGTIME, ENDTIME FROM SMLOG WHERE SMNUM BETWEEN :BegSmena AND :EndSmena ORDER BY SMNUM",
                 {{"BegSmena", begSmena}, {"EndSmena", endSmena}}, creator.Context().RowCap());
  q.Open();
  if (q.Eof()) {
    if (missing == TMissingShifts::EmptyPeriod) return r;
    throw EReportFrameError(Format("Смены %d - %d не найдены"_cp, {begSmena, endSmena}));
  }
  // Rows arrive by shift number, so the first sets the beginning and each one overwrites the end.
  // For 57 to 59 the period runs from the opening of 57 to the closing of 59; if 59 has no ENDTIME
  // it runs until now, yet Open stays false.
  for (bool first = true; !q.Eof(); q.Next(), first = false) {
    if (first) r.BegDate = q.Field("BEGTIME").IsNull() ? 0.0 : q.Field("BEGTIME").AsDateTime();
    r.EndDate = q.Field("ENDTIME").IsNull() ? Now() : q.Field("ENDTIME").AsDateTime();
  }
  return r;
}

namespace {
constexpr const char* kDefaultDepartmentRoot = "C:\\KORU\\DB\\";
}  // namespace

std::string DepartmentRoot() {
  const std::string root = Trim(ConfReadString(CnfFileName(), "Misc", "TovarDBRoot", kDefaultDepartmentRoot));
  // A value made only of spaces trims to nothing and falls back to the default too.
  return root.empty() ? std::string(kDefaultDepartmentRoot) : root;
}

void CheckDepartmentFolder(const std::string& name, const std::string& folder) {
  namespace fs = std::filesystem;
  const std::string root = DepartmentRoot();
  std::error_code dirError, baseError;
  const fs::path dir = fs::weakly_canonical(fs::path(MapPath(folder)), dirError);
  const fs::path base = fs::weakly_canonical(fs::path(MapPath(root)), baseError);
  const fs::path rel = dir.lexically_relative(base);
  // The comparison goes by whole path parts: with root DB, folder DB\SHOP gives SHOP and passes,
  // while DB2 beside it gives ..\DB2 and is refused. A path on another drive has no relative form
  // and comes out empty, which must be tested before begin() is dereferenced.
  if (folder.empty() || dirError || baseError || rel.empty() || *rel.begin() == "..")
    throw EReportFrameError(
        Format("Папка товарного отдела \"%s\" (%s) лежит вне папки товарных баз %s"_cp, {name, folder, root}));
}

std::string DepartmentDatabaseFile(const std::string& folder) {
  const std::string f = ExcludeTrailingPathDelimiter(folder);
  const std::size_t cut = f.find_last_of("\\/");
  return f + "\\" + (cut == std::string::npos ? f : f.substr(cut + 1)) + ".FDB";
}

std::unique_ptr<TIBDatabase> OpenDepartmentDatabase(const std::string& name, const std::string& folder) {
  CheckDepartmentFolder(name, folder);
  const std::string file = DepartmentDatabaseFile(folder);
  // A directory with this name counts as missing too. Testing before the opening lets callers tell
  // an absent file from one that fails to open.
  if (!std::filesystem::is_regular_file(MapPath(file)))
    throw EDepartmentDatabaseMissing(Format("Нет базы данных отдела \"%s\": %s"_cp, {name, file}));
  return OpenStationDatabase(MapPath(file));
}

TIBDatabase* BorrowOfficeConnection() {
  {
    // The utility library's binding of this library is made on the first
    // office request; its pool (and the host's "OfficeDB" profile) is the
    // utility library's own, shared with the host.
    static std::mutex bindLock;
    std::lock_guard<std::mutex> l(bindLock);
    // The lock keeps two first requests from running the initialisation together; later calls find
    // the pointer set and skip it.
    if (!BasekitUtils) IbxBasekitUnitInit();
  }
  if (!BasekitUtils || !BasekitUtils->Pool) throw EReportFrameError("пул соединений не создан"_cp);
  return BasekitUtils->Pool->GetConnectionByProfile("OfficeDB", nullptr, 0, 2, 3);
}

void ReturnOfficeConnection(TIBDatabase* db) {
  if (db) BasekitUtils->Pool->ReturnConnection(db);
}

}  // namespace koru
