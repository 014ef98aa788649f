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

#include <sys/types.h>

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

// The one way a file is put in place under a name: in a folder judged and
// held open, a part file made with O_CREAT | O_EXCL | O_NOFOLLOW, filled,
// given its mode, written through and renamed over the name within that
// folder (renameat). The folder is reached only through folders and links of
// root's or of the running account (written by nobody else unless sticky,
// as /tmp is), so that no other account can swap it, or a folder above it,
// for a link between the check and the write; the folder itself is root's
// or the running account's. At the name, a link, a folder, a device, a FIFO,
// a socket or a file with other hard links is refused, never followed.

// Opens the folder nativeFolder judged as above: a descriptor (O_DIRECTORY,
// close-on-exec), or -1 with why ("/home/u/out belongs to another account
// (uid 1001, gid 1001)") and errno set.
int OpenOutputFolder(const std::string& nativeFolder, std::string& why);

// What a replaced file is given.
struct TReplaceMode {
  mode_t NewMode = 0;         // a new file's mode; 0: 0666 less the umask
  bool KeepOldMode = true;    // a replaced file keeps its mode (and, for root, its owner)
};

// A file written under a name and put in place once complete. Until Commit
// the name keeps what it had; a writer that fails or is dropped removes its
// part file. Each step returns false with Errno and Why on failure.
class TReplacedFile {
 public:
  TReplacedFile() = default;
  ~TReplacedFile();
  TReplacedFile(const TReplacedFile&) = delete;
  TReplacedFile& operator=(const TReplacedFile&) = delete;

  // Judges the folder of nativePath (OpenOutputFolder) and the name, and
  // makes the part file. partSuffix ends the part file's name.
  bool Open(const std::string& nativePath, const TReplaceMode& mode = {}, const std::string& partSuffix = {});
  // The same in a folder the caller holds and judged (dirFd is duplicated);
  // name is a plain name in it, shown the name refusals give.
  bool OpenIn(int dirFd, const std::string& name, const std::string& shown, const TReplaceMode& mode = {},
              const std::string& partSuffix = {});
  bool Write(std::string_view bytes);
  // Checks the name again, gives the part file its mode, writes it through
  // and renames it over the name. Replaced: a file was there.
  bool Commit();
  // Removes the part file (when not committed) and lets the folder go.
  void Drop();
  // Lets the part file go as it is, for a writer that fills it and places
  // it by name (PlaceOutputFile): its path.
  std::string Release();

  int Fd() const { return fd_; }
  int FolderFd() const { return dirFd_; }
  // The part file's path (beside the target) for writers that fill it by name.
  const std::string& PartPath() const { return partPath_; }
  const std::string& PartName() const { return partName_; }
  bool Replaced() const { return replaced_; }
  int Errno() const { return errno_; }
  const std::string& Why() const { return why_; }

 private:
  bool Fail(int err, const std::string& why);
  int dirFd_ = -1, fd_ = -1;
  std::string name_, shown_, partName_, partPath_;
  TReplaceMode mode_;
  bool replaced_ = false, committed_ = false;
  int errno_ = 0;
  std::string why_;
};

}  // namespace koru
