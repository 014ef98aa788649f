// The install root and the mapping of Windows-form paths under it.
// "C:\KORU\INI\cnf.set" names $KORU_ROOT/INI/cnf.set (default root /opt/koru).
// Lookups fall back to a case-insensitive match of each path component
// (Windows-1251 letter tables, Cyrillic included), because the system names
// the same file in different letter cases.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/win/Beneath.h"

namespace koru {

// The install root as a native (UTF-8) path without a trailing slash.
std::string KoruRoot();
// Overrides the install root for this process (tests); empty restores $KORU_ROOT.
void SetKoruRoot(const std::string& nativeRoot);
// Raises EOSError ("The install root <root> does not exist (KORU_ROOT)", or
// "... is not a folder", "... cannot be used: <reason>") when the install
// root is not an existing folder, or when it is not the running account's
// own (RootOwnershipProblem). A wrong KORU_ROOT is refused, never made:
// only the programs that install the root make it (MakeKoruRoot).
void RequireKoruRoot();
// RequireKoruRoot without the ownership check: for the programs that use
// no file of the root themselves (the service's install writes only the
// unit, and checks the root for the account it names).
void RequireKoruRootFolder();
// Makes the install root and its missing parents (0755) for the programs
// that install it; raises EOSError when it cannot be made, or when the
// running account may not own it (RootOwnershipProblem, checked before
// anything is made).
void MakeKoruRoot();

// Why the account uid may not use the install root as its own ('' when it
// may). A root belongs to one account, and no other account may change
// what its programs open: the root folder and its folders INI, Firebird
// (and Firebird/Reports), LogFiles, Locks (and Locks/Firebird), Registry,
// DB and OFFICEDB are that account's, real folders (never links) that no
// other account may write; every folder passed on the way to the root, as
// the path names it and once its links are resolved, is root's or the
// account's, and written by no other account unless it is sticky (/tmp).
// KORU_GROUP, the shared root of older versions, is refused by name. A
// root that does not exist yet is judged by the folders above it: those
// it would be made in. Each refusal names the folder, its owner or mode,
// and the way to share a root instead (through its servers).
std::string RootOwnershipProblem(unsigned uid);
// The same judgement of the folders between the install root and a file
// inside it (a database): each is the account's and written by no other.
// '' when the file lies outside the root, or its folders may be used.
std::string RootFileFolderProblem(const std::string& nativePath, unsigned uid);

// The install root held open. Its name is judged once, when the process
// first uses it (RequireKoruRoot, or the first open below it): the folders
// above it and its own name as the path gives it (a link is taken only when
// it and its folder are root's or the running account's), then the folder it
// leads to, as RootOwnershipProblem does; the folder is then opened and held
// for the life of the process (or until SetKoruRoot names another root).
// Every folder and file of the root is opened from that descriptor, part by
// part, never through a link and never again by a path name that another
// account could change (a root repointed, a folder swapped for a link after
// the start), and each is judged as it is opened (OpenFileBeneath). The held
// root itself is judged again at every open: a root made open to other
// accounts after the start (chmod 0777) is refused from then on.
// Returns the held descriptor, or raises EOSError with the refusal.
int HeldKoruRoot();

// Whether nativePath names a place inside the install root: by its letters
// under KoruRoot() (as MapPath gives it), or under the folder the root's
// name led to when it was held. rel gets the part below the root ('/'
// separated; "" for the root itself). A name with a ".." part keeps it in
// rel, so that the open refuses it.
bool InsideKoruRoot(const std::string& nativePath, std::string& rel);

// Opens the file rel below the held root (OpenFileBeneath, names matched in
// any letter case): the root, each folder and the file judged; -1 with
// result naming the part ("INI/cnf.set: it belongs to another account ...";
// result.Part is "" and result.Why the refusal when the root itself may not
// be used).
int OpenKoruRootFile(const std::string& rel, int flags, mode_t mode, TBeneathOpen& result,
                     const TOwnerTest& trusted = {});
// The same for a folder below the held root ("" is the root itself, a duplicate).
int OpenKoruRootFolder(const std::string& rel, TBeneathOpen& result);

// The refusal of an open below the root for a message: "<root>/INI/cnf.set:
// it belongs to another account (uid 5, gid 5)", in Windows-1251.
std::string KoruRootRefusal(const TBeneathOpen& result);

// Why the folder tree rel below the held root may not be code the process
// loads: '' when every folder and file in it, and every file or folder a link
// in it leads to (with each folder on the way from "/"), is root's or the
// running account's and written by no other account (a sticky folder above
// excepted), and every file has one link. The refusal names the entry.
std::string KoruRootCodeProblem(const std::string& rel);
// The same for code outside the root (a folder or file an engine link leads
// to, the installed engine): the path and every folder on the way to it.
std::string CodePathProblem(const std::string& nativePath);

// Loads a module (dlopen flags) of the install root only when nobody else
// can have written it: the file, opened below the held root, is root's or
// the running account's with one link and written by no other account, as
// is every folder from "/" to it (a sticky one excepted, whose entries only
// their owners may replace), so that nobody else can change what its name
// leads to before the loader opens it; the file loaded is checked to be the
// one judged. nullptr with why (naming
// the file or folder refused, or the loader's error) otherwise; a module
// outside the root is refused.
void* LoadKoruRootModule(const std::string& nativePath, int flags, std::string& why);

// Maps a Windows-1251 path to a native UTF-8 path: a path starting with the
// install root "C:\KORU\" (any letter case) goes under KoruRoot(); any other
// drive path keeps its components under "/"; backslashes become slashes; a
// relative path stays relative. Each existing prefix is matched
// case-insensitively when the exact name does not exist.
std::string MapPath(std::string_view windowsPath);

// Native path of a folder or file inside the install root, given relatively in
// Windows form ("INI\cnf.set"), with the same case-insensitive lookup.
std::string RootPath(std::string_view relativeWindowsPath);

// Whether nativePath, with every link in it resolved, lies inside
// nativeFolder (itself resolved); false when the folder does not exist.
bool ResolvesInside(const std::string& nativePath, const std::string& nativeFolder);
// Whether nativePath names a place inside nativeFolder by its letters but
// links (in any component) lead it out of the folder: a template or form
// named inside the template folders must also be there once resolved.
// False when the folder does not exist.
bool LinksLeaveFolder(const std::string& nativePath, const std::string& nativeFolder);
// Whether a native path cannot name a file at all: a part longer than the
// file system's 255 bytes or the whole longer than PATH_MAX. Such a name is
// refused as too long before any check of where it leads.
bool PathNameTooLong(const std::string& nativePath);

// Finds an existing native path by matching each component case-insensitively;
// returns the path unchanged when nothing matches.
std::string ResolveCaseInsensitive(const std::string& nativePath);

}  // namespace koru
