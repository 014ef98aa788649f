// Row counter of the template engine.
#include "ReportsSRC/Sheetmill/engine/HTMLProcess.h"

#include "platform/rtl/Cp1251.h"

namespace koru {

namespace {
// Counts the table rows of an HTML text by comparing the number of opening and closing row tag
// starts, and raises EHTMLError when the two differ.
int CountFrom(const std::string& s, const char* sub, std::size_t step) {
  int n = 0;
  std::size_t p = s.find(sub);
  while (p != std::string::npos) {
    ++n;
    p = s.find(sub, p + step);
  }
  return n;
}
}  // namespace

int THTML_Process::GetRowCount(const std::string& Text) const {
  // Lower-casing first lets tags match in either case.
  std::string low = AnsiLowerCase(Text);
  int opened = CountFrom(low, "<tr", 4);
  int closed = CountFrom(low, "</tr", 5);
  if (opened != closed) throw EHTMLError("Непарные теги [TR]"_cp);
  return opened;
}

}  // namespace koru
