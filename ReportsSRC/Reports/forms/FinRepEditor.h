// The decisions of the financial report table editor: the rows of the
// template's table description merged with the pay types the host has now,
// the grid's flag rules, the checks before OK, and the new template text
// (the description comment replaced and the table rebuilt). The window is
// qt/FinRepEditorForm; EditFinRepFile runs one whole edit of a file.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ReportsSRC/Common/FinTableDesc.h"

namespace koru {

struct TPayTypes;

// The pay type's base name by its code mod 100 ("&" removed), or
// "Не известный".
std::string GetBaseVidOplName(int code);
// Each item in double quotes, separated by ", "; past maxCount (above 0) the
// first maxCount items each followed by ", " and then "...".
std::string JoinQuoted(const std::vector<std::string>& list, int maxCount);

// One grid row: a column group and what the grid shows besides.
struct TFinRepRow : TFinColumnGroup {
  std::string BaseVoName;
  bool IsOk = false;  // the pay type is in the host's list (grey text otherwise)
};

// The grid's flag columns.
enum class TFinFlag { Enabled, Kolvo, Volume, Massa, Summa };

class TFinRepEditorModel {
 public:
  std::vector<TFinRepRow> Rows;  // kept in position order (ties as they came)
  TFinTableDesc Totals;          // the totals flags; its Groups stay empty

  // Rows and totals from the template's description (none: empty, totals as
  // the form starts them), then one row for each pay type of the list that
  // no row has: last, switched off unless the description was empty.
  // EFinTableDescError for a damaged description.
  void Load(const std::string& templateText, const std::string& templateName, const TPayTypes& payTypes);
  // Orders the rows by position, keeping the order of equal positions.
  void Sort();

  bool& Flag(int row, TFinFlag flag);
  // Double click on a flag cell: inverts it; a measure switched on switches
  // the row on too.
  void Toggle(int row, TFinFlag flag);
  // Typed text of a flag cell: upper-cased and trimmed, empty clears (off),
  // "1", "T", "Y" or "Д" first makes it on, anything else off.
  static bool FlagFromText(const std::string& text);

  // The checks of OK, asking through message boxes (title: the form's
  // caption). False keeps the form open; focusRow is then the row to show
  // (-1: none).
  bool Validate(const std::string& caption, int& focusRow);

  // The description as it is written: the rows in their order, then the totals.
  TFinTableDesc Description() const;
  // The new text of the template: trimmed, the first description comment
  // replaced by the new one at the end, the table rebuilt, every line ended
  // by CR LF.
  std::string Apply(const std::string& templateText) const;
};

// The form's caption.
std::string FinRepEditorCaption();

// One edit of a template file (native path) after it was chosen: stops with
// "Файл не найден: " when it is missing ("Это не обычный файл: " when it is
// a folder, a FIFO or a device), asks before a file not named
// "Финансовый отчет", refreshes the pay-type list, loads the model, lets
// showForm run the form (true: OK) and writes the file back whole (a
// temporary file renamed over it). False when nothing was written.
bool EditFinRepFile(const std::string& nativePath, const std::function<bool(TFinRepEditorModel&)>& showForm);

}  // namespace koru
