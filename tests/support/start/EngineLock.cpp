// Linked into every test program: a test program run by hand, outside
// ctest, keeps the embedded engine's locks in the build tree's lock folder,
// the one ctest gives every test program, instead of the machine's shared
// /tmp/firebird (which an account outside the engine's group cannot use, so
// that the engine aborted the program at its exit). Set before main, ahead of
// the engine's first use; a folder already named is kept.
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "support/TestEnv.h"

namespace {

const bool kEngineLockFolderSet = [] {
  if (const char* set = std::getenv("FIREBIRD_LOCK"); set && *set) return false;
  const std::string folder = koru::test::BinaryDir() + "/firebird-lock/";
  ::mkdir(folder.c_str(), 0700);
  return ::setenv("FIREBIRD_LOCK", folder.c_str(), 1) == 0;
}();

}  // namespace
