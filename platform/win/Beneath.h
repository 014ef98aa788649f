// Opening folders and files below a held folder, part by part. A name is
// resolved once, from a descriptor already judged, and each part is opened
// without following a link and judged as it is opened: a folder or file that
// another account owns or may write, a link, or anything that is neither a
// folder nor a regular file is refused, naming the part. Nothing is looked
// up again by a path name that another account could change between a check
// and the open.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "platform/win/OwnFiles.h"

namespace koru {

// How the parts' names are matched: exactly, or, when no entry has the exact
// name, by an entry whose name differs only in letter case (Windows-1251
// letters, Cyrillic included), as the system's Windows-form names are.
enum class TBeneathNames { Exact, AnyCase };

// How an open below a folder went.
struct TBeneathOpen {
  int Errno = 0;     // of a failed open; 0 when a part itself was refused
  std::string Part;  // the relative name of the part that failed or was refused ("INI/cnf.set")
  std::string Why;   // "it is a link", "it belongs to another account (uid 5, gid 5)", the system's text
  bool Made = false; // the file was made by this open (O_CREAT)
};

// The owner test the walk uses when the caller gives none: the running
// account's or root's.
bool OwnedByUsOrRoot(const struct stat& st);

// Why a folder or file opened below a root may not be used: empty when it
// may. Owned as the test says, written by nobody else (no group or other
// write bit), a folder or a regular file with one link.
std::string BeneathProblem(const struct stat& st, const TOwnerTest& trusted = {});

// Opens the folder rel ('/' or '\\' separated, relative; "" or "." is dirFd
// itself) below dirFd, every part on the way judged. Returns a descriptor
// (O_RDONLY | O_DIRECTORY, close-on-exec) or -1 with result filled. An
// absolute name and a ".." part are refused.
int OpenFolderBeneath(int dirFd, const std::string& rel, TBeneathOpen& result, const TOwnerTest& trusted = {},
                      TBeneathNames names = TBeneathNames::Exact);

// Opens the file rel below dirFd with the open(2) flags: its folders as
// OpenFolderBeneath does, the file itself through OpenOwnFileAt (never
// through a link, O_CREAT exclusively, O_TRUNC only once judged), and
// refused too when others may write it.
int OpenFileBeneath(int dirFd, const std::string& rel, int flags, mode_t mode, TBeneathOpen& result,
                    const TOwnerTest& trusted = {}, TBeneathNames names = TBeneathNames::Exact);

// "INI/cnf.set: it is a link", for refusals.
std::string BeneathText(const TBeneathOpen& result);

}  // namespace koru
