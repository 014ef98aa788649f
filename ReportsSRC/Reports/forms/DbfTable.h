// A dBase table file read or written whole: field descriptions and rows of
// values, texts in Windows-1251 (code page mark 201). Writing goes to a
// temporary file beside the target that replaces it only when complete, so a
// failed export leaves the old file as it was. Reading checks the file's
// header and length first: a damaged or cut-off file is refused with its
// name, never read in part.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/db/DB.h"
#include "platform/rtl/Exceptions.h"

namespace koru {

KORU_EXCEPTION(EDbfError, Exception);

struct TDbfField {
  enum class TKind { Text, Integer, Date };
  std::string Name;  // at most 10 characters, written in upper case
  TKind Kind = TKind::Text;
  int Width = 0;     // text: characters; integer: digits (11); date: 8
};

struct TDbfData {
  std::vector<TDbfField> Fields;
  // One value a field: text (trimmed of blanks), integer, date-time or null
  // (an empty field).
  std::vector<std::vector<TDbValue>> Rows;
  // The field's index without letter case, -1 when there is none.
  int Find(const std::string& name) const;
};

// Texts longer than their width are cut. Raises EDbfError naming the file.
// replaceFailed: the message when the old file could not be replaced by the
// new one, filled with the file name and the system's text; a target the
// output rules refuse (a database, a link, no regular file...) gives
// "Невозможно записать файл %s: %s" instead, with their reason.
void WriteDbf(const std::string& path, const TDbfData& data, const std::string& replaceFailed);
// A file declaring more than maxRecords records (deleted ones counted) is
// refused before any row is read; so is one shorter than its header says.
TDbfData ReadDbf(const std::string& path, int maxRecords = INT32_MAX);

}  // namespace koru
