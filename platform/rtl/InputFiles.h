// Files the system reads whole: its settings files and files a user chose.
// Such a name may be a FIFO, a device or a huge file; a program that opened
// one would wait for ever or fill its memory, so only a regular file of
// bounded size is read, opened so that the open itself never blocks.
#pragma once

#include <cstddef>
#include <string>

namespace koru {

// The bound of a settings file (ini and .set files, host values).
inline constexpr std::size_t kSettingsFileMaxBytes = 16u << 20;
// The bound of a certificate or key file.
inline constexpr std::size_t kKeyFileMaxBytes = 1u << 20;

// Why a file was not read.
struct TInputFileError {
  int Errno = 0;    // from open or read; 0 when the file itself was refused
  std::string Why;  // UTF-8: "it is not a regular file", the system's error text
  std::size_t MaxBytes = 0;  // the bound the read was held to
};

// The system's text of an errno value.
std::string ErrnoText(int err);
// Whether Path names a regular file (links followed).
bool IsRegularFile(const std::string& path);

// Why a file was not read, in Russian and Windows-1251, for every text a
// user reads: a refusal (Errno 0) as "это папка", "это не обычный файл",
// "он больше N байт"; the system's reasons as "файл не найден", "нет прав
// на чтение" and the like, the rarer ones as "системная ошибка N". Why
// keeps the English reason for the logs of the platform.
std::string RefusalText(const TInputFileError& error);

// How a file of the install root is opened: set by the install root's own
// module (platform/win/RootPath), which holds the root. inside tells whether
// path lies in the root (the result is then the open's, -1 with error).
using TRootFileOpener = int (*)(const std::string& path, int flags, TInputFileError& error, bool& inside);
void SetRootFileOpener(TRootFileOpener opener);

// Opens the file at path (native) for reading with the open(2) flags: a file
// of the install root from the held root, every folder and the file judged
// as they are opened (see HeldKoruRoot); any other path as named. -1 with
// the reason otherwise (Errno 0 when a part was refused, Why naming it).
int OpenInputFile(const std::string& path, int flags, TInputFileError& error);

// Reads the file at path (native) into out when it is a regular file of at
// most maxBytes. False with the reason otherwise (Errno ENOENT for a
// missing file); out is then empty.
bool ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string& out, TInputFileError& error);

// The same, raising EInOutError "<what> <path>: <why>" (path shown as given,
// UTF-8 turned to Windows-1251) on any failure.
std::string ReadRegularFileOrThrow(const std::string& path, std::size_t maxBytes, const std::string& what);

}  // namespace koru
