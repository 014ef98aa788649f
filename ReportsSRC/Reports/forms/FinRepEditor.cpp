// The financial report table editor's decisions (see FinRepEditor.h).
#include "ReportsSRC/Reports/forms/FinRepEditor.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Library/AbstractPayment.h"
#include "ReportsSRC/Common/FinRepTable.h"
#include "ReportsSRC/Common/MessageBoxes.h"
#include "platform/com/Variant.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/OutputFiles.h"
#include "platform/rtl/InputFiles.h"
#include "platform/rtl/StrUtils.h"

namespace koru {
namespace {

namespace fs = std::filesystem;

// A template of the install root is read from the held root, judged as it
// is opened (never through a link, never another account's).
std::string ReadWhole(const std::string& path) {
  std::string text;
  TInputFileError error;
  if (!ReadRegularFile(path, kSettingsFileMaxBytes, text, error))
    throw Exception("Не удалось открыть файл: "_cp + Utf8ToCp1251(path) + " ("_cp + Utf8ToCp1251(error.Why) + ")");
  return text;
}

// The whole text replaces the file through the output rules: a part file
// made exclusively beside it (a link planted at any name there is never
// followed) takes the old file's mode and is renamed over it when complete;
// a target that is a link, no regular file or one with other hard links is
// refused, and a failure leaves the old file as it was.
void ReplaceWhole(const std::string& path, const std::string& text) {
  try {
    WriteOutputFile(path, text);
  } catch (const Exception& e) {
    throw Exception("Не удалось записать файл: "_cp + Utf8ToCp1251(path) + " (" + e.Message() + ")");
  }
}

// The template is edited only where it may be written afterwards, so that
// nothing is read through a link and no edit is lost at the end.
void CheckWritable(const std::string& path) {
  try {
    CheckOutputTarget(path);
  } catch (const Exception& e) {
    throw Exception("Не удалось записать файл: "_cp + Utf8ToCp1251(path) + " (" + e.Message() + ")");
  }
}

// Every line ended by CR LF, as a list of lines saves it.
std::string CrLfLines(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 20);
  std::size_t p = 0;
  while (p < text.size()) {
    std::size_t e = text.find('\n', p);
    const bool last = e == std::string::npos;
    if (last) e = text.size();
    std::size_t end = e;
    if (end > p && text[end - 1] == '\r') --end;
    out.append(text, p, end - p);
    out += "\r\n";
    p = e + 1;
  }
  return out;
}

}  // namespace

std::string GetBaseVidOplName(int code) {
  static const std::string names[] = {"&Наличные"_cp,   "&Платеж. терминал"_cp, "&Товарные карты"_cp,
                                      "&Безналичные"_cp, "&Ведомость +"_cp,       "&Мерник"_cp,
                                      "&ЛНР"_cp,         "&Самообслуживание"_cp,  "&Договорной"_cp,
                                      "&Талоны"_cp,      "&Дисконтные карты"_cp,  "&Переливы"_cp,
                                      "ЛБР"_cp,          "Не исполз."_cp};
  const int base = code % 100;
  if (base < 0 || base > 13) return "Не известный"_cp;
  std::string n = names[base];
  n.erase(std::remove(n.begin(), n.end(), '&'), n.end());
  return n;
}

std::string JoinQuoted(const std::vector<std::string>& list, int maxCount) {
  std::string out;
  if (maxCount > 0 && static_cast<int>(list.size()) > maxCount) {
    for (int i = 0; i < maxCount; ++i) out += "\"" + list[i] + "\", ";
    return out + "...";
  }
  for (std::size_t i = 0; i < list.size(); ++i) out += (i ? ", \"" : "\"") + list[i] + "\"";
  return out;
}

std::string FinRepEditorCaption() { return "Редактирование табличной части финансового отчета"_cp; }

void TFinRepEditorModel::Load(const std::string& text, const std::string& name, const TPayTypes& payTypes) {
  Rows.clear();
  Totals = TFinTableDesc();
  Totals.ShowItogMassa = false;  // the form starts with every totals box but "Масса" checked
  int highest = 0;
  if (auto d = ReadFinTableDesc(text, name)) {
    for (const auto& g : d->Groups) {
      TFinRepRow r;
      static_cast<TFinColumnGroup&>(r) = g;
      r.BaseVoName = GetBaseVidOplName(g.VidOpl);
      r.IsOk = false;
      Rows.push_back(r);
      highest = std::max(highest, g.OrderNum);
    }
    Totals = *d;
    Totals.Groups.clear();
  }
  const bool wasEmpty = Rows.empty();
  for (int i = 0; i < payTypes.Count; ++i) {
    const int code = payTypes.Code(i);
    auto it = std::find_if(Rows.begin(), Rows.end(), [code](const TFinRepRow& r) { return r.VidOpl == code; });
    if (it != Rows.end()) {
      it->BaseVoName = GetBaseVidOplName(code);
      it->IsOk = true;
      continue;
    }
    TFinRepRow r;
    r.OrderNum = ++highest;
    r.Enabled = wasEmpty;
    r.ColumnName = VarToStr(payTypes.Table.Get({i, kPayTypeName}));
    r.VidOpl = code;
    r.BaseVoName = GetBaseVidOplName(code);
    r.VisKolvo = r.VisVolume = r.VisSumma = true;
    r.VisMassa = false;
    r.IsOk = true;
    Rows.push_back(r);
  }
  Sort();
}

void TFinRepEditorModel::Sort() {
  std::stable_sort(Rows.begin(), Rows.end(),
                   [](const TFinRepRow& a, const TFinRepRow& b) { return a.OrderNum < b.OrderNum; });
}

bool& TFinRepEditorModel::Flag(int row, TFinFlag flag) {
  TFinRepRow& r = Rows.at(row);
  switch (flag) {
    case TFinFlag::Enabled: return r.Enabled;
    case TFinFlag::Kolvo: return r.VisKolvo;
    case TFinFlag::Volume: return r.VisVolume;
    case TFinFlag::Massa: return r.VisMassa;
    case TFinFlag::Summa: break;
  }
  return r.VisSumma;
}

void TFinRepEditorModel::Toggle(int row, TFinFlag flag) {
  if (row < 0 || row >= static_cast<int>(Rows.size())) return;
  bool& f = Flag(row, flag);
  f = !f;
  if (f) Rows[row].Enabled = true;
}

bool TFinRepEditorModel::FlagFromText(const std::string& text) {
  const std::string t = AnsiUpperCase(Trim(text));
  if (t.empty()) return false;
  const std::string first = t.substr(0, 1);
  return first == "1" || first == "T" || first == "Y" || first == "Д"_cp;
}

bool TFinRepEditorModel::Validate(const std::string& caption, int& focusRow) {
  focusRow = -1;
  std::vector<int> bare;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < Rows.size(); ++i) {
    const TFinRepRow& r = Rows[i];
    if (r.Enabled && !r.VisKolvo && !r.VisVolume && !r.VisMassa && !r.VisSumma) {
      bare.push_back(static_cast<int>(i));
      names.push_back(r.ColumnName);
    }
  }
  if (!bare.empty()) {
    const std::string text = JoinQuoted(names, 15) + ":\r\n\r\n" +
                             "Должна быть выбрана хотя бы одна настройка - Объем, Масса, Сумма."_cp + " Отключить "_cp +
                             (bare.size() == 1 ? "вид оплаты"_cp : "виды оплат"_cp) + "?";
    if (ShowMessageBox(text, caption, MB_ICONWARNING, MB_OKCANCEL) != IDOK) {
      focusRow = bare.front();
      return false;
    }
    for (int i : bare) Rows[i].Enabled = false;
  }
  if (Totals.ShowItog && !Totals.ShowItogKolvo && !Totals.ShowItogVolume && !Totals.ShowItogMassa &&
      !Totals.ShowItogSumma) {
    const std::string text =
        "Должен быть выбран хотя бы один из параметров колонки \"Итоги\" - количество, объем, масса, сумма."_cp +
        "\r\n" + "Отключить колонку \"Итоги\"?"_cp;
    if (ShowMessageBox(text, caption, MB_ICONWARNING, MB_OKCANCEL) != IDOK) return false;
    Totals.ShowItog = false;
  }
  return true;
}

TFinTableDesc TFinRepEditorModel::Description() const {
  TFinTableDesc d = Totals;
  d.Groups.clear();
  for (const auto& r : Rows) d.Groups.push_back(r);
  return d;
}

std::string TFinRepEditorModel::Apply(const std::string& templateText) const {
  const TFinTableDesc d = Description();
  std::string text = WriteFinTableDesc(templateText, d);
  ReplaceFinRepTable(text, d);
  return CrLfLines(text);
}

namespace {

// A chosen name that is there but no regular file (a folder, a FIFO, a
// device) is named as such, not as a missing file.
void CheckIsFile(const std::string& path, const std::string& name, const std::string& missing) {
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (!fs::exists(st)) throw Exception(missing + name);
  if (!fs::is_regular_file(st)) throw Exception("Это не обычный файл: "_cp + name);
}

}  // namespace

bool EditFinRepFile(const std::string& path, const std::function<bool(TFinRepEditorModel&)>& showForm) {
  const std::string name = Utf8ToCp1251(path);
  CheckIsFile(path, name, "Файл не найден: "_cp);
  CheckWritable(path);
  const std::string stem = Utf8ToCp1251(fs::path(path).stem().string());
  if (AnsiUpperCase(stem) != AnsiUpperCase("Финансовый отчет"_cp)) {
    const std::string q = "Вы выбрали файл: "_cp + name + "\r\n" +
                          "Этот файл не является стандартным шаблоном для фин. отчета"_cp + "\r\n" +
                          "ХОТИТЕ ПРОДОЛЖИТЬ РЕДАКТИРОВАНИЕ ЭТОГО ФАЙЛА?"_cp;
    if (ShowMessageBox(q, "Внимание!"_cp, MB_ICONQUESTION, MB_OKCANCEL) != IDOK) return false;
  }
  UpdateVidOpl();
  CheckIsFile(path, name, "Не найден файл: "_cp);
  TFinRepEditorModel model;
  model.Load(ReadWhole(path), name, *CurrentPayTypes());
  if (!showForm(model)) return false;
  // Read again: the text as it is now gets the new description.
  ReplaceWhole(path, model.Apply(ReadWhole(path)));
  return true;
}

}  // namespace koru
