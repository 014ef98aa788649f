// Windows file share modes between the system's own processes: a handle
// opened with DenyAll keeps every other opener out (they fail with the
// sharing violation, error 32) until it is closed, as an exclusive open does
// on Windows. Built on open-file-description locks on a byte far beyond any
// real file size, so the file's content and other locks are not touched.
// Programs that do not use these routines are not held off.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace koru {

enum class TShareMode {
  DenyNone,  // others may read and write (needs read access)
  DenyAll,   // exclusive (needs write access)
};

// Opens a native path with open(2) flags and mode, then claims the share
// mode. The name is opened as OpenOwnFile opens it: never through a link,
// and only a regular file of the running account with no other links is
// used. Returns the descriptor, or -1 with *winError set: 32 when another
// handle's share mode excludes this one, 5 (access denied) when the file
// was refused, otherwise the code of the errno; *why, when given, gets the
// reason in words.
int ShareOpen(const std::string& nativePath, int flags, mode_t mode, TShareMode share, std::uint32_t* winError,
              std::string* why = nullptr);

}  // namespace koru
