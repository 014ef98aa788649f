// A small sandboxed evaluator for the script expressions of report templates:
// the statement and expression forms of VBScript and JScript that templates
// use (assignments, arithmetic, comparison and logical operators, If and
// loops, the common numeric functions). No I/O, no objects; every run is
// bounded by a step limit, and each piece of code is parsed once and cached.
// Variable names ignore letter case in both languages, because the engine
// hands values over under upper-cased names while templates write formulas
// in any case; a variable that was never set reads as empty (0 or "").
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/rtl/Exceptions.h"

namespace koru {

KORU_EXCEPTION(EJetScriptError, Exception);

class TJetScript {
 public:
  enum class TLanguage { VBScript, JScript };

  struct TValue {
    enum class Kind { Empty, Number, String, Boolean } kind = Kind::Empty;
    double num = 0;
    std::string str;
    bool b = false;
  };
  struct TProgram;

  explicit TJetScript(TLanguage lang);
  ~TJetScript();
  TJetScript(const TJetScript&) = delete;
  TJetScript& operator=(const TJetScript&) = delete;

  TLanguage Language() const { return lang_; }
  // Runs global code; raises EJetScriptError on a syntax or run-time error or
  // when the step limit is reached.
  void AddCode(const std::string& code);
  // Evaluates an expression and converts the result to a number.
  double EvalNumber(const std::string& expression);
  // Sets a variable to a number (what "NAME=<number>" would do).
  void SetNumber(const std::string& name, double value);
  // Steps allowed for one AddCode or EvalNumber call.
  void SetStepLimit(std::int64_t steps) { stepLimit_ = steps; }

 private:
  const TProgram& Compile(const std::string& code, bool expression);

  TLanguage lang_;
  std::int64_t stepLimit_ = 1000000;
  std::unordered_map<std::string, TValue> vars_;
  std::map<std::string, std::unique_ptr<TProgram>> cache_;
};

}  // namespace koru
