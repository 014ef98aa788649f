// The scanned-documents register and card (see ScanDocList.h).
#include "ReportsSRC/Reports/forms/ScanDocList.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "Library/AbstractPayment.h"
#include "Library/ConfUtils.h"
#include "Library/RemoteProviders.h"
#include "Library/Tools.h"
#include "ReportsSRC/Common/MessageBoxes.h"
#include "ReportsSRC/Reports/client/ClientDataModule.h"
#include "ReportsSRC/Reports/client/ReportBridge.h"
#include "platform/db/ClientDataSet.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"
#include "platform/win/RootPath.h"

namespace koru {

namespace fs = std::filesystem;

namespace {

// Both data sets are reached through dm_ by these names, and ApplyDelta takes the same name to
// find the provider a delta goes to.
const char* const kDocs = "dsScanDoc";
const char* const kTypes = "dsScanDocTypes";

// The columns of SCANDOCUMENTS the register writes (the provider's rows
// also carry the counterparties' names, which are not the table's).
const char* const kDocColumns[] = {"ID",         "DATA",        "DOCTYPE",   "DOCNUMBER", "DOCDATA",
                                   "CNTSENDER_ID", "CNTTARGET_ID", "CNTPER_ID", "OPERATOR",  "DRIVER",
                                   "OTHER",      "ISDELETE",    "FILENAMES"};
const char* const kTypeColumns[] = {"ID", "NAME", "FILEPREFIX"};

// Storage paths are built here as Windows-1251 text with backslashes and pass through MapPath
// before any file call. Card.Pages already holds native paths, so those do not come through here.
fs::path Native(const std::string& cp1251WindowsPath) { return fs::path(MapPath(cp1251WindowsPath)); }

// Compares the text of the paths and does not touch the disk, so it also works for a target that
// does not exist yet. Links are not followed.
bool SameNoCase(const fs::path& a, const fs::path& b) {
  return AnsiSameText(Utf8ToCp1251(a.lexically_normal().string()), Utf8ToCp1251(b.lexically_normal().string()));
}

// Inside the root, compared without letter case.
bool InsideNoCase(const fs::path& file, const fs::path& root) {
  // A comparison of path text without resolving links. SaveDocument uses it to decide which copied
  // sources to offer for deletion; the check of stored pages is RegularInside.
  const std::string f = AnsiLowerCase(Utf8ToCp1251(fs::absolute(file).lexically_normal().string()));
  std::string r = AnsiLowerCase(Utf8ToCp1251(fs::absolute(root).lexically_normal().string()));
  // The closing slash makes the match end on a folder boundary: without it "/data/scan2/a.jpg"
  // would count as inside "/data/scan".
  if (!r.empty() && r.back() != '/') r += '/';
  return f.compare(0, r.size(), r) == 0;
}

// The file a name leads to with every link resolved, when that is a
// regular file inside the root (resolved too); nullopt otherwise, so that a
// page planted as a link leading out of the storage, or a FIFO or a device
// under an image's name, never reaches a viewer or another program.
std::optional<fs::path> RegularInside(const fs::path& file, const fs::path& root) {
  std::error_code ec;
  // canonical fails for a path that does not exist, so a missing file gives nullopt just as a
  // misplaced one does. CheckedPageFile tells the two apart afterwards for its message.
  const fs::path real = fs::canonical(file, ec);
  if (ec) return std::nullopt;
  // An empty root skips the containment test and leaves the regular-file test alone;
  // CheckedPageFile relies on this for pages of a document being added.
  if (!root.empty()) {
    const fs::path base = fs::canonical(root, ec);
    if (ec) return std::nullopt;
    // The paths are compared part by part, so a folder whose name merely begins like the root's
    // does not match. The file must have all the root's parts in front, and running out of parts
    // first is a refusal.
    auto f = real.begin();
    for (auto r = base.begin(); r != base.end(); ++r, ++f)
      if (f == real.end() || *f != *r) return std::nullopt;
  }
  if (!fs::is_regular_file(fs::symlink_status(real, ec))) return std::nullopt;
  return real;
}

// The register's Ask callback, when set, takes the place of the message box. Callers compare the
// answer with IDOK, so any other result counts as a refusal.
std::int32_t AskUser(const TScanDocRegister::TAsk& ask, const std::string& text, std::int32_t icon, std::int32_t buttons) {
  if (ask) return ask(text, "Внимание!"_cp, icon, buttons);
  return ShowMessageBox(text, "Внимание!"_cp, icon, buttons);
}

// Returns the number the called function leaves in res. SaveDocument makes it both the ID of a new
// document and a part of its page file names, so it must be known before the names are built.
std::int32_t NewNumber(std::int32_t subNo) {
  Variant res;
  RptCallFunctionWithGSMDBConnect(subNo, VarArrayCreate({0, -1}, varVariant), res);
  return res.AsInteger();
}

// A field absent from the packet reads as an empty string instead of raising an error, which suits
// the columns a provider may leave out.
std::string FieldText(TClientDataSet& ds, const char* name) {
  TClientField* f = ds.FindField(name);
  return f ? f->AsString() : std::string();
}

// The record's values of the table's columns (the fields the packet has).
std::vector<TDeltaField> RecordFields(TClientDataSet& ds, const char* const* columns, std::size_t count,
                                      bool asOld) {
  // Columns the packet lacks are skipped, so positions in the result follow the fields present and
  // not the column table. Two calls on the same data set with the same columns still line up index
  // by index, and SaveDocument depends on that when it pairs old and new values.
  std::vector<TDeltaField> out;
  for (std::size_t i = 0; i < count; ++i) {
    TClientField* f = ds.FindField(columns[i]);
    if (!f) continue;
    TDeltaField d;
    d.Name = columns[i];
    // Old values go in without Assigned; a new value sets Assigned, which marks the column as one
    // to be written.
    if (asOld) d.OldValue = f->AsValue();
    else {
      d.NewValue = f->AsValue();
      d.Assigned = true;
    }
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace

std::string ScanDocStationName(const std::string& hostStationName) {
  // The name becomes one folder directly under the storage root, so separators, control characters
  // and the names "." and ".." are refused. An empty name takes the default before the checks.
  const std::string name = hostStationName.empty() ? "МОВРА"_cp : hostStationName;
  bool bad = name == "." || name == "..";
  // The bytes are read as unsigned because Cyrillic letters in Windows-1251 lie above 0x7F; as
  // signed chars they would be negative and fail the control-character test.
  for (unsigned char c : name) bad = bad || c == '\\' || c == '/' || c < 0x20;
  if (bad)
    throw EScanDocPathError(
        Format("Имя станции \"%s\" не годится для каталога отсканированных документов"_cp, {name}));
  return name;
}

std::string ScanDocStorageRoot(std::int32_t workMode) {
  // Modes 1 and 2 keep the documents under the server's root path, any other mode under the fixed
  // local folder. The result ends with a backslash, and SaveDocument appends the station name to
  // it directly.
  const std::string root = workMode == 1 || workMode == 2 ? IncludeTrailingPathDelimiter(GetServerRootPath())
                                                          : std::string("C:\\KORU\\");
  return root + "ScanDocuments\\";
}

// Turns one line of FILENAMES into a native path, or nullopt when the text could point elsewhere
// than below the root. This judges the text alone; LoadCard passes the result to RegularInside,
// which checks the file itself and its links.
std::optional<std::string> StoredPageFile(const std::string& storageRoot, const std::string& entry) {
  const std::string e = Trim(entry);
  // A leading separator or a colon anywhere would make the entry absolute or name a drive, so
  // neither may be joined to the root.
  if (e.empty() || e[0] == '\\' || e[0] == '/' || e.find(':') != std::string::npos) return std::nullopt;
  std::string part;
  // The loop runs one step past the end so that the last part is checked like the others. Only a
  // whole part equal to "." or ".." is refused: "ST\..\a.jpg" fails, while "ST\a..b.jpg" passes.
  for (std::size_t i = 0; i <= e.size(); ++i) {
    if (i == e.size() || e[i] == '\\' || e[i] == '/') {
      if (part == ".." || part == ".") return std::nullopt;
      part.clear();
    } else {
      if (static_cast<unsigned char>(e[i]) < 0x20) return std::nullopt;
      part += e[i];
    }
  }
  return MapPath(IncludeTrailingPathDelimiter(storageRoot) + e);
}

// The number is padded to at least three digits and the source's extension is kept as written:
// prefix "A", id 7, page 2 and "scan.JPG" give "A007_2.JPG"; id 1234 gives "A1234_2.JPG".
std::string PageFileName(const std::string& prefix, std::int64_t id, int page, const std::string& sourceFile) {
  return prefix + Format("%.3d", {static_cast<long long>(id)}) + "_" + std::to_string(page) +
         Utf8ToCp1251(fs::path(sourceFile).extension().string());
}

bool IsImageFileName(const std::string& nativePath) {
  // Judges by the extension alone, in any letter case; the file's content is not read.
  const std::string ext = LowerCase(fs::path(nativePath).extension().string());
  for (const char* e : {".jpg", ".jpeg", ".png", ".bmp", ".gif", ".tif", ".tiff"})
    if (ext == e) return true;
  return false;
}

std::optional<TImageSize> FitScanImage(int picWidth, int picHeight, int boxWidth, int boxHeight,
                                       const std::string& choice) {
  // Keeps zero out of the divisions below and tells the caller there is no picture to size.
  if (picWidth <= 0 || picHeight <= 0) return std::nullopt;
  // Height over width. Every branch derives one side from the other through it, so the picture
  // keeps its proportions: 1000 by 2000 gives a ratio of 2.
  const double ratio = static_cast<double>(picHeight) / picWidth;
  auto round = [](double v) { return static_cast<int>(std::nearbyint(v)); };  // halves to even
  auto byWidth = [&] {
    // 25 pixels of the box are left free. With a picture of 1000 by 2000 in a box of 825 by 625
    // this gives 800 by 1600, so the height may exceed the box.
    const int w = boxWidth - 25;
    return TImageSize{w, round(w * ratio)};
  };
  if (choice == "По ширине окна"_cp) return byWidth();
  if (choice == "Вписать в окно"_cp) {
    // The side with the smaller box-to-picture quotient sets the limit. For 1000 by 2000 in 825 by
    // 625 the height gives 0.3125 and the width 0.825, so the height rules: h is 600 and w is 300.
    if (static_cast<double>(boxHeight) / picHeight >= static_cast<double>(boxWidth) / picWidth) return byWidth();
    const int h = boxHeight - 25;
    return TImageSize{round(h / ratio), h};
  }
  // Any other choice is read as a percentage: "50%" of 1000 by 2000 gives 500 by 1000. Text that
  // is not a number becomes 0, falls outside 5 to 500 and so is fitted by width.
  const int percent = StrToIntDef(Trim(StringReplace(choice, "%", "", rfReplaceAll)), 0);
  if (percent < 5 || percent > 500) return byWidth();
  const int w = round(picWidth * percent / 100.0);
  return TImageSize{w, round(w * ratio)};
}

bool ImageEditAllowed(TDateTime saved, TDateTime now) {
  // The difference is in days, hence the factor 24. Whole hours are compared, so 24 hours 59
  // minutes still counts as 24 and is allowed, while 25 hours is not. The small addend keeps an
  // exact hour from being cut to the one before by floating-point error.
  const double hours = std::trunc((now - saved) * 24.0 + 1e-9);
  return hours <= 24;
}

// Throws with the first reason that applies: no name, no regular file, not an image extension.
// Both program builders below call it first, so no command is made for a file that fails it.
void CheckPageFile(const std::string& nativeFile) {
  if (nativeFile.empty()) throw Exception("Имя графического файла неизвестно!"_cp);
  std::error_code ec;
  if (!fs::is_regular_file(nativeFile, ec)) throw Exception("Графический файл не существует!"_cp);
  if (!IsImageFileName(nativeFile))
    throw Exception(Format("Файл \"%s\" не является графическим"_cp, {Utf8ToCp1251(nativeFile)}));
}

TPageProgram ImageEditorFor(const std::string& nativeFile) {
  CheckPageFile(nativeFile);
  // The configured editor is taken whole as the program name and is not split into arguments; the
  // page file is its single argument. The setting is Windows-1251 and is converted, whereas
  // nativeFile is already in native form.
  std::string editor = Trim(ConfReadString(CnfFileName(), "ScanDocuments", "ImageEditor", ""));
  if (editor.empty()) editor = "xdg-open";
  return TPageProgram{Cp1251ToUtf8(editor), {nativeFile}};
}

TPageProgram ImageOpenerFor(const std::string& nativeFile) {
  CheckPageFile(nativeFile);
  return TPageProgram{"xdg-open", {nativeFile}};
}

// ---- the register ----

TScanDocRegister::TScanDocRegister(TDBFrm& dm, std::int32_t workMode, const std::string& hostStationName)
    : dm_(dm), workMode_(workMode), station_(ScanDocStationName(hostStationName)),
      storage_(ScanDocStorageRoot(workMode)) {}

TClientDataSet& TScanDocRegister::Docs() { return dm_.DataSet(kDocs).Data(); }
TClientDataSet& TScanDocRegister::DocTypes() { return dm_.DataSet(kTypes).Data(); }

// Must run before the list is used: Refilter shows nothing while the documents are not active.
// Group and text filter start afresh, but the search column keeps its last choice.
void TScanDocRegister::Open() {
  dm_.DataSet(kDocs).Open();
  dm_.DataSet(kTypes).Open();
  group_ = 0;
  filterText_.clear();
  filtering_ = false;
  Refilter();
}

void TScanDocRegister::Close() {
  dm_.DataSet(kDocs).Close();
  dm_.DataSet(kTypes).Close();
}

std::vector<TDocTypeItem> TScanDocRegister::DocTypeItems(bool withAll) {
  std::vector<TDocTypeItem> out;
  // Type 0 stands for all documents, matching group_ == 0 in Refilter. With the data set closed,
  // the list holds at most this item.
  if (withAll) out.push_back({0, "Все документы"_cp});
  TClientDataSet& t = DocTypes();
  if (!t.Active()) return out;
  // Walking the types moves the data set's cursor, so its record number is saved and put back;
  // otherwise filling a list would change the selected type.
  const int keep = t.RecNo();
  for (t.First(); !t.Eof(); t.Next()) out.push_back({t.FieldByName("ID").AsInteger(), t.FieldByName("NAME").AsString()});
  if (keep > 0) t.SetRecNo(keep);
  return out;
}

const std::vector<std::string>& TScanDocRegister::SearchFields() {
  // The order matters: searchField_ is an index into this list, and Search, Refilter and
  // FilterText all look the column up by it.
  static const std::vector<std::string> fields = {"DOCNUMBER", "CNTSENDER", "CNTTARGET", "CNTPER", "OPERATOR", "DRIVER"};
  return fields;
}

// Choosing a group switches the text filter off but leaves its text stored; FilterText and
// Refilter both look at filtering_ first.
void TScanDocRegister::SelectGroup(std::int32_t typeId) {
  group_ = typeId;
  filtering_ = false;
  Refilter();
}

// Describes the current selection as a condition. Group 3 with "12" sought in the first column
// gives " (DOCTYPE=3)  AND  (DOCNUMBER LIKE '%12%') ". Refilter does not use this text but makes
// the same tests itself, so a change to one must be repeated in the other.
std::string TScanDocRegister::FilterText() const {
  std::string base = group_ == 0 ? std::string() : " (DOCTYPE=" + std::to_string(group_) + ") ";
  if (!filtering_ || filterText_.empty()) return base;
  return base + (base.empty() ? "" : " AND ") + " (" + SearchFields()[static_cast<std::size_t>(searchField_)] +
         " LIKE " + QuotedStr("%" + filterText_ + "%") + ") ";
}

// Rebuilds shown_, the record numbers of the rows that pass the filters, and selects a row again.
// Positions in shown_ are what current_ counts; the data set itself is not filtered.
void TScanDocRegister::Refilter() {
  TClientDataSet& d = Docs();
  // The selected record number must be read before shown_ is cleared. Without a valid selection
  // the data set's own position is used.
  const int keep = current_ >= 0 && current_ < static_cast<int>(shown_.size())
                       ? shown_[static_cast<std::size_t>(current_)]
                       : (d.Active() ? d.RecNo() : 0);
  shown_.clear();
  if (!d.Active()) {
    current_ = -1;
    return;
  }
  const std::string needle = AnsiLowerCase(filterText_);
  const std::string field = SearchFields()[static_cast<std::size_t>(searchField_)];
  for (d.First(); !d.Eof(); d.Next()) {
    // A document with no type belongs to no group and appears only when all documents are shown.
    if (group_ != 0 && (d.FieldByName("DOCTYPE").IsNull() || d.FieldByName("DOCTYPE").AsInteger() != group_))
      continue;
    if (filtering_ && !needle.empty() && AnsiLowerCase(FieldText(d, field.c_str())).find(needle) == std::string::npos)
      continue;
    shown_.push_back(d.RecNo());
  }
  // The first row is the fallback; the loop replaces it when the earlier record is still listed.
  // With shown_ of 2, 5, 9 and record 5 kept, current_ becomes 1.
  current_ = shown_.empty() ? -1 : 0;
  for (std::size_t i = 0; i < shown_.size(); ++i)
    if (shown_[i] == keep) current_ = static_cast<int>(i);
  SetCurrent(current_);
}

// Keeps current_ and the data set's cursor together. An index out of range does not move the
// cursor; the selection stays, or becomes -1 when nothing is shown.
void TScanDocRegister::SetCurrent(int shownIndex) {
  if (shownIndex < 0 || shownIndex >= static_cast<int>(shown_.size())) {
    current_ = shown_.empty() ? -1 : current_;
    return;
  }
  current_ = shownIndex;
  Docs().SetRecNo(shown_[static_cast<std::size_t>(shownIndex)]);
}

void TScanDocRegister::Search(int field, const std::string& text, bool filter) {
  // A wrong index falls back to the first column. The check matters here because Refilter and
  // FilterText index SearchFields without one.
  if (field < 0 || field >= static_cast<int>(SearchFields().size())) field = 0;
  searchField_ = field;
  // With filter set, the list is narrowed to rows containing the text anywhere. Otherwise the
  // filter is dropped and the cursor goes to the first row whose column begins with the text.
  if (filter) {
    filterText_ = text;
    filtering_ = true;
    Refilter();
    return;
  }
  filtering_ = false;
  filterText_.clear();
  // The record number is remembered, not the position, since dropping the filter in Refilter may
  // shift positions.
  const int before = current_ >= 0 ? shown_[static_cast<std::size_t>(current_)] : -1;
  Refilter();
  // The cursor stays where it was unless a row begins with the text.
  int found = -1;
  const std::string name = SearchFields()[static_cast<std::size_t>(field)];
  for (std::size_t i = 0; i < shown_.size() && found < 0; ++i) {
    // Reading a row's field means moving the data set to it, so a search without a match leaves
    // the cursor on the last row. The selection has to be restored through SetCurrent afterwards.
    Docs().SetRecNo(shown_[i]);
    if (StartsText(text, FieldText(Docs(), name.c_str()))) found = static_cast<int>(i);
  }
  if (found < 0)
    for (std::size_t i = 0; i < shown_.size(); ++i)
      if (shown_[i] == before) found = static_cast<int>(i);
  SetCurrent(found < 0 ? current_ : found);
}

// Besides returning the ID it moves the data set to the selected row. Edit, Delete and
// SaveDocument call it for that effect before they touch Docs().
std::int32_t TScanDocRegister::CurrentId() {
  if (current_ < 0 || Docs().IsEmpty()) throw Exception("Запись не выбрана!"_cp);
  SetCurrent(current_);
  TClientField& id = Docs().FieldByName("ID");
  if (id.IsNull()) throw Exception("Запись не выбрана!"_cp);
  return id.AsInteger();
}

void TScanDocRegister::Add() {
  if (DocTypeItems(false).empty())
    throw Exception(
        "Сперва необходимо настроить типы документов! Для этого в области \"Отображать группу документов\" нажмите "_cp +
        "кнопку \"...\""_cp);
  // The mode changes after the check for types, so a refusal leaves the list as it was. A selected
  // group then overrides the first type that ClearCard puts in the card.
  mode_ = Adding;
  ClearCard();
  if (group_ != 0) Card.TypeId = group_;
  imageEdit_ = true;
}

void TScanDocRegister::Edit() {
  CurrentId();
  mode_ = Editing;
  ClearCard();
  // DATA is the moment of the last save, which SaveDocument stamps, and not the date of the
  // document. Here the card is merely cleared; LoadCard fills it from the row.
  imageEdit_ = ImageEditAllowed(Docs().FieldByName("DATA").AsDateTime(), Now());
}

void TScanDocRegister::Delete() {
  CurrentId();
  if (AskUser(Ask, "Вы действительно хотите удалить запись?"_cp, MB_ICONQUESTION, MB_OKCANCEL) != IDOK) return;
  TDeltaRecord rec;
  rec.Kind = TUpdateKind::ukDelete;
  // The old values are collected while the row still exists, and the delta is sent before the
  // local row is removed: an error from ApplyDelta throws, and the row stays in the list.
  rec.Fields = RecordFields(Docs(), kDocColumns, std::size(kDocColumns), true);
  ApplyDelta(kDocs, {rec});
  Docs().Delete();
  Refilter();
}

void TScanDocRegister::EditTypes() { mode_ = Types; }

// Sends the records to the data set's provider, connecting first when needed. Only the first
// reported error is raised, as EDatabaseError, so callers must put whatever depends on success
// after this call.
void TScanDocRegister::ApplyDelta(const char* dataSet, const std::vector<TDeltaRecord>& delta) {
  if (delta.empty()) return;
  if (!dm_.Connected()) dm_.SetConnected(true);
  TRemoteProviders providers(dm_.GetServerConnection());
  const TApplyResult r = providers.ApplyUpdates(dm_.DataSet(dataSet).Def().Provider, delta);
  if (!r.Errors.empty()) throw EDatabaseError(r.Errors.front().Message);
}

// True means the list was showing and there was nothing to finish; false means a card or the type
// list was completed. An exception leaves mode_ unchanged, so the user stays where the error
// arose.
bool TScanDocRegister::Ok() {
  switch (mode_) {
    case List: return true;
    case Adding:
    case Editing:
      // Must run before mode_ is reset, because SaveDocument tells a new document from a changed
      // one by it.
      SaveDocument();
      mode_ = List;
      Refilter();
      return false;
    case Types:
      if (TypeEditing())
        throw Exception(
            "Необходимо сначала подтвердить или отменить изменения! Для подтверждение нажмите кнопку \"V\", для "_cp +
            "отмены - \"X\" на верхней панели кнопок!"_cp);
      // The queued type changes go out together. The queue is cleared after the call, so a failure
      // keeps them for another attempt.
      ApplyDelta(kTypes, typeDelta_);
      typeDelta_.clear();
      ReopenTypes();
      mode_ = List;
      Refilter();
      return false;
  }
  return false;
}

bool TScanDocRegister::Cancel() {
  if (mode_ == List) return true;
  if (mode_ == Types) {
    // The question is asked before anything is undone; a refusal returns with the types and their
    // queue intact.
    if (TypeChanged() &&
        AskUser(Ask, "Были внесены изменения в типы документов.\r\nПосле отмены изменения будут потеряны\r\nОтменить сделанные изменения?"_cp,
            MB_ICONQUESTION, MB_OKCANCEL) != IDOK)
      return false;
    if (TypeEditing()) CancelType();
    typeDelta_.clear();
    ReopenTypes();
  }
  mode_ = List;
  return false;
}

// Closing and opening again drops the local rows in favour of what the provider returns, so it
// follows either the sending or the discarding of typeDelta_.
void TScanDocRegister::ReopenTypes() {
  dm_.DataSet(kTypes).Close();
  dm_.DataSet(kTypes).Open();
  typeEditing_ = typeInserting_ = false;
}

// ---- the card ----

void TScanDocRegister::ClearCard() {
  Card = TScanDocCard();
  Card.Date = Date();
  const auto types = DocTypeItems(false);
  Card.TypeId = types.empty() ? 0 : types.front().Id;
}

std::vector<std::string> TScanDocRegister::LoadCard() {
  TClientDataSet& d = Docs();
  // The card is read from the data set's cursor, so the selected row has to be made current first.
  SetCurrent(current_);
  Card.Number = FieldText(d, "DOCNUMBER");
  Card.Date = d.FieldByName("DOCDATA").AsDateTime();
  Card.Operator = FieldText(d, "OPERATOR");
  Card.Driver = FieldText(d, "DRIVER");
  Card.Other = FieldText(d, "OTHER");
  // An empty reference becomes 0 in the card, and SaveDocument turns 0 back into an empty field.
  auto id = [&](const char* f) { return d.FieldByName(f).IsNull() ? 0 : d.FieldByName(f).AsInteger(); };
  Card.SenderId = id("CNTSENDER_ID");
  Card.TargetId = id("CNTTARGET_ID");
  Card.CarrierId = id("CNTPER_ID");
  // The provider's rows carry the counterparties' names by the same numbers.
  Card.Sender = FieldText(d, "CNTSENDER");
  Card.Target = FieldText(d, "CNTTARGET");
  Card.Carrier = FieldText(d, "CNTPER");
  if (!d.FieldByName("DOCTYPE").IsNull()) {
    const std::int32_t type = d.FieldByName("DOCTYPE").AsInteger();
    // The type is taken over only when it is in the list of types; otherwise Card.TypeId keeps the
    // value it had.
    for (const auto& t : DocTypeItems(false))
      if (t.Id == type) Card.TypeId = type;
  }
  std::vector<std::string> entries;
  {
    const std::string text = FieldText(d, "FILENAMES");
    std::size_t from = 0;
    while (from <= text.size() && !text.empty()) {
      // Entries end at CR LF, a lone CR or a lone LF. In "ST\A007_1.jpg" CR LF "ST\A007_2.jpg" the
      // first break is at 13, the pair is skipped as one, and the next entry starts at 15. A break
      // at the very end adds no entry.
      std::size_t end = text.find_first_of("\r\n", from);
      if (end == std::string::npos) end = text.size();
      entries.push_back(text.substr(from, end - from));
      if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
      from = end + 1;
      if (from >= text.size()) break;
    }
  }
  // The card has at least one page after loading, which DeletePage also preserves.
  if (entries.empty()) entries.push_back(std::string());
  std::vector<std::string> missing;
  Card.Pages.clear();
  for (const std::string& e : entries) {
    if (e.empty()) {
      Card.Pages.push_back(std::string());
      continue;
    }
    const std::optional<std::string> file = StoredPageFile(storage_, e);
    // Pages receive the path with links resolved, after both the text check and the check on disk.
    const std::optional<fs::path> real = file ? RegularInside(*file, Native(storage_)) : std::nullopt;
    if (!real) {
      missing.push_back(e);
      // A missing file keeps its place as an empty page, so the pages after it retain their
      // numbers; its stored name goes to the returned list.
      Card.Pages.push_back(std::string());
    } else {
      Card.Pages.push_back(real->string());
    }
  }
  Card.CurrentPage = 0;
  return missing;
}

std::string TScanDocRegister::MissingFilesText(const std::vector<std::string>& missing) {
  std::string names;
  for (std::size_t i = 0; i < missing.size(); ++i) names += (i ? "\r\n" : "") + missing[i];
  return "Обнаружены несуществующие файлы страниц документа:\r\n\r\n"_cp + names + "\r\n\r\n" +
         "Возможно они были удалены! Без этих файлов запись\r\n"_cp + "о документе недействительна! Рекомендуется\r\n"_cp +
         "вернуть файлы на место!"_cp;
}

void TScanDocRegister::AddPage() {
  // The new page is blank and becomes the current one, ready for ChoosePageFile to fill.
  Card.Pages.push_back(std::string());
  Card.CurrentPage = static_cast<int>(Card.Pages.size()) - 1;
}

void TScanDocRegister::DeletePage() {
  if (Card.CurrentPage < 0 || Card.CurrentPage >= static_cast<int>(Card.Pages.size()))
    throw Exception("Не выбрана страница для удаления!"_cp);
  if (Card.Pages.size() == 1) throw Exception("Нельзя удалять последнюю оставшуюся страницу!"_cp);
  Card.Pages.erase(Card.Pages.begin() + Card.CurrentPage);
  // After deletion the index points at the page that followed. When the last one goes, it steps
  // back: with three pages and index 2, two remain and the index becomes 1.
  if (Card.CurrentPage >= static_cast<int>(Card.Pages.size())) Card.CurrentPage = static_cast<int>(Card.Pages.size()) - 1;
}

std::string TScanDocRegister::CurrentPageFile() const {
  if (Card.CurrentPage < 0 || Card.CurrentPage >= static_cast<int>(Card.Pages.size())) return std::string();
  return Card.Pages[static_cast<std::size_t>(Card.CurrentPage)];
}

std::string TScanDocRegister::CheckedPageFile() const {
  const std::string file = CurrentPageFile();
  if (file.empty()) throw Exception("Имя графического файла неизвестно!"_cp);
  // A stored page must still lie inside the storage; a page being chosen
  // for a new document is the user's own file, and only a regular file.
  const std::optional<fs::path> real = RegularInside(file, mode_ == Adding ? fs::path() : Native(storage_));
  if (!real) {
    std::error_code ec;
    if (!fs::exists(file, ec)) throw Exception("Графический файл не существует!"_cp);
    throw Exception(Format("Файл страницы \"%s\" не является обычным файлом в каталоге хранения документов"_cp,
                           {Utf8ToCp1251(file)}));
  }
  return real->string();
}

bool TScanDocRegister::ChoosePageFile(const std::string& nativeFile) {
  for (std::size_t k = 0; k < Card.Pages.size(); ++k) {
    // The current page is skipped, so choosing its own file again raises no question. Blank pages
    // are skipped too.
    if (static_cast<int>(k) == Card.CurrentPage || Card.Pages[k].empty() || !SameNoCase(Card.Pages[k], nativeFile))
      continue;
    const std::string text = "Указанный графический файл\r\n"_cp + Utf8ToCp1251(nativeFile) + "\r\n" +
                             "уже выбран на Стр. "_cp + std::to_string(k + 1) + "\r\n" +
                             "Хотите выбрать этот же файл для текущей страницы?"_cp;
    if (AskUser(Ask, text, MB_ICONWARNING, MB_OKCANCEL) != IDOK) return false;
    // One question is enough, even when several other pages hold the same file.
    break;
  }
  if (Card.CurrentPage < 0 || Card.CurrentPage >= static_cast<int>(Card.Pages.size())) return false;
  Card.Pages[static_cast<std::size_t>(Card.CurrentPage)] = nativeFile;
  return true;
}

void TScanDocRegister::ChooseCounterparty(int kind) {
  if (!ChooseOrganization) return;
  // Kind 2 is the sender, 3 the target and any other value the carrier. The answer arrives in
  // local variables, so a cancelled choice leaves the card untouched.
  std::int32_t* id = kind == 2 ? &Card.SenderId : kind == 3 ? &Card.TargetId : &Card.CarrierId;
  std::string* name = kind == 2 ? &Card.Sender : kind == 3 ? &Card.Target : &Card.Carrier;
  std::int32_t chosen = 0;
  std::string chosenName;
  if (ChooseOrganization(kind, *id, chosen, chosenName)) {
    *id = chosen;
    *name = chosenName;
  }
}

// Number, type and prefix are checked first, then the folder. For a new document the pages are
// copied next. Last come the local row, the log line and the delta. Failures are reported by
// exceptions, which keep the card open because Ok has not yet reset mode_.
void TScanDocRegister::SaveDocument() {
  if (Trim(Card.Number).empty()) throw Exception("Необходимо указать номер документа"_cp);
  std::string typeName, prefix;
  bool typeFound = false;
  {
    TClientDataSet& t = DocTypes();
    const int keep = t.RecNo();
    for (t.First(); !t.Eof() && !typeFound; t.Next())
      if (Card.TypeId != 0 && t.FieldByName("ID").AsInteger() == Card.TypeId) {
        // The values are copied out at once because the loop still steps to the next row before it
        // stops; the cursor is put back afterwards.
        typeFound = true;
        typeName = t.FieldByName("NAME").AsString();
        prefix = t.FieldByName("FILEPREFIX").AsString();
      }
    if (keep > 0) t.SetRecNo(keep);
  }
  if (!typeFound || typeName.empty()) throw Exception("Необходимо указать тип документа!"_cp);
  // The prefix names files: it must not lead out of the station's folder.
  if (!IsValidFileName(prefix) || prefix.find("..") != std::string::npos)
    throw Exception("Префикс имени файла содержит недопустимые символы"_cp);
  const std::string folderWin = storage_ + station_ + "\\";
  const fs::path folder = Native(folderWin);
  {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder)) throw Exception("Не удалось создать каталог: "_cp + folderWin);
    // The station's folder may not be a link leading out of the storage.
    std::error_code ec2;
    // With links resolved, the folder must sit directly under the storage root. The comparison
    // needs both to exist, which is why it follows create_directories.
    const fs::path real = fs::canonical(folder, ec), base = fs::canonical(Native(storage_), ec2);
    if (ec || ec2 || real.parent_path() != base)
      throw Exception("Каталог станции лежит вне каталога хранения документов: "_cp + folderWin);
  }
  TClientDataSet& d = Docs();
  std::string fileList;
  std::int32_t id = 0;
  if (mode_ == Adding) {
    if (Card.Pages.empty()) throw Exception("Error: Список файлов пуст!"_cp);
    for (std::size_t i = 0; i < Card.Pages.size(); ++i)
      if (Trim(Card.Pages[i]).empty())
        throw Exception(Format("На Стр. %d имя графического файла не задано!"_cp, {static_cast<int>(i + 1)}));
    for (std::size_t i = 0; i < Card.Pages.size(); ++i) {
      std::error_code ec;
      if (!fs::is_regular_file(Card.Pages[i], ec))
        throw Exception(Format("На Стр. %d задано имя несуществующего файла!"_cp, {static_cast<int>(i + 1)}));
    }
    const std::string question = "Будет сохранен документ "_cp + typeName + "\r\n" + "№"_cp + Card.Number + " от "_cp +
                                 DateToStr(Card.Date) + "\r\n" + "После сохранения документа изменение страниц\r\n"_cp +
                                 "НЕВОЗМОЖНО! Если Вы уверены, что указаны изображения\r\n"_cp +
                                 "для всех отсканированных страниц документа, то\r\n"_cp +
                                 "нажмите \"ОК\". Если не уверены, то нажмите \"Отмена\""_cp;
    if (AskUser(Ask, question, MB_ICONQUESTION, MB_OKCANCEL) != IDOK)
      throw Exception("Сохранение документа прервано пользователем!"_cp);
    // The number is taken after the user agrees, so a cancelled save does not use one up.
    id = NewNumber(1);
    // Every destination is checked before the first copy: a page whose file
    // is already there (another document's page) refuses the whole save.
    std::vector<fs::path> targets;
    for (std::size_t i = 0; i < Card.Pages.size(); ++i) {
      const std::string name = PageFileName(prefix, id, static_cast<int>(i + 1), Card.Pages[i]);
      const fs::path target = folder / fs::path(Cp1251ToUtf8(name));
      std::error_code ec;
      // A page that already is its own target is let through here and is not copied below.
      if (!SameNoCase(Card.Pages[i], target) && fs::exists(target, ec))
        throw Exception(Format("Файл \"%s\" уже есть в каталоге хранения: страница %d не сохранена, документ не записан"_cp,
                               {Utf8ToCp1251(target.string()), static_cast<int>(i + 1)}));
      targets.push_back(target);
      // Entries are stored relative to the storage root with a backslash, the form StoredPageFile
      // reads back.
      fileList += station_ + "\\" + name + "\r\n";
    }
    std::vector<std::string> noted;
    for (std::size_t i = 0; i < Card.Pages.size(); ++i) {
      const fs::path source = Card.Pages[i];
      if (SameNoCase(source, targets[i])) continue;
      std::error_code ec;
      // Without an overwrite option the copy fails if the target has appeared since the check
      // above, so an existing page is not replaced.
      if (!fs::copy_file(source, targets[i], fs::copy_options::none, ec))
        throw Exception(Format("При копировании файла \"%s\" в \"%s\" возникла ошибка: %s"_cp,
                               {Utf8ToCp1251(source.string()), Utf8ToCp1251(targets[i].string()),
                                Utf8ToCp1251(ec ? ec.message() : std::string("file exists"))}));
      // Only sources outside the storage are offered for deletion, and a file chosen for several
      // pages is listed once.
      if (!InsideNoCase(source, Native(storage_)) &&
          std::find(noted.begin(), noted.end(), source.string()) == noted.end())
        noted.push_back(source.string());
    }
    if (!noted.empty()) {
      std::string list;
      for (const auto& n : noted) list += Utf8ToCp1251(n) + "\r\n";
      const std::string text = "Файлы отсканированного документа помещены в каталог\r\nхранения отсканированных документов. Для экономии\r\nместа на жестком диске Вы можете удалить\r\nследующие исходные графические файлы:\r\n"_cp +
                               list + "\r\n\r\n" + "Хотите удалить указанные файлы?"_cp;
      if (AskUser(Ask, text, MB_ICONQUESTION, MB_OKCANCEL) == IDOK)
        for (const auto& n : noted) {
          // A source that cannot be removed is left without a message, and the save goes on.
          std::error_code ec;
          fs::remove(n, ec);
        }
    }
    d.Append();
    d.FieldByName("ID").SetAsInteger(id);
    d.FieldByName("FILENAMES").SetAsString(Trim(fileList));
  } else {
    // Puts the cursor on the selected row, so that Edit opens that document.
    CurrentId();
    d.Edit();
  }
  // The record before the change, for the delta of a changed document.
  std::vector<TDeltaField> old;
  // Must come before the first field is set: these values are what the delta later compares
  // against.
  if (mode_ == Editing) old = RecordFields(d, kDocColumns, std::size(kDocColumns), true);
  d.FieldByName("DATA").SetAsDateTime(Now());
  d.FieldByName("DOCNUMBER").SetAsString(Card.Number);
  d.FieldByName("DOCDATA").SetAsDateTime(Card.Date);
  // The reverse of the card's reading: 0 means no counterparty and is stored as an empty field.
  auto setId = [&](const char* f, std::int32_t v) {
    if (v == 0) d.FieldByName(f).Clear();
    else d.FieldByName(f).SetAsInteger(v);
  };
  setId("CNTSENDER_ID", Card.SenderId);
  setId("CNTTARGET_ID", Card.TargetId);
  setId("CNTPER_ID", Card.CarrierId);
  // The names are refreshed in the local row for display and searching, if the packet has them.
  // They are not in kDocColumns, so the delta leaves them out.
  if (TClientField* f = d.FindField("CNTSENDER")) f->SetAsString(Card.Sender);
  if (TClientField* f = d.FindField("CNTTARGET")) f->SetAsString(Card.Target);
  if (TClientField* f = d.FindField("CNTPER")) f->SetAsString(Card.Carrier);
  d.FieldByName("OPERATOR").SetAsString(Card.Operator);
  d.FieldByName("DRIVER").SetAsString(Card.Driver);
  d.FieldByName("OTHER").SetAsString(Card.Other);
  d.FieldByName("ISDELETE").SetAsInteger(0);
  if (Card.TypeId == 0) d.FieldByName("DOCTYPE").Clear();
  else d.FieldByName("DOCTYPE").SetAsInteger(Card.TypeId);
  d.Post();

  // The log line: name=value pairs, each ended by ";", breaks as ";".
  std::string line = mode_ == Adding ? "Добавлена "_cp : "Изменена "_cp;
  line += "запись отсканированного документа. "_cp;
  auto add = [&](const char* name, const std::string& value) {
    // CR LF is replaced before a lone LF; the other way round a CR would remain in the line. An
    // OTHER of two lines "a" and "b" is logged as "OTHER=a;b;".
    line += std::string(name) + "=" + StringReplace(StringReplace(value, "\r\n", ";", rfReplaceAll), "\n", ";", rfReplaceAll) + ";";
  };
  // Editing sets neither of these two fields, so they are logged for a new document alone.
  if (mode_ == Adding) {
    add("ID", FieldText(d, "ID"));
    add("FILENAMES", FieldText(d, "FILENAMES"));
  }
  add("DATA", FieldText(d, "DATA"));
  add("DOCNUMBER", FieldText(d, "DOCNUMBER"));
  add("DOCDATA", FieldText(d, "DOCDATA"));
  add("CNTSENDER", Card.Sender);
  add("CNTTARGET", Card.Target);
  add("CNTPER", Card.Carrier);
  add("OPERATOR", FieldText(d, "OPERATOR"));
  add("DRIVER", FieldText(d, "DRIVER"));
  add("OTHER", FieldText(d, "OTHER"));
  add("ISDELETE", FieldText(d, "ISDELETE"));
  add("DOCTYPE", FieldText(d, "DOCTYPE"));
  ReportsLogger().Write(line);

  TDeltaRecord rec;
  if (mode_ == Adding) {
    rec.Kind = TUpdateKind::ukInsert;
    rec.Fields = RecordFields(d, kDocColumns, std::size(kDocColumns), false);
  } else {
    rec.Kind = TUpdateKind::ukModify;
    std::vector<TDeltaField> now = RecordFields(d, kDocColumns, std::size(kDocColumns), false);
    // old and now come from the same columns of the same row, so one index serves both. A changed
    // column gets its new value, an unchanged one carries the old value alone, and ID is not
    // reassigned.
    for (std::size_t i = 0; i < old.size(); ++i) {
      TDeltaField f = old[i];
      if (f.Name != "ID" && !(now[i].NewValue == f.OldValue)) {
        f.NewValue = now[i].NewValue;
        f.Assigned = true;
      }
      rec.Fields.push_back(std::move(f));
    }
  }
  ApplyDelta(kDocs, {rec});
}

// ---- document types ----

bool TScanDocRegister::TypeChanged() const { return TypeEditing() || !typeDelta_.empty(); }

// Does nothing when a type is already being edited, which protects the values saved at the start
// of that edit.
void TScanDocRegister::EditTypeRecord() {
  TClientDataSet& t = DocTypes();
  if (t.IsEmpty() || TypeEditing()) return;
  typeBefore_.clear();
  // All fields are saved in field order, since PostType looks them up by the field's Index.
  for (int i = 0; i < t.FieldCount(); ++i) typeBefore_.push_back(t.Fields(i).AsValue());
  t.Edit();
  typeEditing_ = true;
}

void TScanDocRegister::InsertType() {
  // A type still being edited is abandoned with its typed values; rows posted earlier stay in the
  // queue.
  if (TypeEditing()) CancelType();
  DocTypes().Append();
  typeInserting_ = true;
}

void TScanDocRegister::PostType(const std::string& name, const std::string& prefix) {
  if (!TypeEditing()) return;
  TClientDataSet& t = DocTypes();
  t.FieldByName("NAME").SetAsString(name);
  t.FieldByName("FILEPREFIX").SetAsString(prefix);
  // Runs while the row is still open and before anything is queued, so an exception here leaves
  // the edit in progress.
  CheckScanDocKindBeforePost(t);
  TDeltaRecord rec;
  if (typeInserting_) {
    rec.Kind = TUpdateKind::ukInsert;
    rec.Fields = RecordFields(t, kTypeColumns, std::size(kTypeColumns), false);
  } else {
    rec.Kind = TUpdateKind::ukModify;
    for (const char* c : kTypeColumns) {
      TClientField* f = t.FindField(c);
      if (!f) continue;
      TDeltaField d;
      d.Name = c;
      // The old value comes from the copy made by EditTypeRecord, because the row already holds
      // the new text.
      d.OldValue = typeBefore_[static_cast<std::size_t>(f->Index())];
      if (std::string(c) != "ID" && !(f->AsValue() == d.OldValue)) {
        d.NewValue = f->AsValue();
        d.Assigned = true;
      }
      rec.Fields.push_back(std::move(d));
    }
  }
  t.Post();
  // The change is posted locally and queued; it reaches the server when Ok sends the queue, and
  // Cancel discards it.
  typeDelta_.push_back(std::move(rec));
  typeEditing_ = typeInserting_ = false;
}

// Drops just the row being edited. Types already posted remain in typeDelta_.
void TScanDocRegister::CancelType() {
  if (TypeEditing()) DocTypes().Cancel();
  typeEditing_ = typeInserting_ = false;
}

}  // namespace koru
