// Building the financial template's table (see FinRepTable.h).
#include "ReportsSRC/Common/FinRepTable.h"

#include <algorithm>
#include <vector>

#include "ReportsSRC/Common/HtmlText.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/StrUtils.h"

namespace koru {
namespace {

// Builds the table as a list of HTML lines: BuildFinRepTable counts the columns, writes the
// heading rows, then one data row and one totals row between their directive rows. The constant
// tables tie flags of the description to the letters of template variables, so headings and value
// cells are picked by the same flags in the same order. ReplaceFinRepTable cuts the old table out
// of a template and puts the built one in its place.
struct TMeasure {
  bool TFinColumnGroup::*Shown;
  bool TFinTableDesc::*InTotals;
  const char* Letters;
};

// The order here is the column order inside a group, and MeasureCaption uses the same indexes. A
// new measure also needs a caption there and a higher bound in the loops that count to 4.
const TMeasure kMeasures[] = {{&TFinColumnGroup::VisKolvo, &TFinTableDesc::ShowItogKolvo, "Kol"},
                              {&TFinColumnGroup::VisVolume, &TFinTableDesc::ShowItogVolume, "L"},
                              {&TFinColumnGroup::VisMassa, &TFinTableDesc::ShowItogMassa, "K"},
                              {&TFinColumnGroup::VisSumma, &TFinTableDesc::ShowItogSumma, "S"}};

// Takes an index into kMeasures, 0 to 3. The captions are finished markup: passing them through
// HtmlEscape would break the directive in the last one.
const std::string& MeasureCaption(int i) {
  static const std::string captions[] = {"Кол-во транз."_cp, "Кол-во, л"_cp, "Масса, кг"_cp,
                                         "Сумма, &lt;#valuta&gt;"_cp};
  return captions[i];
}

struct TTotalsGroup {
  bool TFinTableDesc::*Shown;
  const char* Letter;
};
// Indexes match TotalsCaption, and BuildFinRepTable counts to 3 over them.
const TTotalsGroup kTotalsGroups[] = {
    {&TFinTableDesc::ShowItogNal, "N"}, {&TFinTableDesc::ShowItogBN, "B"}, {&TFinTableDesc::ShowItogAll, "A"}};

// Unlike the measure captions, these close their own cell, so the caller writes only the opening
// td before them.
const std::string& TotalsCaption(int i) {
  static const std::string captions[] = {"<font size=2>Наличный расчет</font></td>"_cp,
                                         "<font size=2>Безналичный расчет</font></td>"_cp,
                                         "<font size=2>Всего</font></td>"_cp};
  return captions[i];
}

const char* const kGrey = "bgcolor=\"#c0c0c0\"";

std::string HeaderCell(const std::string& caption, bool grey) {
  return std::string("<td") + (grey ? std::string(" ") + kGrey : std::string()) + "><font size=2>" + caption +
         "</font></td>";
}

// A width of 0 leaves the width attribute out, which the totals row uses.
void AddValueCell(std::vector<std::string>& lines, const std::string& text, bool grey, int width) {
  std::string attrs = width > 0 ? " width=\"" + std::to_string(width) + "%\" " : std::string(" ");
  if (grey) attrs += std::string(" ") + kGrey;
  lines.push_back("<td class=mso-prc " + Trim(attrs) + ">");
  lines.push_back("<font size=2>" + text + "</font></td>");
}

}  // namespace

std::string BuildFinRepTable(const TFinTableDesc& d) {
  std::vector<const TFinColumnGroup*> rows;
  int shown = 0;
  for (const auto& g : d.Groups) {
    if (!g.Enabled) continue;
    rows.push_back(&g);
    for (const auto& m : kMeasures) shown += g.*m.Shown ? 1 : 0;
  }
  // Both lists hold indexes, not flags, and stay empty when ShowItog is off, whatever the other
  // totals flags say.
  std::vector<int> groups, measures;  // checked totals groups and measures
  if (d.ShowItog) {
    for (int i = 0; i < 3; ++i)
      if (d.*kTotalsGroups[i].Shown) groups.push_back(i);
    for (int i = 0; i < 4; ++i)
      if (d.*kMeasures[i].InTotals) measures.push_back(i);
  }
  // Each checked totals group repeats each checked measure, so 2 groups and 3 measures give 6
  // columns. If either list is empty there is no totals block at all.
  const int t = static_cast<int>(groups.size() * measures.size());
  // The totals block needs an extra heading row for its group captions, hence 3 rows instead of 2.
  const int h = t > 0 ? 3 : 2;
  // The 2 are the fuel and price columns. One enabled group with four measures and a full totals
  // block gives 2 + 4 + 12 = 18, so the width below is 100 / 18 = 5 percent.
  const int c = 2 + shown + t;
  // Above 100 columns the integer division gives 0, so the width is held at 1 percent or more.
  const int w = std::max(1, 100 / c);
  const std::string cs = std::to_string(c);

  std::vector<std::string> l;
  // The classes the template's rules name: its numbers kept apart on the
  // screen and the table kept to the page's width in print, as in the
  // built-in table.
  l.push_back(
      "<table class=\"print-wide numbers-apart\" border=1 cellpadding=0 bordercolor=\"#000000\" cellspacing=0 "
      "style=\"border-collapse: collapse;\">");
  l.push_back("<tr  style=\"FONT-WEIGHT: bolder\" align=center>");
  l.push_back("<td rowspan=" + std::to_string(h) + ">");
  l.push_back("<font size=2>ГСМ</font></td>"_cp);
  l.push_back("<td rowspan=" + std::to_string(h) + ">");
  l.push_back("<font size=2>Цена, &lt;#valuta&gt;</font></td>"_cp);
  for (const auto* g : rows) {
    int n = 0;
    for (const auto& m : kMeasures) n += g->*m.Shown ? 1 : 0;
    // The heading spans down to the row of measure captions: 2 rows with a totals block, 1
    // without.
    l.push_back("<td colspan=" + std::to_string(n) + " rowspan=" + std::to_string(h - 1) + ">");
    // The heading is free text, so it is escaped; HtmlEscape also encodes "#", which keeps a
    // caption from forming a directive.
    l.push_back("<font size=2>" + HtmlEscape(g->ColumnName) + "</font></td>");
  }
  if (t > 0) {
    l.push_back("<td colspan=" + std::to_string(t) + " " + kGrey + ">");
    l.push_back("<font size=2>Итого отпущено по операциям продажи</font></td>"_cp);
  }
  l.push_back("</tr>");
  if (t > 0) {
    l.push_back("<tr style=\"FONT-WEIGHT: bolder\" align=center bgColor=#c0c0c0>");
    for (int gi : groups) {
      l.push_back("<td colspan=" + std::to_string(measures.size()) + ">");
      l.push_back(TotalsCaption(gi));
    }
    l.push_back("</tr>");
  }
  // This row must list the columns in the order valueCells writes them, or captions would stand
  // over the wrong values.
  l.push_back("<tr style=\"FONT-WEIGHT: bolder\" align=middle>");
  for (const auto* g : rows)
    for (int i = 0; i < 4; ++i)
      if (g->*kMeasures[i].Shown) l.push_back(HeaderCell(MeasureCaption(i), false));
  if (t > 0)
    for (std::size_t gi = 0; gi < groups.size(); ++gi)
      for (int mi : measures) l.push_back(HeaderCell(MeasureCaption(mi), true));
  l.push_back("</tr>");
  // A directive gets a row of its own across all columns, so it brackets whole rows of the table.
  auto directiveRow = [&](const char* directive) {
    l.push_back("<tr align=center>");
    l.push_back("<td colspan=" + cs + ">");
    l.push_back(std::string("<font size=2>&lt;#") + directive + "&gt;</font></td>");
    l.push_back("</tr>");
  };
  // The value cells of a data row (with width W, totals grey) or of the totals row.
  auto valueCells = [&](bool dataRow) {
    // The variable name is the measure's letters and the pay-type code: code 3 with the sum shown
    // gives "S3". Totals put the group letter first, so cash sums are "NS".
    for (const auto* g : rows)
      for (const auto& m : kMeasures)
        if (g->*m.Shown)
          AddValueCell(l, std::string("&lt;#") + m.Letters + std::to_string(g->VidOpl) + "&gt;", false,
                       dataRow ? w : 0);
    if (t > 0)
      for (int gi : groups)
        for (int mi : measures)
          AddValueCell(l, std::string("&lt;#") + kTotalsGroups[gi].Letter + kMeasures[mi].Letters + "&gt;", dataRow,
                       dataRow ? w : 0);
  };
  directiveRow("Repeat");
  l.push_back("<tr align=right>");
  l.push_back("<td width=\"" + std::to_string(w) + "%\" align=left>");
  l.push_back("<font size=2>&lt;#GSM&gt;</font></td>");
  l.push_back("<td class=mso-prc width=\"" + std::to_string(w) + "%\">");
  l.push_back("<font size=2>&lt;#Price&gt;</font></td>");
  valueCells(true);
  l.push_back("</tr>");
  directiveRow("EndRepeat");
  directiveRow("Itog");
  l.push_back("<tr bgColor=#c0c0c0 align=right>");
  l.push_back("<td colspan=2>");
  l.push_back("<font size=2>Итого:</font></td>"_cp);
  valueCells(false);
  l.push_back("</tr>");
  directiveRow("EndItog");
  l.push_back("</table>");
  std::string out;
  for (const auto& line : l) out += line + "\r\n";
  return out;
}

bool ReplaceFinRepTable(std::string& html, const TFinTableDesc& d) {
  // Positions found in this copy are used on html itself, so the case conversion must keep the
  // length and place of each byte.
  const std::string upper = AnsiUpperCase(html);
  const std::size_t group = upper.find("&LT;#GROUP&GT;");
  if (group == std::string::npos) return false;
  const std::size_t start = upper.find("<TABLE", group);
  if (start == std::string::npos) return false;
  const std::size_t end = upper.find("</TABLE>", start);
  if (end == std::string::npos) return false;
  // The 8 is the length of the closing tag, which is replaced along with the table.
  html.replace(start, end + 8 - start, BuildFinRepTable(d));
  return true;
}

}  // namespace koru
