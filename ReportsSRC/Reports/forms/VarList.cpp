// The property list (see VarList.h).
#include "ReportsSRC/Reports/forms/VarList.h"

#include <algorithm>
#include <cmath>

#include "Library/ConfUtils.h"
#include "Library/SafeIniFiles.h"
#include "platform/rtl/Cp1251.h"

namespace koru {

// Holds named values and moves them between memory, a settings file and an editor. A value lives
// in its item or in a caller's variable that the item points to, and loading, saving and rollback
// all go through the item's GetValue and SetValue, so both kinds take one path. The class of the
// current value picks the typed read or write, so a property needs a value of the right type
// before it is loaded. Empty, null and unlisted types, and arrays of integers or strings, class as
// Other and are passed over.
TValueClass ClassOf(const Variant& v) {
  switch (v.BaseType()) {
    case varBoolean: return TValueClass::Boolean;
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64: return v.IsArray() ? TValueClass::Other : TValueClass::Integer;
    case varCurrency: return TValueClass::Currency;
    case varOleStr: return v.IsArray() ? TValueClass::Other : TValueClass::String;
    default: return TValueClass::Other;
  }
}

// Name takes a copy before Caption moves the same parameter; this relies on Name being declared
// before Caption in the class.
TVarItem::TVarItem(std::string name, Variant value, TVarItem* parent)
    : Name(name), Caption(std::move(name)), Value(std::move(value)), Parent(parent) {}

// Visible tests the member Caption, because the parameter of the same name has already been moved
// from.
TVarItem::TVarItem(std::string caption, std::string name, Variant value, TVarItem* parent)
    : Name(std::move(name)), Caption(std::move(caption)), Value(std::move(value)), Visible(!Caption.empty()),
      Parent(parent) {}

// Its value is an empty string, which classes as String, so it is IsInfo that keeps loading and
// saving away from it.
std::unique_ptr<TVarItem> TVarItem::InfoLine(const std::string& caption) {
  std::unique_ptr<TVarItem> it(new TVarItem());
  it->Name = it->Caption = caption;
  it->Value = Variant(std::string());
  it->ReadOnly = it->IsInfo = true;
  it->Visible = !caption.empty();
  it->Increment = 0;
  it->Decimals = 0;
  return it;
}

// A bound variable is read afresh at each call, so changes the caller makes to it show at once.
// VarKind must match the variable's real type, since the cast from void* checks nothing.
Variant TVarItem::GetValue() const {
  if (!VarPtr) return Value;
  switch (VarKind) {
    case TVarKind::Boolean: return Variant(*static_cast<bool*>(VarPtr));
    case TVarKind::Integer: return Variant(*static_cast<std::int32_t*>(VarPtr));
    // The integer counts ten-thousandths: 123400 stands for 12.34.
    case TVarKind::Currency: return Variant::Currency(*static_cast<std::int64_t*>(VarPtr));
    case TVarKind::String: return Variant(*static_cast<std::string*>(VarPtr));
    case TVarKind::Byte: return Variant(static_cast<short>(*static_cast<std::uint8_t*>(VarPtr)));
  }
  return Variant();
}

// With a bound variable the Value member stays untouched, and the variable must outlive the item.
void TVarItem::SetValue(const Variant& v) {
  if (!VarPtr) {
    Value = v;
    return;
  }
  switch (VarKind) {
    case TVarKind::Boolean: *static_cast<bool*>(VarPtr) = v.AsBoolean(); break;
    case TVarKind::Integer: *static_cast<std::int32_t*>(VarPtr) = v.AsInteger(); break;
    case TVarKind::Currency: *static_cast<std::int64_t*>(VarPtr) = v.AsCurrency(); break;
    case TVarKind::String: *static_cast<std::string*>(VarPtr) = v.AsString(); break;
    case TVarKind::Byte: *static_cast<std::uint8_t*>(VarPtr) = static_cast<std::uint8_t>(v.AsInteger()); break;
  }
}

// Repeated calls append. A value that is not an array still creates the list, and an empty list
// makes DisplayText show nothing.
void TVarItem::AddItems(const Variant& values) {
  if (!Items) Items = std::make_unique<std::vector<std::string>>();
  if (!values.IsArray()) return;
  for (int i = VarArrayLowBound(values, 1); i <= VarArrayHighBound(values, 1); ++i)
    Items->push_back(values[i].AsString());
}

std::string TVarItem::DisplayText() const {
  const Variant v = GetValue();
  if (ClassOf(v) == TValueClass::Boolean) return v.AsBoolean() ? "Да"_cp : "Нет"_cp;
  if (Items) {
    // An empty list must leave here, since clamp with an upper bound of -1 below the lower bound 0
    // is undefined. With three choices, an index of 7 becomes 2.
    if (Items->empty()) return {};
    // A stored index below 0 shows the first choice.
    const std::int64_t n = std::clamp<std::int64_t>(v.AsInt64(), 0, static_cast<std::int64_t>(Items->size()) - 1);
    return (*Items)[static_cast<std::size_t>(n)];
  }
  // Masking comes before the empty test, so an unset value shows asterisks too.
  if (EditKind == kEditMasked) return "*****";
  return v.IsEmpty() || v.IsNull() ? std::string() : v.AsString();
}

bool TVarItem::Editable() const { return !IsInfo && !ReadOnly; }

TVarList::~TVarList() {
  while (!items_.empty()) items_.pop_back();
}

// A linear search over the list names, not the items' Name fields. Add does not refuse duplicates,
// and the one added first wins.
TVarItem* TVarList::Find(const std::string& name) {
  const std::string key = AnsiUpperCase(name);
  for (auto& [n, it] : items_)
    if (AnsiUpperCase(n) == key) return it.get();
  return nullptr;
}

// A property holding null answers like a missing one; Find tells them apart.
Variant TVarList::GetValue(const std::string& name) {
  TVarItem* it = Find(name);
  return it ? it->GetValue() : Variant::Null();
}

// For an unbound property the new value also replaces the type, and so changes how it is next
// loaded and saved.
void TVarList::SetValue(const std::string& name, const Variant& value) {
  if (TVarItem* it = Find(name)) return it->SetValue(value);
  Add(name, std::make_unique<TVarItem>(name, value, nullptr));
}

// The returned pointer stays valid as the list grows, because the vector moves the owning pointers
// and not the items.
TVarItem* TVarList::Add(const std::string& name, std::unique_ptr<TVarItem> item) {
  items_.emplace_back(name, std::move(item));
  return items_.back().second.get();
}

TVarItem* TVarList::AddIntVar(const std::string& caption, const std::string& name, const Variant& def,
                              std::int32_t* var, TVarItem* parent, const std::string& section) {
  auto it = std::make_unique<TVarItem>(caption, name, Variant(), parent);
  it->VarPtr = var;
  it->VarKind = TVarKind::Integer;
  it->Section = section;
  // The variable must be bound before this call, or the default would land in Value and leave *var
  // unset.
  it->SetValue(def);
  return Add(name, std::move(it));
}

// Read-only properties are loaded here, although SaveToIni leaves them out.
void TVarList::LoadFromIni(TSafeIniFile& ini, const std::string& section) {
  for (auto& [name, it] : items_) {
    if (it->IsInfo) continue;
    const std::string& s = it->Section.empty() ? section : it->Section;
    // The current value doubles as the default passed to each read.
    const Variant cur = it->GetValue();
    switch (ClassOf(cur)) {
      case TValueClass::Boolean: it->SetValue(Variant(ini.ReadBool(s, it->Name, cur.AsBoolean()))); break;
      case TValueClass::Integer: it->SetValue(Variant(ini.ReadInteger(s, it->Name, cur.AsInteger()))); break;
      case TValueClass::Currency: {
        const double d = ini.ReadFloat(s, it->Name, cur.AsDouble());
        // Rounding matters because a decimal fraction read as a double can lie just below its true
        // value, and truncation would lose one ten-thousandth.
        it->SetValue(Variant::Currency(static_cast<std::int64_t>(std::llround(d * 10000.0))));
        break;
      }
      case TValueClass::String: it->SetValue(Variant(ini.ReadString(s, it->Name, cur.AsString()))); break;
      case TValueClass::Other: break;
    }
  }
}

void TVarList::SaveToIni(TSafeIniFile& ini, const std::string& section) {
  for (auto& [name, it] : items_) {
    if (it->IsInfo || it->ReadOnly) continue;
    const std::string& s = it->Section.empty() ? section : it->Section;
    const Variant cur = it->GetValue();
    switch (ClassOf(cur)) {
      case TValueClass::Boolean: ini.WriteBool(s, it->Name, cur.AsBoolean()); break;
      case TValueClass::Integer: ini.WriteInteger(s, it->Name, cur.AsInteger()); break;
      case TValueClass::Currency: ini.WriteFloat(s, it->Name, cur.AsDouble()); break;
      case TValueClass::String: ini.WriteString(s, it->Name, cur.AsString()); break;
      case TValueClass::Other: break;
    }
  }
}

void TVarList::LoadFromIniFile(const std::string& fileName, const std::string& section) {
  std::string name = fileName;
  // Expansion changes its argument in place, hence the copy.
  ExpandSetFileName(name);
  TSafeIniFile ini(name);
  LoadFromIni(ini, section);
}

void TVarList::SaveToIniFile(const std::string& fileName, const std::string& section) {
  std::string name = fileName;
  ExpandSetFileName(name);
  TSafeIniFile ini(name);
  SaveToIni(ini, section);
}

int TVarList::Execute(const std::function<int(TVarList&)>& show) {
  // The values as they were, to put back when the editor is not left with OK.
  std::vector<std::pair<TVarItem*, Variant>> before;
  // Properties that are read-only, informational or of class Other are not recorded, so a change
  // show makes to them stays.
  for (auto& [name, it] : items_)
    if (!it->IsInfo && !it->ReadOnly && ClassOf(it->GetValue()) != TValueClass::Other)
      before.emplace_back(it.get(), it->GetValue());
  const int result = show(*this);
  if (result != 1)
    for (auto& [it, v] : before) it->SetValue(v);
  return result;
}

}  // namespace koru
