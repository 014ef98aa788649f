// Loading the report libraries and the report generator's answers.
#include "standins/workplace/ReportLibrary.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <climits>

#include "standins/host/HostStandIn.h"

namespace koru {
namespace {

std::string ProgramDir() {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  std::string self(buf, static_cast<std::size_t>(n));
  return self.substr(0, self.find_last_of('/') + 1);
}

std::atomic<TReportGenerator*> g_generator{nullptr};

}  // namespace

TReportLibrary::TReportLibrary(const std::string& fileName) : name_(fileName) {
  handle_ = ::dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_ && fileName.find('/') == std::string::npos)
    handle_ = ::dlopen((ProgramDir() + "../lib/" + fileName).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* why = ::dlerror();
    throw EReportLibraryError("cannot load " + fileName + ": " + (why ? why : "unknown error"));
  }
}

// A program keeps its report libraries until it ends, as the workplace
// program does: the handle is not closed.
TReportLibrary::~TReportLibrary() = default;

void* TReportLibrary::Symbol(const char* name) const {
  void* p = ::dlsym(handle_, name);
  if (!p) throw EReportLibraryError(name_ + " lacks the entry point " + name);
  return p;
}

TReportGenerator::TReportGenerator() : lib_("libSheetmill.so") {
  using TInit = void (*)(TSaveCurrentDataProc, TGetValueProc, TGetReportProc);
  lib_.Entry<TInit>("InitReports")(THostStandIn::SaveCurrentDataProc(), THostStandIn::GetValueProc(),
                                   THostStandIn::GetReportProc());
  run_ = lib_.Entry<TRun>("GetReportsInString2");
  g_generator.store(this);
}

TReportGenerator::~TReportGenerator() {
  TReportGenerator* self = this;
  g_generator.compare_exchange_strong(self, nullptr);
}

std::string TReportGenerator::Answer(std::int32_t funcNo, const Variant& request) {
  // The generator joins the two forms of a new-call request itself; the
  // direct calls (data packets, custom functions) answer their hexadecimal
  // text alone. The text is therefore the answer as it stands, on the host's
  // callback as on the station server's "GetReportEx".
  std::string text, html;
  run_(static_cast<char>(funcNo & 0xFF), request, text, html);
  return text;
}

void TReportGenerator::HostReport(std::string& answer, std::int32_t funcNo, Variant request) {
  TReportGenerator* g = g_generator.load();
  if (!g) throw EReportLibraryError("no report generator is loaded");
  answer = g->Answer(funcNo, request);
}

TGetReportProc TReportGenerator::Callback() { return &TReportGenerator::HostReport; }

}  // namespace koru
