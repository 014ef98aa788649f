// The table description of the financial report template: the pay-type
// column groups and the totals block that the financial template editor
// shows and from which it rebuilds the template's table, kept in the
// template as a comment ("<!--VELKTABLEDESC=" + hexadecimal text + "-->").
// The report builders never read it.
#pragma once

#include <optional>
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
  std::vector<TFinColumnGroup> Groups;  // in the order they are written and shown
  bool ShowItog = true, ShowItogNal = true, ShowItogBN = true, ShowItogAll = true;
  bool ShowItogVolume = true, ShowItogMassa = true, ShowItogSumma = true, ShowItogKolvo = true;
};

// The description's key lines (KEY=VALUE, each ended by CR LF) in the order
// the editor writes them; a key whose value is empty (an empty caption) is
// left out.
std::string FinTableDescText(const TFinTableDesc& Desc);

// Reads the description from a template's text (the first
// "<!--VELKTABLEDESC=" and the first "-->" after it): nothing when the text
// holds no description. A missing count or pay-type code reads as 0, a
// missing position as the group's number, a missing flag as off and a
// missing caption as empty. A comment without its end, one that is not
// hexadecimal text, or a number that is not one, raises EFinTableDescError
// naming TemplateName.
std::optional<TFinTableDesc> ReadFinTableDesc(const std::string& TemplateText, const std::string& TemplateName);

// The text without its whole description comments (a template edited by
// hand may hold more than one).
std::string RemoveFinTableDesc(const std::string& TemplateText);

// The template text with its description replaced: the text trimmed, its
// comments removed, a line break added when it does not end with one, and
// the new comment appended. A comment left without its end raises
// EFinTableDescError (it would swallow the new one).
std::string WriteFinTableDesc(const std::string& TemplateText, const TFinTableDesc& Desc);

}  // namespace koru
