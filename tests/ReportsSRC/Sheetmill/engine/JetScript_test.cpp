// The template script evaluator: both languages, errors and the step limit.
#include <gtest/gtest.h>

#include <cmath>

#include "ReportsSRC/Sheetmill/engine/JetScript.h"

using namespace koru;
using L = TJetScript::TLanguage;

// AddCode both parses and runs the text, so each case reads its result back from a variable. With
// Summa at 118, the first one gives 118 * 100 / 118 = 100.
TEST(JetScript, Expressions) {
  // The expected values pin language rules that are easy to break. VBScript's ^ groups to the
  // left, so 2 ^ 3 ^ 2 is 8 ^ 2 = 64, and it binds tighter than unary minus, so -2 ^ 2 is -4. True
  // is -1, and Round(2.5) goes to the even 2. The + operator differs by language: "12" + 1 adds to
  // 13 in VBScript, while '1' + 2 joins to "12" in JScript, which EvalNumber reads as 12.
  struct Case { L lang; const char* code; const char* var; double want; } cases[] = {
      {L::VBScript, "PSUM = Summa * 100 / 118", "psum", 100},
      {L::VBScript, "x = 2 ^ 3 ^ 2", "x", 64},
      {L::VBScript, "x = -2 ^ 2", "x", -4},
      {L::VBScript, "x = 7 \\ 2 + 7 Mod 3", "x", 4},
      {L::VBScript, "x = (1 < 2) And (2 <= 2)", "x", -1},
      {L::VBScript, "x = Not 0", "x", -1},
      {L::VBScript, "x = Abs(-3) + Int(-1.5) + Fix(-1.5) + Round(2.5) + Round(1.26, 1) + Sgn(-4)", "x", 3 - 2 - 1 + 2 + 1.3 - 1},
      {L::VBScript, "x = \"12\" + 1", "x", 13},
      {L::VBScript, "x = Len(\"ab\" & 1)", "x", 3},
      {L::VBScript, "If Summa > 100 Then\n x = 1\nElseIf Summa > 10 Then\n x = 2\nElse\n x = 3\nEnd If", "x", 1},
      {L::VBScript, "x = 0 : For i = 1 To 10 Step 2 : x = x + i : Next", "x", 25},
      {L::VBScript, "x = 0\nDo While x < 5\n x = x + 1\nLoop", "x", 5},
      {L::VBScript, "x = 1 ' comment\nRem another\nDim a, b", "x", 1},
      {L::JScript, "var x = Summa * 100 / 118;", "x", 100},
      {L::JScript, "x = Math.max(1, 5, 3) + Math.floor(2.7) + Math.pow(2, 3)", "x", 15},
      {L::JScript, "x = Summa > 100 ? 1 : 2", "x", 1},
      {L::JScript, "x = 7 % 3 + (true ? 1 : 0)", "x", 2},
      {L::JScript, "x = '1' + 2", "x", 12},
      {L::JScript, "x = 0; for (var i = 0; i < 4; i++) { x += i; }", "x", 6},
      {L::JScript, "x = 0; while (x < 3) x = x + 1; /* done */", "x", 3},
      {L::JScript, "if (Summa == 118) { x = 5 } else { x = 6 }", "x", 5},
  };
  for (const auto& c : cases) {
    // A fresh engine per case keeps an x left by one script from satisfying the next.
    TJetScript s(c.lang);
    s.SetNumber("Summa", 118);
    s.AddCode(c.code);
    EXPECT_DOUBLE_EQ(s.EvalNumber(c.var), c.want) << c.code;
  }
}

TEST(JetScript, NamesIgnoreCaseAndUnsetReadsEmpty) {
  TJetScript s(L::JScript);
  s.SetNumber("SUMMA", 2);
  // Unknown is never set and counts as 0 here, so r is 2 * 0 + 1 = 1. Case is ignored even under
  // JScript, where the standard language would tell SUMMA and summa apart.
  s.AddCode("r = summa * Unknown + 1");
  EXPECT_DOUBLE_EQ(s.EvalNumber("R"), 1);
}

TEST(JetScript, Errors) {
  struct Case { L lang; const char* code; const char* what; } cases[] = {
      {L::VBScript, "x = 1 +", "syntax"},
      {L::VBScript, "x = (1", "unclosed paren"},
      {L::VBScript, "x = 1 / 0", "division by zero"},
      {L::VBScript, "x = 5 Mod 0", "mod by zero"},
      {L::VBScript, "x = \"abc\" * 2", "type mismatch"},
      {L::VBScript, "x = Foo(1)", "unknown function"},
      {L::VBScript, "If 1 Then\n x = 1", "If without End If"},
      {L::JScript, "x = 'abc", "unterminated string"},
      {L::JScript, "x = {", "stray brace"},
      {L::VBScript, "x = 1 @ 2", "bad character"},
  };
  for (const auto& c : cases) {
    TJetScript s(c.lang);
    // Syntax and run-time errors must both leave AddCode as the same exception type; the what text
    // only labels a failing case.
    EXPECT_THROW(s.AddCode(c.code), EJetScriptError) << c.what;
  }
}

TEST(JetScript, StepLimitStopsRunawayCode) {
  for (L lang : {L::VBScript, L::JScript}) {
    TJetScript s(lang);
    s.SetStepLimit(10000);
    try {
      s.AddCode(lang == L::VBScript ? "Do\nx = x + 1\nLoop" : "while (true) { x = x + 1 }");
      ADD_FAILURE() << "no stop";
    } catch (const EJetScriptError& e) {
      // The message is matched by raw bytes, so the check does not depend on the encoding of this
      // source file.
      EXPECT_NE(e.Message().find("\xCF\xF0\xE5\xE2\xFB\xF8\xE5\xED"), std::string::npos) << e.Message();
    }
    // The engine stays usable after the stop.
    s.AddCode("y = 3");
    EXPECT_DOUBLE_EQ(s.EvalNumber("y"), 3);
  }
}

TEST(JetScript, DeepNestingIsAnErrorNotACrash) {
  std::string deep = "x = " + std::string(100000, '(') + "1" + std::string(100000, ')');
  TJetScript s(L::VBScript);
  EXPECT_THROW(s.AddCode(deep), EJetScriptError);
  std::string minus = "x = " + std::string(100000, '-') + "1";
  EXPECT_THROW(s.AddCode(minus), EJetScriptError);
  std::string chain = "x = 1";
  // This chain has no brackets, but a left-grouped tree for it would be about 50000 levels deep,
  // so a limit on parenthesis depth alone would miss it.
  for (int i = 0; i < 50000; ++i) chain += "+1";
  EXPECT_THROW(s.AddCode(chain), EJetScriptError);
}

TEST(JetScript, JScriptDivisionByZeroIsInfinite) {
  TJetScript s(L::JScript);
  s.AddCode("x = 1 / 0");
  // The same expression throws in the VBScript error cases, so the division rule must follow the
  // language.
  EXPECT_TRUE(std::isinf(s.EvalNumber("x")));
}
