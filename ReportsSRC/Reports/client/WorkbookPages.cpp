// Sheet name and page header/footer of a spreadsheet export (minizip).
#include "ReportsSRC/Reports/client/WorkbookPages.h"

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/OutputFiles.h"

namespace koru {

// Works on Windows-1251 bytes, so each byte tested, dropped or counted is one character.
std::string SheetNameOf(const std::string& caption) {
  std::string name;
  for (char c : caption) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || std::strchr("\\/?*[]:", c)) continue;
    name += c;
  }
  // Runs twice because the cut to 31 characters can expose a new space or apostrophe at the end:
  // if character 31 is a space, the name ends up 30 long. The tail goes first, so a name of blanks
  // alone is already empty when the front is counted.
  auto trim = [&] {
    while (!name.empty() && (name.back() == ' ' || name.back() == '\'')) name.pop_back();
    std::size_t lead = 0;
    while (lead < name.size() && (name[lead] == ' ' || name[lead] == '\'')) ++lead;
    name.erase(0, lead);
  };
  trim();
  // One byte a character in Windows-1251.
  if (name.size() > kMaxSheetName) name.resize(kMaxSheetName);
  trim();
  return name.empty() ? "Отчет"_cp : name;
}

namespace {

// One archive member held unpacked in memory; Info is kept for the date written back with it.
struct TEntry {
  std::string Name, Bytes;
  unz_file_info64 Info;
};

[[noreturn]] void Broken(const std::string& path, const std::string& what) {
  throw EInOutError("Книга \""_cp + Utf8ToCp1251(path) + "\": " + what);
}

// Going byte by byte is right for UTF-8, since these five ASCII characters never occur inside a
// multi-byte sequence.
std::string XmlText(const std::string& utf8) {
  std::string out;
  for (char c : utf8) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

// The search resumes behind the inserted text, so turning "&" into "&&" ends instead of finding
// its own output again. The text to find must not be empty.
std::string ReplacedAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The first sheet's name attribute set to name (UTF-8); the defined names'
// references to the old name follow it.
std::string RenamedFirstSheet(std::string xml, const std::string& name) {
  // The blank after the word keeps the enclosing sheets element from matching.
  const std::size_t sheet = xml.find("<sheet ");
  if (sheet == std::string::npos) return xml;
  const std::size_t attr = xml.find(" name=\"", sheet);
  const std::size_t end = xml.find('>', sheet);
  if (attr == std::string::npos || attr > end) return xml;
  const std::size_t from = attr + 7, to = xml.find('"', from);
  if (to == std::string::npos || to > end) return xml;
  // Taken as it stands in the XML, still escaped, so it can be compared directly with the escaped
  // references below.
  const std::string old = xml.substr(from, to - from);
  const std::string fresh = XmlText(name);
  xml.replace(from, to - from, fresh);
  // A reference names the sheet in apostrophes (doubled inside) when it is
  // no plain word.
  const std::string quoted = "&apos;" + ReplacedAll(fresh, "&apos;", "&apos;&apos;") + "&apos;!";
  const std::size_t names = xml.find("<definedNames");
  if (names != std::string::npos) {
    const std::size_t namesEnd = xml.find("</definedNames>", names);
    std::string part = xml.substr(names, namesEnd == std::string::npos ? std::string::npos : namesEnd - names);
    // The character before the name anchors the match, so Sheet1 is not found at the end of
    // MySheet1. With the caption "Итог 5", a reference Sheet1!$A$1 becomes 'Итог 5'!$A$1, its
    // apostrophes written as entities.
    part = ReplacedAll(part, ">" + old + "!", ">" + quoted);
    part = ReplacedAll(part, ">&apos;" + old + "&apos;!", ">" + quoted);
    part = ReplacedAll(part, "," + old + "!", "," + quoted);
    xml.replace(names, namesEnd == std::string::npos ? std::string::npos : namesEnd - names, part);
  }
  return xml;
}

// Every page header and footer of a sheet replaced by the caption
// (Windows-1251) and the page number; a sheet with none keeps none.
std::string WithPageNames(std::string xml, const std::string& caption) {
  const std::size_t open = xml.find("<headerFooter");
  if (open == std::string::npos) return xml;
  const std::string closeTag = "</headerFooter>";
  const std::size_t close = xml.find(closeTag, open);
  if (close == std::string::npos) return xml;
  // A header holds at most 255 characters; "&" starts a code in it.
  const std::string head = ReplacedAll(caption.substr(0, 200), "&", "&&");
  // The caption's ampersands are doubled before the XML escaping, so "A&B" prints with one
  // ampersand. Those of &C, &P and &N stay single, because they are the codes for centring, page
  // number and page count.
  const std::string block = "<headerFooter differentFirst=\"false\" differentOddEven=\"false\"><oddHeader>" +
                            XmlText("&C" + Cp1251ToUtf8(head)) + "</oddHeader><oddFooter>" +
                            XmlText("&C"_utf8 + Cp1251ToUtf8("Страница &P из &N"_cp)) + "</oddFooter></headerFooter>";
  return xml.replace(open, close + closeTag.size() - open, block);
}

// The folder prefix is 14 characters and the extension 4, so a length over 18 demands a real file
// name between them. A slash after the prefix means a subfolder, whose files are not sheets.
bool IsSheetPart(const std::string& name) {
  return name.rfind("xl/worksheets/", 0) == 0 && name.size() > 18 && name.compare(name.size() - 4, 4, ".xml") == 0 &&
         name.find('/', 14) == std::string::npos;
}

// Closes the archive also when Broken throws in the middle of reading.
struct TUnzipCloser {
  void operator()(void* f) const { unzClose(f); }
};

std::vector<TEntry> ReadEntries(const std::string& path) {
  std::unique_ptr<void, TUnzipCloser> zf(unzOpen64(path.c_str()));
  if (!zf) Broken(path, "не является zip-архивом или повреждена"_cp);
  std::vector<TEntry> entries;
  int rc = unzGoToFirstFile(zf.get());
  while (rc == UNZ_OK) {
    TEntry e;
    char name[1024];
    if (unzGetCurrentFileInfo64(zf.get(), &e.Info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
      Broken(path, "поврежден каталог архива"_cp);
    e.Name = name;
    if (unzOpenCurrentFile(zf.get()) != UNZ_OK) Broken(path, "не удалось открыть "_cp + e.Name);
    char buf[64 * 1024];
    for (;;) {
      const int n = unzReadCurrentFile(zf.get(), buf, sizeof buf);
      if (n < 0) {
        unzCloseCurrentFile(zf.get());
        Broken(path, "ошибка распаковки "_cp + e.Name);
      }
      if (n == 0) break;
      e.Bytes.append(buf, static_cast<std::size_t>(n));
    }
    // The checksum is compared on closing, and only after the member was read to its end, so this
    // result must be checked even though every read succeeded.
    if (unzCloseCurrentFile(zf.get()) != UNZ_OK) Broken(path, "неверная контрольная сумма "_cp + e.Name);
    entries.push_back(std::move(e));
    rc = unzGoToNextFile(zf.get());
  }
  // Reaching the end of the list is the one normal way out of the loop; any other code means the
  // walk broke off early.
  if (rc != UNZ_END_OF_LIST_OF_FILE) Broken(path, "поврежден каталог архива"_cp);
  return entries;
}

}  // namespace

void NameWorkbookPages(const std::string& path, const std::string& caption) {
  // Everything is read and the archive closed before any output is made, so an unreadable workbook
  // is left untouched.
  std::vector<TEntry> entries = ReadEntries(path);
  const std::string sheet = Cp1251ToUtf8(SheetNameOf(caption));
  for (TEntry& e : entries) {
    if (e.Name == "xl/workbook.xml") e.Bytes = RenamedFirstSheet(std::move(e.Bytes), sheet);
    else if (IsSheetPart(e.Name)) e.Bytes = WithPageNames(std::move(e.Bytes), caption);
  }
  std::string part;
  try {
    part = NewOutputPartFile(path);
  } catch (const Exception& e) {
    Broken(path, e.Message());
  }
  // Does not return, as Broken throws; the code after each call relies on that, for instance to
  // use zf only when it was opened.
  auto fail = [&](const std::string& what) {
    std::remove(part.c_str());
    Broken(path, what);
  };
  zipFile zf = zipOpen64(part.c_str(), APPEND_STATUS_CREATE);
  if (!zf) fail(std::strerror(errno ? errno : EIO));
  int rc = ZIP_OK;
  for (const TEntry& e : entries) {
    zip_fileinfo info{};
    info.dosDate = e.Info.dosDate;
    rc = zipOpenNewFileInZip64(zf, e.Name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                               Z_DEFAULT_COMPRESSION, 0);
    // An empty member skips the write but is still opened and closed, so it keeps its place in the
    // new archive.
    if (rc == ZIP_OK && !e.Bytes.empty())
      rc = zipWriteInFileInZip(zf, e.Bytes.data(), static_cast<unsigned>(e.Bytes.size()));
    if (rc == ZIP_OK) rc = zipCloseFileInZip(zf);
    if (rc != ZIP_OK) break;
  }
  // Runs after a failed member too, to release the handle. It also writes the archive's directory,
  // so its own result must be good before the part file may replace the workbook.
  const int closed = zipClose(zf, nullptr);
  if (rc != ZIP_OK || closed != ZIP_OK) fail("ошибка zip "_cp + std::to_string(rc != ZIP_OK ? rc : closed));
  try {
    PlaceOutputFile(part, path);
  } catch (const Exception& e) {
    fail(e.Message());
  }
}

}  // namespace koru
