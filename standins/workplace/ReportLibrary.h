// Loading a report library (libSheetmill.so, libSheetdesk.so) the way the
// programs around the system do: by name through the loader's search path,
// else from ../lib beside the program; and the host's report callback over
// the report generator, answering a request with the generator's text: for a
// new-call request the report text, then "#RepDelimiter#" and the HTML form
// (the generator joins them), for a direct call its hexadecimal text.
#pragma once

#include <cstdint>
#include <string>

#include "Library/HostCallbacks.h"
#include "platform/rtl/Exceptions.h"

namespace koru {

KORU_EXCEPTION(EReportLibraryError, Exception);

class TReportLibrary {
 public:
  // Raises EReportLibraryError naming the library and the loader's message.
  // The library stays loaded until the program ends.
  explicit TReportLibrary(const std::string& fileName);
  ~TReportLibrary();
  TReportLibrary(const TReportLibrary&) = delete;
  TReportLibrary& operator=(const TReportLibrary&) = delete;
  // An entry point; raises EReportLibraryError when the library lacks it.
  void* Symbol(const char* name) const;
  template <typename F>
  F Entry(const char* name) const {
    return reinterpret_cast<F>(Symbol(name));
  }
  const std::string& FileName() const { return name_; }

 private:
  std::string name_;
  void* handle_ = nullptr;
};

// The report generator's answer to one request of the host's report callback
// or of the station server's "GetReportEx".
class TReportGenerator {
 public:
  // Loads libSheetmill.so and initialises it with the host stand-in's
  // callbacks (its value getter must be installed first).
  TReportGenerator();
  ~TReportGenerator();
  TReportGenerator(const TReportGenerator&) = delete;
  TReportGenerator& operator=(const TReportGenerator&) = delete;
  std::string Answer(std::int32_t funcNo, const Variant& request);
  // The TGetReportProc that answers through the generator made last.
  static TGetReportProc Callback();

 private:
  static void HostReport(std::string& answer, std::int32_t funcNo, Variant request);
  TReportLibrary lib_;
  using TRun = bool (*)(char, Variant, std::string&, std::string&);
  TRun run_;
};

}  // namespace koru
