// The station-server stand-in's file operations on its sandbox folder (the
// server's install root): existence, folder creation, whole-file and block
// reads, atomic whole-file writes. Every name goes through the shared
// server-name rule and must resolve inside the root after symbolic links.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace koru {

// The outcome of a file operation as the utility calls answer it.
struct TServerFileResult {
  bool Ok = true;
  std::int32_t ErrorCode = 0;  // a Windows error code when not Ok
  std::string ErrorText;       // Windows-1251
  std::string Data;
  bool Eof = false;
};

class TServerFiles {
 public:
  // nativeRoot: the sandbox folder (UTF-8 path); it must exist.
  explicit TServerFiles(std::string nativeRoot);
  const std::string& Root() const { return root_; }

  // Native path of a server name inside the root; raises EServerPathError.
  std::string MapName(std::string_view name) const;

  bool FileExists(std::string_view name) const;
  // Creates the folder and its parents (the name may end in "\").
  void MakeFolder(std::string_view name) const;
  // Replaces the file with data (temporary file, then rename).
  TServerFileResult PutFile(std::string_view name, const std::string& data) const;
  TServerFileResult GetFile(std::string_view name) const;
  // At most size bytes from offset; Eof when the block reaches the file's end.
  TServerFileResult GetBlock(std::string_view name, std::int64_t offset, std::uint32_t size) const;

  // Largest block GetBlock hands out, whatever is asked.
  static constexpr std::uint32_t kMaxBlock = 16u << 20;
  // Largest file GetFile hands out in one piece (a variant array's limit).
  static constexpr std::int64_t kMaxWholeFile = 64 << 20;

 private:
  std::string root_;  // canonical
};

}  // namespace koru
