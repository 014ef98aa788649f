// The goods and waybill module bindings against real shared libraries in the
// install root: the goods module asked only when it is already loaded, the
// waybill module's entries in order per workplace mode, and a missing file,
// a module without entries, a module others may replace and a throwing entry.
#include "ReportsSRC/Reports/client/HostModules.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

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

}  // namespace
}  // namespace koru
