// Files the system writes under a name a user or caller chose (report
// outputs, exports, exchange packets). Such a name may point at anything, so
// a new file is put in its place only where nothing is, or where a plain
// regular file of its own is: never over a device, a FIFO, a socket, a
// folder or a link, and never through another hard link of some file. A
// file that is replaced keeps its mode (and, for root, its owner).
#pragma once

#include <string>
#include <string_view>

namespace koru {

// Raises EFCreateError ("Cannot write \"<path>\": <why>", path as Windows-1251
// text) when a new file may not be put at nativePath: its folder does not
// exist or is not a folder, or the name is a link, a folder, a device, a
// FIFO, a socket or a file with other hard links.
void CheckOutputTarget(const std::string& nativePath);

// Writes bytes to a new file beside nativePath and renames it over the
// target once complete, after CheckOutputTarget; the old file (if any) stays
// as it was on any failure, which raises EFCreateError or EWriteError.
void WriteOutputFile(const std::string& nativePath, std::string_view bytes);

// A new file beside nativePath, made exclusively (0600 until placed) for a
// writer that fills it itself; PlaceOutputFile then puts it in place. The
// suffix ends the part file's name (for writers that name files by their
// extension). A writer opens it again only with O_NOFOLLOW.
std::string NewOutputPartFile(const std::string& nativePath, const std::string& suffix = std::string());
// Checks the target again, gives the part file the target's mode (0666 less
// the umask for a new one) and renames it over the target; the part file is
// removed on failure.
void PlaceOutputFile(const std::string& partPath, const std::string& nativePath);

}  // namespace koru
