// Receipt templates, their store and the pay-type list (see CheckTemplates.h).
#include "ReportsSRC/Reports/forms/CheckTemplates.h"

#include <algorithm>
#include <memory>

#include "Library/AbstractPayment.h"
#include "Library/ConfUtils.h"
#include "Library/SafeIniFiles.h"
#include "Library/ServixIntf.h"
#include "platform/com/Variant.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Exceptions.h"

namespace koru {

namespace {

// The list of the last call that gave one (a text answer keeps it).
std::unique_ptr<std::vector<TPayTypeItem>>& KeptPayTypes() {
  // A null pointer means no list is known, while an empty vector means the host gave a list with
  // nothing in it. HostPayTypeList reports the two with different messages.
  static std::unique_ptr<std::vector<TPayTypeItem>> kept;
  return kept;
}

std::string SectionOf(std::int32_t payType) { return PayTypeKey(payType); }

}  // namespace

std::string PredChecksFile() { return CnfFileName(kPredChecksName); }

// Code 4 gives "VO4". The same text serves as a key in the flags section and as the name of the
// section holding that pay type's template, so changing it would lose sight of stored entries.
std::string PayTypeKey(std::int32_t code) { return "VO" + std::to_string(code); }

// An ini value takes one line, so each line break is folded into a tab: "A\r\nB" is stored as
// "A\tB". A lone CR or LF counts as a break too. Tabs already in the text pass through and read
// back as line breaks.
std::string TemplateToIniValue(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      // Steps over the LF of a CR LF pair, which would otherwise yield a second tab and an extra
      // blank line on reading.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += '\t';
    } else if (c == '\n') {
      out += '\t';
    } else {
      out += c;
    }
  }
  return out;
}

// Restores every break as CR LF, whichever form the text had before it was stored.
std::string TemplateFromIniValue(const std::string& value) {
  std::string out;
  out.reserve(value.size() + 16);
  for (char c : value) {
    if (c == '\t') out += "\r\n";
    else out += c;
  }
  return out;
}

// Asks the host and remembers its answer. A one-dimensional array replaces the kept list, a text
// leaves it alone, and anything else discards it. Without a getValue the kept list is used as it
// is. The caller receives a copy, so changing it does not affect the kept list.
std::vector<TPayTypeItem> HostPayTypeList(TGetValueProc getValue) {
  auto& kept = KeptPayTypes();
  if (getValue) {
    const Variant list = AskHostValue(getValue, HostValue::PayTypeObjects);
    if (VarIsStr(list)) {
      // The list of an earlier call stays in force.
    } else if (VarIsArray(list) && VarArrayDimCount(list) == 1) {
      const Variant names = AskHostValue(getValue, HostValue::PayTypeNames);
      const bool hasNames = VarIsArray(names) && VarArrayDimCount(names) == 1;
      auto items = std::make_unique<std::vector<TPayTypeItem>>();
      for (int i = VarArrayLowBound(list, 1); i <= VarArrayHighBound(list, 1); ++i) {
        const Variant item = list[i];
        TPayTypeItem p;
        // An entry may be an array itself, in which case its first element is the code; a plain
        // entry is the code.
        if (VarIsArray(item) && VarArrayDimCount(item) == 1 && VarArrayHighBound(item, 1) >= VarArrayLowBound(item, 1))
          p.Code = item[VarArrayLowBound(item, 1)].AsInteger();
        else
          p.Code = item.AsInteger();
        // The two arrays may start at different bounds, so they are matched by offset. With list
        // bounds 1..3 and names 0..2, i = 2 gives n = 1 and reads names[1].
        const int n = i - VarArrayLowBound(list, 1);
        if (hasNames && VarArrayLowBound(names, 1) + n <= VarArrayHighBound(names, 1))
          p.Name = PayTypeNameWithoutAccelerator(VarToStr(names[VarArrayLowBound(names, 1) + n]));
        // A pay type the host names not (an empty name, or fewer names than
        // pay types) is called as the pay-type table calls it.
        if (p.Name.empty()) p.Name = "Вид оплаты без имени"_cp;
        items->push_back(std::move(p));
      }
      // Swapped in only once complete, so an exception during the loop leaves the earlier list in
      // place.
      kept = std::move(items);
    } else {
      kept.reset();
    }
  }
  // The null test must come before the dereference in the next check.
  if (!kept) throw Exception("Не удалось загрузить список видов оплаты!"_cp);
  if (kept->empty()) throw Exception("Все виды оплаты отключены!"_cp);
  return *kept;
}

// Afterwards HostPayTypeList throws until the host gives an array again, as there is no earlier
// list to fall back on.
void ResetHostPayTypeList() { KeptPayTypes().reset(); }

void TCheckTemplateStore::Fetch() {
  const std::string file = PredChecksFile();
  ServixUtils().CopyFileFromServer(conn_, file, file, true, true);
}

void TCheckTemplateStore::Move() {
  const std::string file = PredChecksFile();
  ServixUtils().MoveFileToServer(conn_, file, file, true, true);
}

// Returns one flag per pay type in the same order, which CheckAssignRows relies on. A stored
// number other than 1, or a missing key, reads as 0.
std::vector<TCheckTemplateFlag> TCheckTemplateStore::LoadFlags(const std::vector<TPayTypeItem>& payTypes) {
  Fetch();
  TSafeIniFile ini(PredChecksFile());
  std::vector<TCheckTemplateFlag> flags;
  for (const auto& p : payTypes)
    flags.push_back({p.Code, ini.ReadInteger(kCheckFlagsSection, PayTypeKey(p.Code), 0) == 1 ? 1 : 0});
  return flags;
}

void TCheckTemplateStore::SaveFlags(const std::vector<TPayTypeItem>& payTypes,
                                    const std::vector<TCheckTemplateFlag>& flags) {
  // Fetching first means the new flags go into the server's current file, so templates and other
  // entries there are carried along when it is sent back.
  Fetch();
  {
    TSafeIniFile ini(PredChecksFile());
    // Flags are paired with pay types by position, not by their code; a pay type beyond the end of
    // flags is written as 0.
    for (std::size_t i = 0; i < payTypes.size(); ++i)
      ini.WriteInteger(kCheckFlagsSection, PayTypeKey(payTypes[i].Code), i < flags.size() ? flags[i].UseOwn : 0);
  }
  Move();
}

std::string TCheckTemplateStore::ReadTemplate(std::int32_t payType) {
  Fetch();
  TSafeIniFile ini(PredChecksFile());
  return TemplateFromIniValue(ini.ReadString(SectionOf(payType), kCheckTemplateKey, ""));
}

void TCheckTemplateStore::WriteTemplate(std::int32_t payType, const std::string& text) {
  {
    // The inner block ends the ini object's life before Move sends the file.
    TSafeIniFile ini(PredChecksFile());
    ini.WriteString(SectionOf(payType), kCheckTemplateKey, TemplateToIniValue(text));
  }
  Move();
}

// Common is the inverse of UseOwn, and a pay type without a flag counts as common.
// CheckAssignFlags turns the rows back into flags.
std::vector<TCheckAssignRow> CheckAssignRows(const std::vector<TPayTypeItem>& payTypes,
                                             const std::vector<TCheckTemplateFlag>& flags) {
  std::vector<TCheckAssignRow> rows;
  for (std::size_t i = 0; i < payTypes.size(); ++i)
    rows.push_back({static_cast<int>(i), payTypes[i].Code, payTypes[i].Name, !(i < flags.size() && flags[i].UseOwn == 1)});
  return rows;
}

std::vector<TCheckTemplateFlag> CheckAssignFlags(const std::vector<TCheckAssignRow>& rows) {
  std::vector<TCheckTemplateFlag> flags;
  for (const auto& r : rows) flags.push_back({r.Code, r.Common ? 0 : 1});
  return flags;
}

// The marker is looked for at the end first, then at the start, and only one occurrence is
// removed. An answer that is just the marker gives an empty template, which differs from nullopt,
// the result when neither end carries it.
std::optional<std::string> TemplateFromAnswer(const std::string& answer) {
  const std::string marker = kTemplateAnswerMarker;
  // The size test keeps the unsigned subtraction from wrapping when the answer is shorter than the
  // marker.
  if (answer.size() >= marker.size() && answer.compare(answer.size() - marker.size(), marker.size(), marker) == 0)
    return answer.substr(0, answer.size() - marker.size());
  if (answer.compare(0, marker.size(), marker) == 0) return answer.substr(marker.size());
  return std::nullopt;
}

// A VidOpl of -1 offers the variable for every pay type. A token may recur under different pay
// types, as <#INN> does for 4 and 8, so the token alone does not identify an entry.
const std::vector<TCheckVar>& CheckVarList() {
  static const std::vector<TCheckVar> list = {
      {"<#DateTime>", "Дата и время отлива"_cp, -1},
      {"<#CurDateTime>", "Текущие дата и время (на компьютере)"_cp, -1},
      {"<#Kassir>", "Ф.И.О. кассира"_cp, -1},
      {"<#MOVRA>", "Наименование МОВРА"_cp, -1},
      {"<#OrgName>", "Наименование Вашей организации"_cp, -1},
      {"<#Liter>", "Количество заправленых литров"_cp, -1},
      {"<#Massa>", "Масса заправленых литров"_cp, -1},
      {"<#Price>", "Стоимость одного литра"_cp, -1},
      {"<#Summa>", "Общая сумма"_cp, -1},
      {"<#GSM>", "Наименование ГСМ"_cp, -1},
      {"<#Dsc>", "Размер скидки в процентах"_cp, -1},
      {"<#DscSum>", "Сумма скидки"_cp, -1},
      {"<#VidOpl>", "Название вида оплаты"_cp, -1},
      {"<#TRKDens>", "Плотность по ТРК"_cp, -1},
      {"<#CardNum>", "Номер платежной/дисконтной карты"_cp, -1},
      {"<#Pokupatel>", "Покупатель"_cp, -1},
      {"<#Запас>"_cp, "Запас"_cp, 50},
      {"<#DscFullInfo>", "Скидка и ее детализация"_cp, -1},
      {"<#CNT>", "Контрагент (покупатель)"_cp, 4},
      {"<#INN>", "ИНН контрагента"_cp, 4},
      {"<#Driver>", "Водитель"_cp, 4},
      {"<#Auto>", "Номер автомобиля"_cp, 4},
      {"<#PutList>", "Путевой лист"_cp, 4},
      {"<#Запас>"_cp, "Запас"_cp, 50},
      {"<#DogCNT>", "Контрагент (договорной)"_cp, 8},
      {"<#INN>", "ИНН контрагента"_cp, 8},
      {"<#TalonList>", "Список талонов"_cp, 9},
      {"<#OperType>", "Тип операции"_cp, -1},
  };
  return list;
}

// Keeps the list's order: for pay type 9 the result is the general variables with <#TalonList>
// before <#OperType>.
std::vector<TCheckVar> CheckVarsFor(std::int32_t payType) {
  std::vector<TCheckVar> out;
  for (const auto& v : CheckVarList())
    if (v.VidOpl == -1 || v.VidOpl == payType) out.push_back(v);
  return out;
}

const std::string& InitialCheckTemplate() {
  static const std::string t = std::string("Вид оплаты: <#VidOpl(24)>\r\n"_cp) + "Дата: <#DateTime>\r\n"_cp +
                               "Заправлено: <#GSM> <#Liter(5.2)>л.\r\n"_cp + "@ИТОГО:    <#Summa(10.2)>р.\r\n"_cp +
                               "\r\n" + "КАССИР ____________ <#Kassir(16)>\r\n"_cp + "\r\n" +
                               "       <#OrgName> <#MOVRA>\r\n" + "         СПАСИБО ЗА ПОКУПКУ\r\n"_cp + "\r\n";
  return t;
}

// Adds or removes '@' at the start of the caret's line and moves the caret along with its text. In
// "ab\r\ncd" with caret 5 the line begins at 4, so the result is "ab\r\n@cd" with caret 6; a
// second call restores both.
std::string ToggleBoldLine(const std::string& text, int& caret) {
  if (caret < 0) caret = 0;
  if (static_cast<std::size_t>(caret) > text.size()) caret = static_cast<int>(text.size());
  const std::size_t at = static_cast<std::size_t>(caret);
  // Searching from at - 1 leaves out a line feed right at the caret, which ends the caret's own
  // line. At 0 the subtraction would wrap and search the whole text, hence the separate case.
  const std::size_t nl = at == 0 ? std::string::npos : text.rfind('\n', at - 1);
  const std::size_t begin = nl == std::string::npos ? 0 : nl + 1;
  std::string out = text;
  // On an empty last line begin equals the size, so the bound is tested before the character is
  // read.
  if (begin < out.size() && out[begin] == '@') {
    out.erase(begin, 1);
    // A caret standing before the '@' stays put; moving it would land it on the previous line.
    if (static_cast<std::size_t>(caret) > begin) --caret;
  } else {
    out.insert(begin, 1, '@');
    if (static_cast<std::size_t>(caret) >= begin) ++caret;
  }
  return out;
}

}  // namespace koru
