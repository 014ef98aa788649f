// Files the system writes by name: logs, lock files and other files of the
// install root. A name in a folder that another account can change may be
// a link to a file of someone else's, a hard link to one, a FIFO or a file
// that other account owns; writing through it would change what that
// account chose. Such a name is opened without following a link and without
// waiting, and the open file is used only when it is a regular file of the
// running account (or of an owner the caller trusts) with no other links.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <string>

namespace koru {

// How an open went.
struct TOwnFileOpen {
  bool Made = false;  // this open created the file
  int Errno = 0;      // of a failed open; 0 when the file itself was refused
  std::string Why;    // "it is a link", "it belongs to another account (uid 5, gid 5)", the system's text
};

// Whether a file of this owner may be used; empty: the running account's only.
using TOwnerTest = std::function<bool(const struct stat&)>;

// Opens name in the folder dirFd with the open(2) flags (O_CREAT makes a
// missing file with mode, exclusively, so a link planted meanwhile is never
// followed). Returns the descriptor, close-on-exec, or -1 with result.Why
// (and result.Errno for a failed open).
int OpenOwnFileAt(int dirFd, const std::string& name, int flags, mode_t mode, TOwnFileOpen& result,
                  const TOwnerTest& trusted = {});

// The same for a native path: its folder is opened first, and the file is
// opened in it.
int OpenOwnFile(const std::string& path, int flags, mode_t mode, TOwnFileOpen& result,
                const TOwnerTest& trusted = {});

// "uid N, gid M" of a file, for the refusals' texts.
std::string FileOwnerText(const struct stat& st);

}  // namespace koru
