// Test helpers: temporary folders and files.
#include "support/TestEnv.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/win/RootPath.h"

namespace koru::test {

TDateTime FarClock() {
  static const auto start = std::chrono::steady_clock::now();
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return EncodeDateTime(2026, 6, 1, 23, 43, 0, 0) + secs / 86400.0;
}
ScopedFarClock::ScopedFarClock() { SetNowFunction(&FarClock); }
ScopedFarClock::~ScopedFarClock() { SetNowFunction(nullptr); }

TempDir::TempDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/koru-test-XXXXXX";
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

ScopedKoruRoot::ScopedKoruRoot() { SetKoruRoot(dir_.path()); }
ScopedKoruRoot::~ScopedKoruRoot() { SetKoruRoot(""); }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::path p(path);
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out << bytes;
}

void MakeDirs(const std::string& path) { std::filesystem::create_directories(path); }

std::string SourceDir() { return KORU_SOURCE_DIR; }
std::string BinaryDir() { return KORU_BINARY_DIR; }

}  // namespace koru::test
