// The templates column of the report records: every template a record names
// must be a file of the template folders (webrep/<name>.html,
// forms/<name>.frm, the form's name in any case), or the build fails at the
// record, naming it. The folders' files come from the build
// (TemplateFolderFiles.h, written when the build is configured).
#include "ReportsSRC/Sheetmill/templates/RecordTemplates.h"

#include <cstddef>
#include <initializer_list>

#include "ReportsSRC/Common/ReportRecords.h"
#include "TemplateFolderFiles.h"
#include "platform/rtl/Cp1251.h"

namespace koru::record_templates {

using enum TTemplateEnd;

// A template's name in a record: the file's own UTF-8 bytes, read at compile
// time (this hides the run-time "..."_utf8 of Cp1251.h here).
constexpr const char* operator""_utf8(const char* s, std::size_t) { return s; }

inline constexpr const char* kFolderFiles[] = {KORU_TEMPLATE_FOLDER_FILES};

struct TUse {
  TTemplateKind Kind;
  const char* Name;
  TTemplateEnd End;
};
constexpr TUse W(const char* name, TTemplateEnd end) { return {TTemplateKind::Html, name, end}; }
constexpr TUse F(const char* name) { return {TTemplateKind::Form, name, Once}; }

constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// File is folder + name + extension (the name's ASCII case ignored for forms).
constexpr bool IsFile(const char* file, const TUse& use) {
  const char* folder = use.Kind == TTemplateKind::Html ? "webrep/" : "forms/";
  const char* extension = use.Kind == TTemplateKind::Html ? ".html" : ".frm";
  const bool anyCase = use.Kind == TTemplateKind::Form;
  for (; *folder; ++folder, ++file)
    if (*file != *folder) return false;
  for (const char* n = use.Name; *n; ++n, ++file)
    if (anyCase ? AsciiLower(*file) != AsciiLower(*n) : *file != *n) return false;
  for (; *extension; ++extension, ++file)
    if (*file != *extension) return false;
  return *file == 0;
}
constexpr bool AllInFolders(std::initializer_list<TUse> uses) {
  for (const TUse& use : uses) {
    bool found = false;
    for (const char* file : kFolderFiles) found = found || IsFile(file, use);
    if (!found) return false;
  }
  return true;
}

#define Tpl(...) __VA_ARGS__
#define NoTpl
#define KORU_TEMPLATES_IN_FOLDERS(number, Name, answer, title, ...) \
  static_assert(AllInFolders({__VA_ARGS__}), "record " #Name ": " #__VA_ARGS__ " names a template not in the template folders");
KORU_NUMBERED_REPORTS(KORU_TEMPLATES_IN_FOLDERS)
KORU_SUB_REPORTS(KORU_TEMPLATES_IN_FOLDERS)
#undef KORU_TEMPLATES_IN_FOLDERS

void Add(std::vector<TRecordTemplate>& out, int number, int sub, const char* record, std::initializer_list<TUse> uses) {
  for (const TUse& use : uses) out.push_back({number, sub, record, use.Kind, Utf8ToCp1251(use.Name), use.End});
}

std::vector<TRecordTemplate> Make() {
  std::vector<TRecordTemplate> out;
#define KORU_NUMBERED_TEMPLATES(number, Name, answer, title, ...) Add(out, number, -1, #Name, {__VA_ARGS__});
#define KORU_SUB_TEMPLATES(sub, Name, answer, title, ...) Add(out, 35, sub, #Name, {__VA_ARGS__});
  KORU_NUMBERED_REPORTS(KORU_NUMBERED_TEMPLATES)
  KORU_SUB_REPORTS(KORU_SUB_TEMPLATES)
#undef KORU_SUB_TEMPLATES
#undef KORU_NUMBERED_TEMPLATES
  return out;
}

#undef NoTpl
#undef Tpl

}  // namespace koru::record_templates

namespace koru {

const std::vector<TRecordTemplate>& RecordTemplates() {
  static const std::vector<TRecordTemplate> all = record_templates::Make();
  return all;
}

}  // namespace koru
