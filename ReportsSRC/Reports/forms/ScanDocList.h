// The register of scanned documents and its document card, without a
// window: the list of the report client's "dsScanDoc" with the group filter,
// search and filter; adding, changing and (soft) deleting documents; the
// card with its page files, which are copied into the station's folder of
// the scanned-documents storage when a document is added; and the document
// types. Changes go to the station server as deltas of the providers
// "DSPRepScanDoc" and "DSPRepScanDocTypes".
//
// Paths: every page file the register opens lies inside the storage root.
// The station's folder name is one plain name (no "..", no separators), a
// FILENAMES entry is a relative name below the root without "..", and only
// image files are shown or handed to another program. Saving never deletes
// an existing file: a page whose destination is already there is refused.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/Provider.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"

namespace koru {

class TDBFrm;
class TClientDataSet;
class TRemoteDataSet;

// A station name or a stored page name that would leave the storage root.
KORU_EXCEPTION(EScanDocPathError, Exception);

// Host value 13 as the station's folder name; "МОВРА" when empty. Raises
// EScanDocPathError for ".", "..", or a name with "\", "/" or a control character.
std::string ScanDocStationName(const std::string& hostStationName);
// The storage root in Windows form with its final "\": in workplace modes 1
// and 2 the server's install root as this workstation sees it, otherwise
// "C:\KORU\", followed by "ScanDocuments\".
std::string ScanDocStorageRoot(std::int32_t workMode);
// Native path of a FILENAMES entry inside the storage root (Windows form);
// nullopt when the entry is absolute, has a drive or a ".." part, or is empty.
std::optional<std::string> StoredPageFile(const std::string& storageRoot, const std::string& entry);
// The page file name: prefix, the number with at least three digits, "_",
// the page number from 1 and the source file's extension.
std::string PageFileName(const std::string& prefix, std::int64_t id, int page, const std::string& sourceFile);
// Image files by extension (jpg, jpeg, png, bmp, gif, tif, tiff; any case).
bool IsImageFileName(const std::string& nativePath);

// Width and height of a picture in the preview box for a size choice
// ("По ширине окна", "Вписать в окно", or a percentage such as "75%").
struct TImageSize {
  int Width = 0, Height = 0;
  bool operator==(const TImageSize&) const = default;
};
std::optional<TImageSize> FitScanImage(int picWidth, int picHeight, int boxWidth, int boxHeight,
                                       const std::string& choice);

// Whole hours between the saving moment and now, truncated; at most 24
// keeps the image editable.
bool ImageEditAllowed(TDateTime saved, TDateTime now);

// A program started on a page file: the program and its arguments, the file
// the last one (never a shell command line).
struct TPageProgram {
  std::string Program;
  std::vector<std::string> Arguments;
};
// The image editor (setting "ImageEditor" of section "ScanDocuments" in the
// main settings file; default "xdg-open") and the opener ("xdg-open") for a
// checked page file; raise "Имя графического файла неизвестно!" for an empty
// one, "Графический файл не существует!" for a missing one, and refuse
// other than image files.
TPageProgram ImageEditorFor(const std::string& nativeFile);
TPageProgram ImageOpenerFor(const std::string& nativeFile);
void CheckPageFile(const std::string& nativeFile);

// The counterparty choice of the card: type (2 sender, 3 receiver, 4
// carrier) and the current number; true with the chosen number and name.
using TChooseOrganization = std::function<bool(int kind, std::int32_t current, std::int32_t& id, std::string& name)>;

struct TDocTypeItem {
  std::int32_t Id = 0;
  std::string Name;
};

// The card's fields as the page "Регистрация документа" shows them.
struct TScanDocCard {
  std::string Number, Operator, Driver, Other;
  TDateTime Date = 0;
  std::int32_t TypeId = 0;  // 0: none selected
  std::int32_t SenderId = 0, TargetId = 0, CarrierId = 0;
  std::string Sender, Target, Carrier;
  // One entry per page: the native path of its image, or empty.
  std::vector<std::string> Pages{std::string()};
  int CurrentPage = 0;
};

class TScanDocRegister {
 public:
  enum TMode { List = 0, Adding = 1, Editing = 2, Types = 3 };
  // The questions the register asks (text, caption, icon, buttons, default
  // answer): the platform's message box unless a test gives another.
  using TAsk = std::function<std::int32_t(const std::string& text, const std::string& caption, std::int32_t icon,
                                          std::int32_t buttons)>;

  // dm: the client data module whose "dsScanDoc" and "dsScanDocTypes" the
  // register works on; the connection is the caller's.
  TScanDocRegister(TDBFrm& dm, std::int32_t workMode, const std::string& hostStationName);
  void Open();
  void Close();

  TMode Mode() const { return mode_; }
  bool OfficeMode() const { return workMode_ == 3; }
  const std::string& StationName() const { return station_; }
  const std::string& StorageRoot() const { return storage_; }
  TClientDataSet& Docs();
  TClientDataSet& DocTypes();
  TAsk Ask;
  TChooseOrganization ChooseOrganization;  // unset: the choice is not offered

  // --- the list ---
  std::vector<TDocTypeItem> DocTypeItems(bool withAll);
  // The group (type number; 0 all documents).
  void SelectGroup(std::int32_t typeId);
  // Search field by its item: 0 "№ документа", 1 "Отправитель", 2
  // "Получатель", 3 "Перевозчик", 4 "Оператор", 5 "Водитель".
  static const std::vector<std::string>& SearchFields();
  // "Поиск" moves the current row to the first shown one whose field begins
  // with text (no case); "Фильтр" shows only rows whose field holds it.
  void Search(int field, const std::string& text, bool filter);
  // Record numbers (RecNo of Docs) of the shown rows, in order.
  const std::vector<int>& Shown() const { return shown_; }
  // The current shown row (index into Shown; -1 none) and moving it.
  int Current() const { return current_; }
  void SetCurrent(int shownIndex);
  // The filter text of the group and the search as the client evaluates it.
  std::string FilterText() const;

  void Add();
  void Edit();
  // Asks, then flags the document deleted on the server; its files stay.
  void Delete();
  void EditTypes();

  // OK and Cancel by mode; true when the form closes (mode 0).
  bool Ok();
  bool Cancel();

  // --- the card ---
  TScanDocCard Card;
  bool ImageEditEnabled() const { return imageEdit_; }
  bool PagesChangeable() const { return mode_ == Adding; }
  void ClearCard();
  // Loads the current document; returns the stored page names whose file is
  // missing (or outside the root), shown once in a warning by the caller.
  std::vector<std::string> LoadCard();
  static std::string MissingFilesText(const std::vector<std::string>& missing);
  void AddPage();
  void DeletePage();
  // Sets the current page's file; asks first when another page has it.
  // False when the user kept the old choice.
  bool ChoosePageFile(const std::string& nativeFile);
  std::string CurrentPageFile() const;
  // The current page's file as the opener and the image editor get it:
  // its links resolved, a regular file, and for a stored document inside
  // the storage root; raises otherwise.
  std::string CheckedPageFile() const;
  void ChooseCounterparty(int kind);
  // Saves the card (adding or changing); errors stop it with their message.
  void SaveDocument();

  // --- document types ---
  void EditTypeRecord();
  void InsertType();
  // Stores the edited type (the kinds' checks first; a new one gets its
  // number from the report library); the record stays in edit on a refusal.
  void PostType(const std::string& name, const std::string& prefix);
  void CancelType();
  bool TypeEditing() const { return typeEditing_ || typeInserting_; }
  bool TypeChanged() const;

 private:
  void ApplyGroupFilter();
  void Refilter();
  std::int32_t CurrentId();
  void ReopenTypes();
  void ApplyDelta(const char* dataSet, const std::vector<TDeltaRecord>& delta);

  TDBFrm& dm_;
  std::int32_t workMode_;
  std::string station_, storage_;
  TMode mode_ = List;
  std::int32_t group_ = 0;
  int searchField_ = 0;
  std::string filterText_;
  bool filtering_ = false;
  std::vector<int> shown_;
  int current_ = -1;
  bool imageEdit_ = true;
  std::vector<TDeltaRecord> typeDelta_;
  std::vector<TDbValue> typeBefore_;
  bool typeEditing_ = false, typeInserting_ = false;
};

}  // namespace koru
