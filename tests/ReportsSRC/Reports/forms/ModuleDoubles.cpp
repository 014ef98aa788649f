// Doubles of the goods and the waybill module: every entry point records its
// call, in order, where the test reads it; an entry named in the
// environment variable KORU_MODULE_THROW raises instead.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

std::string& Calls() {
  static std::string calls;
  return calls;
}

void Record(const std::string& call) {
  const char* fail = std::getenv("KORU_MODULE_THROW");
  if (fail && call.rfind(fail, 0) == 0) throw std::runtime_error(call + " failed");
  Calls() += call + ";";
}

}  // namespace

extern "C" {

const char* ModuleTestCalls() { return Calls().c_str(); }
void ModuleTestReset() { Calls().clear(); }

// The goods module.
void GetDepartments(std::string& list) {
  Record("GetDepartments");
  list = "*=Kiosk\r\n\r\nCafe\r\n";
}
void GetCurrentDepartmentPath(std::string& path) {
  Record("GetCurrentDepartmentPath");
  path = "C:\\KORU\\DEP\\Kiosk";
}

// The waybill module.
void CreateLibrary(void* getValue, std::intptr_t a, std::intptr_t b) {
  Record("CreateLibrary(" + std::string(getValue ? "getter" : "null") + "," + std::to_string(a) + "," +
         std::to_string(b) + ")");
}
void InitReportMenuTTN(void* context, void* menu, void* factory, void* getReport) {
  Record("InitReportMenuTTN(" + std::string(context ? "context" : "null") + "," + (menu ? "menu" : "null") + "," +
         (factory ? "factory" : "null") + "," + (getReport ? "report" : "null") + ")");
}
void ShowTTNList(const std::string& text) { Record("ShowTTNList(" + text + ")"); }
void ShowProductionForm() { Record("ShowProductionForm"); }

}  // extern "C"
