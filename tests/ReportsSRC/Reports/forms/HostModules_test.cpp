// The goods and waybill module bindings against real shared libraries in the
// install root: the goods module asked only when it is already loaded, the
// waybill module's entries in order per workplace mode, and a missing file,
// a module without entries, a module others may replace and a throwing entry.
#include "ReportsSRC/Reports/client/HostModules.h"

#include <dlfcn.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "Library/AbstractPayment.h"
#include "support/TestEnv.h"

namespace koru {
namespace {

std::int32_t g_mode = 1;
void ModuleGetter(Variant& result, std::int32_t id, std::int32_t) { result = id == 46 ? Variant(g_mode) : Variant(); }

class Modules : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = HostGetValue;
    HostGetValue = &ModuleGetter;
    unsetenv("KORU_MODULE_THROW");
  }
  void TearDown() override {
    UnloadWaybillModule();
    HostGetValue = saved_;
    unsetenv("KORU_MODULE_THROW");
  }
  // A double named by its path below the build tree.
  static void Install(const char* from, const std::string& to) {
    const std::string built = test::BinaryDir() + "/" + from;
    std::filesystem::copy_file(built, to, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(to, std::filesystem::perms::owner_all);
  }
  // The calls the loaded double recorded since the last look.
  static std::string Calls(const std::string& file) {
    void* lib = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!lib) return "(not loaded)";
    auto calls = reinterpret_cast<const char* (*)()>(dlsym(lib, "ModuleTestCalls"));
    auto reset = reinterpret_cast<void (*)()>(dlsym(lib, "ModuleTestReset"));
    std::string out = calls ? calls() : "(no record)";
    if (reset) reset();
    dlclose(lib);
    return out;
  }
  test::ScopedKoruRoot root_;
  TGetValueProc saved_ = nullptr;
};

TEST(DepartmentList, StationNameThenEveryLineBehindTheSeparators) {
  struct {
    bool loaded;
    const char* lines;
    std::string expected;
  } const rows[] = {
      {false, "Kiosk", ""},
      {true, "", "AZS"},
      {true, "*=Kiosk\r\nCafe", "AZS\x01\x02\x03Kiosk\x01\x02\x03" "Cafe"},
      {true, "Kiosk\r\n\r\nCafe\r\n", "AZS\x01\x02\x03Kiosk\x01\x02\x03\x01\x02\x03" "Cafe"},
      {true, "a*=b\n*=", "AZS\x01\x02\x03" "a*=b\x01\x02\x03"},
  };
  for (const auto& r : rows) EXPECT_EQ(DepartmentListText(r.loaded, "AZS", r.lines), r.expected) << r.lines;
}

TEST_F(Modules, GoodsModuleIsAskedOnlyWhenTheHostHasLoadedIt) {
  Install(KORU_MODULE_DOUBLE, GoodsModuleFile());
  // In the root but not loaded: nothing asked, nothing loaded.
  EXPECT_FALSE(GoodsModuleLoaded());
  EXPECT_EQ(GoodsDepartmentList("AZS"), "");
  EXPECT_EQ(GoodsCurrentDepartmentPath(), "");
  EXPECT_EQ(Calls(GoodsModuleFile()), "(not loaded)");
  // The host loads it.
  void* host = dlopen(GoodsModuleFile().c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(host, nullptr);
  EXPECT_TRUE(GoodsModuleLoaded());
  EXPECT_EQ(GoodsDepartmentList("AZS"), "AZS\x01\x02\x03Kiosk\x01\x02\x03\x01\x02\x03" "Cafe");
  EXPECT_EQ(GoodsCurrentDepartmentPath(), "C:\\KORU\\DEP\\Kiosk");
  EXPECT_EQ(Calls(GoodsModuleFile()), "GetDepartments;GetCurrentDepartmentPath;");
  // A throwing entry ends the report that asked.
  setenv("KORU_MODULE_THROW", "GetDepartments", 1);
  EXPECT_THROW(GoodsDepartmentList("AZS"), std::runtime_error);
  dlclose(host);
  EXPECT_FALSE(GoodsModuleLoaded());
}

TEST_F(Modules, GoodsModuleWithoutEntriesGivesTheStationNameAndNoFolder) {
  Install(KORU_BEAMLET_WITHOUT_ENTRY, GoodsModuleFile());
  void* host = dlopen(GoodsModuleFile().c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(GoodsDepartmentList("AZS"), "AZS");
  EXPECT_EQ(GoodsCurrentDepartmentPath(), "");
  dlclose(host);
}

TEST_F(Modules, WaybillEntriesInOrderPerWorkplaceMode) {
  Install(KORU_MODULE_DOUBLE, WaybillModuleFile());
  g_mode = 3;
  ShowWaybillList();
  ShowWaybillList();
  EXPECT_EQ(Calls(WaybillModuleFile()),
            "CreateLibrary(getter,0,0);InitReportMenuTTN(null,null,null,null);ShowTTNList(test);"
            "CreateLibrary(getter,0,0);InitReportMenuTTN(null,null,null,null);ShowTTNList(test);");
  g_mode = 1;
  ShowWaybillList();
  ShowWaybillProductionForm();
  EXPECT_EQ(Calls(WaybillModuleFile()), "ShowTTNList(test);ShowProductionForm;");
  // A throwing entry reaches the caller; the next click works again.
  setenv("KORU_MODULE_THROW", "ShowTTNList", 1);
  EXPECT_THROW(ShowWaybillList(), std::runtime_error);
  unsetenv("KORU_MODULE_THROW");
  ShowWaybillList();
  EXPECT_EQ(Calls(WaybillModuleFile()), "ShowTTNList(test);");
}

TEST_F(Modules, MissingUnloadableOrReplaceableWaybillModuleDoesNothing) {
  // No file.
  EXPECT_NO_THROW(ShowWaybillList());
  EXPECT_NO_THROW(ShowWaybillProductionForm());
  // Not a library.
  test::WriteFile(WaybillModuleFile(), "not a library");
  EXPECT_NO_THROW(ShowWaybillList());
  // Without entries.
  Install(KORU_BEAMLET_WITHOUT_ENTRY, WaybillModuleFile());
  g_mode = 3;
  EXPECT_NO_THROW(ShowWaybillList());
  EXPECT_NO_THROW(ShowWaybillProductionForm());
  UnloadWaybillModule();
  // Writable by everyone: not loaded at all.
  Install(KORU_MODULE_DOUBLE, WaybillModuleFile());
  std::filesystem::permissions(WaybillModuleFile(), std::filesystem::perms::others_write, std::filesystem::perm_options::add);
  ShowWaybillList();
  EXPECT_EQ(Calls(WaybillModuleFile()), "(not loaded)");
}

// The waybill module is code the workplace runs as its own account: it is
// loaded only when nobody else can have written it. Another account's module,
// one in that account's folder, a hard link, a link and a module others may
// write are never loaded; the same file of the account's own is.
TEST_F(Modules, AWaybillModuleAnotherAccountCouldHaveWrittenIsNeverLoaded) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root (useradd)";
  const std::string account = "koru-ttn" + std::to_string(::getpid());
  ASSERT_EQ(std::system(("/usr/sbin/useradd -M -s /usr/sbin/nologin " + account).c_str()), 0);
  struct TGone {
    std::string Name;
    ~TGone() { (void)!std::system(("/usr/sbin/userdel " + Name + " 2>/dev/null").c_str()); }
  } gone{account};
  const passwd* pw = ::getpwnam(account.c_str());
  ASSERT_NE(pw, nullptr);
  const uid_t uid = pw->pw_uid;
  const gid_t gid = pw->pw_gid;
  namespace fs = std::filesystem;
  const std::string file = WaybillModuleFile();
  const std::string built = test::BinaryDir() + "/" + KORU_MODULE_DOUBLE;
  test::TempDir elsewhere;
  struct TCase {
    const char* What;
    std::function<void()> Plant;
    bool Loaded;
  } cases[] = {
      {"the account's own copy", [&] { Install(KORU_MODULE_DOUBLE, file); }, true},
      {"another account's file",
       [&] {
         Install(KORU_MODULE_DOUBLE, file);
         ASSERT_EQ(::chown(file.c_str(), uid, gid), 0);
       },
       false},
      {"a hard link to it from elsewhere",
       [&] {
         Install(KORU_MODULE_DOUBLE, file);
         ASSERT_EQ(::link(file.c_str(), (elsewhere / "ttn").c_str()), 0);
       },
       false},
      {"a link to a copy elsewhere",
       [&] {
         fs::copy_file(built, elsewhere / "ttn.so", fs::copy_options::overwrite_existing);
         ASSERT_EQ(::symlink((elsewhere / "ttn.so").c_str(), file.c_str()), 0);
       },
       false},
      {"open to the owner's group",
       [&] {
         Install(KORU_MODULE_DOUBLE, file);
         ASSERT_EQ(::chmod(file.c_str(), 0775), 0);
       },
       false},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0700), 0); }, false},
  };
  g_mode = 1;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    UnloadWaybillModule();
    fs::remove(file);
    fs::remove(elsewhere / "ttn");
    c.Plant();
    ASSERT_FALSE(HasFatalFailure());
    ShowWaybillList();  // returns: a FIFO at the name is never opened waiting
    // Asked by its name (a FIFO there would hold the asking dlopen itself).
    struct stat st {};
    if (::lstat(file.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) fs::remove(file);
    EXPECT_EQ(Calls(file), c.Loaded ? "ShowTTNList(test);" : "(not loaded)");
  }
  // The root itself in the account's hands: nothing in it is loaded.
  UnloadWaybillModule();
  fs::remove(file);
  Install(KORU_MODULE_DOUBLE, file);
  ASSERT_EQ(::chown(root_.path().c_str(), uid, gid), 0);
  ShowWaybillList();
  EXPECT_EQ(Calls(file), "(not loaded)");
  ASSERT_EQ(::chown(root_.path().c_str(), 0, 0), 0);
}

}  // namespace
}  // namespace koru
