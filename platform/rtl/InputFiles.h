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

// Why a file was refused (Errno 0), in Russian and Windows-1251, for the
// texts a client reads: "это папка", "это не обычный файл", "он больше N
// байт"; any other reason as Why gives it.
// The system's text of an errno value.
std::string ErrnoText(int err);
// Whether Path names a regular file (links followed).
bool IsRegularFile(const std::string& path);
std::string RefusalText(const TInputFileError& error);

// Reads the file at path (native) into out when it is a regular file of at
// most maxBytes. False with the reason otherwise (Errno ENOENT for a
// missing file); out is then empty.
bool ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string& out, TInputFileError& error);

// The same, raising EInOutError "<what> <path>: <why>" (path shown as given,
// UTF-8 turned to Windows-1251) on any failure.
std::string ReadRegularFileOrThrow(const std::string& path, std::size_t maxBytes, const std::string& what);

}  // namespace koru
