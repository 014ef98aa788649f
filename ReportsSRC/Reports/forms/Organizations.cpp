// The counterparty directory's decisions (see Organizations.h).
#include "ReportsSRC/Reports/forms/Organizations.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "Library/AbstractPayment.h"
#include "Library/Tools.h"
#include "ReportsSRC/Common/MessageBoxes.h"
#include "ReportsSRC/Reports/forms/DbfTable.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"

namespace koru {

// Runs the counterparty directory: it loads a category, searches and sorts the list, adds, edits
// and marks deleted counterparties, and exchanges them with dBase files. The category table below
// ties each CONTRAGENTTYPE code to a bit of the type flags, and the combo box, the card and the
// file exchange all work from these codes and bits. OrgList holds the counterparties on screen,
// while OrgType is loaded with category rows for one operation and closed again. Edits are posted
// to these sets first and then sent, counterparties before their categories. After a refused write
// the list is read again, so that it shows what the database holds.
const std::vector<TOrgCategory>& OrgCategories() {
  static const std::vector<TOrgCategory> list = {
      {2, 2, "Поставщик топлива"_cp, "Поставщики ГСМ"_cp, "IsGSMSupp"},
      {3, 3, "Получатель топлива"_cp, "Получатели ГСМ"_cp, "IsGSMAddr"},
      {4, 4, "Перевозчик (владелец бензовозов)"_cp, "Перевозчики ГСМ"_cp, "IsGSMTran"},
      {5, 5, "Плательщик"_cp, "Плательщики за перевозку ГСМ"_cp, "IsGSMPay"},
      {6, 6, "Хранитель ГСМ"_cp, "Хранители ГСМ"_cp, "IsGSMKeepr"},
      {7, 7, "Используется в системе ОРТЕН"_cp, "Используется в ОРТЕН"_cp, ""},
      {101, 8, "Производитель товаров"_cp, "Производители товара"_cp, "IsManuf"},
      {102, 10, "Поставщик товаров"_cp, "Поставщики товара"_cp, "IsSupplier"},
      {103, 11, "Покупатель товаров"_cp, "Покупатели товара"_cp, "IsTovarBuy"},
  };
  return list;
}

// The flags hold one bit for the category: code 101 has bit 8 and gives 256. A code that is not in
// the table, such as 0, gives no flags.
TContragentTypeFlags DefaultTypeFlags(int ctype) {
  for (const TOrgCategory& c : OrgCategories())
    if (c.Code == ctype) return static_cast<TContragentTypeFlags>(1u << c.Bit);
  return 0;
}

// Keeps the pay types whose code ends in 04 or is 4 itself, so 104 and 204 stay and 105 is
// dropped. The result comes out in ascending order of code.
std::vector<TPayTypeEntry> FillStatementPayTypes(const TPayTypes& payTypes) {
  std::vector<TPayTypeEntry> list;
  for (int i = 0; i < payTypes.Count; ++i) {
    const int code = payTypes.Code(i);
    if (code % 100 != 4) continue;
    list.push_back({VarToStr(payTypes.Table.Get({i, kPayTypeName})), code});
  }
  std::stable_sort(list.begin(), list.end(), [](const TPayTypeEntry& a, const TPayTypeEntry& b) {
    if (a.Code % 100 != b.Code % 100) return a.Code % 100 < b.Code % 100;
    return a.Code < b.Code;
  });
  return list;
}

// Turns a counterparty's category rows into flags, taking the first row found for each category.
// The pay type codes are appended to payTypes, which is not cleared here, so the caller must pass
// an empty list.
TContragentTypeFlags TypeFlagsOfRows(const TRecordSet& types, const std::vector<const TRecordSet::TRow*>& rows,
                                     std::vector<int>* payTypes) {
  const int ctype = types.Col("CTYPE"), param = types.Col("PARAM1");
  if (ctype < 0) return 0;
  auto code = [&](const TRecordSet::TRow* r) { return static_cast<int>(DbInt((*r)[static_cast<std::size_t>(ctype)])); };
  auto param1 = [&](const TRecordSet::TRow* r) {
    return param < 0 ? 0 : static_cast<int>(DbInt((*r)[static_cast<std::size_t>(param)]));
  };
  if (payTypes)
    for (const auto* r : rows)
      if (code(r) == kPayTypeCategory) payTypes->push_back(param1(r));
  TContragentTypeFlags flags = 0;
  for (const TOrgCategory& c : OrgCategories()) {
    auto it = std::find_if(rows.begin(), rows.end(), [&](const auto* r) { return code(r) == c.Code; });
    if (it == rows.end()) continue;
    flags = static_cast<TContragentTypeFlags>(flags | (1u << c.Bit));
    // "Regional" has no category row of its own; it is PARAM1 = 1 on the row of category 101. A
    // row (101, 1) sets bit 8 and the regional bit, and a row (101, 0) sets bit 8 alone.
    if (c.Code == 101 && param1(*it) == 1) flags = static_cast<TContragentTypeFlags>(flags | (1u << kRegionalBit));
  }
  return flags;
}

// The item order matters: item 0 is the whole list, then come the categories, then a heading for
// all pay types and one item for each. The pay type items share one Code, and their own code
// exists only in the "[code]" part of the text, which CategoryStatement reads back. Change the two
// together.
std::vector<TCategoryItem> FillCategoryCombo(const std::vector<TPayTypeEntry>& payTypes) {
  std::vector<TCategoryItem> items = {{"Все контрагенты"_cp, 0}};
  for (const TOrgCategory& c : OrgCategories()) items.push_back({c.Item, c.Code});
  items.push_back({"Для видов оплаты:"_cp, kPayTypeCategory});
  for (const TPayTypeEntry& p : payTypes)
    items.push_back({Format("  [%d] %s", {p.Code, p.Name}), kPayTypeCategory});
  return items;
}

std::string CategoryStatement(const TCategoryItem& item) {
  // DISTINCT is needed because the join yields a counterparty once for each matching category row,
  // for example several times under the heading for all pay types.
  std::string sql = "SELECT DISTINCT c.* FROM CONTRAGENT c\r\n";
  if (item.Code != 0) {
    sql += "LEFT JOIN CONTRAGENTTYPE ct ON ct.CONTR_ID = c.CONTR_ID\r\n";
    sql += "WHERE ct.CTYPE = " + std::to_string(item.Code) + " AND COALESCE(c.ISDELETE, 0)=0\r\n";
    // Trimming removes the indent of the pay type items, so the bracket is the first character.
    // The heading has no bracket and therefore selects counterparties with any pay type.
    const std::string text = Trim(item.Text);
    if (item.Code == kPayTypeCategory && !text.empty() && text[0] == '[') {
      const std::size_t close = text.find(']');
      // The code is the item's own, made from a number; it goes back into
      // the statement only as the number read from it.
      int code = 0;
      // For "[104] Name" the closing bracket is at 4, so three characters are taken from position
      // 1 and read as 104.
      if (close == std::string::npos || !TryStrToInt(Trim(text.substr(1, close - 1)), code))
        throw Exception(Format("Неверный код вида оплаты в пункте \"%s\""_cp, {text}));
      sql += " AND PARAM1=" + std::to_string(code) + "\r\n";
    }
  } else {
    sql += "WHERE COALESCE(c.ISDELETE, 0)=0\r\n";
  }
  sql += "ORDER BY c.NAME\r\n";
  return sql;
}

namespace {

// Makes an SQL text literal; an apostrophe inside it is doubled, so O'Neil becomes 'O''Neil'.
std::string Quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// Matches a whole text against a LIKE pattern, where % stands for any run of characters and _ for
// exactly one. After a % it tries the rest of the pattern from each later position: "ABCD" matches
// "%C_" because the attempts at A and B fail, and at C the letter fits and _ takes the D.
bool Like(const char* t, const char* te, const char* p, const char* pe) {
  while (p < pe) {
    if (*p == '%') {
      while (p < pe && *p == '%') ++p;
      if (p == pe) return true;
      for (const char* s = t; s <= te; ++s)
        if (Like(s, te, p, pe)) return true;
      return false;
    }
    if (t == te) return false;
    if (*p != '_' && *p != *t) return false;
    ++p;
    ++t;
  }
  return t == te;
}

}  // namespace

// For the field INN and the text 77 this gives (INN LIKE '%77%') OR (INN LIKE '77%'). ApplyFilter
// tests the stored expression only for being empty and does the matching itself with the same two
// patterns.
std::string SearchFilterText(const std::string& fieldName, const std::string& text) {
  return Format("(%s LIKE %s) OR ", {fieldName, Quoted("%" + text + "%")}) +
         Format("(%s LIKE %s)", {fieldName, Quoted(text + "%")});
}

// Both sides are put in upper case first, so letter case does not matter. A % or _ typed by the
// user works as a wildcard.
bool LikeMatch(const std::string& text, const std::string& pattern) {
  const std::string t = AnsiUpperCase(text), p = AnsiUpperCase(pattern);
  return Like(t.data(), t.data() + t.size(), p.data(), p.data() + p.size());
}

// --- card ---------------------------------------------------------------------------------

namespace card {

const std::vector<std::string>& AgentItems() {
  static const std::vector<std::string> items = {"НЕ ЗАДАН"_cp,    "БАНК. ПЛ. АГЕНТ"_cp, "БАНК. ПЛ. СУБАГЕНТ"_cp,
                                                 "ПЛ. АГЕНТ"_cp,   "ПЛ. СУБАГЕНТ"_cp,    "ПОВЕРЕННЫЙ"_cp,
                                                 "КОМИССИОНЕР"_cp, "АГЕНТ"_cp};
  return items;
}

// The attribute is one less than the item's index: -1 is the first item and 6 the last. Any other
// value shows the first item.
int AgentItemIndex(int agentAttrib) {
  if (agentAttrib >= -1 && agentAttrib + 1 < static_cast<int>(AgentItems().size())) return agentAttrib + 1;
  return 0;
}

int CountryCode(const std::string& text) {
  int code = 0;
  return TryStrToInt(text, code) ? code : kDefaultCountryCode;
}

// A code the counterparty has but the list of names lacks is added with a made-up name, so the
// card still shows it as ticked. The addition goes into the caller's names as well.
std::vector<TPayItem> PayTypeItems(std::vector<TPayTypeEntry>& names, const std::vector<int>& codes) {
  for (int code : codes)
    if (std::none_of(names.begin(), names.end(), [code](const TPayTypeEntry& e) { return e.Code == code; }))
      names.push_back({"вид оплаты №"_cp + std::to_string(code), code});
  std::vector<TPayItem> items;
  for (const TPayTypeEntry& e : names) {
    std::string code = std::to_string(e.Code);
    // Short codes are padded to three characters so that the dashes line up: 4 becomes "4" and two
    // spaces.
    if (code.size() < 3) code.resize(3, ' ');
    items.push_back({Format("%s - %s", {code, e.Name}), e.Code,
                     std::find(codes.begin(), codes.end(), e.Code) != codes.end()});
  }
  return items;
}

TContragentTypeFlags FlagsFromBoxes(const std::vector<bool>& boxes) {
  unsigned flags = 0;
  // Box 0 stands for bit 2 and box 9 for bit 11. A list that is too short reads as not ticked.
  auto box = [&](int bit) { return static_cast<std::size_t>(bit - 2) < boxes.size() && boxes[static_cast<std::size_t>(bit - 2)]; };
  for (int bit = 2; bit <= 11; ++bit) {
    if (bit == kRegionalBit) continue;
    if (box(bit)) flags |= 1u << bit;
  }
  // The regional flag counts only together with the manufacturer box (bit 8), since it is stored
  // on that category's row.
  if (box(8) && box(kRegionalBit)) flags |= 1u << kRegionalBit;
  return static_cast<TContragentTypeFlags>(flags);
}

std::string FullNameAfterShortName(const std::string& fullName, const std::string& shortName) {
  // Only a blank full name is filled from the short name; one that the user has typed is returned
  // unchanged.
  if (Trim(fullName).empty() && !Trim(shortName).empty()) return Trim(shortName);
  return fullName;
}

// Rejects a card that has no name, or whose name, full name or INN another counterparty already
// has. The search covers all loaded rows, including those hidden by a search filter, but it knows
// nothing of counterparties outside the loaded list.
void CheckCard(const TRecordSet& list, bool isEdit, int contrId, const std::string& name,
               const std::string& fullName, const std::string& inn) {
  if (name.empty()) throw Exception("Необходимо указать наименование организации!"_cp);
  const int id = list.Col("CONTR_ID"), del = list.Col("ISDELETE");
  const int cn = list.Col("NAME"), cf = list.Col("FULLNAME"), ci = list.Col("INN");
  // An empty field is no duplicate, so several counterparties may be without an INN. A column that
  // the list lacks is not checked.
  auto same = [&](const TRecordSet::TRow& r, int col, const std::string& typed) {
    return !typed.empty() && col >= 0 && AnsiSameText(DbText(r[static_cast<std::size_t>(col)]), typed);
  };
  for (int i = 0; i < list.AllCount(); ++i) {
    const TRecordSet::TRow& r = list.AllRow(i);
    // Rows marked deleted do not block the reuse of their names, and on an edit the counterparty's
    // own row is passed over just below.
    if (del >= 0 && DbInt(r[static_cast<std::size_t>(del)]) == 1) continue;
    if (isEdit && id >= 0 && DbInt(r[static_cast<std::size_t>(id)]) == contrId) continue;
    if (same(r, cn, name)) throw Exception(Format("В базе уже есть контрагент с коротким именем \"%s\""_cp, {name}));
    if (same(r, cf, fullName))
      throw Exception(Format("В базе уже есть контрагент с полным именем \"%s\""_cp, {fullName}));
    if (same(r, ci, inn)) throw Exception(Format("В базе уже есть контрагент с ИНН \"%s\""_cp, {inn}));
  }
}

}  // namespace card

// --- the directory ------------------------------------------------------------------------

TOrganizationsLogic::TOrganizationsLogic(IOrgServer* server, std::vector<TPayTypeEntry> payTypes)
    : Server(server), PayTypes(std::move(payTypes)), BaseCaption("Контрагенты"_cp) {
  SearchFields = {{"Name", "Наименование"_cp},
                  {"FullName", "Полное имя"_cp},
                  {"INN", "ИНН"_cp},
                  {"Address", "Адрес"_cp},
                  {"Phone", "Телефон"_cp}};
  FieldCaption = SearchFields.front().Caption;
  // Built from the member, because the constructor's parameter has already been moved from.
  Items = FillCategoryCombo(PayTypes);
  // Rows marked deleted are never shown, whatever the search does.
  OrgList.SetBaseFilter([](const TRecordSet& s, const TRecordSet::TRow& r) { return DbInt(s.Value(r, "ISDELETE")) != 1; });
}

IOrgServer& TOrganizationsLogic::Need() {
  if (!Server) throw Exception("Нет соединения с сервером станции"_cp);
  return *Server;
}

// The first item with the code wins, so the pay type category leads to its heading and not to a
// single pay type. An unknown code selects item 0, the whole list.
int TOrganizationsLogic::ItemOfCode(int code) const {
  for (std::size_t i = 0; i < Items.size(); ++i)
    if (Items[i].Code == code) return static_cast<int>(i);
  return 0;
}

void TOrganizationsLogic::cbCTypesSelect(int itemIndex) { SelectCategory(itemIndex, nullptr); }

// Reads the chosen category from the server and replaces the list. An index out of range goes to
// the nearest item.
void TOrganizationsLogic::SelectCategory(int itemIndex, const std::function<void(const std::function<void()>&)>& wait) {
  const int index = std::clamp(itemIndex, 0, static_cast<int>(Items.size()) - 1);
  const std::string sql = CategoryStatement(Items[static_cast<std::size_t>(index)]);
  TDataPacket rows;
  // Only this read goes through wait, which must have run it to the end before it returns, because
  // rows and sql are locals captured by reference. If the read throws, ItemIndex and the old list
  // are still untouched.
  auto read = [&] { rows = Need().GetRecords(OrgList.Provider(), sql); };
  if (wait) wait(read);
  else read();
  ItemIndex = index;
  OrgList.Close();
  OrgList.Load(rows);
  // With the sort field cleared, TitleClick sees a new order and sorts by NAME; otherwise it would
  // return early if NAME was already set.
  OrgList.SetIndexFieldName("");
  TitleClick("NAME");
}

bool TOrganizationsLogic::ErrorHintVisible() const {
  // The hint appears when a category is required and a different one is selected.
  return RequiredType > 0 && RequiredType != Items[static_cast<std::size_t>(ItemIndex)].Code;
}

void TOrganizationsLogic::ApplyFilter() {
  if (filterText_.empty()) {
    OrgList.SetFilter(nullptr);
    return;
  }
  // The patterns are copied into the filter, so a later change of the search fields does not
  // affect the rows shown until the filter is set again.
  const std::string field = filterField_, any = "%" + filterValue_ + "%", start = filterValue_ + "%";
  OrgList.SetFilter([field, any, start](const TRecordSet& s, const TRecordSet::TRow& r) {
    const std::string text = DbText(s.Value(r, field));
    return LikeMatch(text, any) || LikeMatch(text, start);
  });
}

// Searches in one of two ways. With FilterMode off it moves to the first row that begins with the
// text; with it on it hides the rows that do not match.
void TOrganizationsLogic::btnDoSearchClick() {
  std::string field;
  for (const TSearchField& f : SearchFields)
    if (f.Caption == FieldCaption) field = f.Name;
  if (field.empty()) throw Exception("Не удалось определить наименование поля для поиска"_cp);
  if (!FilterMode) {
    // An earlier filter has to go first, because LocatePrefix looks only at shown rows.
    filterText_.clear();
    ApplyFilter();
    OrgList.LocatePrefix(field, SearchText);
    return;
  }
  if (SearchText.empty()) {
    // An empty search text in filter mode shows the whole category again.
    filterText_.clear();
  } else {
    filterText_ = SearchFilterText(field, SearchText);
    filterField_ = field;
    filterValue_ = SearchText;
  }
  ApplyFilter();
}

// Returns whether the order has changed. ISCOMMORG cannot be sorted by, and a second click on the
// same title does nothing.
bool TOrganizationsLogic::TitleClick(const std::string& fieldName) {
  if (SameText(fieldName, "ISCOMMORG")) return false;
  if (SameText(OrgList.IndexFieldName(), fieldName)) return false;
  OrgList.SetIndexFieldName(UpperCase(fieldName));
  return true;
}

std::string TOrganizationsLogic::Caption() const {
  if (!OrgList.Active()) return BaseCaption;
  return Format("Контрагенты (%d из %d)"_cp, {OrgList.RecNo(), OrgList.RecordCount()});
}

bool TOrganizationsLogic::IsCommonOrg(const TRecordSet& list) { return list.Int("COMMON_ID") > 0; }

// Looks only at the shown rows, so a counterparty hidden by the search does not count.
bool TOrganizationsLogic::HasCommonOrgs() const {
  for (int i = 0; i < OrgList.RecordCount(); ++i)
    if (DbInt(OrgList.Value(OrgList.RowAt(i), "COMMON_ID")) > 0) return true;
  return false;
}

// The row is marked with ISDELETE = 1 and not removed from the database. Post rebuilds the view,
// and the base filter then hides the row even before the server has answered. Confirmation is
// asked before Edit, so a refusal leaves no open edit behind.
void TOrganizationsLogic::btnDeleteClick(const std::function<bool()>& confirm) {
  if (OrgList.IsEmpty()) throw Exception("Запись не выбрана"_cp);
  if (!confirm()) return;
  OrgList.Edit();
  OrgList.Set("ISDELETE", 1);
  OrgList.Post();
  try {
    OrgList.ApplyUpdates(Need());
  } catch (...) {
    // The list shows what the database holds again; the refused change is not kept.
    Reload();
    throw;
  }
}

TContragentTypeFlags TOrganizationsLogic::LoadContragentTypes(int contrId, std::vector<int>* payTypes) {
  // TypeFlagsOfRows only appends, so codes from an earlier call are removed here.
  if (payTypes) payTypes->clear();
  // Closes OrgType on every way out, an exception included. The row pointers collected below die
  // with it, but the flags are computed before the destructor runs.
  struct TClose {
    TRecordSet& s;
    ~TClose() { s.Close(); }
  } close{OrgType};
  OrgType.Load(Need().GetRecords(OrgType.Provider(), "SELECT * FROM CONTRAGENTTYPE WHERE CONTR_ID=" + std::to_string(contrId)));
  std::vector<const TRecordSet::TRow*> rows;
  for (int i = 0; i < OrgType.AllCount(); ++i) rows.push_back(&OrgType.AllRow(i));
  return TypeFlagsOfRows(OrgType, rows, payTypes);
}

// Brings the stored category rows into line with the flags and the pay types. The present rows are
// loaded, the differences are made in OrgType, and everything goes to the server in one call, so
// categories that already agree cause no change.
void TOrganizationsLogic::SaveContragentTypes(int contrId, TContragentTypeFlags flags, const std::vector<int>& payTypes) {
  struct TClose {
    TRecordSet& s;
    ~TClose() { s.Close(); }
  } close{OrgType};
  OrgType.Load(Need().GetRecords(OrgType.Provider(), "SELECT * FROM CONTRAGENTTYPE WHERE CONTR_ID=" + std::to_string(contrId)));
  auto append = [&](int ctype, int param) {
    OrgType.Append();
    OrgType.Set("CONTR_ID", contrId);
    OrgType.Set("CTYPE", ctype);
    OrgType.Set("PARAM1", param);
    OrgType.Post();
  };
  for (const TOrgCategory& c : OrgCategories()) {
    const bool wanted = (flags & (1u << c.Bit)) != 0;
    // PARAM1 is 1 only for category 101 with the regional bit; for all other categories it is 0.
    const int param = c.Code == 101 && (flags & (1u << kRegionalBit)) ? 1 : 0;
    const bool found = OrgType.Locate("CTYPE", c.Code);
    if (!wanted) {
      if (found) OrgType.Delete();
    } else if (!found) {
      append(c.Code, param);
    } else if (OrgType.IsNull("PARAM1") || OrgType.Int("PARAM1") != param) {
      OrgType.Delete();
      append(c.Code, param);
    }
  }
  // Pay type rows are not compared one by one: all the old ones go and the given codes are added
  // again.
  OrgType.DeleteRows([](const TRecordSet& s, const TRecordSet::TRow& r) { return DbInt(s.Value(r, "CTYPE")) == kPayTypeCategory; });
  for (int code : payTypes) append(kPayTypeCategory, code);
  OrgType.ApplyUpdates(Need());
}

// Leads an addition or an edit from the card to the database. The values are gathered, the card is
// shown, and the row is written and then its categories. Each way out goes through finish, which
// restores the category and the caption.
void TOrganizationsLogic::AddEditOrganization(bool isEdit, const TCard& card,
                                              const std::function<void(const std::string&)>& status) {
  const int rememberedItem = ItemIndex;
  const std::string caption = BaseCaption;
  TOrgValues v;
  int contrId = 0;
  bool isCommon = false;
  auto show = [&](const std::string& text) {
    if (status) status(text);
  };
  // The category is selected again if changes are left unsent or the category was switched for
  // saving. Errors of that read are swallowed, so the caller gets the original error. Locate must
  // come after the read, which replaces the rows.
  auto finish = [&] {
    if (OrgList.ChangeCount() > 0 || (rememberedItem >= 0 && rememberedItem != ItemIndex)) {
      // A refused write leaves nothing pending: the list is read again.
      try {
        cbCTypesSelect(rememberedItem);
      } catch (...) {
      }
    }
    OrgList.Locate("CONTR_ID", contrId);
    show(caption);
  };
  try {
    if (isEdit) {
      if (OrgList.IsEmpty() || OrgList.IsNull("CONTR_ID")) throw Exception("Запись не выбрана"_cp);
      contrId = static_cast<int>(OrgList.Int("CONTR_ID"));
      v.Name = OrgList.Text("NAME");
      v.FullName = OrgList.Text("FULLNAME");
      v.Address = OrgList.Text("ADDRESS");
      v.Phone = OrgList.Text("PHONE");
      v.Fax = OrgList.Text("FAX");
      v.INN = OrgList.Text("INN");
      v.KPP = OrgList.Text("KPP");
      v.RSchet = OrgList.Text("RSCHET");
      v.KSchet = OrgList.Text("KSCHET");
      v.BankName = OrgList.Text("BANKNAME");
      v.BIK = OrgList.Text("BIK");
      v.OKPO = OrgList.Text("OKPO");
      v.ContactInfo = OrgList.Text("CONTACTINFO");
      v.Other = OrgList.Text("OTHER");
      v.LicNum = OrgList.Text("LICNUM");
      v.LicOrg = OrgList.Text("LICORG");
      // A null date reads as 0. On saving, a value not above 1.0 becomes null again, and any other
      // loses its time of day.
      v.LicDate = DbDateTime(OrgList.Value("LICDATE"));
      v.CountryCode = static_cast<int>(OrgList.Int("COUNTRYCODE"));
      v.AgentAttrib = static_cast<int>(OrgList.Int("AGENT_ATTRIB"));
      v.Flags = LoadContragentTypes(contrId, &v.PayTypes);
      if (IsCommonOrg(OrgList)) {
        isCommon = true;
        ShowMessageBox(
            "Данный контрагент должен редактироваться с помощью\r\nобщего справочника контрагентов! Сейчас Вы открыли\r\nсправочник, индивидуальный для МОВРА!\r\nНе вносите никаких изменений!"_cp,
            "Внимание!"_cp, MB_ICONINFORMATION, MB_OK);
      }
    } else {
      v.CountryCode = kDefaultCountryCode;
      // A new counterparty is no agent until the user says so.
      v.AgentAttrib = -1;
      v.Flags = DefaultTypeFlags(RequiredType);
      if (HasCommonOrgs() &&
          ShowMessageBox(
              "В списке присутствуют контрагенты, контроллируемые\r\nс помощью общего справочника контрагентов!\r\nРекомендуется использовать общий справочник\r\nдля добавления новых контрагентов.\r\nНе рекомендуется добавлять контрагентов отсюда!\r\n\r\nВы все равно хотите добавить нового контрагента\r\n(он не попадет в общий справочник автоматически)?"_cp,
              "Внимание!"_cp, MB_ICONWARNING, MB_OKCANCEL) != IDOK) {
        finish();
        return;
      }
    }
    // If the card is not accepted, nothing has been changed yet and only the screen state is
    // restored.
    if (!card(isEdit, v, isCommon, contrId)) {
      finish();
      return;
    }
    // Saving works on the full list, because a counterparty need not be in the category now
    // selected. The list is read anew by this, so the row being edited has to be found again and
    // may be gone.
    if (ItemIndex != 0) cbCTypesSelect(0);
    if (isEdit) {
      if (!OrgList.Locate("CONTR_ID", contrId))
        throw Exception(Format("Исчезла запись контрагента с CONTR_ID=%d!"_cp, {contrId}));
      OrgList.Edit();
    } else {
      // The number is fetched before Append, so a failed call leaves no half-begun row. Keeping it
      // in contrId also lets finish move to the new row.
      contrId = Need().NewContragentNumber();
      OrgList.Append();
      OrgList.Set("CONTR_ID", contrId);
    }
    // Set throws on an unknown field, so a column that the server's packet does not have is
    // skipped here.
    auto set = [&](const char* field, TDbValue value) {
      if (OrgList.HasColumn(field)) OrgList.Set(field, std::move(value));
    };
    set("NAME", v.Name);
    set("FULLNAME", v.FullName);
    set("ADDRESS", v.Address);
    set("PHONE", v.Phone);
    set("FAX", v.Fax);
    set("INN", v.INN);
    set("KPP", v.KPP);
    set("RSCHET", v.RSchet);
    set("KSCHET", v.KSchet);
    set("BANKNAME", v.BankName);
    set("BIK", v.BIK);
    set("OKPO", v.OKPO);
    set("CONTACTINFO", v.ContactInfo);
    // Written as typed: every field set marks the row to be written.
    set("OTHER", v.Other);
    set("LICNUM", v.LicNum);
    set("LICORG", v.LicOrg);
    set("LICDATE", v.LicDate > 1.0 ? TDbValue::DateTime(std::floor(v.LicDate)) : TDbValue());
    set("COUNTRYCODE", v.CountryCode);
    set("ISDELETE", 0);
    set("AGENT_ATTRIB", v.AgentAttrib);
    OrgList.Post();
    show(caption + " - выполняется сохранение записи..."_cp);
    // The counterparty goes first because the category rows refer to it by CONTR_ID. These are two
    // separate calls, each with its own outcome.
    OrgList.ApplyUpdates(Need());
    SaveContragentTypes(contrId, v.Flags, v.PayTypes);
    show(caption + " - запись сохранена..."_cp);
  } catch (...) {
    // finish catches the errors of its own read, so the bare throw below passes on the error that
    // stopped the save.
    finish();
    throw;
  }
  finish();
}

// --- the dBase exchange ------------------------------------------------------------------

const std::vector<std::pair<std::string, std::string>>& DbfFieldMap() {
  // Parses the text once into pairs of list field and file field. "Phone=Phones" gives Phone and
  // Phones, and an entry without "=" has one name for both. The file names are kept to ten
  // characters, the limit for dBase field names, hence COUNTRYCOD.
  static const std::vector<std::pair<std::string, std::string>> map = [] {
    std::vector<std::pair<std::string, std::string>> m;
    const std::string text =
        "INN;Name;FullName;Address;Phone=Phones;OKPO;KPP;RSchet;KSchet;BankName;BIK;Fax;ContactInfo=ContInfo;"
        "LicNum=LicenceNum;LicDate;LicOrg=LicenceOrg;COUNTRYCODE=COUNTRYCOD;OTHER";
    std::size_t start = 0;
    while (start <= text.size()) {
      std::size_t end = text.find(';', start);
      if (end == std::string::npos) end = text.size();
      const std::string entry = text.substr(start, end - start);
      if (!entry.empty()) {
        const std::size_t eq = entry.find('=');
        if (eq == std::string::npos) m.emplace_back(entry, entry);
        else m.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
      }
      start = end + 1;
    }
    return m;
  }();
  return map;
}

namespace {

const std::pair<std::string, std::string>* MapOfList(const std::string& listName) {
  for (const auto& e : DbfFieldMap())
    if (SameText(e.first, listName)) return &e;
  return nullptr;
}

// The list field a file field fills: by the entry's file name, or by its
// list name; none for anything else (keys, links and flags never come
// from a file).
const std::pair<std::string, std::string>* MapOfFile(const std::string& fileName) {
  for (const auto& e : DbfFieldMap())
    if (SameText(e.second, fileName)) return &e;
  return MapOfList(fileName);
}

// Gives the width of a text field in the exported file; a name that is not in the table gets 100.
int TextWidth(const std::string& fileName) {
  static const std::vector<std::pair<std::string, int>> widths = {
      {"INN", 20},      {"Name", 100},     {"FullName", 100}, {"Address", 100},   {"Phones", 50},
      {"OKPO", 15},     {"KPP", 20},       {"RSchet", 30},    {"KSchet", 30},     {"BankName", 100},
      {"BIK", 15},      {"Fax", 30},       {"ContInfo", 100}, {"LicenceNum", 30}, {"LicenceOrg", 100},
      {"OTHER", 200},   {"VOLIST", 100}};
  for (const auto& [n, w] : widths)
    if (SameText(n, fileName)) return w;
  return 100;
}

bool IsIntegerType(TFieldType t) {
  return t == TFieldType::ftSmallint || t == TFieldType::ftInteger || t == TFieldType::ftLargeint;
}

// The flag fields of the file, in file order, with their category and bit.
struct TFlagField {
  const char* Name;
  int Category;
  int Bit;
};
// IsRegional has category 0 because it only qualifies category 101, and the import skips it when
// it collects categories. Category 7 has no field here, so an import leaves its rows as they are.
const std::vector<TFlagField>& FlagFields() {
  static const std::vector<TFlagField> list = {
      {"IsManuf", 101, 8},  {"IsRegional", 0, kRegionalBit}, {"IsSupplier", 102, 10}, {"IsTovarBuy", 103, 11},
      {"IsGSMSupp", 2, 2},  {"IsGSMAddr", 3, 3},             {"IsGSMTran", 4, 4},      {"IsGSMPay", 5, 5},
      {"IsGSMKeepr", 6, 6}};
  return list;
}

// Must equal the width of OTHER in TextWidth, since the import uses it to recognise notes that the
// export has cut.
constexpr int kOtherWidth = 200;

// Category rows of every counterparty, by CONTR_ID.
std::unordered_map<std::int64_t, std::vector<const TRecordSet::TRow*>> RowsByCounterparty(const TRecordSet& types) {
  std::unordered_map<std::int64_t, std::vector<const TRecordSet::TRow*>> map;
  const int id = types.Col("CONTR_ID");
  // The pointers in the map lead to rows owned by types, so the map may be used only while those
  // rows are neither reloaded nor removed.
  if (id < 0) return map;
  for (int i = 0; i < types.AllCount(); ++i)
    map[DbInt(types.AllRow(i)[static_cast<std::size_t>(id)])].push_back(&types.AllRow(i));
  return map;
}

}  // namespace

// Writes the shown rows, in their present order, to a dBase file. The fields are the mapped list
// columns, then the flags, then VOLIST, and each row must be filled in exactly this order because
// its values are matched to the fields by position.
TOrganizationsLogic::TExchangeResult TOrganizationsLogic::ExportToFile(const std::string& path) {
  TDbfData data;
  std::vector<std::pair<int, const std::pair<std::string, std::string>*>> mapped;  // list column, entry
  for (std::size_t i = 0; i < OrgList.Columns().size(); ++i) {
    const TPacketColumn& c = OrgList.Columns()[i];
    const auto* e = MapOfList(c.Name);
    if (!e) continue;
    TDbfField f;
    f.Name = e->second;
    if (c.Type == TFieldType::ftDate || c.Type == TFieldType::ftDateTime) {
      f.Kind = TDbfField::TKind::Date;
      // A dBase date takes eight characters, in the form yyyymmdd.
      f.Width = 8;
    } else if (IsIntegerType(c.Type)) {
      f.Kind = TDbfField::TKind::Integer;
      // Eleven characters hold any 32-bit number with its sign, such as -2147483648.
      f.Width = 11;
    } else {
      f.Width = TextWidth(e->second);
    }
    data.Fields.push_back(f);
    mapped.emplace_back(static_cast<int>(i), e);
  }
  for (const TFlagField& f : FlagFields()) data.Fields.push_back({f.Name, TDbfField::TKind::Integer, 11});
  data.Fields.push_back({"VOLIST", TDbfField::TKind::Text, 100});

  // Every category row of the station at once, instead of one call a counterparty.
  TRecordSet types("OrgTypeProvider");
  types.Load(Need().GetRecords(types.Provider(), "SELECT * FROM CONTRAGENTTYPE"));
  const auto byId = RowsByCounterparty(types);
  const TDbValue current = OrgList.Value("CONTR_ID");
  TExchangeResult result;
  for (int i = 0; i < OrgList.RecordCount(); ++i) {
    const TRecordSet::TRow& row = OrgList.RowAt(i);
    std::vector<int> codes;
    const auto it = byId.find(DbInt(OrgList.Value(row, "CONTR_ID")));
    // A counterparty without category rows gets no flags and an empty VOLIST; otherwise the same
    // call also fills codes.
    const TContragentTypeFlags flags =
        it == byId.end() ? 0 : TypeFlagsOfRows(types, it->second, &codes);
    std::vector<TDbValue> out;
    out.reserve(data.Fields.size());
    for (const auto& [col, e] : mapped) out.push_back(row[static_cast<std::size_t>(col)]);
    for (const TFlagField& f : FlagFields()) out.emplace_back((flags & (1u << f.Bit)) ? 1 : 0);
    // The pay type codes go into one text field, separated by commas: 104 and 204 become
    // "104,204". The import splits them again.
    std::string list;
    for (int code : codes) {
      if (!list.empty()) list += ',';
      list += std::to_string(code);
    }
    if (list.empty()) out.emplace_back();  // no pay types: an empty field
    else out.emplace_back(std::move(list));
    data.Rows.push_back(std::move(out));
    ++result.Rows;
  }
  OrgList.Locate("CONTR_ID", current);
  WriteDbf(path, data, "Невозможно удалить старый файл %s: %s"_cp);
  return result;
}

// Merges a dBase file into the directory. Each file row is matched to a counterparty by name or
// INN, all changes are first made in the local sets, and only when the whole file has been
// processed are they sent in portions. Until then a cancellation or an error leaves the database
// without any of the file's changes, though numbers for new counterparties may have been taken.
TOrganizationsLogic::TExchangeResult TOrganizationsLogic::ImportFromFile(const std::string& path,
                                                                         const TImportProgress& progress) {
  // Server calls made through this can be run by the caller's Wait, which must finish the call
  // before it returns, because the lambdas write to locals.
  auto wait = [&](const std::function<void()>& call) {
    if (progress.Wait) progress.Wait(call);
    else call();
  };
  // The answer is whether to go on; without a Step callback the import cannot be cancelled.
  auto step = [&](TImportPhase phase, int done, int total) { return !progress.Step || progress.Step(phase, done, total); };
  // The matching needs every counterparty that is not deleted, whatever category was on screen.
  SelectCategory(0, wait);
  const TDbfData file = ReadDbf(path, kMaxImportRecords);
  const int nameField = file.Find("Name");
  if (nameField < 0) throw Exception(Format("Поле \"Name\" не найдено в таблице \"%s\""_cp, {path}));
  const int innField = file.Find("INN");
  struct TClose {
    TRecordSet& s;
    ~TClose() { s.Close(); }
  } close{OrgType};
  TDataPacket types;
  wait([&] { types = Need().GetRecords(OrgType.Provider(), "SELECT * FROM CONTRAGENTTYPE"); });
  OrgType.Load(std::move(types));
  const auto byId = RowsByCounterparty(OrgType);

  // Each file field's list column (or -1).
  std::vector<int> target(file.Fields.size(), -1);
  for (std::size_t i = 0; i < file.Fields.size(); ++i)
    if (const auto* e = MapOfFile(file.Fields[i].Name)) target[i] = OrgList.Col(e->first);
  // The categories the file carries: only their rows are rewritten.
  struct TFileFlag {
    int Field;
    int Category;
  };
  std::vector<TFileFlag> flags;
  // Field is -1 for a flag that the file does not have; represented then treats that category as
  // not mentioned.
  for (const TFlagField& f : FlagFields())
    if (f.Category) flags.push_back({file.Find(f.Name), f.Category});
  const int regionalField = file.Find("IsRegional"), voField = file.Find("VOLIST");
  // Tells whether the file says anything about a stored category row. If it has no IsGSMPay field,
  // rows of category 5 are not represented and stay, and pay type rows are touched only if VOLIST
  // exists and the code is a statement pay type.
  auto represented = [&](int ctype, int param) {
    if (ctype == kPayTypeCategory) return voField >= 0 && IsStatementPayType(param);
    return std::any_of(flags.begin(), flags.end(), [&](const TFileFlag& f) { return f.Field >= 0 && f.Category == ctype; });
  };

  const int idCol = OrgList.Col("CONTR_ID"), nameCol = OrgList.Col("NAME"), innCol = OrgList.Col("INN");
  const int otherCol = OrgList.Col("OTHER"), commonCol = OrgList.Col("COMMON_ID");
  if (idCol < 0 || nameCol < 0) throw Exception("В списке контрагентов нет полей CONTR_ID и NAME"_cp);
  std::unordered_map<std::string, int> byName, byInn;  // upper-case text -> place among all rows
  for (int i = 0; i < OrgList.AllCount(); ++i) {
    const TRecordSet::TRow& r = OrgList.AllRow(i);
    // emplace keeps the first entry, so when two counterparties share a name the earlier row is
    // the one updated. Places stay valid during the import because OrgList only gains rows at its
    // end.
    byName.emplace(AnsiUpperCase(DbText(r[static_cast<std::size_t>(nameCol)])), i);
    if (innCol >= 0 && !r[static_cast<std::size_t>(innCol)].IsNull())
      byInn.emplace(AnsiUpperCase(DbText(r[static_cast<std::size_t>(innCol)])), i);
  }

  // The new counterparties' numbers in one call to the server: the rows
  // whose name (and valid INN) no counterparty has, each name once; a few
  // numbers may stay unused when two rows of the file meet by their INN.
  std::vector<std::int32_t> numbers;
  std::size_t nextNumber = 0;
  {
    std::unordered_set<std::string> seen;
    std::int32_t fresh = 0;
    for (const auto& frow : file.Rows) {
      if (Trim(DbText(frow[static_cast<std::size_t>(nameField)])).empty()) continue;
      const std::string key = AnsiUpperCase(DbText(frow[static_cast<std::size_t>(nameField)]));
      // A name that is already in the list needs no number, and a name repeated in the file needs
      // just one, since its second row will update the counterparty added by the first.
      if (byName.count(key) || !seen.insert(key).second) continue;
      if (innField >= 0) {
        const std::string inn = DbText(frow[static_cast<std::size_t>(innField)]);
        if (CheckINN(inn, 0) && byInn.count(AnsiUpperCase(inn))) continue;
      }
      ++fresh;
    }
    if (fresh > 0) wait([&] { numbers = Need().NewContragentNumbers(fresh); });
  }

  TExchangeResult result;
  // Category changes are only collected during the loop. byId and dropTypes point to rows of
  // OrgType, so that set must not lose rows until all file rows have been compared.
  std::unordered_set<const TRecordSet::TRow*> dropTypes;
  struct TNewType {
    int ContrId, CType, Param;
  };
  std::vector<TNewType> addTypes;
  const int total = static_cast<int>(file.Rows.size());
  int listTotal = 0, typeTotal = 0, listSent = 0, typeSent = 0;
  // Without the batch each Post would filter and sort the whole list again.
  OrgList.BeginBatch();
  try {
    for (const auto& frow : file.Rows) {
      // Cancelling is possible only here, before anything has been sent.
      if (!step(TImportPhase::Rows, result.Rows, total))
        throw EImportCancelled("Импорт отменен: в базу данных ничего не записано"_cp);
      ++result.Rows;
      const std::string name = Trim(DbText(frow[static_cast<std::size_t>(nameField)]));
      if (name.empty()) {
        ++result.Skipped;
        continue;
      }
      // The name decides first. The INN is tried only for an unknown name, and only if it passes
      // CheckINN, so a malformed number cannot join two different counterparties.
      int at = -1;
      if (auto it = byName.find(AnsiUpperCase(DbText(frow[static_cast<std::size_t>(nameField)]))); it != byName.end()) {
        at = it->second;
      } else if (innField >= 0) {
        const std::string inn = DbText(frow[static_cast<std::size_t>(innField)]);
        if (CheckINN(inn, 0))
          if (auto jt = byInn.find(AnsiUpperCase(inn)); jt != byInn.end()) at = jt->second;
      }
      // Counterparties from the common directory are not changed from a file; they count as
      // skipped.
      if (at >= 0 && commonCol >= 0 && DbInt(OrgList.AllRow(at)[static_cast<std::size_t>(commonCol)]) > 0) {
        ++result.Skipped;
        continue;
      }
      int contrId = 0;
      const bool isNew = at < 0;
      if (isNew) {
        // If the numbers fetched in advance run out, one more is requested for this row.
        contrId = nextNumber < numbers.size() ? numbers[nextNumber++] : Need().NewContragentNumber();
        OrgList.Append();
        OrgList.Set("CONTR_ID", contrId);
      } else {
        contrId = static_cast<int>(DbInt(OrgList.AllRow(at)[static_cast<std::size_t>(idCol)]));
        OrgList.EditAt(at);
      }
      for (std::size_t i = 0; i < file.Fields.size(); ++i) {
        const int col = target[i];
        const TDbValue& value = frow[i];
        // An empty value in the file does not erase what the list holds; fields without a list
        // column are passed over too.
        if (col < 0 || value.IsNull()) continue;
        const TPacketColumn& c = OrgList.Columns()[static_cast<std::size_t>(col)];
        TDbValue v;
        if (IsIntegerType(c.Type)) {
          v = TDbValue(static_cast<long long>(DbInt(value)));
        } else if (c.Type == TFieldType::ftDate || c.Type == TFieldType::ftDateTime) {
          // A date column accepts only a real date from the file, so a text or a number in its
          // place leaves the stored date alone.
          if (!std::holds_alternative<TDbDateTime>(value.Get())) continue;
          v = value;
        } else {
          std::string text = DbText(value);
          if (col == otherCol && !isNew) {
            // The file holds at most 200 characters of the notes: a longer
            // text whose beginning the file repeats stays whole.
            const std::string stored = OrgList.Text("OTHER");
            // With 250 characters stored and a file that repeats the first 200, the field is
            // skipped and the remaining 50 survive. Trailing spaces are ignored because dBase pads
            // its text fields with them.
            if (stored.size() > static_cast<std::size_t>(kOtherWidth) &&
                TrimRight(stored.substr(0, kOtherWidth)) == TrimRight(text))
              continue;
          }
          // The text is cut to the column's size; a size of 0 is taken as no limit.
          if (c.Size > 0 && static_cast<int>(text.size()) > c.Size) text.resize(static_cast<std::size_t>(c.Size));
          v = TDbValue(text);
        }
        // Set marks a field as changed even for an equal value, so it is called only for a real
        // difference. That is how a row identical to the file ends in Cancel below and sends
        // nothing.
        if (!(OrgList.Value(c.Name) == v)) OrgList.Set(c.Name, v);
      }
      // A null also differs from 0, so an existing row without this mark is given 0 and counts as
      // updated.
      if (OrgList.HasColumn("ISDELETE") && (isNew || !(OrgList.Value("ISDELETE") == TDbValue(0))))
        OrgList.Set("ISDELETE", 0);
      if (isNew || OrgList.Modified()) {
        OrgList.Post();
        if (isNew) {
          // Post puts a new row last among all rows. Entering it in the maps lets a later file row
          // with the same name or INN update it; the log then holds the insert first and the
          // change after it.
          const int place = OrgList.AllCount() - 1;
          byName.emplace(AnsiUpperCase(name), place);
          if (innCol >= 0 && !OrgList.AllRow(place)[static_cast<std::size_t>(innCol)].IsNull())
            byInn.emplace(AnsiUpperCase(DbText(OrgList.AllRow(place)[static_cast<std::size_t>(innCol)])), place);
          ++result.Added;
        } else {
          ++result.Updated;
        }
      } else {
        // Returns the set to browse mode, which EditAt requires for the next file row.
        OrgList.Cancel();
      }

      // The category rows the file gives, against those the counterparty has.
      std::vector<std::pair<int, int>> wanted;
      for (const TFileFlag& f : flags) {
        if (f.Field < 0 || DbInt(frow[static_cast<std::size_t>(f.Field)]) != 1) continue;
        // As in the database, the regional field matters only for category 101, where it becomes
        // PARAM1 = 1.
        const int param = f.Category == 101 && regionalField >= 0 &&
                                  DbInt(frow[static_cast<std::size_t>(regionalField)]) == 1
                              ? 1
                              : 0;
        wanted.emplace_back(f.Category, param);
      }
      if (voField >= 0) {
        const std::string list = Trim(DbText(frow[static_cast<std::size_t>(voField)]));
        std::size_t start = 0;
        // Splits VOLIST at the commas: "104, 204" gives the pieces 104 and 204. A piece that is no
        // number is read as -1, and a code is taken only if IsStatementPayType accepts it.
        while (!list.empty() && start <= list.size()) {
          std::size_t end = list.find(',', start);
          if (end == std::string::npos) end = list.size();
          int code = -1;
          if (!TryStrToInt(Trim(list.substr(start, end - start)), code)) code = -1;
          if (IsStatementPayType(code)) wanted.emplace_back(kPayTypeCategory, code);
          start = end + 1;
        }
      }
      // Compares stored and wanted rows. With (2,0) and (3,0) stored and (2,0) and (5,0) wanted,
      // (2,0) is struck from wanted, (3,0) is marked for removal and (5,0) is left to be added,
      // provided the file has all three flag fields. A stored row with a null PARAM1 is removed
      // and written anew.
      if (const auto it = byId.find(contrId); it != byId.end()) {
        for (const TRecordSet::TRow* r : it->second) {
          const int ctype = static_cast<int>(DbInt(OrgType.Value(*r, "CTYPE")));
          const int param = static_cast<int>(DbInt(OrgType.Value(*r, "PARAM1")));
          if (!represented(ctype, param)) continue;
          auto w = std::find(wanted.begin(), wanted.end(), std::make_pair(ctype, param));
          if (w != wanted.end() && !OrgType.Value(*r, "PARAM1").IsNull()) {
            wanted.erase(w);  // already there
          } else {
            dropTypes.insert(r);
          }
        }
      }
      for (const auto& [ctype, param] : wanted) addTypes.push_back({contrId, ctype, param});
    }
    OrgList.EndBatch();
    OrgType.BeginBatch();
    // Rows are recognised by address. This works because DeleteRows hands the predicate the stored
    // row itself, and rows keep their address while they are in the set.
    OrgType.DeleteRows([&](const TRecordSet&, const TRecordSet::TRow& r) { return dropTypes.count(&r) != 0; });
    for (const TNewType& t : addTypes) {
      OrgType.Append();
      OrgType.Set("CONTR_ID", t.ContrId);
      OrgType.Set("CTYPE", t.CType);
      OrgType.Set("PARAM1", t.Param);
      OrgType.Post();
    }
    OrgType.EndBatch();
    // The changes go in calls of a bounded size, each written whole or not
    // at all and each well within a call's time: the counterparties first,
    // then their categories. The rows shown are only read meanwhile (the
    // changes go from the change logs).
    listTotal = OrgList.ChangeCount();
    typeTotal = OrgType.ChangeCount();
    // From here on the answer of step is ignored, so the saving cannot be cancelled half way.
    step(TImportPhase::Saving, 0, listTotal + typeTotal);
    while (OrgList.ChangeCount() > 0) {
      int n = 0;
      wait([&] { n = OrgList.ApplyUpdates(Need(), kImportChangesPerCall); });
      listSent += n;
      step(TImportPhase::Saving, listSent, listTotal + typeTotal);
    }
    while (OrgType.ChangeCount() > 0) {
      int n = 0;
      wait([&] { n = OrgType.ApplyUpdates(Need(), kImportChangesPerCall); });
      typeSent += n;
      step(TImportPhase::Saving, listSent + typeSent, listTotal + typeTotal);
    }
  } catch (const std::exception& e) {
    // The batch has to end even if the reload below fails, or later edits would no longer refresh
    // the view.
    OrgList.EndBatch();
    // Nothing half-done stays in the list: it shows the database again.
    try {
      cbCTypesSelect(0);
    } catch (...) {
    }
    // If nothing has been sent, the original exception goes on unchanged, so a caller can still
    // tell a cancellation from a failure. Otherwise the text is replaced by one with the counts
    // sent so far, followed by the original reason.
    if (listSent == 0 && typeSent == 0) throw;
    // Part of the changes is in the database: the message says how much.
    const std::string text = "Импорт прерван: в базе данных сохранены изменения %d из %d контрагентов и %d из %d записей категорий: %s"_cp;
    throw Exception(Format(text, {listSent, listTotal, typeSent, typeTotal, std::string(e.what())}));
  } catch (...) {
    // Does the same cleaning up for exceptions not derived from std::exception, which carry no
    // text to add to a message.
    OrgList.EndBatch();
    try {
      cbCTypesSelect(0);
    } catch (...) {
    }
    throw;
  }
  step(TImportPhase::Reloading, listSent + typeSent, listTotal + typeTotal);
  // The list is read once more, so it shows the rows as the server has stored them and not the
  // local copies.
  SelectCategory(0, wait);
  return result;
}

// --- the selection's result ---------------------------------------------------------------

Variant TOrganizationsLogic::ResultOfRow(const TRecordSet& row, const TRecordSet& list) const {
  // Callers receive the values by position, so the order must not change: CONTR_ID at 0, fifteen
  // texts from INN to LICNUM at 1 to 15, LICDATE at 16, LICORG at 17, COUNTRYCODE at 18. The last
  // one, at 19, is the name in the current row of list, which may be a different set from row.
  std::vector<Variant> r;
  r.emplace_back(static_cast<int>(row.Int("CONTR_ID")));
  for (const char* f : {"INN", "NAME", "FULLNAME", "ADDRESS", "PHONE", "OKPO", "KPP", "RSCHET", "BANKNAME", "KSCHET",
                        "BIK", "FAX", "CONTACTINFO", "OTHER", "LICNUM"})
    r.emplace_back(row.Text(f));
  r.push_back(Variant::Date(DbDateTime(row.Value("LICDATE"))));
  r.emplace_back(row.Text("LICORG"));
  r.emplace_back(static_cast<int>(row.Int("COUNTRYCODE")));
  r.emplace_back(list.Text("NAME"));
  return VarArrayOf(r);
}

// Stands for no selection: the number 0 and three empty texts, in the places where ResultOfRow has
// CONTR_ID, INN, NAME and FULLNAME. It has just these four elements, so later positions must not
// be read from it.
Variant TOrganizationsLogic::DefaultResult() {
  return VarArrayOf({Variant(0), Variant(std::string()), Variant(std::string()), Variant(std::string())});
}

}  // namespace koru
