// TRepVarsClass: the template variable catalogue as an in-memory ini text,
// and the GetReportVars answer (UTF-16).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace koru {

// An ini text kept in memory only: sections and keys in the order first
// written; each line ends with CR LF and each section with an empty line.
class TMemIniText {
 public:
  void Write(const std::string& section, const std::string& key, const std::string& value);
  std::string Read(const std::string& section, const std::string& key, const std::string& def) const;
  std::string Text() const;

 private:
  struct Section {
    std::string Name;
    std::vector<std::pair<std::string, std::string>> Keys;
  };
  std::vector<Section> sections_;
};

class TRepVarsClass {
 public:
  TRepVarsClass();
  void GetText(std::string& text) const;
  void AddVar(const std::string& section, const std::string& name, const std::string& kind,
              const std::string& description);
  void AddVarTypes();
  void FillReports();

 private:
  TMemIniText ini_;
};

void GetReportVars(std::u16string& vars);

}  // namespace koru
