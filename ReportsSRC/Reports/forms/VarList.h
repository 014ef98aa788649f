// A named list of typed properties that loads from and saves to a section of
// a settings file and is edited in a two-column tree (qt/VarListForm). A
// property holds its value itself or is bound to a variable of the caller,
// so the caller reads the edited values straight from its variables.
// Settings files are opened through the locked settings file class.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/Variant.h"

namespace koru {

class TSafeIniFile;

// What a bound variable is.
enum class TVarKind : std::uint8_t { Boolean = 0, Integer = 1, Currency = 2, String = 3, Byte = 4 };

// How a string value is edited.
inline constexpr std::uint8_t kEditFolder = 1, kEditFile = 2, kEditMasked = 3;

class TVarItem {
 public:
  // Caption = Name, visible.
  TVarItem(std::string name, Variant value, TVarItem* parent);
  // Visible when the caption is not empty.
  TVarItem(std::string caption, std::string name, Variant value, TVarItem* parent);
  // An information line: no value, never edited, loaded or saved.
  static std::unique_ptr<TVarItem> InfoLine(const std::string& caption);

  std::string Name, Caption;
  Variant Value;  // unused while a variable is bound
  bool ReadOnly = false, Visible = true;
  double MinValue = 0, MaxValue = 0, Increment = 1.0;
  std::uint8_t Decimals = 2;
  std::unique_ptr<std::vector<std::string>> Items;  // choices of an integer property
  TVarItem* Parent = nullptr;
  bool IsInfo = false;
  void* VarPtr = nullptr;
  TVarKind VarKind = TVarKind::Boolean;
  std::string Section;  // overrides the list's section when set
  std::uint8_t EditKind = 0;
  std::string Filter;   // file dialog filter for kEditFile

  Variant GetValue() const;
  // Into the bound variable (converted) when there is one.
  void SetValue(const Variant& value);
  // Appends the text of every element of a one-dimensional variant array.
  void AddItems(const Variant& values);
  // The value column's text: "Да"/"Нет", the choice (the last one for an
  // index beyond it), "*****" for masked text, or the value as text.
  std::string DisplayText() const;
  // Whether the value column may be edited at all.
  bool Editable() const;

 private:
  TVarItem() = default;
};

// The value kinds that load, save and edit.
enum class TValueClass { Boolean, Integer, Currency, String, Other };
TValueClass ClassOf(const Variant& v);

class TVarList {
 public:
  TVarList() = default;
  ~TVarList();
  TVarList(const TVarList&) = delete;
  TVarList& operator=(const TVarList&) = delete;

  std::string Caption;  // the editor's caption when not empty

  int Count() const { return static_cast<int>(items_.size()); }
  TVarItem& Item(int i) { return *items_.at(i).second; }
  const std::string& NameAt(int i) const { return items_.at(i).first; }
  // First match, letter case ignored; null when none.
  TVarItem* Find(const std::string& name);

  // Null when there is no such property.
  Variant GetValue(const std::string& name);
  // A name not in the list appends a visible top-level property.
  void SetValue(const std::string& name, const Variant& value);
  // Appends a property; the list owns it.
  TVarItem* Add(const std::string& name, std::unique_ptr<TVarItem> item);
  // An integer property bound to *var, with default written into it.
  TVarItem* AddIntVar(const std::string& caption, const std::string& name, const Variant& def, std::int32_t* var,
                      TVarItem* parent, const std::string& section);

  void LoadFromIni(TSafeIniFile& ini, const std::string& section);
  void SaveToIni(TSafeIniFile& ini, const std::string& section);
  // fileName as the settings names take it ("Cnf", "C:\KORU\INI\x.set").
  void LoadFromIniFile(const std::string& fileName, const std::string& section);
  void SaveToIniFile(const std::string& fileName, const std::string& section);

  // Shows the editor (show answers its modal result, 1 for OK); any other
  // answer puts every value back as it was, bound variables included.
  int Execute(const std::function<int(TVarList&)>& show);

 private:
  std::vector<std::pair<std::string, std::unique_ptr<TVarItem>>> items_;
};

}  // namespace koru
