// Files the system writes under a name a user or caller chose (report
// outputs, exports, exchange packets). Such a name may point at anything, so
// a new file is put in its place only where nothing is, or where a plain
// regular file of its own is: never over a device, a FIFO, a socket, a
// folder or a link, and never through another hard link of some file. A
// file that is replaced keeps its mode (and, for root, its owner).
//
// Nor over a file the installation lives on: a name that is a database
// file's (.FDB, .GDB, .IB in any letter case, trailing dots and spaces
// ignored), a database this process has open, and every file the protected
// file listers name (the installation's databases, key and settings files;
// the layers that know them register their listers), matched by device and
// inode so that another name of the same file (letter case, "./", a hard or
// symbolic link) is refused as well.
//
// Places are protected as well as files: no output goes into a protected
// folder or below it (the settings, keys, registry, locks, the database
// engine's folder, the folders of the installation's databases), however the
// folder is reached (another letter case, "./", a link to it). Since the
// system finds its files in any letter case and ignores trailing dots and
// blanks, a new name that equals a protected file's or folder's in that
// way (Windows-1251 letter rules, Cyrillic too) is refused also when the
// protected file is not there yet.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/rtl/Classes.h"

namespace koru {

// A file no output may replace, and what it is ("the station database"),
// both UTF-8.
struct TProtectedFile {
  std::string Path;  // native
  std::string What;
  // The folder Path and everything under it.
  bool Folder = false;
};
using TProtectedLister = std::function<void(std::vector<TProtectedFile>&)>;

// Adds a lister asked at every check (so that files named by settings
// changed since are known); a second lister under the same key replaces the
// first, so that each copy of a layer registers once.
void AddProtectedFiles(const std::string& key, TProtectedLister lister);
// Protects one file by its native path for the rest of the process.
void ProtectFile(const std::string& nativePath, const std::string& what);

// Whether the file name (its last part) is a database file's.
bool IsDatabaseFileName(std::string_view nativePath);

// Why nativePath may not be replaced by an output, UTF-8 ("it is the station
// database /opt/koru/DB/VELKMOVRA.FDB"), or empty: a database name, or the
// same file as a protected one or a database this process has open. Only
// this part of the rules, for writers that open the target themselves.
std::string ProtectedTargetReason(const std::string& nativePath);
// Raises EFCreateError as CheckOutputTarget does when the reason is not empty.
void CheckProtectedTarget(const std::string& nativePath);

// Raises EFCreateError ("Cannot write \"<path>\": <why>", path as Windows-1251
// text) when a new file may not be put at nativePath: its folder does not
// exist or is not a folder, or the name is a protected file (see above), a
// link, a folder, a device, a FIFO, a socket or a file with other hard links.
void CheckOutputTarget(const std::string& nativePath);

// The old file stayed: it could not be replaced by the new one.
KORU_EXCEPTION(EOutputReplaceError, EFCreateError);

// Writes bytes to a new file beside nativePath and renames it over the
// target once complete, after CheckOutputTarget; the old file (if any) stays
// as it was on any failure, which raises EFCreateError or EWriteError.
void WriteOutputFile(const std::string& nativePath, std::string_view bytes);

// A new file beside nativePath, made exclusively (0600 until placed) for a
// writer that fills it itself; PlaceOutputFile then puts it in place. The
// suffix ends the part file's name (for writers that name files by their
// extension). A writer opens it again only with O_NOFOLLOW. Part files of
// the same name that a process now gone left (killed while it wrote) are
// removed first when they are this account's own plain files.
std::string NewOutputPartFile(const std::string& nativePath, const std::string& suffix = std::string());
// Checks the target again, gives the part file the target's mode (0666 less
// the umask for a new one) and renames it over the target; the part file is
// removed on failure. A rename that fails over an existing file raises
// EOutputReplaceError (the old file could not be replaced), every other
// refusal EFCreateError.
void PlaceOutputFile(const std::string& partPath, const std::string& nativePath);

// Puts several filled part files in place as one: every target is checked
// and every part file readied first (nothing is placed when one is refused,
// and every part file is removed), then they are renamed in turn with the
// stop signals held back, so that a stopped program leaves the old files or
// the new ones, never some of each.
void PlaceOutputFiles(const std::vector<std::pair<std::string, std::string>>& partsAndTargets);

// Held by PlaceOutputFiles while it renames its files: a program that takes
// its ending signals on a thread of its own (TEndSignals) ends only outside
// it.
std::mutex& OutputPlacementMutex();

// Writes several outputs (target, bytes) that belong together (the text and
// the HTML of one report): all are written to part files, then placed by
// PlaceOutputFiles.
void WriteOutputFiles(const std::vector<std::pair<std::string, std::string>>& targetsAndBytes);

}  // namespace koru
