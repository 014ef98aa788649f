// The receipt templates of goods receipts printed on the cash register and
// their assignment to pay types. All of it lives in one settings file,
// "PredChecks" (C:\KORU\INI\PredChecks.set), whose master copy is on the
// station server: section "TovCheckOnVidOpl" holds one flag per pay type
// ("VO<code>": 1 its own template, 0 or missing the common one); section
// "VO-1" the common template and "VO<code>" a pay type's own, both under the
// key "TOVARNCHECK", one ini value each with every CR LF written as a TAB.
// Also the host's pay-type list as the assignment form and the printing use
// it, and the catalogue of tags the template editor offers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Library/HostCallbacks.h"

namespace koru {

class TServerConnection;

inline constexpr const char* kPredChecksName = "PredChecks";
inline constexpr const char* kCheckFlagsSection = "TovCheckOnVidOpl";
inline constexpr const char* kCheckTemplateKey = "TOVARNCHECK";
// The pay-type code of the common template.
inline constexpr std::int32_t kCommonTemplate = -1;

// "C:\KORU\INI\PredChecks.set".
std::string PredChecksFile();
// "VO" + the code in decimal: a flag key and a template's section alike.
std::string PayTypeKey(std::int32_t code);

// One ini value and back: CR LF (and a lone CR or LF) becomes one TAB; every
// TAB read becomes CR LF.
std::string TemplateToIniValue(const std::string& text);
std::string TemplateFromIniValue(const std::string& value);

// The host's pay types (value 57, names from value 23): code and name in the
// host's order.
struct TPayTypeItem {
  std::int32_t Code = 0;
  std::string Name;
};
// Asks value 57: an array is the list (its codes, with the names of value 23
// by position); a text answer leaves the list of an earlier call in force;
// anything else means none. Raises "Не удалось загрузить список видов
// оплаты!" without a list and "Все виды оплаты отключены!" for an empty one.
std::vector<TPayTypeItem> HostPayTypeList(TGetValueProc getValue);
// Forgets the list kept from earlier calls (library unload, tests).
void ResetHostPayTypeList();

// One entry per item of the pay-type list, in its order.
struct TCheckTemplateFlag {
  std::int32_t Code = 0;
  std::int32_t UseOwn = 0;
};

// The settings file as the station server keeps it, through the server
// utility calls on conn: fetched to this workstation before it is read and
// moved back after it was written (kept in place when the server is this
// computer). Failures of those calls pass on with their messages and stop
// the step before anything is written.
class TCheckTemplateStore {
 public:
  explicit TCheckTemplateStore(TServerConnection& conn) : conn_(conn) {}

  // Fetches the file and reads the flag of every list item.
  std::vector<TCheckTemplateFlag> LoadFlags(const std::vector<TPayTypeItem>& payTypes);
  // Fetches the file, writes the flags (codes re-read from the list, a flag
  // of an item beyond flags counts as 0) and moves the file to the server.
  void SaveFlags(const std::vector<TPayTypeItem>& payTypes, const std::vector<TCheckTemplateFlag>& flags);
  // The stored template of a pay type (kCommonTemplate: the common one),
  // empty when none is stored; fetched first.
  std::string ReadTemplate(std::int32_t payType);
  // Stores it (the file was fetched by ReadTemplate) and moves the file.
  void WriteTemplate(std::int32_t payType, const std::string& text);

 private:
  void Fetch();
  void Move();
  TServerConnection& conn_;
};

// The rows of the assignment form: one per pay type of the list, in its
// order, each using the common template or its own.
struct TCheckAssignRow {
  int Index = 0;  // position in the pay-type list
  std::int32_t Code = 0;
  std::string Name;
  bool Common = true;
};
std::vector<TCheckAssignRow> CheckAssignRows(const std::vector<TPayTypeItem>& payTypes,
                                             const std::vector<TCheckTemplateFlag>& flags);
// The flags "Применить" stores: UseOwn 1 where a row does not use the common one.
std::vector<TCheckTemplateFlag> CheckAssignFlags(const std::vector<TCheckAssignRow>& rows);

// The answer of the report library's receipt-template request: the template
// and the marker "#!OK!#". The marker is taken away where it stands (after
// the template, or before it as older descriptions of the answer had it);
// nullopt when the answer holds it at neither end: a report library that
// does not know the request.
std::optional<std::string> TemplateFromAnswer(const std::string& answer);
inline constexpr const char* kTemplateAnswerMarker = "#!OK!#";

// The editor's catalogue of tags: tag, description, pay type (-1: offered
// for every template, otherwise only for the template of exactly that code).
struct TCheckVar {
  std::string Tag, Description;
  std::int32_t VidOpl = -1;
};
const std::vector<TCheckVar>& CheckVarList();
// The entries offered for the template of payType, in catalogue order.
std::vector<TCheckVar> CheckVarsFor(std::int32_t payType);
// The editor's lines of a new template (10 lines, each ended by CR LF).
const std::string& InitialCheckTemplate();
// The bold line switch: the line of text holding position caret loses its
// leading "@" or gets one; caret is moved with the text.
std::string ToggleBoldLine(const std::string& text, int& caret);

}  // namespace koru
