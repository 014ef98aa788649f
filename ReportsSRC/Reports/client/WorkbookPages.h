// The names a spreadsheet export carries: the converter names its one sheet
// "Sheet1" and heads and foots its printed pages with that name and an
// English page number; the report's own caption and a Russian page number
// are put in their place.
#pragma once

#include <string>

namespace koru {

// The longest sheet name a workbook takes.
inline constexpr std::size_t kMaxSheetName = 31;

// The caption (Windows-1251) as a sheet name: without the characters no
// sheet name holds (\ / ? * [ ] : and control characters), without leading
// and trailing spaces and apostrophes, cut to 31 characters; "Отчет" when
// nothing is left.
std::string SheetNameOf(const std::string& caption);

// Rewrites the workbook at path (UTF-8 path, a zip of XML parts): its first
// sheet is named SheetNameOf(caption) (the names defined over its cells
// follow), and every sheet's page header shows the caption, its footer
// "Страница N из M". The file is replaced only once the new one is whole.
// Raises EInOutError on an archive it cannot read or write.
void NameWorkbookPages(const std::string& path, const std::string& caption);

}  // namespace koru
