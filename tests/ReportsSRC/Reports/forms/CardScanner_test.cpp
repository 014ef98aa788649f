// The card scanner binding against a real shared library in the install
// root: loading, a scan from the library's own thread, the length byte
// checked, and a missing library or entry point ignored.
#include "ReportsSRC/Reports/forms/CardScanner.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include "support/TestEnv.h"

namespace koru {
namespace {

TEST(ScannedText, LengthByteMustFitTheBuffer) {
  const unsigned char good[] = {3, '1', '2', '3', 'x'};
  const unsigned char longer[] = {9, '1', '2'};
  const unsigned char empty[] = {0};
  std::string text = "kept";
  EXPECT_TRUE(DecodeScannedText(good, sizeof good, text));
  EXPECT_EQ(text, "123");
  EXPECT_TRUE(DecodeScannedText(empty, sizeof empty, text));
  EXPECT_EQ(text, "");
  text = "kept";
  EXPECT_FALSE(DecodeScannedText(longer, sizeof longer, text));
  EXPECT_FALSE(DecodeScannedText(good, 0, text));
  EXPECT_FALSE(DecodeScannedText(nullptr, 5, text));
  EXPECT_EQ(text, "kept");
}

class Scanner : public ::testing::Test {
 protected:
  void TearDown() override {
    UnloadBeamlet();
    SetScannedCardSink(nullptr);
  }
  // A double named by its path below the build tree.
  void Install(const char* file) {
    std::filesystem::copy_file(test::BinaryDir() + "/" + file, BeamletLibraryFile(),
                               std::filesystem::copy_options::overwrite_existing);
  }
  test::ScopedKoruRoot root_;
};

TEST_F(Scanner, ScansReachTheSinkFromTheScannerThread) {
  Install(KORU_BEAMLET_DOUBLE);
  ASSERT_TRUE(LoadBeamlet());
  void* lib = dlopen(BeamletLibraryFile().c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(lib, nullptr);
  auto scan = reinterpret_cast<void (*)(const unsigned char*, std::size_t)>(dlsym(lib, "BeamletTestScan"));
  auto hasProc = reinterpret_cast<bool (*)()>(dlsym(lib, "BeamletTestHasProc"));
  ASSERT_TRUE(scan && hasProc);
  EXPECT_TRUE(hasProc());

  std::mutex m;
  std::vector<std::string> got;
  std::thread::id sinkThread;
  SetScannedCardSink([&](const std::string& t) {
    std::lock_guard<std::mutex> lock(m);
    got.push_back(t);
    sinkThread = std::this_thread::get_id();
  });
  const unsigned char card[] = {4, '7', '7', '0', '1'};
  const unsigned char bad[] = {200, '1'};
  scan(card, sizeof card);
  scan(bad, sizeof bad);
  EXPECT_EQ(got, std::vector<std::string>{"7701"});
  EXPECT_NE(sinkThread, std::this_thread::get_id());
  EXPECT_EQ(LastScannedCard(), "7701");

  // Unloading gives the library back the procedure it had before (none).
  UnloadBeamlet();
  EXPECT_FALSE(BeamletLoaded());
  if (void* still = dlopen(BeamletLibraryFile().c_str(), RTLD_NOW | RTLD_NOLOAD)) {
    auto has = reinterpret_cast<bool (*)()>(dlsym(still, "BeamletTestHasProc"));
    EXPECT_FALSE(has());
    dlclose(still);
  }
  dlclose(lib);
}

TEST_F(Scanner, MissingLibraryOrEntryPointIsSilent) {
  EXPECT_FALSE(LoadBeamlet());
  EXPECT_FALSE(BeamletLoaded());
  UnloadBeamlet();  // nothing to release
  Install(KORU_BEAMLET_WITHOUT_ENTRY);
  EXPECT_FALSE(LoadBeamlet());
  EXPECT_FALSE(BeamletLoaded());
}

}  // namespace
}  // namespace koru
