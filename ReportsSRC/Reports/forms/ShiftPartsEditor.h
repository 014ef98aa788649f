// The decisions of the shift report's parts editor (the per-report settings
// window for the shift report): one row per copy of a part in print order,
// with its on-state and its template for the new (HTML) or old (text)
// format; rows reordered by dragging, copies added and removed where the
// host allows it, template names relative to the forms folders, and a save
// that never leaves the settings half-written. The window is qt/SmenaPartsFrm.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace koru {

class TServerConnection;

// Parts 0..22; 6 to 9 are never shown or written.
inline constexpr int kSmenaPartCount = 23;
inline constexpr int kRestartInfoPart = 17;
bool IsEditablePart(int part);
// The part's row caption.
const std::string& SmenaPartCaption(int part);

struct TSmenaPartItem {
  int Part = 0, Copy = 0;
  bool On = true;
  int Position = 0;                // the row, 1-based
  std::string RepPath, WebRepPath;  // as they will be saved
  std::string Field;               // the template field's text
  bool FieldEnabled = false, FieldVisible = true, ButtonEnabled = false, ButtonVisible = true;
  int NameCounter = 0;             // makes the row's control names unique
  // "CB", "Edit" or "Btn" + part + "_" + copy + "_" + counter.
  std::string ControlName(const char* prefix) const;
};

class TShiftPartsModel {
 public:
  // Builds the rows from section "SmenaRep" (through conn when the settings
  // live on the station server). allowOld: the old format may be chosen (the
  // local "WebRep" is read then); canEdit: the host's answer to code 1
  // (template fields, adding and removing copies). An error stops the
  // building and raises; the rows built so far stay.
  void Load(TServerConnection* conn, bool allowOld, bool canEdit);

  bool AllowOld = false, CanEdit = false, NewFormat = true;
  bool RestartUnlocked = false;  // "Информация по перезагрузкам" may be switched off
  int RowCount = 0;
  std::vector<std::vector<TSmenaPartItem>> Parts = std::vector<std::vector<TSmenaPartItem>>(kSmenaPartCount);

  // The copy in a row; null when none.
  TSmenaPartItem* AtRow(int row);
  // The copies in row order.
  std::vector<const TSmenaPartItem*> InRowOrder() const;

  // A click that switches a row's box: false when refused (the restart
  // part while locked; the box goes back on and RestartLockedMessage shows).
  bool SetOn(int row, bool on);
  // The press with Ctrl, Shift and Alt held on the restart part's box.
  void Unlock() { RestartUnlocked = true; }
  static std::string RestartLockedMessage();

  // Dragging a row's box by a number of rows (truncated towards zero): the
  // copy trades rows with the one at the target (beyond the last: the last;
  // below the first: nothing). The dragged copy's row afterwards.
  int Drag(int row, int steps);

  // A new copy of the part in that row, switched on, in a new last row: its
  // row, or 0 when refused (no edits allowed, no row).
  int AddCopy(int row);
  // Removes the copy in that row when edits are allowed and its part has
  // more copies; the rows after it move up. The row to focus, or 0 when
  // refused (silently).
  int RemoveCopy(int row);

  // Switches the format: the fields show the paths of the new one.
  void SetFormat(bool newFormat);

  // The file the template dialog starts on (Windows form; empty for an
  // empty field): relative names under the format's forms folder, and in
  // workplace modes other than 0 and 3 "C:\KORU\" replaced by serverRoot.
  std::string DialogStartFile(int row, int workMode, const std::string& serverRoot) const;
  // Takes the dialog's choice into the row: serverRoot (modes other than 0
  // and 3) back to "C:\KORU\", a file in the format's own folder as its bare
  // name. The report generator reads templates under the install root
  // only: a file elsewhere is refused with an error naming it, the row
  // left as it was.
  void TakeChosenFile(int row, const std::string& chosen, int workMode, const std::string& serverRoot);

  // Writes the whole section, then the local "WebRep". Locally one locked
  // replacement of the section; on the station server every new key first,
  // then the keys that went stale, so a failure midway loses no part. The
  // missing templates ("- " + full path; exists is asked for every path,
  // switched-off copies included).
  std::vector<std::string> Save(TServerConnection* conn, const std::function<bool(const std::string&)>& exists);
  // The warning after a save that found missing templates.
  static std::string MissingFilesMessage(const std::vector<std::string>& missing);

 private:
  TSmenaPartItem MakeItem(int part, int copy, int row, bool on, const std::string& webRep, const std::string& rep,
                          bool addedCopy);
  int nameCounter_ = 0;
  std::vector<int> loadedCopies_ = std::vector<int>(kSmenaPartCount, 0);  // copies found when loading
};

// The forms folders of the two formats.
inline constexpr const char* kWebRepFolder = "C:\\KORU\\FORMS\\WEBREP\\";
inline constexpr const char* kRepFolder = "C:\\KORU\\FORMS\\REPORT\\";

}  // namespace koru
