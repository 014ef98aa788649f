// The counterparty directory's decisions without a window: the categories
// and their flag word, the statement pay types, the list statement of a
// category, search and filter, sorting, soft deletion, the add and edit
// sequence with its category rows, the card's checks, the dBase exchange and
// the selection's result. The windows (qt/OrganizationsFrm.h) show this
// state and call these steps.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "ReportsSRC/Reports/forms/OrgRecords.h"
#include "platform/com/Variant.h"
#include "platform/rtl/Exceptions.h"

namespace koru {

struct TPayTypes;

// Bit n set: the category of the table below (bit 9: the manufacturer is
// regional, meaningful only with bit 8).
using TContragentTypeFlags = std::uint16_t;

struct TOrgCategory {
  int Code;            // CONTRAGENTTYPE.CTYPE
  int Bit;             // its bit in the flag word
  std::string Box;     // the card's check box caption
  std::string Item;    // the directory's category item
  std::string DbfField;  // the exchange file's flag field ('' for none)
};
// Codes 2, 3, 4, 5, 6, 7, 101, 102, 103, in this order.
const std::vector<TOrgCategory>& OrgCategories();
inline constexpr int kRegionalBit = 9;
inline constexpr int kPayTypeCategory = 1;
inline constexpr int kDefaultCountryCode = 643;
// The most records an imported dBase file may declare: a station's
// directory holds far fewer, and a file declaring more is refused before
// any row is read.
inline constexpr int kMaxImportRecords = 100000;

// The changes of an import sent in one call to the server: each call is
// written whole, and a call of this size ends well within a call's time.
inline constexpr int kImportChangesPerCall = 500;

// An import stopped by its user before anything was written.
KORU_EXCEPTION(EImportCancelled, Exception);

TContragentTypeFlags DefaultTypeFlags(int ctype);

// A statement pay type: name and code.
struct TPayTypeEntry {
  std::string Name;
  int Code = 0;
};
// The host's pay types whose code modulo 100 is 4, by code modulo 100, then by code.
std::vector<TPayTypeEntry> FillStatementPayTypes(const TPayTypes& payTypes);
// Whether a pay-type code is a statement pay type.
inline bool IsStatementPayType(int code) { return code > 0 && code % 100 == 4; }

// The flags and pay types of one counterparty's category rows.
TContragentTypeFlags TypeFlagsOfRows(const TRecordSet& types, const std::vector<const TRecordSet::TRow*>& rows,
                                     std::vector<int>* payTypes);

// An item of the category list: its text and code.
struct TCategoryItem {
  std::string Text;
  int Code = 0;
};
std::vector<TCategoryItem> FillCategoryCombo(const std::vector<TPayTypeEntry>& payTypes);
// The statement that lists the counterparties of an item.
std::string CategoryStatement(const TCategoryItem& item);

// The filter text of a search in filter mode: "(F LIKE '%T%') OR (F LIKE 'T%')",
// apostrophes doubled.
std::string SearchFilterText(const std::string& fieldName, const std::string& text);
// LIKE of the filter: % any run, _ one character, without letter case.
bool LikeMatch(const std::string& text, const std::string& pattern);

// The values of one counterparty that the card shows and edits.
struct TOrgValues {
  std::string Name, FullName, Address, Phone, Fax, INN, KPP, RSchet, KSchet, BankName, BIK, OKPO, ContactInfo,
      Other, LicNum, LicOrg;
  double LicDate = 0;
  int CountryCode = kDefaultCountryCode;
  TContragentTypeFlags Flags = 0;
  std::vector<int> PayTypes;
  int AgentAttrib = 0;
};

// The card's checks and conversions.
namespace card {
// The agent attribute items; the value is the item index minus 1.
const std::vector<std::string>& AgentItems();
// The item chosen for a value ("НЕ ЗАДАН" when out of range).
int AgentItemIndex(int agentAttrib);
// The country code typed: 643 when it is not a decimal integer.
int CountryCode(const std::string& text);
// The pay-type check list: entries missing from names are added to it
// ("вид оплаты №" and the code); one item a name, ticked when codes has it.
struct TPayItem {
  std::string Text;
  int Code = 0;
  bool Checked = false;
};
std::vector<TPayItem> PayTypeItems(std::vector<TPayTypeEntry>& names, const std::vector<int>& codes);
// Flags of the boxes, in bit order 2..11 (index 0 is bit 2); bit 9 only with bit 8.
TContragentTypeFlags FlagsFromBoxes(const std::vector<bool>& boxes);
// The full name after leaving the short name box.
std::string FullNameAfterShortName(const std::string& fullName, const std::string& shortName);
// Raises the card's message: an empty short name, or a name, full name or
// INN (as typed, without letter case) that another counterparty of the
// directory has. Every row of the list counts, whatever its filter shows,
// except deleted rows and, when editing, the row itself.
void CheckCard(const TRecordSet& list, bool isEdit, int contrId, const std::string& name,
               const std::string& fullName, const std::string& inn);
}  // namespace card

// The caller's choice sink of the multi-select mode.
class ISelectOrgSink {
 public:
  virtual ~ISelectOrgSink() = default;
  virtual void AddOrg(int id, const std::string& name, int parentId, const std::string& parentName) = 0;
  virtual void RemoveOrg(int id) = 0;
  virtual bool IsOrgSelected(int id, bool asParent) = 0;
  virtual void BeginBulkSelect() = 0;
  virtual void EndBulkSelect() = 0;
};

// The searchable field list: field name and caption.
struct TSearchField {
  std::string Name, Caption;
};

class TOrganizationsLogic {
 public:
  // server: the station server (null in the dataset mode); payTypes: the
  // statement pay types of the host.
  TOrganizationsLogic(IOrgServer* server, std::vector<TPayTypeEntry> payTypes);

  IOrgServer* Server = nullptr;
  TRecordSet OrgList{"OrgListProvider"}, OrgType{"OrgTypeProvider"};
  std::vector<TPayTypeEntry> PayTypes;
  std::vector<TCategoryItem> Items;
  int ItemIndex = 0;
  std::vector<TSearchField> SearchFields;
  std::string FieldCaption;  // the chosen caption of the field list
  std::string SearchText;
  bool FilterMode = true;    // "Фильтр" (else "Поиск")
  int RequiredType = 0, CurrentId = 0;
  std::string BaseCaption;  // "Контрагенты"

  // The category item of a code (the first when none has it).
  int ItemOfCode(int code) const;
  // Chooses an item and reloads the list for it (sorted by the name column).
  void cbCTypesSelect(int itemIndex);
  void Reload() { cbCTypesSelect(ItemIndex); }
  // Whether OK may be pressed, and the red hint shown, for the shown category.
  bool OkEnabled() const { return !ErrorHintVisible(); }
  bool ErrorHintVisible() const;
  // The current search or filter; raises when the field list has no such caption.
  void btnDoSearchClick();
  // The filter text of the search (empty: none); the list also always
  // hides rows marked deleted.
  const std::string& FilterText() const { return filterText_; }
  // Sorting by a column; a click on ISCOMMORG or on the sorted column does nothing.
  bool TitleClick(const std::string& fieldName);
  // "Контрагенты (n из m)".
  std::string Caption() const;
  static bool IsCommonOrg(const TRecordSet& list);
  bool HasCommonOrgs() const;

  // Soft deletion of the current row: confirm asks the question.
  void btnDeleteClick(const std::function<bool()>& confirm);
  // The card: true on OK, the values changed in place.
  using TCard = std::function<bool(bool isEdit, TOrgValues& values, bool isCommonOrg, int contrId)>;
  // The add or edit sequence. status shows the caption while saving.
  void AddEditOrganization(bool isEdit, const TCard& card, const std::function<void(const std::string&)>& status);
  // The categories and pay types of one counterparty (one server call).
  TContragentTypeFlags LoadContragentTypes(int contrId, std::vector<int>* payTypes);
  void SaveContragentTypes(int contrId, TContragentTypeFlags flags, const std::vector<int>& payTypes);

  // The dBase exchange. Export writes the shown list; confirm asks about a
  // chosen category; messages end the operation. Import loads a file.
  struct TExchangeResult {
    int Rows = 0, Updated = 0, Added = 0, Skipped = 0;
  };
  TExchangeResult ExportToFile(const std::string& path);
  // How an import shows its way and may be stopped; both may stay unset.
  // Step is told each phase and how far it is: the file's rows done of
  // all, then the changes saved of all; false from it during the rows
  // cancels the import, which then raises EImportCancelled with nothing
  // written. The saving is not cancelled; a failure during it says how many
  // changes are in the database already. Wait runs each call to the
  // server (it touches no shown row) and returns when it has ended, so that
  // a window may keep its events going meanwhile; unset, calls run in place.
  enum class TImportPhase { Rows, Saving, Reloading };
  struct TImportProgress {
    std::function<bool(TImportPhase phase, int done, int total)> Step;
    std::function<void(const std::function<void()>& call)> Wait;
  };
  TExchangeResult ImportFromFile(const std::string& path, const TImportProgress& progress = {});

  // The selection's result of the current row: 20 values.
  Variant ResultOfRow(const TRecordSet& row, const TRecordSet& list) const;
  static Variant DefaultResult();

 private:
  IOrgServer& Need();
  // cbCTypesSelect with the reading of the list run through wait (unset: in place).
  void SelectCategory(int itemIndex, const std::function<void(const std::function<void()>&)>& wait);
  void ApplyFilter();
  std::string filterText_;
  std::string filterField_;
  std::string filterValue_;
};

// The field map of the exchange file: list field and file field.
const std::vector<std::pair<std::string, std::string>>& DbfFieldMap();

}  // namespace koru
