// Test helpers: private temporary folders, a sandboxed install root, files.
#pragma once

#include <string>

namespace koru::test {

// A fresh 0700 folder under $TMPDIR, removed with its contents at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Points the install root at a fresh temporary folder for the scope.
class ScopedKoruRoot {
 public:
  ScopedKoruRoot();
  ~ScopedKoruRoot();
  const std::string& path() const { return dir_.path(); }
  std::string operator/(const std::string& name) const { return dir_ / name; }

 private:
  TempDir dir_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
// Creates the folder and its parents.
void MakeDirs(const std::string& path);
// The source tree's root and the build tree's root.
std::string SourceDir();
std::string BinaryDir();

}  // namespace koru::test
