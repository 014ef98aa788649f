// Field profiles of the JSON service: named sets, per request type, of the
// answer fields an API user receives. Holds the built-in profile, its stored
// form, the editor's model (load, merge with older keys, add, write back) and
// the selection of one request's field list. The editor window itself is not
// here. Every text in and out is Windows-1251 JSON, as the settings keep it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/rtl/Exceptions.h"

namespace koru {

KORU_EXCEPTION(EProfileError, Exception);

// "По умолчанию": the name of the built-in profile, always entry 0.
std::string DefaultProfileName();

// The built-in structure text (14 groups, 229 fields).
const std::string& StructureText();

// The built-in profile in stored form, with only its mandatory fields.
// Raises EProfileError when the text is not JSON.
std::string GetDefaultProfileJson(const std::string& structureText);
// Every "ProfileName" of "FieldProfiles", each followed by CR LF.
std::string GetProfileNames(const std::string& storedText);

struct TProfileField {
  std::string Name;
  std::string Type;
  bool Default = false;
  std::string Description;
  bool Enabled = false;
};

struct TFieldList {
  int JType = 0;
  std::vector<TProfileField> Fields;
  // The first field named exactly Name, or nullptr.
  TProfileField* FindField(std::string_view name);
};

struct TGroupList {
  std::vector<TFieldList> Groups;
  // The first group of the request type, or nullptr.
  TFieldList* FindGroup(int jtype);
};

// The editor's model: profile names index for index with the profiles,
// entry 0 "По умолчанию", and the template every added profile starts from.
class TProfileEditorModel {
 public:
  using WarningFn = std::function<void(const std::string& caption, const std::string& text)>;

  // Builds the model. A stored text that cannot be read as a JSON object
  // leaves profile 0 alone after the warning; errors of the structure text
  // or of the stored profiles raise EProfileError with the editor's message.
  void LoadProfiles(const std::string& structureText, const std::string& storedText, const WarningFn& warn = {});
  // Appends a copy of the template; a name already present raises.
  void AddProfile(const std::string& name);
  // Gives profile Index another name (the caller checks it first).
  void RenameProfile(int index, const std::string& name);
  // Removes profile Index (never 0) and its name; the one before it is
  // selected.
  void DeleteProfile(int index);
  void Select(int index) { selected_ = index; }
  // The model in stored form, compact.
  std::string BuildProfilesJson() const;

  const std::vector<std::string>& Names() const { return names_; }
  std::vector<TGroupList>& Profiles() { return profiles_; }
  const TGroupList& Template() const { return template_; }
  int Selected() const { return selected_; }
  // "Профилей: " + the number of profiles.
  std::string CountLabel() const;
  // The captions of the groups, in order (the editor's pages).
  const std::vector<std::string>& GroupCaptions() const { return captions_; }
  // The text BuildProfilesJson gave right after loading.
  const std::string& InitialText() const { return initial_; }

 private:
  std::vector<std::string> names_;
  std::vector<TGroupList> profiles_;
  std::vector<std::string> captions_;
  TGroupList template_;
  int selected_ = -1;
  std::string initial_;
};

// The enabled field names of one request, compared without letter case.
class TFieldSet {
 public:
  void Add(std::string_view name);
  bool Contains(std::string_view name) const;
  bool Empty() const { return names_.empty(); }
  std::size_t Size() const { return names_.size(); }

 private:
  std::unordered_set<std::string> names_;
};

// What a user's profile gives one request.
struct TProfileChoice {
  std::unique_ptr<TFieldSet> Fields;  // nullptr: every field
  bool FellBackToDefault = false;     // the named profile does not exist
};

// Picks the field list of a request from the profiles text (stored form; an
// empty text means the built-in default): the profile named exactly Profile
// and its group of JType. An empty Profile, or a group that is missing or
// empty, gives every field. A Profile that names no existing profile gets the
// fields of "По умолчанию" instead, so that a mistyped or deleted profile
// never widens what the user receives. A text that is not JSON raises
// EProfileError ("Ошибка разбора рабочего JSON: %s").
TProfileChoice SelectProfileFields(const std::string& profilesText, const std::string& profile, int jtype);

}  // namespace koru
