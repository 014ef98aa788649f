// The decisions of the report template chooser "Выберите шаблон отчета":
// the template folders of the fuel and goods reports, their "*.htm*" files,
// and opening a template in the outside HTML template editor, whose program
// is a setting (file "Reports", section "Reports", key "TemplateEditor").
// The program is started directly with the template's path as its only
// argument; nothing goes through a shell.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace koru {

// A native (UTF-8) path as the workplace names its files: under the install
// root "C:\KORU\...", backslashes for slashes, in Windows-1251.
std::string WindowsFormOf(const std::string& nativePath);

// Kind 1: the goods report templates; any other: the fuel report templates.
std::string PatternFolder(int kind);
// The folder's "*.htm*" files (letter case ignored), sorted by name (UTF-8).
std::vector<std::string> PatternFiles(const std::string& folder);
// The editor program (Windows form or native path); by default
// "C:\KORU\Utils\Редактор HTML отчетов\Tagsmith.exe".
std::string PatternEditorProgram();

// Starts program (native) with one argument; false with error set on failure.
using TStartDetached = std::function<bool(const std::string& program, const std::string& argument, std::string& error)>;

// "Открыть в редакторе" for a template (native path; empty: none chosen):
// the message to show (empty when the editor was started). A missing editor
// is named as the setting names it, then where that is on this computer and
// which setting names it. A failed start raises.
std::string OpenPatternInEditor(const std::string& templatePath, const std::string& program,
                                const TStartDetached& start);

}  // namespace koru
