// The shift report parts editor's decisions (see ShiftPartsEditor.h).
#include "ReportsSRC/Reports/forms/ShiftPartsEditor.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include "Library/AbstractPayment.h"
#include "Library/ConfUtils.h"
#include "Library/SafeIniFiles.h"
#include "ReportsSRC/Reports/client/ShiftParts.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/StrUtils.h"

namespace koru {
namespace {

// Holds the shift report's parts while they are edited: each part has a list of copies, and each
// copy has a row, an on/off state and a template path for either format. Load must run first; it
// sizes the lists and numbers the rows 1 to n without gaps. The editing methods keep that
// numbering, because callers name a copy by its row and AtRow finds it. Field holds the path of
// the format in use and is carried into WebRepPath or RepPath when the format changes, a file is
// chosen or the model is saved. Save writes the rows back to the section.
constexpr const char* kSmenaRep = "SmenaRep";

// Part 4, copy 0 with the prefix "Rep" gives "Rep4_0"; Load and Save must build the same names.
std::string Key(const char* prefix, int part, int copy) {
  return prefix + std::to_string(part) + "_" + std::to_string(copy);
}

std::string DefaultWeb(int part) {
  std::string s;
  GetDefSmenaWebRepPath(part, s);
  return s;
}
std::string DefaultRep(int part) {
  std::string s;
  GetDefSmenaRepPath(part, s);
  return s;
}

bool HasFolder(const std::string& path) { return !ExtractFilePath(path).empty(); }

// In these modes the file dialog works with the server's root, while the stored paths keep
// "C:\KORU\".
bool ServerPathsMode(int workMode) { return workMode != 0 && workMode != 3; }

}  // namespace

// Parts 6 to 9 keep their empty places in Parts, so that a part's number stays its index there.
bool IsEditablePart(int part) { return part >= 0 && part < kSmenaPartCount && (part < 6 || part > 9); }

// The captions are indexed by part number, so their order must not change. The reference stays
// valid because both statics live as long as the program.
const std::string& SmenaPartCaption(int part) {
  static const std::string captions[kSmenaPartCount] = {
      "Заголовок"_cp, "Конец"_cp, "Информация о ТРК"_cp, "Информация о резервуарах"_cp, "Финансовый отчет"_cp,
      "Поступление НП"_cp, "Движение НП"_cp, "Расшифровка реализации по б/н"_cp, "Отчет по складу"_cp,
      "Поступления товара"_cp, "Финансовый отчет нестандартный"_cp, "Финансовый отчет по товарам"_cp,
      "Откачка НП"_cp, "Финансовый отчет по кассам"_cp, "Непроизведенные возвраты на терминал"_cp,
      "Отпуск по ведомостям"_cp, "Отчет по бонусам и скидкам"_cp, "Информация по перезагрузкам"_cp,
      "Отчет по отливам"_cp, "Отливы без сдачи"_cp, "Отпуск по ведомостям"_cp, "Отчёт по подвидам оплаты"_cp,
      "Отчёт по подвидам оплаты (магазин)"_cp};
  static const std::string none;
  return part >= 0 && part < kSmenaPartCount ? captions[part] : none;
}

std::string TSmenaPartItem::ControlName(const char* prefix) const {
  // Part and copy alone can repeat after a copy is removed and another added; the counter keeps
  // the name unique until the next Load.
  return prefix + std::to_string(Part) + "_" + std::to_string(Copy) + "_" + std::to_string(NameCounter);
}

TSmenaPartItem TShiftPartsModel::MakeItem(int part, int copy, int row, bool on, const std::string& webRep,
                                         const std::string& rep, bool addedCopy) {
  TSmenaPartItem it;
  it.Part = part;
  it.Copy = copy;
  it.On = on;
  it.Position = row;
  it.WebRepPath = webRep;
  it.RepPath = rep;
  it.Field = NewFormat ? webRep : rep;
  it.FieldEnabled = CanEdit;
  it.ButtonEnabled = CanEdit;
  // A new copy shows its field even when empty; a loaded one hides an empty
  // field, and its button when it has no template in either format.
  it.FieldVisible = addedCopy || !it.Field.empty();
  it.ButtonVisible = addedCopy || !webRep.empty() || !rep.empty();
  it.NameCounter = ++nameCounter_;
  if (part == kRestartInfoPart && !on) RestartUnlocked = true;  // already off: it may stay off
  return it;
}

// Works in passes: first all row numbers are collected and made distinct, then they are closed up,
// and only then are the items built, since MakeItem needs the final row.
void TShiftPartsModel::Load(TServerConnection* conn, bool allowOld, bool canEdit) {
  AllowOld = allowOld;
  CanEdit = canEdit;
  // When the old format is not allowed, the stored choice is not read and the new format is used.
  NewFormat = allowOld ? ConfReadBool("Reports", "Reports", "WebRep", true) : true;
  Parts.assign(kSmenaPartCount, {});
  loadedCopies_.assign(kSmenaPartCount, 0);
  RowCount = 0;
  nameCounter_ = 0;
  RestartUnlocked = false;
  // The stored rows, made distinct in the order the copies are met.
  struct TFound {
    int Part, Copy, Row;
    bool On;
  };
  std::vector<TFound> found;
  std::set<int> taken;
  int count = 0;
  for (int p = 0; p < kSmenaPartCount; ++p) {
    if (!IsEditablePart(p)) continue;
    // Copies are probed from 0 up to the first missing key, so "Rep4_2" is not reached when
    // "Rep4_1" is absent. RemoveCopy renumbers for this reason.
    for (int k = 0; RepPropExists(conn, kSmenaRep, Key("Rep", p, k)); ++k) {
      ++count;
      const int v = ReadRepPropInteger(conn, kSmenaRep, Key("Rep", p, k), count);
      // The sign holds the on/off state and the size holds the row; 0 is read as row 1, switched
      // off. A row already taken moves to the next free one: 3, 3, 4 become 3, 4, 5.
      int row = std::max(1, std::abs(v));
      while (taken.count(row)) ++row;
      taken.insert(row);
      found.push_back({p, k, row, v > 0});
      loadedCopies_[p] = k + 1;
    }
  }
  // Close the gaps: the rows become 1..n in the same relative order.
  std::vector<int> sorted(taken.begin(), taken.end());
  // The place of a row in the sorted list plus one is its new number: 2, 5, 9 become 1, 2, 3.
  for (auto& f : found)
    f.Row = static_cast<int>(std::lower_bound(sorted.begin(), sorted.end(), f.Row) - sorted.begin()) + 1;
  for (const auto& f : found) {
    const std::string web = ReadRepPropString(conn, kSmenaRep, Key("WebRepPath", f.Part, f.Copy), DefaultWeb(f.Part));
    const std::string rep = ReadRepPropString(conn, kSmenaRep, Key("RepPath", f.Part, f.Copy), DefaultRep(f.Part));
    Parts[f.Part].push_back(MakeItem(f.Part, f.Copy, f.Row, f.On, web, rep, false));
    ++RowCount;
  }
}

// The pointer goes straight into a part's list, so adding or removing a copy of that part can make
// it invalid.
TSmenaPartItem* TShiftPartsModel::AtRow(int row) {
  for (auto& part : Parts)
    for (auto& it : part)
      if (it.Position == row) return &it;
  return nullptr;
}

std::vector<const TSmenaPartItem*> TShiftPartsModel::InRowOrder() const {
  std::vector<const TSmenaPartItem*> out;
  for (const auto& part : Parts)
    for (const auto& it : part) out.push_back(&it);
  std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->Position < b->Position; });
  return out;
}

bool TShiftPartsModel::SetOn(int row, bool on) {
  TSmenaPartItem* it = AtRow(row);
  if (!it) return false;
  // The restarts part can be switched off only if Load met a copy of it that was already off.
  // False therefore means either an unknown row or this refusal.
  if (it->Part == kRestartInfoPart && !on && !RestartUnlocked) {
    it->On = true;
    return false;
  }
  it->On = on;
  return true;
}

std::string TShiftPartsModel::RestartLockedMessage() {
  return "Нельзя отключать отчет \"Информация по перезагрузкам\"!"_cp + "\r\n\r\n" +
         "Если Вы хотите изменить порядок следования отчета,"_cp + "\r\n" +
         "то перетащите его с помощью правой кнопки мышки."_cp;
}

// Swaps two rows and leaves those between them alone: row 2 dragged by 3 trades places with row 5.
// A drag past the end stops at the last row, while one above row 1 changes nothing. Returns the
// row where the dragged copy now stands.
int TShiftPartsModel::Drag(int row, int steps) {
  TSmenaPartItem* dragged = AtRow(row);
  if (!dragged || steps == 0) return row;
  const int target = std::min(row + steps, RowCount);
  TSmenaPartItem* other = target >= 1 ? AtRow(target) : nullptr;
  if (!other || other == dragged) return row;
  std::swap(dragged->Position, other->Position);
  return dragged->Position;
}

int TShiftPartsModel::AddCopy(int row) {
  TSmenaPartItem* it = AtRow(row);
  if (!CanEdit || !it) return 0;
  // The part is copied out first because push_back below may move the list and leave the pointer
  // dangling.
  const int part = it->Part;
  const int copy = static_cast<int>(Parts[part].size());
  ++RowCount;
  Parts[part].push_back(MakeItem(part, copy, RowCount, true, DefaultWeb(part), DefaultRep(part), true));
  return RowCount;
}

int TShiftPartsModel::RemoveCopy(int row) {
  TSmenaPartItem* it = AtRow(row);
  // The last copy of a part cannot be removed, only switched off.
  if (!CanEdit || !it || Parts[it->Part].size() < 2) return 0;
  auto& list = Parts[it->Part];
  // The index is taken before erasing, since afterwards the pointer no longer refers to the
  // removed copy.
  const std::size_t index = static_cast<std::size_t>(it - list.data());
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
  // Copy numbers must run from 0 without a hole, or the next Load would stop at the hole.
  for (std::size_t k = index; k < list.size(); ++k) list[k].Copy = static_cast<int>(k);
  --RowCount;
  for (auto& part : Parts)
    for (auto& other : part)
      if (other.Position > row) --other.Position;
  // Returns the row to select next: the one that moved up into the gap, or the new last row.
  return row <= RowCount ? row : RowCount;
}

void TShiftPartsModel::SetFormat(bool newFormat) {
  // Without this return, a repeated call would store the current format's path over the other
  // format's path.
  if (newFormat == NewFormat) return;
  for (auto& part : Parts)
    for (auto& it : part) {
      if (newFormat) {
        it.RepPath = it.Field;
        it.Field = it.WebRepPath;
      } else {
        it.WebRepPath = it.Field;
        it.Field = it.RepPath;
      }
    }
  NewFormat = newFormat;
}

std::string TShiftPartsModel::DialogStartFile(int row, int workMode, const std::string& serverRoot) const {
  // The cast only lets this const method use AtRow; the item is not changed.
  const TSmenaPartItem* it = const_cast<TShiftPartsModel*>(this)->AtRow(row);
  if (!it || it->Field.empty()) return {};
  // A bare file name gets the standard folder of the current format; a path with a folder is taken
  // as it is.
  std::string file = HasFolder(it->Field) ? it->Field : (NewFormat ? kWebRepFolder : kRepFolder) + it->Field;
  if (ServerPathsMode(workMode)) file = StringReplace(file, "C:\\KORU\\", serverRoot, rfIgnoreCase);
  return file;
}

void TShiftPartsModel::TakeChosenFile(int row, const std::string& chosen, int workMode,
                                      const std::string& serverRoot) {
  TSmenaPartItem* it = AtRow(row);
  if (!it || chosen.empty()) return;
  std::string file = chosen;
  // Reverses the replacement made in DialogStartFile, so the stored path does not depend on how
  // this workstation sees the server.
  if (ServerPathsMode(workMode) && !serverRoot.empty())
    file = StringReplace(file, serverRoot, "C:\\KORU\\", rfIgnoreCase);
  const std::string root = "C:\\KORU\\";
  // The root is compared without letter case and something must follow it. A path with "\..\" is
  // refused because it can begin with the root and still lead out of it. The exception comes
  // before any change, so the item keeps its old path.
  if (file.size() <= root.size() || !AnsiSameText(file.substr(0, root.size()), root) ||
      file.find("\\..\\") != std::string::npos)
    throw Exception("Форма отчета должна находиться в каталоге программы C:\\KORU\\: "_cp + file);
  const std::string own = NewFormat ? kWebRepFolder : kRepFolder;
  // A file directly in the format's standard folder is stored as a bare name, which
  // DialogStartFile and Save complete again; any other keeps its full path.
  it->Field = ExtractFilePath(file) == own ? ExtractFileName(file) : file;
  (NewFormat ? it->WebRepPath : it->RepPath) = it->Field;
}

std::vector<std::string> TShiftPartsModel::Save(TServerConnection* conn,
                                                const std::function<bool(const std::string&)>& exists) {
  std::vector<std::pair<std::string, std::string>> keys;
  std::vector<std::string> missing;
  // Queues one path key and notes a file that is not found; the path is saved all the same. An
  // empty path gets no key.
  auto path = [&](const char* prefix, const char* folder, const TSmenaPartItem& it, const std::string& p) {
    if (p.empty()) return;
    keys.emplace_back(Key(prefix, it.Part, it.Copy), p);
    const std::string full = HasFolder(p) ? p : folder + p;
    if (!exists(full)) missing.push_back("- " + full);
  };
  for (auto& part : Parts)
    for (auto& it : part) {
      // Row 4 is written as "4" when on and "-4" when off. Rows start at 1, so the sign is never
      // lost on a zero.
      keys.emplace_back(Key("Rep", it.Part, it.Copy), std::to_string(it.On ? it.Position : -it.Position));
      (NewFormat ? it.WebRepPath : it.RepPath) = it.Field;
      path("WebRepPath", kWebRepFolder, it, it.WebRepPath);
      path("RepPath", kRepFolder, it, it.RepPath);
    }
  if (RepPropsFromServer && conn) {
    std::set<std::string> written;
    for (const auto& [k, v] : keys) {
      WriteRepPropString(conn, kSmenaRep, k, v);
      written.insert(k);
    }
    // Removes what the new state no longer has. With three copies loaded and two left, the keys of
    // copy 2 are erased, as is the key of a path that was emptied.
    for (int p = 0; p < kSmenaPartCount; ++p)
      for (int k = 0; k < std::max<int>(loadedCopies_[p], static_cast<int>(Parts[p].size())); ++k)
        for (const char* prefix : {"Rep", "WebRepPath", "RepPath"})
          if (!written.count(Key(prefix, p, k)) && RepPropExists(conn, kSmenaRep, Key(prefix, p, k)))
            EraseRepProp(conn, kSmenaRep, Key(prefix, p, k));
  } else {
    // The whole section is replaced at once, so old keys need no separate erasing here.
    TSafeIniFile(CnfFileName("Reports")).ReplaceSection(kSmenaRep, keys);
  }
  ConfWriteBool("Reports", "Reports", "WebRep", NewFormat);
  return missing;
}

std::string TShiftPartsModel::MissingFilesMessage(const std::vector<std::string>& missing) {
  std::string text = "Параметры сменного отчета сохранены, однако"_cp + "\r\n" +
                     "не найдены следующие формы отчетов:"_cp;
  for (const auto& m : missing) text += "\r\n" + m;
  return text;
}

}  // namespace koru
