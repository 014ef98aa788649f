// Restores missing template files from a built-in list: each pattern whose
// file (folder + name + extension) does not exist in any letter case is
// written in Windows-1251 with CR LF line ends, atomically (a temporary file
// in the same folder renamed into place, never over an existing file).
// Missing folders are created. Existing files are never touched.
#pragma once

#include <string>

#include "ReportsSRC/Sheetmill/templates/FormPatterns.h"
#include "platform/rtl/Exceptions.h"

namespace koru {

struct TRestoreResult {
  int Written = 0;
  int Present = 0;
};

// Folder is a Windows-form path under the install root ("C:\KORU\FORMS\REPORT\"),
// Extension ".frm" or ".html". Raises EInOutError naming the folder or the
// files that could not be written, after trying every pattern.
TRestoreResult RestoreMissingPatterns(const TPatternList& patterns, const std::string& folder,
                                      const std::string& extension);

// True when the native folder holds a file named Name in any letter case
// (Windows-1251 letter tables).
bool FileExistsAnyCase(const std::string& nativeFolder, const std::string& name);

// The text a pattern is written as: every line followed by CR LF.
std::string PatternText(const CPattern& pattern);

}  // namespace koru
