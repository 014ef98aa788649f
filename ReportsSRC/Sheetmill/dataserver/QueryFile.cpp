// Zip writing and reading of the waybill query file (minizip).
#include "ReportsSRC/Sheetmill/dataserver/QueryFile.h"

#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>

#include "ReportsSRC/Sheetmill/dataserver/WaybillXml.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/OutputFiles.h"

namespace koru {

namespace {

// Stores a packet as the one entry kQueryFileEntry of a zip file and reads it back. Writing fills
// a part file and moves it to the target only once the archive is closed without error. Reading
// walks the whole archive directory before unpacking anything, then unpacks the entry into a
// temporary folder that is removed on the way out. Faults of an archive being read raise
// EWaybillPacketError through BadArchive, while file system and zip writing errors raise
// EInOutError. Paths are converted to code page 1251 for the messages only.
std::string Shown(const std::string& path) { return Utf8ToCp1251(path); }

[[noreturn]] void BadArchive(const std::string& path, const std::string& what) {
  throw EWaybillPacketError("Файл запроса "_cp + Shown(path) + ": " + what);
}

// Refuses separators, a colon and ".." anywhere, so "a..b" fails as well. A folder entry ends in
// "/", so an archive holding one is rejected as a whole.
bool SafeEntryName(const std::string& name) {
  if (name.empty() || name.find_first_of("/\\:") != std::string::npos) return false;
  return name.find("..") == std::string::npos;
}

// Closes the archive on every way out, including the throws of BadArchive. unique_ptr does not
// call it for a null handle, so a failed open needs no special case.
struct TUnzipCloser {
  void operator()(void* f) const { unzClose(f); }
};

}  // namespace

TPrivateTempDir::TPrivateTempDir() {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp overwrites the six X in this very string, so
  // afterwards it holds the real name of a folder only the current user can enter.
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/koru-ttn-XXXXXX";
  if (!::mkdtemp(tmpl.data()))
    throw EInOutError("Не удалось создать временную папку: "_cp + std::strerror(errno));
  path_ = tmpl;
}

TPrivateTempDir::~TPrivateTempDir() {
  std::error_code ec;
  // The error_code form does not throw for file system errors, which matters in a destructor; a
  // folder that cannot be removed is left behind.
  std::filesystem::remove_all(path_, ec);
}

void WriteQueryFile(const std::string& path, const std::string& packet) {
  // The packet is zipped into a part file of its own beside the target and
  // put in place only over nothing or a plain regular file.
  std::string tmp;
  try {
    tmp = NewOutputPartFile(path);
  } catch (const Exception& e) {
    throw EInOutError("Не удалось записать файл "_cp + Shown(path) + ": " + e.Message());
  }
  // Every failure from here on must go through this lambda, which removes the part file before it
  // throws. The catch above does not need it, as no part file exists yet.
  auto fail = [&](const std::string& what) {
    std::error_code ec;
    std::filesystem::remove(tmp, ec);
    throw EInOutError("Не удалось записать файл "_cp + Shown(path) + ": " + what);
  };
  zipFile zf = zipOpen64(tmp.c_str(), APPEND_STATUS_CREATE);
  if (!zf) fail(std::strerror(errno ? errno : EIO));
  zip_fileinfo info{};
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // minizip counts months from 0 like std::tm but wants the full year, hence 1900 is added to the
  // year only.
  info.tmz_date = {static_cast<uInt>(tm.tm_sec), static_cast<uInt>(tm.tm_min), static_cast<uInt>(tm.tm_hour),
                   static_cast<uInt>(tm.tm_mday), static_cast<uInt>(tm.tm_mon), static_cast<uInt>(tm.tm_year + 1900)};
  // The last argument turns on zip64 for the entry, since sizes from 0xffffffff up do not fit the
  // ordinary 32-bit fields.
  int rc = zipOpenNewFileInZip64(zf, kQueryFileEntry, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                 Z_DEFAULT_COMPRESSION, packet.size() >= 0xffffffffu ? 1 : 0);
  std::size_t done = 0;
  while (rc == ZIP_OK && done < packet.size()) {
    // The length parameter is an unsigned int, so the packet goes in pieces of at most 1 MiB: 2.5
    // MiB makes three writes. An empty packet makes none and leaves an empty entry.
    const unsigned n = static_cast<unsigned>(std::min<std::size_t>(packet.size() - done, 1u << 20));
    rc = zipWriteInFileInZip(zf, packet.data() + done, n);
    done += n;
  }
  if (rc == ZIP_OK) rc = zipCloseFileInZip(zf);
  // Called even after an error, to free the handle. It also writes the archive's directory, so its
  // result counts too; when both codes are bad, the earlier one is reported.
  const int closed = zipClose(zf, nullptr);
  if (rc != ZIP_OK || closed != ZIP_OK) fail("ошибка zip "_cp + std::to_string(rc != ZIP_OK ? rc : closed));
  try {
    PlaceOutputFile(tmp, path);
  } catch (const Exception& e) {
    fail(e.Message());
  }
}

std::string ReadQueryFile(const std::string& path, std::string* skipped, std::size_t maxBytes) {
  std::unique_ptr<void, TUnzipCloser> zf(unzOpen64(path.c_str()));
  if (!zf) BadArchive(path, "не является zip-архивом или поврежден"_cp);
  bool found = false;
  int rc = unzGoToFirstFile(zf.get());
  while (rc == UNZ_OK) {
    unz_file_info64 info;
    char name[1024];
    if (unzGetCurrentFileInfo64(zf.get(), &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
      BadArchive(path, "поврежден каталог архива"_cp);
    const std::string entry = name;
    if (!SafeEntryName(entry)) BadArchive(path, "недопустимое имя в архиве: "_cp + entry);
    if (entry == kQueryFileEntry) {
      // With two entries of this name it would be unclear which one is the packet.
      if (found) BadArchive(path, "файл ttn.ttnxml встречается дважды"_cp);
      found = true;
    } else if (skipped) {
      *skipped += (skipped->empty() ? "" : ", ") + entry;
    }
    rc = unzGoToNextFile(zf.get());
  }
  // The walk has to end with the end-of-list code; any other code means that it broke off early.
  if (rc != UNZ_END_OF_LIST_OF_FILE) BadArchive(path, "поврежден каталог архива"_cp);
  if (!found) BadArchive(path, "в архиве нет файла ttn.ttnxml"_cp);
  // The walk has moved past the entry, so it is looked up again. The argument 1 asks for a
  // case-sensitive match, as in the comparison above.
  if (unzLocateFile(zf.get(), kQueryFileEntry, 1) != UNZ_OK || unzOpenCurrentFile(zf.get()) != UNZ_OK)
    BadArchive(path, "не удалось открыть ttn.ttnxml"_cp);

  // Unpacked into a private folder, never beside the archive or under a
  // name the archive chose.
  TPrivateTempDir dir;
  const std::string unpacked = dir.Path() + "/" + kQueryFileEntry;
  {
    std::ofstream out(unpacked, std::ios::binary);
    if (!out) throw EInOutError("Не удалось создать файл "_cp + Shown(unpacked));
    std::size_t total = 0;
    char buf[64 * 1024];
    for (;;) {
      const int n = unzReadCurrentFile(zf.get(), buf, sizeof buf);
      if (n < 0) {
        unzCloseCurrentFile(zf.get());
        BadArchive(path, "ошибка распаковки ttn.ttnxml ("_cp + std::to_string(n) + ")");
      }
      if (n == 0) break;
      // Counts the bytes really unpacked, not the size the archive states, and tests them before
      // the write. Exactly maxBytes is still accepted.
      total += static_cast<std::size_t>(n);
      if (total > maxBytes) {
        unzCloseCurrentFile(zf.get());
        BadArchive(path, "ttn.ttnxml больше допустимых "_cp + std::to_string(maxBytes) + " байт"_cp);
      }
      out.write(buf, n);
    }
    // minizip compares the checksum when the entry is closed after being read to its end, so this
    // result must be tested before the data is used.
    if (unzCloseCurrentFile(zf.get()) != UNZ_OK) BadArchive(path, "неверная контрольная сумма ttn.ttnxml"_cp);
    // Closing flushes the buffer, so a full disk may show up only now; the stream is tested after
    // it for that reason.
    out.close();
    if (!out) throw EInOutError("Не удалось записать файл "_cp + Shown(unpacked));
  }
  std::ifstream in(unpacked, std::ios::binary);
  // The string is complete before dir is destroyed and the unpacked file goes with it.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace koru
