// Field profiles: the stored form, the editor's model and the selection of a
// request's fields. JSON is read with nlohmann-json over UTF-8; the texts the
// settings keep are Windows-1251 and are converted at the edge of each call.
#include "jsongate/Profiles.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/rtl/Cp1251.h"

namespace koru {
namespace {

using json = nlohmann::ordered_json;

const std::string kCRLF = "\r\n";

// Begins with its own CR LF, so LoadProfiles can append it directly after the reader's message in
// both of its errors.
std::string EditorSuffix() {
  return kCRLF + "Невозможно открыть окно настроек."_cp + kCRLF + "Обратитесь к разработчикам."_cp;
}

// In developer mode (VELKMOVRA13 names an existing folder) a profile text
// that failed to load is written, unchanged, into that folder under the
// file name given, replacing an older copy; the message then names the
// file. Otherwise, or when the copy cannot be written, nothing is added.
std::string KeepFailedJson(const std::string& text, const char* fileName) {
  const char* dir = std::getenv("VELKMOVRA13");
  if (!dir || !*dir) return {};
  // The error_code form reports a bad path by returning false. A throw here would replace the
  // loading error whose message is being built.
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) return {};
  const std::string path = (std::filesystem::path(dir) / fileName).string();
  {
    // Binary mode keeps the CR LF bytes of the text as they are.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // A failed open or write leaves the stream in a failed state, and flushing brings out errors
    // still held in the buffer. Without this test the message could name a file that was never
    // fully written.
    if (!out.flush()) return {};
  }
  return kCRLF + kCRLF + "Json сохранен в файле: "_cp + Utf8ToCp1251(path);
}

// Parses a Windows-1251 JSON text; raises EProfileError with the reader's
// message when it is not JSON.
json ParseCp(const std::string& text) {
  try {
    // The reader accepts only UTF-8, so Cyrillic bytes in Windows-1251 would be rejected without
    // the conversion.
    return json::parse(Cp1251ToUtf8(text));
  } catch (const json::exception& e) {
    // The library's exception is turned into EProfileError because LoadProfiles and
    // SelectProfileFields catch only this project's exceptions.
    throw EProfileError(Utf8ToCp1251(e.what()));
  }
}

std::string DumpCp(const json& j) { return Utf8ToCp1251(j.dump(-1, ' ', false)); }

// A text member, "" when absent; raises when present but not text.
std::string TextOf(const json& obj, const char* key) {
  auto it = obj.find(key);
  // A JSON null counts as absent.
  if (it == obj.end() || it->is_null()) return "";
  if (!it->is_string()) throw EProfileError(std::string("\"") + key + "\": not a string");
  return Utf8ToCp1251(it->get<std::string>());
}

// Array members are read as text, as the stored form's readers do.
std::string ItemText(const json& v) {
  if (v.is_string()) return Utf8ToCp1251(v.get<std::string>());
  // Anything but a string gives its JSON text: 12 becomes "12" and true becomes "true".
  return Utf8ToCp1251(v.dump());
}

// Strict on purpose of a key: a missing JType, "4" in quotes or 4.0 raises, since without the
// number the group cannot be matched to a request type.
int JTypeOf(const json& obj) {
  auto it = obj.find("JType");
  if (it == obj.end() || !it->is_number_integer()) throw EProfileError("\"JType\": not an integer");
  auto v = it->get<long long>();
  // Checked while still a long long: 2147483648 raises here, where the cast to int would change
  // its value.
  if (v < -2147483648LL || v > 2147483647LL) throw EProfileError("\"JType\": out of range");
  return static_cast<int>(v);
}

const json& ArrayOf(const json& obj, const char* key) {
  // Static because the function returns a reference. Otherwise the result points into obj, which
  // must outlive it. A null member is present but no array, so it raises, unlike in TextOf.
  static const json empty = json::array();
  auto it = obj.find(key);
  if (it == obj.end()) return empty;
  if (!it->is_array()) throw EProfileError(std::string("\"") + key + "\": not an array");
  return *it;
}

// Returns a reference into doc. A missing or empty "FieldProfiles" ends in the same error as a
// first entry with another name.
const json& FirstProfile(const json& doc) {
  if (!doc.is_object()) throw EProfileError("Некорректный JSON"_cp);
  const json& list = ArrayOf(doc, "FieldProfiles");
  if (list.empty() || !list[0].is_object() || TextOf(list[0], "ProfileName") != DefaultProfileName())
    throw EProfileError("Не найден профиль по умолчанию в структурном JSON"_cp);
  return list[0];
}

// Only switches fields on. A profile copied from the template already has its default fields
// enabled, and they stay so even when the stored list omits them. Unknown request types and field
// names are skipped, so the next BuildProfilesJson no longer writes them.
void EnableNames(TGroupList& profile, int jtype, const json& names) {
  TFieldList* group = profile.FindGroup(jtype);
  if (!group) return;
  for (const auto& n : names)
    if (TProfileField* f = group->FindField(ItemText(n))) f->Enabled = true;
}

}  // namespace

std::string DefaultProfileName() { return "По умолчанию"_cp; }

// The match is case-sensitive, unlike TFieldSet. The pointer leads into Fields and is valid only
// until that vector changes.
TProfileField* TFieldList::FindField(std::string_view name) {
  for (auto& f : Fields)
    if (f.Name == name) return &f;
  return nullptr;
}

TFieldList* TGroupList::FindGroup(int jtype) {
  for (auto& g : Groups)
    if (g.JType == jtype) return &g;
  return nullptr;
}

// Edits the parsed tree in place. A group
// {"GroupName":"G","JType":4,"Fields":[{"Name":"A","Default":true},{"Name":"B","Default":false}]}
// becomes {"JType":4,"Fields":["A"]}. A text without the default profile in first place comes back
// unreduced, merely written again in compact form.
std::string GetDefaultProfileJson(const std::string& structureText) {
  json doc = ParseCp(structureText);
  if (!doc.is_object()) return DumpCp(doc);
  auto it = doc.find("FieldProfiles");
  if (it == doc.end() || !it->is_array() || it->empty() || !(*it)[0].is_object()) return DumpCp(doc);
  json& first = (*it)[0];
  auto name = first.find("ProfileName");
  if (name == first.end() || !name->is_string() || Utf8ToCp1251(name->get<std::string>()) != DefaultProfileName())
    return DumpCp(doc);
  auto groups = first.find("FieldGroups");
  if (groups != first.end() && groups->is_array()) {
    for (auto& g : *groups) {
      if (!g.is_object()) continue;
      // Must come before the search for "Fields": an ordered_json object is a vector of members,
      // so erasing one shifts the later ones and invalidates iterators to them.
      g.erase("GroupName");
      json mandatory = json::array();
      auto fields = g.find("Fields");
      if (fields != g.end() && fields->is_array())
        for (const auto& f : *fields) {
          if (!f.is_object()) continue;
          auto d = f.find("Default");
          if (d != f.end() && d->is_boolean() && d->get<bool>()) mandatory.push_back(f.value("Name", ""));
        }
      // Assigned only after the loop, which still reads the old array. A group without "Fields"
      // gets an empty one.
      g["Fields"] = std::move(mandatory);
    }
  }
  return DumpCp(doc);
}

// An object without a name still adds a bare CR LF, while an entry that is no object adds nothing.
std::string GetProfileNames(const std::string& storedText) {
  json doc = ParseCp(storedText);
  std::string out;
  if (!doc.is_object()) return out;
  for (const auto& p : ArrayOf(doc, "FieldProfiles"))
    if (p.is_object()) out += TextOf(p, "ProfileName") + kCRLF;
  return out;
}

// Runs in a fixed order: profile 0 is built from the structure text, copied as the template, then
// the stored choices are laid over it and over added copies. The structure thus decides which
// groups and fields exist; the stored text only enables them.
void TProfileEditorModel::LoadProfiles(const std::string& structureText, const std::string& storedText,
                                       const WarningFn& warn) {
  names_.clear();
  profiles_.clear();
  captions_.clear();
  template_ = {};
  // Steps on the structure text: any error ends the loading.
  try {
    json doc = ParseCp(structureText);
    const json& first = FirstProfile(doc);
    names_.push_back(DefaultProfileName());
    selected_ = 0;
    profiles_.emplace_back();
    // This reference holds only while profiles_ does not grow; AddProfile is first called after
    // this block.
    TGroupList& p0 = profiles_[0];
    for (const auto& g : ArrayOf(first, "FieldGroups")) {
      if (!g.is_object()) throw EProfileError("\"FieldGroups\": not an object");
      int jtype = JTypeOf(g);
      // FindGroup returns the first match, so a second group of the same type could never be
      // reached.
      if (p0.FindGroup(jtype)) {
        throw EProfileError("Ошибка разбора JSON по умолчанию. Дублируется тип запроса: "_cp + std::to_string(jtype));
      }
      TFieldList list;
      list.JType = jtype;
      // Pushed once per group, in step with p0.Groups, so a caption and its group share an index.
      captions_.push_back(TextOf(g, "GroupName"));
      for (const auto& f : ArrayOf(g, "Fields")) {
        if (!f.is_object()) throw EProfileError("\"Fields\": not an object");
        TProfileField field;
        field.Name = TextOf(f, "Name");
        field.Type = TextOf(f, "Type");
        auto d = f.find("Default");
        field.Default = d != f.end() && d->is_boolean() && d->get<bool>();
        field.Description = TextOf(f, "Description");
        field.Enabled = field.Default;
        list.Fields.push_back(std::move(field));
      }
      p0.Groups.push_back(std::move(list));
    }
    // Copied before the stored choices are applied, so added profiles start from the structure's
    // defaults and not from what the user enabled in profile 0.
    template_ = p0;
  } catch (const Exception& e) {
    names_.clear();
    profiles_.clear();
    throw EProfileError("Ошибка разбора JSON по умолчанию: "_cp + e.Message() + EditorSuffix() +
                        KeepFailedJson(structureText, "DefaultJson.json"));
  }

  json stored;
  bool usable = true;
  try {
    stored = ParseCp(storedText);
    usable = stored.is_object();
  } catch (const EProfileError&) {
    // An empty stored text also ends here, since it is not JSON.
    usable = false;
  }
  if (!usable) {
    // An empty std::function throws when called, and warn is empty by default.
    if (warn)
      warn("Ошибка разбора JSON"_cp,
           "Не удалось распознать JSON с заполненными профилями. Будет применен профиль по умолчанию и предыдущие "_cp
           "настройки будут потеряны при сохранении."_cp);
  } else {
    try {
      // An object without "FieldProfiles" gives an empty list: profile 0 stays alone, with no
      // warning.
      const json& list = ArrayOf(stored, "FieldProfiles");
      for (std::size_t i = 0; i < list.size(); ++i) {
        const json& p = list[i];
        if (!p.is_object()) throw EProfileError("\"FieldProfiles\": not an object");
        if (i == 0) {
          if (TextOf(p, "ProfileName") != DefaultProfileName())
            throw EProfileError("Ошибка в рабочем JSON. Первым должен быть профиль по умолчанию."_cp);
        } else {
          AddProfile(TextOf(p, "ProfileName"));
        }
        // Taken after AddProfile, whose push_back may move the profiles. Each round past the first
        // adds exactly one profile, so index i exists; a repeated name raises before that.
        TGroupList& target = profiles_[i];
        // When "FieldGroups" is present the older keys are ignored, even if they are there too.
        if (p.contains("FieldGroups")) {
          for (const auto& g : ArrayOf(p, "FieldGroups")) {
            if (!g.is_object()) throw EProfileError("\"FieldGroups\": not an object");
            EnableNames(target, JTypeOf(g), ArrayOf(g, "Fields"));
          }
        } else {
          // Profiles written before the groups existed.
          if (p.contains("UserFields")) EnableNames(target, 4, ArrayOf(p, "UserFields"));
          if (p.contains("TransactionFields")) EnableNames(target, 101, ArrayOf(p, "TransactionFields"));
        }
      }
    } catch (const Exception& e) {
      throw EProfileError("Ошибка разбора рабочего JSON: "_cp + e.Message() + EditorSuffix() +
                          KeepFailedJson(storedText, "WorkJson.json"));
    }
  }
  // Each AddProfile above moved the selection to the profile it added.
  selected_ = 0;
  // Taken from the model, not from storedText, so older keys and dropped names do not make an
  // unedited model differ from it.
  initial_ = BuildProfilesJson();
}

// The name is checked before either list grows, which keeps names_ and profiles_ equal in length
// when it raises.
void TProfileEditorModel::AddProfile(const std::string& name) {
  for (const auto& n : names_)
    if (n == name) throw EProfileError("Ошибка добавления нового профиля. Такой профиль уже есть в списке."_cp);
  profiles_.push_back(template_);
  names_.push_back(name);
  selected_ = static_cast<int>(names_.size()) - 1;
}

// Index 0 is ignored like an index out of range: loading requires the first profile to keep the
// default name.
void TProfileEditorModel::RenameProfile(int index, const std::string& name) {
  if (index <= 0 || index >= static_cast<int>(names_.size())) return;
  names_[index] = name;
}

void TProfileEditorModel::DeleteProfile(int index) {
  if (index <= 0 || index >= static_cast<int>(names_.size())) return;
  names_.erase(names_.begin() + index);
  profiles_.erase(profiles_.begin() + index);
  // The index is at least 1 here, so the result is valid: deleting profile 1 selects profile 0.
  selected_ = index - 1;
}

std::string TProfileEditorModel::CountLabel() const {
  return "Профилей: "_cp + std::to_string(profiles_.size());
}

// Writes every group, also one with nothing enabled, whose "Fields" is then [].
// SelectProfileFields reads such a group as no restriction. Types, descriptions and captions are
// left out, as loading takes them from the structure text.
std::string TProfileEditorModel::BuildProfilesJson() const {
  json list = json::array();
  for (std::size_t i = 0; i < profiles_.size(); ++i) {
    json groups = json::array();
    for (const auto& g : profiles_[i].Groups) {
      json names = json::array();
      for (const auto& f : g.Fields)
        if (f.Enabled) names.push_back(Cp1251ToUtf8(f.Name));
      json go = json::object();
      go["JType"] = g.JType;
      go["Fields"] = std::move(names);
      groups.push_back(std::move(go));
    }
    json po = json::object();
    po["ProfileName"] = Cp1251ToUtf8(names_[i]);
    po["FieldGroups"] = std::move(groups);
    list.push_back(std::move(po));
  }
  json doc = json::object();
  doc["FieldProfiles"] = std::move(list);
  return DumpCp(doc);
}

// Add and Contains must fold case in the same way, or lookups would miss. Names differing only in
// case become one entry.
void TFieldSet::Add(std::string_view name) { names_.insert(AnsiUpperCase(name)); }

bool TFieldSet::Contains(std::string_view name) const { return names_.count(AnsiUpperCase(name)) != 0; }

namespace {

// The "Fields" of the group of jtype in the profile named exactly name;
// found is false when no such profile exists.
std::unique_ptr<TFieldSet> FieldsOf(const json& doc, const std::string& name, int jtype, bool& found) {
  // The two results are read together: nullptr with found true means every field, nullptr with
  // found false means there is no such profile.
  found = false;
  auto set = std::make_unique<TFieldSet>();
  if (!doc.is_object()) return nullptr;
  auto list = doc.find("FieldProfiles");
  if (list == doc.end() || !list->is_array()) return nullptr;
  for (const auto& p : *list) {
    if (!p.is_object()) continue;
    auto pn = p.find("ProfileName");
    if (pn == p.end() || !pn->is_string() || Utf8ToCp1251(pn->get<std::string>()) != name) continue;
    // Set before the groups are examined, so a profile lacking this group still counts as existing
    // and causes no fallback.
    found = true;
    auto groups = p.find("FieldGroups");
    if (groups == p.end() || !groups->is_array()) continue;
    for (const auto& g : *groups) {
      if (!g.is_object()) continue;
      auto jt = g.find("JType");
      if (jt == g.end() || !jt->is_number_integer() || jt->get<long long>() != jtype) continue;
      auto fields = g.find("Fields");
      if (fields == g.end() || !fields->is_array()) continue;
      // The loops go on after a match, so repeated profiles or groups add up to the union of their
      // names.
      for (const auto& f : *fields) set->Add(ItemText(f));
    }
  }
  if (set->Empty()) return nullptr;
  return set;
}

}  // namespace

TProfileChoice SelectProfileFields(const std::string& profilesText, const std::string& profile, int jtype) {
  TProfileChoice choice;
  // Returns before any parsing, so a broken profiles text does not raise for a user without a
  // profile.
  if (profile.empty()) return choice;
  json doc;
  try {
    doc = ParseCp(profilesText.empty() ? GetDefaultProfileJson(StructureText()) : profilesText);
  } catch (const EProfileError& e) {
    throw EProfileError("Ошибка разбора рабочего JSON: "_cp + e.Message());
  }
  bool found = false;
  choice.Fields = FieldsOf(doc, profile, jtype, found);
  // Tests found and not Fields, because an existing profile may rightly give nullptr.
  if (found) return choice;
  // For example, with only profile "A" stored and "B" asked for, this lookup and the next both
  // fail and the built-in profile decides. The flag stays true in either case.
  choice.FellBackToDefault = true;
  choice.Fields = FieldsOf(doc, DefaultProfileName(), jtype, found);
  if (!found) {
    // The text has no default profile either: the built-in one decides.
    json builtIn = ParseCp(GetDefaultProfileJson(StructureText()));
    choice.Fields = FieldsOf(builtIn, DefaultProfileName(), jtype, found);
  }
  return choice;
}

}  // namespace koru
