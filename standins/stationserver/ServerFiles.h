// The station-server stand-in's file operations on its sandbox folder (the
// server's install root): existence, folder creation, whole-file and block
// reads, atomic whole-file writes. The sandbox is judged as an install root
// is (reached only through folders and links of root's or of the running
// account, itself the running account's and written by nobody else) and held
// open; every name goes through the shared server-name rule and is resolved
// from that descriptor part by part, each folder and file opened without
// following a link and judged as it is opened (root's or the running
// account's, written by nobody else, a file with one link), never looked up
// again by its path. Files are written as the shared output rules write them
// (a part file made exclusively in the held folder, the target's mode kept,
// renamed within it), only over nothing or a plain regular file; reads take
// regular files only and never wait. Database files (*.FDB, *.GDB), the link's key file
// (INI\StationLink.set), the database password's (INI\Basekit.set) and
// every file named to Protect are neither written nor read for a client.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace koru {

// The outcome of a file operation as the utility calls answer it.
struct TServerFileResult {
  bool Ok = true;
  std::int32_t ErrorCode = 0;  // a Windows error code when not Ok
  std::string ErrorText;       // Windows-1251
  std::string Data;
  bool Eof = false;
};

// Opens the sandbox folder nativeRoot judged as an install root is: a held
// descriptor, or EServerPathError naming what is refused.
int OpenServerRoot(const std::string& nativeRoot);

class TServerFiles {
 public:
  // nativeRoot: the sandbox folder (UTF-8 path); it must exist and be a root
  // of the running account (OpenServerRoot).
  explicit TServerFiles(std::string nativeRoot);
  ~TServerFiles();
  TServerFiles(const TServerFiles&) = delete;
  TServerFiles& operator=(const TServerFiles&) = delete;
  const std::string& Root() const { return root_; }

  // Native path of a server name inside the root, its folders resolved from
  // the held root and judged on the way (letter case as found); raises
  // EServerPathError, naming the part refused. Only for the settings calls,
  // whose files lie where nobody else can change a folder of the path.
  std::string MapName(std::string_view name) const;

  // Adds a native path the server keeps from clients (the open database,
  // a link settings file elsewhere).
  void Protect(const std::string& nativePath);
  // Why a native path is kept from clients, or empty.
  std::string Guarded(const std::string& nativePath) const;
  // Whether a settings file may be written (and read) for a client at the
  // native path: not kept from clients, nothing there or a plain regular
  // file. A failure result names the file as the client named it.
  TServerFileResult CheckSettingsTarget(std::string_view name, const std::string& nativePath) const;

  bool FileExists(std::string_view name) const;
  // Creates the folder and its parents (the name may end in "\").
  void MakeFolder(std::string_view name) const;
  // Replaces the file with data (part file, then rename); a device, a FIFO,
  // a link, a folder or a file with other hard links is refused.
  TServerFileResult PutFile(std::string_view name, const std::string& data) const;
  TServerFileResult GetFile(std::string_view name) const;
  // At most size bytes from offset; Eof when the block reaches the file's end.
  TServerFileResult GetBlock(std::string_view name, std::int64_t offset, std::uint32_t size) const;

  // Largest block GetBlock hands out, whatever is asked.
  static constexpr std::uint32_t kMaxBlock = 16u << 20;
  // Largest file GetFile hands out in one piece (a variant array's limit).
  static constexpr std::int64_t kMaxWholeFile = 64 << 20;

 private:
  struct TPlace;
  // The folder of a server name opened below the root (every folder judged)
  // and its file's name as found; false with errno when a folder is missing
  // or cannot be opened, raises EServerPathError for a refused part.
  bool Resolve(std::string_view name, TPlace& place, bool makeFolders = false) const;
  TServerFileResult CheckWritable(int folderFd, const std::string& leaf, const std::string& path,
                                  const std::string& what) const;
  std::string GuardedStat(const std::string& path, const struct stat* target) const;
  std::string root_;  // canonical
  int rootFd_ = -1;
  std::vector<std::string> protected_;
};

}  // namespace koru
