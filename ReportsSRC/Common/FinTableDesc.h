// The table description of the financial report template: the pay-type
// column groups and the totals block that the financial template editor
// shows and from which it rebuilds the template's table, kept as the last
// line of the template ("<!--VELKTABLEDESC=" + hexadecimal text + "-->").
// The report builders never read it.
#pragma once

#include <string>
#include <vector>

#include "platform/rtl/Exceptions.h"

namespace koru {

KORU_EXCEPTION(EFinTableDescError, Exception);

// One pay-type column group of the table.
struct TFinColumnGroup {
  int OrderNum = 0;          // display position
  bool Enabled = true;
  std::string ColumnName;    // heading (Windows-1251)
  int VidOpl = 0;            // pay-type code behind the group's cells
  bool VisKolvo = true, VisVolume = true, VisMassa = true, VisSumma = true;
};

struct TFinTableDesc {
  std::vector<TFinColumnGroup> Groups;
  bool ShowItog = true, ShowItogNal = true, ShowItogBN = true, ShowItogAll = true;
  bool ShowItogVolume = true, ShowItogMassa = true, ShowItogSumma = true, ShowItogKolvo = true;
};

// The description's key lines (KEY=VALUE, each ended by CR LF) in the order
// the editor writes them.
std::string FinTableDescText(const TFinTableDesc& Desc);

// Reads the description from a template's text. A template without the
// comment, or whose comment is not whole hexadecimal text or lacks a key,
// raises EFinTableDescError naming TemplateName.
TFinTableDesc ReadFinTableDesc(const std::string& TemplateText, const std::string& TemplateName);

// The template text with its description replaced: the old comment removed,
// the text trimmed and ended by a line break, the new comment appended as
// its last line.
std::string WriteFinTableDesc(const std::string& TemplateText, const TFinTableDesc& Desc);

}  // namespace koru
