// sheetmill-run: runs one report of libSheetmill.so without the workplace
// program. Usage: sheetmill-run <host-values.set> <report-no> '<json array>'
// <text-out> <html-out>; sheetmill-run --help lists the report numbers with
// their titles and parameter forms, from the dispatch table itself. The exit
// status is 0 for a report made, 1 for one that was not, whatever the report
// (the generator's refusal, its error page "Ошибка при формировании
// отчета...", a page that shows failures of its parts, a builder's message
// in place of a report whose HTML form it did not make, the answer of row
// 35/1000, or an empty text and HTML, which are not written; a row that
// runs nothing is made, as the dispatcher says), 2 for bad
// input (the number, the JSON, an element missing or not of its kind: named
// on one line with the usage after it) or a failure around the report. The library is loaded by name (LD_LIBRARY_PATH or
// beside the program in ../lib), initialised with the host stand-in's
// callbacks, and asked once; the two forms are written as they come. As the
// workplace program does, it first registers the office database's pool
// profile "OfficeDB" from cnf.set [OFCDB], so that office reports run.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/db/EngineRoot.h"
#include "Library/OfcDBUtils.h"
#include "ReportsSRC/Common/CommonRepConsts.h"
#include "ReportsSRC/Sheetmill/frame/Dispatcher.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/frame/ReportFormats.h"
#include "ReportsSRC/Sheetmill/library/Sheetmill.h"
#include "ReportsSRC/Sheetmill/templates/RecordTemplates.h"
#include "standins/host/HostStandIn.h"
#include "standins/host/OpenShift.h"
#include "Library/HostCallbacks.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/OutputFiles.h"
#include "platform/rtl/ProgramArgs.h"
#include "platform/win/RootPath.h"
#include "platform/win/StopSignals.h"

using namespace koru;

namespace {

// Parameter arrays nest at most this deep (the outer array counts), as the
// variant stream allows; deeper ones are refused while the JSON is read,
// before any of it is built.
constexpr int kMaxParameterDepth = 64;

// JSON values to variants: integers, numbers, texts (UTF-8 to Windows-1251),
// booleans, null and nested arrays, each array's items moved into it.
Variant ToVariant(const nlohmann::json& j) {
  if (j.is_array()) {
    std::vector<Variant> items;
    items.reserve(j.size());
    for (const auto& e : j) items.push_back(ToVariant(e));
    return VarArrayOf(std::move(items));
  }
  if (j.is_boolean()) return Variant(j.get<bool>());
  if (j.is_number_integer()) {
    long long v = j.get<long long>();
    if (v >= INT_MIN && v <= INT_MAX) return Variant(static_cast<int>(v));
    return Variant(static_cast<long>(v));
  }
  if (j.is_number()) return Variant(j.get<double>());
  if (j.is_string()) return Variant(Utf8ToCp1251(j.get<std::string>()));
  if (j.is_null()) return Variant::Null();
  throw std::runtime_error("parameters: objects are not report parameters");
}

struct TTooDeep {};

// The parameter text as JSON, refusing nesting beyond the limit.
nlohmann::json ParseParameters(const std::string& text) {
  const auto limit = [](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
    if ((event == nlohmann::json::parse_event_t::array_start || event == nlohmann::json::parse_event_t::object_start) &&
        depth >= kMaxParameterDepth)
      throw TTooDeep{};
    return true;
  };
  try {
    return nlohmann::json::parse(text, limit);
  } catch (const TTooDeep&) {
    throw std::runtime_error("parameters nest deeper than " + std::to_string(kMaxParameterDepth) + " levels");
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error(std::string("parameters are not JSON: ") + e.what());
  }
}

void* LoadLibrary(const char* argv0) {
  if (void* h = dlopen("libSheetmill.so", RTLD_NOW | RTLD_LOCAL)) return h;
  std::string self = argv0;
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) self.assign(buf, static_cast<std::size_t>(n));
  std::string dir = self.substr(0, self.find_last_of('/') + 1);
  return dlopen((dir + "../lib/libSheetmill.so").c_str(), RTLD_NOW | RTLD_LOCAL);
}

// Writes the whole file or leaves what was there: a new file beside it,
// renamed over the target once complete, and only where nothing or a plain
// regular file is (never over a device, a FIFO, a folder or a link).
// The two forms are placed together (WriteOutputFiles): a run stopped
// while it writes leaves the old pair or the new one.
void WriteOut(const std::string& textPath, const std::string& text, const std::string& htmlPath,
              const std::string& html) {
  try {
    WriteOutputFiles({{textPath, text}, {htmlPath, html}});
  } catch (const Exception& e) {
    throw std::runtime_error("cannot write the output files: " + Cp1251ToUtf8(e.Message()));
  }
}

// Whether an element left out may really take its default: a default that
// does not convert to the element's kind makes the element required.
bool DefaultConverts(const TArgSpec& a) {
  try {
    switch (a.Kind) {
      case TArgKind::Int: (void)a.Default.AsInteger(); break;
      case TArgKind::Date: (void)a.Default.AsDateTime(); break;
      case TArgKind::Text: (void)a.Default.AsString(); break;
      case TArgKind::Bool: (void)a.Default.AsBoolean(); break;
      default: break;
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// The elements of a request checked against the variant that answers it,
// before the report is asked: a missing element without a usable default
// or one that does not convert to its kind (a text where a number belongs)
// is bad input.
void CheckElements(int reportNo, const Variant& request) {
  // A request in the new-call form carries the parameters as its element 2.
  const Variant p = IsNewCallRequest(request) ? request.Get({2}) : request;
  // Requests 35/17 and 35/1000 are answered before the dispatch table.
  if (reportNo == 35 && p.IsArray() && VarArrayHighBound(p, 1) >= 0) {
    try {
      const int sub = p.Get({0}).AsInteger();
      if (sub == 17 || sub == 1000) return;
    } catch (const std::exception&) {
    }
  }
  // Report 45 asked without one whole section (six elements) would be an
  // empty page: its sections are what the request is for.
  if (reportNo == 45) {
    const Variant sections = p.IsArray() && VarArrayHighBound(p, 1) >= 2 ? p.Get({2}) : Variant();
    if (!sections.IsArray() || VarArrayHighBound(sections, 1) - VarArrayLowBound(sections, 1) + 1 < 6)
      throw std::runtime_error("parameters: element 2 of report 45 holds no whole section (six elements each)");
  }
  bool unknown = false;
  const TDispatchVariant* v = nullptr;
  try {
    v = ResolveRequest(reportNo, p, unknown);
  } catch (const std::exception& e) {
    throw std::runtime_error("parameters: element 0 is no sub-number: " + Cp1251ToUtf8(e.what()));
  }
  if (!v) return;
  const int count = p.IsArray() ? VarArrayHighBound(p, 1) + 1 : 0;
  for (const TArgSpec& a : v->Args) {
    const char* kind = nullptr;
    switch (a.Kind) {
      case TArgKind::Int: kind = "int"; break;
      case TArgKind::Date: kind = "date"; break;
      case TArgKind::Text: kind = "text"; break;
      case TArgKind::Bool: kind = "bool"; break;
      case TArgKind::FirstOfArray: kind = "array"; break;
      default: break;
    }
    if (!kind) continue;
    const std::string what = "parameters: element " + std::to_string(a.Index) + " (" + kind + ")";
    if (a.Index >= count) {
      if (a.Kind == TArgKind::FirstOfArray || !a.HasDefault || !DefaultConverts(a))
        throw std::runtime_error(what + " is missing");
      continue;
    }
    const Variant e = p.Get({a.Index});
    try {
      switch (a.Kind) {
        case TArgKind::Int: (void)e.AsInteger(); break;
        case TArgKind::Date: (void)e.AsDateTime(); break;
        case TArgKind::Text: (void)e.AsString(); break;
        case TArgKind::Bool: (void)e.AsBoolean(); break;
        case TArgKind::FirstOfArray:
          if (!e.IsArray() || VarArrayHighBound(e, 1) < 0) throw std::runtime_error("not an array with elements");
          break;
        default: break;
      }
    } catch (const std::exception& x) {
      throw std::runtime_error(what + " does not convert: " + Cp1251ToUtf8(x.what()));
    }
  }
}

// One parameter form: the elements a variant reads, each once and by index
// (a builder may read one element for two of its parameters), with its kind
// (? for one that may be left out), and the builder that runs it.
std::string ParamForm(int reportNo, const TDispatchVariant& v) {
  std::map<int, std::string> elements;
  bool whole = false;
  for (const TArgSpec& a : v.Args) {
    const char* kind = nullptr;
    switch (a.Kind) {
      case TArgKind::Int: kind = "int"; break;
      case TArgKind::Date: kind = "date"; break;
      case TArgKind::Text: kind = "text"; break;
      case TArgKind::Bool: kind = "bool"; break;
      case TArgKind::AsIs: kind = "any"; break;
      case TArgKind::FirstOfArray: kind = "array"; break;
      case TArgKind::WholeParams: whole = true; break;
      default: break;  // fixed values and host values take no element
    }
    if (!kind || elements.count(a.Index)) continue;
    std::string form = kind;
    // The shift report's sections: what its request is for (see CheckElements).
    if (reportNo == 45 && a.Index == 2) form = "array of sections, six elements each";
    elements[a.Index] = form + (a.HasDefault && DefaultConverts(a) ? "?" : "");
  }
  std::string out = "[";
  for (const auto& [index, form] : elements) out += (out.size() > 1 ? ", " : "") + std::to_string(index) + ":" + form;
  if (whole) out += out.size() > 1 ? ", the whole array" : "the whole array";
  out += "]";
  if (v.MaxCount != INT_MAX || v.MinCount != 0) {
    out += " (" + std::to_string(v.MinCount);
    if (v.MaxCount == INT_MAX) out += "+";
    else if (v.MaxCount != v.MinCount) out += ".." + std::to_string(v.MaxCount);
    out += v.MaxCount == 1 && v.MinCount == 1 ? " element)" : " elements)";
  }
  return out + "  " + v.Builder;
}

// The title the help gives a row: the report's own, or for a number
// without one what runs it.
std::string HelpTitle(const TDispatchRow& row) {
  if (row.Number == 35 && row.Sub < 0) return "(the sub-number is element 0: the rows 35/N)";
  if (row.Number == 55) return Cp1251ToUtf8("Запрос HTML-версии"_cp);
  // A row that builds nothing answers its fixed text.
  if (!row.Variants.empty() && row.Variants.front().Answer == TAnswerForm::FixedText)
    return "(builds nothing: answers \"" + Cp1251ToUtf8(row.Variants.front().FixedText) + "\")";
  const std::string title = GetReportRecord(static_cast<std::uint8_t>(row.Number), row.Sub).Title;
  if (title.rfind("Неизвестный отчет"_cp, 0) != 0 && title.rfind("GetReportName:", 0) != 0) return Cp1251ToUtf8(title);
  std::string builders;
  for (const TDispatchVariant& v : row.Variants)
    if (!v.Builder.empty() && builders.find(v.Builder) == std::string::npos)
      builders += (builders.empty() ? "" : ", ") + v.Builder;
  return "(no title of its own; made by " + (builders.empty() ? std::string("nothing") : builders) + ")";
}

// Whether a request 35 asks the sub-request of element 0 converted as the
// library converts it (a text of digits included).
bool IsSubRequest(int reportNo, const Variant& p, int sub) {
  if (reportNo != 35 || !p.IsArray() || VarArrayHighBound(p, 1) < 0) return false;
  try {
    return p.Get({0}).AsInteger() == sub;
  } catch (const std::exception&) {
    return false;
  }
}

// Whether the builder that answers a request fills an HTML form of its own:
// a record it answers names an HTML template. Such a report answered with
// the HTML form still "HTML-отчет не сформирован!" is its builder's message
// in place of the report.
bool BuilderFillsHtml(const std::string& builder) {
  if (builder.empty()) return false;
  for (const TDispatchRow& row : DispatchTable()) {
    bool names = false;
    for (const TDispatchVariant& v : row.Variants) names = names || v.Builder == builder;
    if (!names) continue;
    for (const TRecordTemplate& t : RecordTemplates())
      if (t.Number == row.Number && t.Sub == row.Sub && t.Kind == TTemplateKind::Html) return true;
  }
  return false;
}

const char* const kUsage =
    "usage: sheetmill-run <host-values.set> <report-no 0..109> '<json array>' <text-out> <html-out>\n"
    "       sheetmill-run --help\n";

void PrintHelp() {
  std::cout << kUsage
            << "Runs one report of libSheetmill.so as the workplace program asks it and writes its two forms.\n"
               "  <host-values.set>  the host values the library is answered with (see Host values below)\n"
               "  <report-no>        the report's number, digits only (the list below)\n"
               "  <json array>       the report's parameters (see Parameters below)\n"
               "  <text-out>         where the text form is written (replaced whole, or left as it was)\n"
               "  <html-out>         where the HTML form is written (likewise)\n"
               "  --help, -h         this text\n"
               "Exit status: 0 report made; 1 report not made, whatever the report: an error page, a page\n"
               "with errors on it, a builder's message without the report's HTML form, 35/1000's answer\n"
               "(these are written), or an empty text and HTML (the outputs stay as they were); a row that\n"
               "runs nothing answers its text unchanged (empty) and is made, as the dispatcher says;\n"
               "2 bad input (number, JSON, an element missing or not of its kind; the usage follows).\n"
               "Parameters: a JSON array; integers, numbers, texts, true/false, null and nested arrays;\n"
               "dates as numbers of days since 1899-12-30. Request 35 takes its sub-number as element 0.\n"
               "Install root: $KORU_ROOT (default /opt/koru): its INI/cnf.set, databases and templates.\n"
               "Host values: the workplace's settings file, as standins/host/HostValues.set of the source\n"
               "tree (scripts/demo.sh reports writes one per mode into <root>/INI/HostValues.set).\n"
               "Outputs: the text and the HTML as the generator makes them, in Windows-1251 with CR LF\n"
               "line ends (iconv -f CP1251 -t UTF-8 to read them).\n"
               "Reports (number[/sub]  title  elements by index:kind, ? optional):\n";
  for (const TDispatchRow& row : DispatchTable()) {
    std::string no = std::to_string(row.Number);
    if (row.Number == 35 && row.Sub >= 0) no += "/" + std::to_string(row.Sub);
    const std::string title = HelpTitle(row);
    std::cout << "  " << no << std::string(no.size() < 7 ? 7 - no.size() : 1, ' ') << title << "\n";
    for (const TDispatchVariant& v : row.Variants)
      if (!v.Builder.empty()) std::cout << "           " << ParamForm(row.Number, v) << "\n";
  }
}

// The generator answers a failed build with its error page and still says
// it made something; such a page is a failed report.
bool IsErrorPage(const std::string& text) {
  static const std::string prefix = "Ошибка при формировании отчета"_cp;
  return text.compare(0, prefix.size(), prefix) == 0;
}

// A host value as the refusal shows it: its text, or what it is when it has
// none (an array, a value no text converts from).
std::string HostValueText(const Variant& v) {
  if (v.Deref().IsArray()) return "an array";
  try {
    return "\"" + Cp1251ToUtf8(VarToStr(v)) + "\"";
  } catch (const std::exception&) {
    return "a value of variant type " + std::to_string(static_cast<int>(v.Deref().BaseType()));
  }
}

// The open shift's values the host-values file gives are the reports'
// answers as they stand, so a value that is not of its type, or a begin
// still to come, is refused before any report is made.
void CheckOpenShiftValues(const THostStandIn& host) {
  const TGetValueProc values = THostStandIn::GetValueProc();
  if (host.Gives(HostValue::ShiftNumber)) {
    const Variant v = AskHostValue(values, HostValue::ShiftNumber);
    if (v.Deref().BaseType() != varInteger)
      throw std::runtime_error("host value 0 (the open shift's number) is not an integer (i:): " + HostValueText(v));
  }
  if (host.Gives(HostValue::ShiftBegin)) {
    const Variant v = AskHostValue(values, HostValue::ShiftBegin);
    if (v.Deref().BaseType() != varDate && v.Deref().BaseType() != varDouble)
      throw std::runtime_error("host value 1 (the open shift's begin) is not a date-time (t:): " + HostValueText(v));
    if (v.AsDateTime() > Now())
      throw std::runtime_error("host value 1 (the open shift's begin) " +
                               FormatDateTime("dd.mm.yyyy hh:nn:ss", v.AsDateTime()) + " is later than now");
  }
  for (const std::int32_t id : {HostValue::ShiftOperator, HostValue::ShiftOperator2, HostValue::ShiftOperator3}) {
    if (!host.Gives(id)) continue;
    const TVarType t = AskHostValue(values, id).Deref().BaseType();
    if (t != varOleStr && t != varEmpty && t != varNull)
      throw std::runtime_error("host value " + std::to_string(id) + " (an operator of the open shift) is not a text (s:)");
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread starts: a signal that ends the program never comes
  // between the renames of its two outputs.
  koru::TEndSignals endSignals;
  // The engine stops when main ends, while its character set module is still loaded.
  koru::TEngineShutdownAtExit engineShutdown;
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    PrintHelp();
    return 0;
  }
  try {
    TProgramArgs(argc, argv).Positional({"<host-values.set>", "<report-no>", "<json array>", "<text-out>", "<html-out>"});
  } catch (const EBadCall& e) {
    return RefuseCall("sheetmill-run", e.what(), kUsage, "explains the arguments and lists the reports");
  }
  // The call's values: a bad one is named on one line, the usage after it.
  int reportNo = -1;
  Variant p;
  try {
    // The number is digits only: blanks on either side are refused alike.
    const std::string number = argv[2];
    if (!number.empty() && number.size() <= 3 &&
        number.find_first_not_of("0123456789") == std::string::npos)
      reportNo = std::stoi(number);
    if (reportNo < 0 || reportNo > 109)
      throw std::runtime_error("report number \"" + number + "\" outside 0..109 (digits only)");
    const nlohmann::json params = ParseParameters(argv[3]);
    if (!params.is_array()) throw std::runtime_error("parameters must be a JSON array");
    p = ToVariant(params);
    CheckElements(reportNo, p);
  } catch (const Exception& e) {
    return RefuseCall("sheetmill-run", Cp1251ToUtf8(e.Message()), kUsage, "explains the arguments and lists the reports");
  } catch (const std::exception& e) {
    return RefuseCall("sheetmill-run", e.what(), kUsage, "explains the arguments and lists the reports");
  }
  try {
    // Outputs that may not be written are refused before any report is made.
    for (const char* out : {argv[4], argv[5]}) {
      try {
        CheckOutputTarget(out);
      } catch (const Exception& e) {
        throw std::runtime_error("cannot write the output files: " + Cp1251ToUtf8(e.Message()));
      }
    }
    // The arguments are judged first, then the install root: a wrong call
    // is named as such whatever the root.
    RequireKoruRoot();  // a wrong KORU_ROOT is refused, never made

    // The report library's engine settings (SuperClassic, as the install's
    // other programs) before the open shift's state below first opens the
    // station database: the engine reads them once, at its first use, and
    // with the machine's (one process holding each database alone) this
    // program could not open a database a service of the install holds.
    // An engine folder that may not be loaded from (another account's
    // module or settings in it) ends the run: nothing is made.
    try {
      UseEngineRoot(MapPath(kReportEngineFolder));
    } catch (const std::exception& e) {
      std::cerr << "sheetmill-run: " << Cp1251ToUtf8(ExceptionMessage(e)) << "\n";
      return 2;
    }

    std::unique_ptr<THostStandIn> host(THostStandIn::LoadAndInstall(argv[1]));
    CheckOpenShiftValues(*host);
    // In workplace mode 0 the generator reads the open shift the station host
    // keeps; without a workplace running, this program keeps it, unless the
    // registry already holds one. The file's own open-shift values stay the
    // host's answers: only what it leaves out is filled in.
    if (!OpenShiftStateKept()) {
      const std::string kept = KeepOpenShiftState(*host);
      if (!kept.empty()) std::cerr << "sheetmill-run: " << Cp1251ToUtf8(kept) << "\n";
    } else {
      const std::string kept = AnswerKeptOpenShiftState(*host);
      if (!kept.empty()) std::cerr << "sheetmill-run: " << Cp1251ToUtf8(kept) << "\n";
    }
    try {
      BuildOfficeDBConnection(true);
    } catch (const std::exception& e) {
      throw std::runtime_error("cnf.set [OFCDB]: " + Cp1251ToUtf8(e.what()));
    }
    void* lib = LoadLibrary(argv[0]);
    if (!lib) throw std::runtime_error(std::string("cannot load libSheetmill.so: ") + dlerror());
    auto init = reinterpret_cast<TInitReports>(dlsym(lib, "InitReports"));
    auto run = reinterpret_cast<TGetReportsInString2>(dlsym(lib, "GetReportsInString2"));
    auto errors = reinterpret_cast<TGetReportErrorBlocks>(dlsym(lib, "GetReportErrorBlocks"));
    if (!init || !run || !errors) throw std::runtime_error("libSheetmill.so lacks its entry points");
    init(THostStandIn::SaveCurrentDataProc(), THostStandIn::GetValueProc(), THostStandIn::GetReportProc());
    // The dispatch variant that answers the request (a new call's by its
    // parameters).
    bool unknown = false;
    const TDispatchVariant* answered = nullptr;
    try {
      answered = ResolveRequest(reportNo, IsNewCallRequest(p) ? p.Get({2}) : p, unknown);
    } catch (const std::exception&) {
    }
    // Row 35/1000 answers a report not made, as its text says.
    const TDispatchRow* unmadeRow = FindDispatchRow(35, 1000);
    const TDispatchVariant* unmade =
        unmadeRow && !unmadeRow->Variants.empty() ? &unmadeRow->Variants.front() : nullptr;
    std::string text, html;
    bool ok = false;
    // Unwrapped, request 35/1000 would switch the library's alternative data
    // mode for the rest of this process, which makes no other report: it is
    // answered as the dispatcher's row answers it.
    if (unmade && IsSubRequest(reportNo, p, 1000)) {
      text = unmade->FixedText;
      html = HtmlNotMadeText();
    } else {
      ok = run(static_cast<char>(reportNo), p, text, html);
      ok = ok && answered != unmade;
    }
    ok = ok && !IsErrorPage(text) && !IsErrorPage(html);
    // A builder that answered its message in place of a report with an HTML form.
    const bool noHtml = ok && !text.empty() && html == HtmlNotMadeText() && answered && answered->Answer == TAnswerForm::TextResult &&
                        BuilderFillsHtml(answered->Builder);
    // A page that shows failures inside it (a section's error block, an
    // error box) is a report that was not made whole.
    std::vector<std::string> blocks;
    errors(blocks);
    // Both forms empty is no report (a shift report asked without its
    // sections): the outputs are left as they were. A row that runs nothing
    // (a sub-number without a row) answers the text as it was, empty, and
    // is made, as the dispatcher says.
    const bool empty = ok && text.empty() && html.empty();
    if (!empty) WriteOut(argv[4], text, argv[5], html);
    if (empty)
      std::cerr << "sheetmill-run: report " << reportNo
                << " was not made: the generator answered an empty text and an empty HTML"
                << (reportNo >= 2 && reportNo <= 4
                        ? " (requests 2, 3 and 4 carry no sections; the shift report with its sections is request 45)"
                        : "")
                << "; the outputs are left as they were\n";
    else if (!ok)
      std::cerr << "sheetmill-run: report " << reportNo << " was not made"
                << (text.empty() ? std::string() : ": " + Cp1251ToUtf8(text)) << "\n";
    else if (noHtml)
      std::cerr << "sheetmill-run: report " << reportNo << " was not made: its builder answered \"" << Cp1251ToUtf8(text)
                << "\" and no HTML form\n";
    else if (!blocks.empty())
      std::cerr << "sheetmill-run: report " << reportNo << " was made with errors on its page\n";
    for (const std::string& b : blocks) std::cerr << "sheetmill-run: " << Cp1251ToUtf8(b) << "\n";
    ok = ok && !empty && !noHtml && blocks.empty();
    dlclose(lib);
    return ok ? 0 : 1;
  } catch (const Exception& e) {
    std::cerr << "sheetmill-run: " << Cp1251ToUtf8(e.Message()) << "\n";
  } catch (const std::exception& e) {
    std::cerr << "sheetmill-run: " << e.what() << "\n";
  }
  return 2;
}
