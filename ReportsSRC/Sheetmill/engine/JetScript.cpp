// The template script evaluator: lexer, parser to a small tree, interpreter.
#include "ReportsSRC/Sheetmill/engine/JetScript.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/rtl/Cp1251.h"

namespace koru {

namespace {

using TValue = TJetScript::TValue;
using VK = TValue::Kind;

// Runs small VBScript or JScript texts: Lex cuts the code into tokens, Parser turns them into
// nodes and statements that refer to each other by index, and Interpreter walks that tree.
// TJetScript ties these together: Compile caches the parsed program, while AddCode and EvalNumber
// each start a new Interpreter on it. Variables live in vars_, which outlasts a run, so a script
// can set values that later expressions read. Names are upper-cased on every path, in both
// languages. Failures leave as EJetScriptError, and limits on size, depth, string length and steps
// bound the work.
[[noreturn]] void Fail(const std::string& msg) { throw EJetScriptError(msg); }
// The near text is appended after a colon only when it is not empty, so a number token, which
// carries no text, yields the bare message.
[[noreturn]] void SyntaxError(const std::string& near) {
  Fail("Синтаксическая ошибка в сценарии"_cp + (near.empty() ? std::string() : ": " + near));
}

// Bounds the recursion of the parser itself, counted by Enter and Leave.
constexpr int kMaxDepth = 200;
// Bounds the height of the finished tree, which Eval later descends recursively. It is separate
// from kMaxDepth because operator chains are parsed in loops and grow the tree without deepening
// the parser's recursion.
constexpr int kMaxTreeDepth = 2000;
constexpr std::size_t kMaxCodeSize = 1 << 20;
constexpr std::size_t kMaxCacheEntries = 4096;
constexpr std::size_t kMaxStringSize = 1 << 20;

// Sep stands for whatever ends a statement: a line break, a colon in VBScript or a semicolon in
// JScript. End is the last token of each list.
enum class Tok { Num, Str, Ident, Op, Sep, End };

struct Token {
  Tok kind = Tok::End;
  std::string text;  // identifier (upper-cased), operator or string body
  double num = 0;
};

bool IsIdentStart(unsigned char c) { return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsIdentChar(unsigned char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }

// Makes one pass over the text, with the order of the tests settling which reading wins: comments,
// numbers and strings are tried before operators. The vb flag selects the comment, quote, hex and
// operator rules.
std::vector<Token> Lex(const std::string& s, bool vb) {
  std::vector<Token> out;
  std::size_t i = 0;
  int paren = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '\r' || c == '\n') {
      // A line break inside parentheses is dropped, so a call or condition may run over several
      // lines. Outside them it ends the statement.
      if (paren == 0) out.push_back({Tok::Sep, "\n", 0});
      ++i;
      continue;
    }
    if (c <= ' ') { ++i; continue; }
    // The apostrophe opens a comment in VBScript but a string in JScript, hence the language test
    // here and again at the string branch.
    if (vb && c == '\'') {  // comment to the end of the line
      while (i < s.size() && s[i] != '\n' && s[i] != '\r') ++i;
      continue;
    }
    if (!vb && c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
      while (i < s.size() && s[i] != '\n' && s[i] != '\r') ++i;
      continue;
    }
    // The search starts two bytes on, so the star of the opening mark cannot also serve as the
    // star of the closing one.
    if (!vb && c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      std::size_t e = s.find("*/", i + 2);
      if (e == std::string::npos) SyntaxError("/*");
      i = e + 2;
      continue;
    }
    if ((c >= '0' && c <= '9') || (c == '.' && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '9')) {
      const char* start = s.c_str() + i;
      char* end = nullptr;
      double v;
      if (!vb && c == '0' && i + 1 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        v = static_cast<double>(std::strtoll(start + 2, &end, 16));
      } else {
        v = std::strtod(start, &end);
      }
      if (end == start) SyntaxError(s.substr(i, 8));
      i += static_cast<std::size_t>(end - start);
      // A letter or underscore directly after a number is an error, so 12abc is not split into a
      // number and a name.
      if (i < s.size() && IsIdentStart(static_cast<unsigned char>(s[i]))) SyntaxError(s.substr(i, 8));
      out.push_back({Tok::Num, "", v});
      continue;
    }
    // Has to come before the operator table, where the ampersand alone means concatenation. For
    // example, &H1F gives 31.
    if (vb && c == '&' && i + 1 < s.size() && (s[i + 1] == 'h' || s[i + 1] == 'H')) {
      std::size_t j = i + 2;
      while (j < s.size() && std::isxdigit(static_cast<unsigned char>(s[j]))) ++j;
      if (j == i + 2) SyntaxError("&H");
      out.push_back({Tok::Num, "", static_cast<double>(std::strtoll(s.substr(i + 2, j - i - 2).c_str(), nullptr, 16))});
      i = j;
      continue;
    }
    if (IsIdentStart(c)) {
      std::size_t j = i;
      // In JScript a dot followed by a letter or underscore stays inside the name, so Math.floor
      // becomes the single identifier MATH.FLOOR. The parser therefore needs no member access.
      while (j < s.size() && (IsIdentChar(static_cast<unsigned char>(s[j])) ||
                              (!vb && s[j] == '.' && j + 1 < s.size() && IsIdentStart(static_cast<unsigned char>(s[j + 1])))))
        ++j;
      std::string id = s.substr(i, j - i);
      // Upper-casing here makes keywords, variables and functions case-insensitive, and it is why
      // the later stages compare against upper-case names.
      for (char& ch : id) ch = Cp1251Upper(ch);
      out.push_back({Tok::Ident, id, 0});
      i = j;
      continue;
    }
    if (c == '"' || (!vb && c == '\'')) {
      char q = static_cast<char>(c);
      std::string body;
      std::size_t j = i + 1;
      for (;;) {
        if (j >= s.size() || s[j] == '\n' || s[j] == '\r') SyntaxError("unterminated string");
        if (s[j] == q) {
          // In VBScript a doubled quote stands for one quote character, so "a""b" has the body
          // a"b.
          if (vb && j + 1 < s.size() && s[j + 1] == q) { body += q; j += 2; continue; }
          break;
        }
        if (!vb && s[j] == '\\' && j + 1 < s.size()) {
          char e = s[j + 1];
          // Escapes other than n, t and r yield the escaped character itself, which covers quotes
          // and the backslash.
          body += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
          j += 2;
          continue;
        }
        body += s[j++];
      }
      out.push_back({Tok::Str, body, 0});
      i = j + 1;
      continue;
    }
    // Operators, longest first.
    static const char* const kVbOps[] = {"<>", "<=", ">=", "+", "-", "*", "/", "\\", "^", "&", "=", "<", ">", "(", ")", ",", ":"};
    // The first match wins, so an operator must stand before its own prefixes: with == ahead of
    // ===, the strict form would be cut into == and =.
    static const char* const kJsOps[] = {"===", "!==", "==", "!=", "<=", ">=", "&&", "||", "+=", "-=", "*=", "/=", "++", "--",
                                         "+", "-", "*", "/", "%", "=", "<", ">", "(", ")", ",", "?", ":", "!", "{", "}", ";"};
    bool matched = false;
    auto tryOps = [&](const char* const* ops, std::size_t n) {
      for (std::size_t k = 0; k < n; ++k) {
        std::size_t len = std::char_traits<char>::length(ops[k]);
        if (s.compare(i, len, ops[k]) == 0) {
          std::string op = ops[k];
          if (op == "(") ++paren;
          // The count does not drop below zero, so a stray closing parenthesis cannot stop later
          // line breaks from separating statements.
          if (op == ")" && paren > 0) --paren;
          if ((vb && op == ":") || (!vb && op == ";"))
            out.push_back({Tok::Sep, op, 0});
          else
            out.push_back({Tok::Op, op, 0});
          i += len;
          matched = true;
          return;
        }
      }
    };
    if (vb) tryOps(kVbOps, std::size(kVbOps)); else tryOps(kJsOps, std::size(kJsOps));
    if (!matched) SyntaxError(s.substr(i, 8));
  }
  // The parser relies on this closing token: Peek clamps to the last element and would have
  // nothing to return for an empty list.
  out.push_back({Tok::End, "", 0});
  return out;
}

enum class Op {
  Num, Str, Bool, Var, Neg, Not, Pos, Add, Sub, Mul, Div, IntDiv, Mod, Pow, Concat,
  Eq, Ne, Lt, Gt, Le, Ge, StrictEq, StrictNe, And, Or, Xor, Eqv, Imp, LogAnd, LogOr, Cond, Call
};

// One expression node, kept in TProgram::nodes. The fields a, b and c are indexes into that
// vector, with -1 for an absent operand, and c is used only by Cond. str holds the text of a
// literal or the name of a variable or function, and num holds a number or the 0 or 1 of a Bool.
struct Node {
  Node(Op o, double n = 0) : op(o), num(n) {}
  Op op;
  int depth = 1;  // height of the tree below, bounded so evaluation cannot exhaust the stack
  double num = 0;
  std::string str;
  int a = -1, b = -1, c = -1;
  std::vector<int> args;
};

enum class SK { Assign, Expr, If, While, DoUntil, DoWhilePost, DoUntilPost, For, Block, Nop };

// One statement, with indexes into TProgram::nodes for e1 to e3 and into TProgram::stmts for init,
// step and the bodies. e1 is the assigned value, expression or condition. In a VBScript For, e1,
// e2 and e3 are the start, limit and step, and e3 stays -1 when no step is written.
struct Stmt {
  Stmt(SK k = SK::Nop) : kind(k) {}
  SK kind = SK::Nop;
  std::string name;
  int e1 = -1, e2 = -1, e3 = -1;
  int init = -1, step = -1;  // JScript for: statements
  std::vector<int> body, elseBody;
};

}  // namespace

// The parsed form of one text. ParseProgram fills top with the outermost statements in running
// order, while ParseExpressionOnly sets expr to the root node. Children are stored before their
// parents, because AddNode needs their depth.
struct TJetScript::TProgram {
  std::vector<Node> nodes;
  std::vector<Stmt> stmts;
  std::vector<int> top;
  int expr = -1;
};

namespace {

// Recursive descent parser for both languages. Each method consumes the tokens of its construct
// and returns the index of the node or statement it stored in p_, which must outlive the parser.
// An error is thrown at once, with no recovery.
class Parser {
 public:
  Parser(std::vector<Token> toks, bool vb, TJetScript::TProgram& p) : t_(std::move(toks)), vb_(vb), p_(p) {}

  void ParseProgram() {
    p_.top = ParseStatements({});
    // A JScript list also stops at a closing brace, so a brace without an opening one is caught
    // here.
    if (Peek().kind != Tok::End) SyntaxError(Peek().text);
  }
  // Reads exactly one expression, with separators allowed only around it. Here a = 1 in VBScript
  // is a comparison, whereas ParseProgram would take it as an assignment.
  void ParseExpressionOnly() {
    SkipSeps();
    p_.expr = Expr();
    SkipSeps();
    if (Peek().kind != Tok::End) SyntaxError(Peek().text);
  }

 private:
  // Looking past the end returns the End token again, so lookahead needs no bounds checks in the
  // callers.
  const Token& Peek(std::size_t k = 0) const { return t_[std::min(pos_ + k, t_.size() - 1)]; }
  Token Next() { Token t = Peek(); if (pos_ < t_.size() - 1) ++pos_; return t; }
  bool IsOp(const char* op, std::size_t k = 0) const { return Peek(k).kind == Tok::Op && Peek(k).text == op; }
  bool IsKw(const char* kw, std::size_t k = 0) const { return Peek(k).kind == Tok::Ident && Peek(k).text == kw; }
  void ExpectOp(const char* op) { if (!IsOp(op)) SyntaxError(std::string("'") + op + "'"); Next(); }
  void ExpectKw(const char* kw) { if (!IsKw(kw)) SyntaxError(kw); Next(); }
  void SkipSeps() { while (Peek().kind == Tok::Sep) Next(); }
  // Throws past the limit; the missed Leave calls do not matter, because the parser is dropped
  // with the exception. One pair of parentheses costs two levels, one in Expr and one in Primary,
  // so a lone number may sit in 99 pairs and the 100th fails.
  void Enter() { if (++depth_ > kMaxDepth) Fail("Слишком глубокая вложенность выражения в сценарии"_cp); }
  void Leave() { --depth_; }

  // Stores a node whose children are already in place and sets its depth to one more than the
  // deepest child. A chain such as 1+1+1 has depth 3, so a sum of 2000 terms passes and 2001 terms
  // fail.
  int AddNode(Node n) {
    for (int k : {n.a, n.b, n.c})
      if (k >= 0) n.depth = std::max(n.depth, p_.nodes[static_cast<std::size_t>(k)].depth + 1);
    for (int k : n.args) n.depth = std::max(n.depth, p_.nodes[static_cast<std::size_t>(k)].depth + 1);
    if (n.depth > kMaxTreeDepth) Fail("Слишком глубокая вложенность выражения в сценарии"_cp);
    p_.nodes.push_back(std::move(n));
    return static_cast<int>(p_.nodes.size()) - 1;
  }
  int AddStmt(Stmt s) { p_.stmts.push_back(std::move(s)); return static_cast<int>(p_.stmts.size()) - 1; }
  int Bin(Op op, int a, int b) { Node n{op}; n.a = a; n.b = b; return AddNode(std::move(n)); }
  int Un(Op op, int a) { Node n{op}; n.a = a; return AddNode(std::move(n)); }

  // Statements up to End or one of the VBScript block-ending keywords.
  std::vector<int> ParseStatements(std::vector<const char*> enders) {
    std::vector<int> list;
    for (;;) {
      SkipSeps();
      if (Peek().kind == Tok::End) break;
      if (!vb_ && IsOp("}")) break;
      bool end = false;
      for (const char* e : enders)
        if (IsKw(e)) end = true;
      if (end) break;
      list.push_back(Statement());
    }
    return list;
  }

  int Statement() {
    Enter();
    int s = vb_ ? VbStatement() : JsStatement();
    Leave();
    return s;
  }

  // Expects the caller to have checked that a name and an assignment operator come next, since
  // both are taken unseen.
  int Assignment() {
    Stmt s;
    s.kind = SK::Assign;
    s.name = Next().text;
    std::string op = Next().text;
    int rhs = Expr();
    // A compound form is rewritten as a plain assignment with the whole right side as one operand.
    // With x at 10, x -= 3 - 1 becomes x = x - (3 - 1) and gives 8.
    if (op != "=") {
      Node v{Op::Var};
      v.str = s.name;
      int var = AddNode(std::move(v));
      Op o = op == "+=" ? Op::Add : op == "-=" ? Op::Sub : op == "*=" ? Op::Mul : Op::Div;
      rhs = Bin(o, var, rhs);
    }
    s.e1 = rhs;
    return AddStmt(std::move(s));
  }

  int VbStatement() {
    if (IsKw("DIM")) {
      Next();
      // Names are checked and dropped, because variables need no declaration: Dim neither creates
      // one nor resets a value that vars_ already holds. The comma expression consumes the comma
      // and continues the loop.
      do { if (Peek().kind != Tok::Ident) SyntaxError("Dim"); Next(); } while (IsOp(",") && (Next(), true));
      return AddStmt({SK::Nop});
    }
    if (IsKw("REM")) {
      while (Peek().kind != Tok::Sep && Peek().kind != Tok::End) Next();
      return AddStmt({SK::Nop});
    }
    if (IsKw("IF")) {
      Next();
      Stmt s;
      s.kind = SK::If;
      s.e1 = Expr();
      ExpectKw("THEN");
      // Anything other than a separator after Then means the one-line form, which has no End If.
      if (Peek().kind != Tok::Sep) {  // single-line If
        s.body.push_back(Statement());
        if (IsKw("ELSE")) { Next(); s.elseBody.push_back(Statement()); }
        return AddStmt(std::move(s));
      }
      s.body = ParseStatements({"ELSE", "ELSEIF", "END"});
      if (IsKw("ELSEIF")) {
        // ElseIf chains become nested Ifs in the else branch.
        Token& t = t_[pos_];
        // Renaming the token lets Statement parse the rest as an ordinary If. That nested If
        // consumes the single End If of the whole chain, so this level returns without expecting
        // one. Each ElseIf adds a nesting level that counts toward kMaxDepth.
        t.text = "IF";
        s.elseBody.push_back(Statement());
        return AddStmt(std::move(s));
      }
      if (IsKw("ELSE")) { Next(); s.elseBody = ParseStatements({"END"}); }
      ExpectKw("END");
      ExpectKw("IF");
      return AddStmt(std::move(s));
    }
    if (IsKw("WHILE")) {
      Next();
      Stmt s;
      s.kind = SK::While;
      s.e1 = Expr();
      s.body = ParseStatements({"WEND"});
      ExpectKw("WEND");
      return AddStmt(std::move(s));
    }
    if (IsKw("DO")) {
      Next();
      Stmt s;
      s.kind = SK::While;
      bool pre = false;
      if (IsKw("WHILE") || IsKw("UNTIL")) {
        pre = true;
        s.kind = IsKw("WHILE") ? SK::While : SK::DoUntil;
        Next();
        s.e1 = Expr();
      }
      s.body = ParseStatements({"LOOP"});
      ExpectKw("LOOP");
      // A condition after Loop is looked for only when Do had none. It selects the Post kinds,
      // whose body runs once before the first test.
      if (!pre) {
        if (IsKw("WHILE") || IsKw("UNTIL")) {
          s.kind = IsKw("WHILE") ? SK::DoWhilePost : SK::DoUntilPost;
          Next();
          s.e1 = Expr();
        } else {
          s.kind = SK::While;
          // A bare Do and Loop becomes While True, which ends only through an error such as the
          // step limit.
          s.e1 = AddNode({Op::Bool, 1});
        }
      }
      return AddStmt(std::move(s));
    }
    if (IsKw("FOR")) {
      Next();
      Stmt s;
      s.kind = SK::For;
      if (Peek().kind != Tok::Ident) SyntaxError("For");
      s.name = Next().text;
      ExpectOp("=");
      s.e1 = Expr();
      ExpectKw("TO");
      s.e2 = Expr();
      if (IsKw("STEP")) { Next(); s.e3 = Expr(); }
      s.body = ParseStatements({"NEXT"});
      ExpectKw("NEXT");
      // The name after Next is optional and is not compared with the loop variable.
      if (Peek().kind == Tok::Ident) Next();
      return AddStmt(std::move(s));
    }
    // Only the first equals sign after a leading name assigns. In a = b = c the rest goes to Expr,
    // so a receives the result of comparing b with c.
    if (Peek().kind == Tok::Ident && IsOp("=", 1)) return Assignment();
    Stmt s;
    s.kind = SK::Expr;
    s.e1 = Expr();
    return AddStmt(std::move(s));
  }

  // Parses the statements that are also allowed as the first and last parts of a for header: an
  // assignment, a postfix increment or decrement, or an expression.
  int JsSimple() {
    if (Peek().kind == Tok::Ident && (IsOp("=", 1) || IsOp("+=", 1) || IsOp("-=", 1) || IsOp("*=", 1) || IsOp("/=", 1)))
      return Assignment();
    if (Peek().kind == Tok::Ident && (IsOp("++", 1) || IsOp("--", 1))) {
      Stmt s;
      s.kind = SK::Assign;
      s.name = Next().text;
      bool inc = Next().text == "++";
      Node v{Op::Var};
      v.str = s.name;
      // Increment is stored as an assignment, so i++ runs exactly as i = i + 1.
      s.e1 = Bin(inc ? Op::Add : Op::Sub, AddNode(std::move(v)), AddNode({Op::Num, 1}));
      return AddStmt(std::move(s));
    }
    Stmt s;
    s.kind = SK::Expr;
    s.e1 = Expr();
    return AddStmt(std::move(s));
  }

  int JsStatement() {
    if (IsOp("{")) {
      Next();
      Stmt s;
      s.kind = SK::Block;
      s.body = ParseStatements({});
      ExpectOp("}");
      return AddStmt(std::move(s));
    }
    if (IsKw("VAR")) {
      Next();
      // A declaration list becomes a block of its initialisers. In var a = 1, b only the
      // assignment to a is stored, and b is passed over.
      Stmt block;
      block.kind = SK::Block;
      for (;;) {
        if (Peek().kind != Tok::Ident) SyntaxError("var");
        if (IsOp("=", 1)) block.body.push_back(Assignment());
        else Next();
        if (!IsOp(",")) break;
        Next();
      }
      return AddStmt(std::move(block));
    }
    if (IsKw("IF")) {
      Next();
      Stmt s;
      s.kind = SK::If;
      ExpectOp("(");
      s.e1 = Expr();
      ExpectOp(")");
      SkipSeps();
      s.body.push_back(Statement());
      // An else may follow a semicolon or line breaks, so separators are skipped to look for it.
      // If there is none, the position goes back and the separators are left to the enclosing
      // list.
      std::size_t save = pos_;
      SkipSeps();
      if (IsKw("ELSE")) { Next(); SkipSeps(); s.elseBody.push_back(Statement()); }
      else pos_ = save;
      return AddStmt(std::move(s));
    }
    if (IsKw("WHILE")) {
      Next();
      Stmt s;
      s.kind = SK::While;
      ExpectOp("(");
      s.e1 = Expr();
      ExpectOp(")");
      SkipSeps();
      s.body.push_back(Statement());
      return AddStmt(std::move(s));
    }
    if (IsKw("FOR")) {
      Next();
      Stmt s;
      s.kind = SK::For;
      ExpectOp("(");
      if (IsKw("VAR")) Next();
      // The lexer drops line breaks inside parentheses but still emits semicolons as Sep, so the
      // header parts can be told apart here. An omitted part keeps its index at -1, and an omitted
      // condition counts as true.
      if (Peek().kind != Tok::Sep) s.init = JsSimple();
      if (Peek().kind != Tok::Sep || Peek().text != ";") SyntaxError("for");
      Next();
      if (Peek().kind != Tok::Sep) s.e1 = Expr();
      if (Peek().kind != Tok::Sep || Peek().text != ";") SyntaxError("for");
      Next();
      if (!IsOp(")")) s.step = JsSimple();
      ExpectOp(")");
      SkipSeps();
      s.body.push_back(Statement());
      return AddStmt(std::move(s));
    }
    return JsSimple();
  }

  // Expressions.
  int Expr() {
    Enter();
    int e = vb_ ? VbImp() : JsCond();
    Leave();
    return e;
  }

  // From here down to VbPow each method handles one precedence level, loosest first, and calls the
  // next tighter one for its operands. The loops make operators of equal rank group from the left.
  // In 1 + 2 & 3 the sum binds first, and the result is the text 33.
  int VbImp() { int a = VbEqv(); while (IsKw("IMP")) { Next(); a = Bin(Op::Imp, a, VbEqv()); } return a; }
  int VbEqv() { int a = VbXor(); while (IsKw("EQV")) { Next(); a = Bin(Op::Eqv, a, VbXor()); } return a; }
  int VbXor() { int a = VbOr(); while (IsKw("XOR")) { Next(); a = Bin(Op::Xor, a, VbOr()); } return a; }
  int VbOr() { int a = VbAnd(); while (IsKw("OR")) { Next(); a = Bin(Op::Or, a, VbAnd()); } return a; }
  int VbAnd() { int a = VbNot(); while (IsKw("AND")) { Next(); a = Bin(Op::And, a, VbNot()); } return a; }
  // Not binds looser than comparison, so Not a = b negates the comparison. Repeated Not recurses,
  // hence the Enter and Leave pair.
  int VbNot() {
    if (IsKw("NOT")) { Next(); Enter(); int a = Un(Op::Not, VbNot()); Leave(); return a; }
    return VbCompare();
  }
  int VbCompare() {
    int a = VbConcat();
    for (;;) {
      Op op;
      if (IsOp("=")) op = Op::Eq; else if (IsOp("<>")) op = Op::Ne; else if (IsOp("<")) op = Op::Lt;
      else if (IsOp(">")) op = Op::Gt; else if (IsOp("<=")) op = Op::Le; else if (IsOp(">=")) op = Op::Ge;
      else return a;
      Next();
      a = Bin(op, a, VbConcat());
    }
  }
  int VbConcat() { int a = VbAdd(); while (IsOp("&")) { Next(); a = Bin(Op::Concat, a, VbAdd()); } return a; }
  int VbAdd() {
    int a = VbMod();
    while (IsOp("+") || IsOp("-")) { Op op = Next().text == "+" ? Op::Add : Op::Sub; a = Bin(op, a, VbMod()); }
    return a;
  }
  int VbMod() { int a = VbIntDiv(); while (IsKw("MOD")) { Next(); a = Bin(Op::Mod, a, VbIntDiv()); } return a; }
  int VbIntDiv() { int a = VbMul(); while (IsOp("\\")) { Next(); a = Bin(Op::IntDiv, a, VbMul()); } return a; }
  int VbMul() {
    int a = VbUnary();
    while (IsOp("*") || IsOp("/")) { Op op = Next().text == "*" ? Op::Mul : Op::Div; a = Bin(op, a, VbUnary()); }
    return a;
  }
  // The sign is applied after VbPow has read its operand, so -2 ^ 2 is -(2 ^ 2), which gives -4.
  int VbUnary() {
    if (IsOp("-") || IsOp("+")) {
      bool neg = Next().text == "-";
      Enter();
      int a = VbUnary();
      Leave();
      return neg ? Un(Op::Neg, a) : Un(Op::Pos, a);
    }
    return VbPow();
  }
  // Powers group from the left: 2 ^ 3 ^ 2 is 8 ^ 2, that is 64. A sign straight after the operator
  // belongs to the exponent alone, so 2 ^ -1 gives 0.5.
  int VbPow() {
    int a = Primary();
    while (IsOp("^")) {
      Next();
      int b;
      if (IsOp("-") || IsOp("+")) { bool neg = Next().text == "-"; b = Primary(); if (neg) b = Un(Op::Neg, b); }
      else b = Primary();
      a = Bin(Op::Pow, a, b);
    }
    return a;
  }

  // Top of the JScript ladder, built like the VBScript one. Both branches are read by Expr, so in
  // a ? b : c ? d : e the second conditional becomes the else branch of the first.
  int JsCond() {
    int c = JsOr();
    if (IsOp("?")) {
      Next();
      Node n{Op::Cond};
      n.a = c;
      n.b = Expr();
      ExpectOp(":");
      n.c = Expr();
      return AddNode(std::move(n));
    }
    return c;
  }
  int JsOr() { int a = JsAnd(); while (IsOp("||")) { Next(); a = Bin(Op::LogOr, a, JsAnd()); } return a; }
  int JsAnd() { int a = JsEq(); while (IsOp("&&")) { Next(); a = Bin(Op::LogAnd, a, JsEq()); } return a; }
  int JsEq() {
    int a = JsRel();
    for (;;) {
      Op op;
      if (IsOp("==")) op = Op::Eq; else if (IsOp("!=")) op = Op::Ne; else if (IsOp("===")) op = Op::StrictEq;
      else if (IsOp("!==")) op = Op::StrictNe; else return a;
      Next();
      a = Bin(op, a, JsRel());
    }
  }
  int JsRel() {
    int a = JsAdd();
    for (;;) {
      Op op;
      if (IsOp("<")) op = Op::Lt; else if (IsOp(">")) op = Op::Gt; else if (IsOp("<=")) op = Op::Le;
      else if (IsOp(">=")) op = Op::Ge; else return a;
      Next();
      a = Bin(op, a, JsAdd());
    }
  }
  int JsAdd() {
    int a = JsMul();
    while (IsOp("+") || IsOp("-")) { Op op = Next().text == "+" ? Op::Add : Op::Sub; a = Bin(op, a, JsMul()); }
    return a;
  }
  int JsMul() {
    int a = JsUnary();
    while (IsOp("*") || IsOp("/") || IsOp("%")) {
      std::string t = Next().text;
      a = Bin(t == "*" ? Op::Mul : t == "/" ? Op::Div : Op::Mod, a, JsUnary());
    }
    return a;
  }
  int JsUnary() {
    if (IsOp("-") || IsOp("+") || IsOp("!")) {
      std::string t = Next().text;
      Enter();
      int a = JsUnary();
      Leave();
      return Un(t == "-" ? Op::Neg : t == "+" ? Op::Pos : Op::Not, a);
    }
    return Primary();
  }

  // Reads a literal, a parenthesised expression, a call or a variable, and rejects any other
  // token. The token is copied by Next, so its text stays valid while the arguments are parsed.
  int Primary() {
    Enter();
    int r;
    Token t = Next();
    if (t.kind == Tok::Num) {
      r = AddNode({Op::Num, t.num});
    } else if (t.kind == Tok::Str) {
      Node n{Op::Str};
      n.str = t.text;
      r = AddNode(std::move(n));
    } else if (t.kind == Tok::Op && t.text == "(") {
      r = Expr();
      ExpectOp(")");
    } else if (t.kind == Tok::Ident) {
      if (t.text == "TRUE" || t.text == "FALSE") {
        Node n{Op::Bool};
        n.num = t.text == "TRUE";
        r = AddNode(std::move(n));
      } else if (!vb_ && t.text == "MATH.PI") {
        r = AddNode({Op::Num, 3.14159265358979323846});
      } else if (IsOp("(")) {
        Next();
        Node n{Op::Call};
        // The name is stored unchecked. An unknown function is reported by the interpreter, and
        // only if the call is reached.
        n.str = t.text;
        if (!IsOp(")")) {
          for (;;) {
            n.args.push_back(Expr());
            if (!IsOp(",")) break;
            Next();
          }
        }
        ExpectOp(")");
        r = AddNode(std::move(n));
      } else {
        static const char* const kReserved[] = {"THEN", "ELSE", "END", "AND", "OR", "NOT", "MOD", "XOR", "TO", "STEP",
                                                "NEXT", "WEND", "LOOP", "DIM", "IF", "WHILE", "DO", "FOR", "VAR"};
        // Without this test a keyword in place of an operand, as in x = Then, would be read as a
        // variable that was never set.
        for (const char* k : kReserved)
          if (t.text == k) SyntaxError(t.text);
        Node n{Op::Var};
        n.str = t.text;
        r = AddNode(std::move(n));
      }
    } else {
      SyntaxError(t.kind == Tok::End ? std::string("end of text") : t.text);
    }
    Leave();
    return r;
  }

  std::vector<Token> t_;
  std::size_t pos_ = 0;
  bool vb_;
  TJetScript::TProgram& p_;
  int depth_ = 0;
};

// Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 prints as 0.3. Whole numbers
// print without a fraction, and from 1e15 on the exponent form appears.
std::string NumberToText(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

// Removes blanks and control characters anywhere in the text, so "1 234" reads as 1234, and treats
// empty text as 0. Returns false when something unread remains, as in 12abc; out then holds only
// the leading part and must not be used.
bool TextToNumber(const std::string& s, double& out) {
  std::string t;
  for (char c : s)
    if (static_cast<unsigned char>(c) > ' ') t += c;
  if (t.empty()) { out = 0; return true; }
  char* end = nullptr;
  out = std::strtod(t.c_str(), &end);
  return end == t.c_str() + t.size();
}

// Executes one compiled program against the caller's variables. The step count belongs to the
// instance, so each AddCode or EvalNumber call gets the full limit. Changes to vars_ are made
// directly, and those made before an error remain.
class Interpreter {
 public:
  Interpreter(const TJetScript::TProgram& p, bool vb, std::unordered_map<std::string, TValue>& vars, std::int64_t limit)
      : p_(p), vb_(vb), vars_(vars), limit_(limit) {}

  void RunList(const std::vector<int>& list) { for (int s : list) Run(s); }

  // Evaluates a node recursively. The first switch returns for leaves, unary operators, calls and
  // the operators that may skip an operand; the other operators reach the second switch with both
  // sides already evaluated, left before right.
  TValue Eval(int id) {
    Step();
    const Node& n = p_.nodes[static_cast<std::size_t>(id)];
    switch (n.op) {
      case Op::Num: return Num(n.num);
      case Op::Str: return Str(n.str);
      case Op::Bool: return Bool(n.num != 0);
      case Op::Var: {
        // Looking up with find keeps a mere read from adding the name to vars_.
        auto it = vars_.find(n.str);
        return it == vars_.end() ? TValue{} : it->second;
      }
      case Op::Neg: return Num(-ToNum(Eval(n.a)));
      case Op::Pos: return Num(ToNum(Eval(n.a)));
      case Op::Not: {
        TValue v = Eval(n.a);
        if (!vb_) return Bool(!Truthy(v));
        if (v.kind == VK::Boolean) return Bool(!v.b);
        // On numbers, Not in VBScript flips the bits of the rounded integer, so Not 5 gives -6.
        return Num(static_cast<double>(~ToInt(v)));
      }
      // JScript returns the deciding operand itself, not a Boolean: 0 || 7 gives 7, and 0 && x
      // gives 0 without evaluating x.
      case Op::LogAnd: { TValue a = Eval(n.a); return Truthy(a) ? Eval(n.b) : a; }
      case Op::LogOr: { TValue a = Eval(n.a); return Truthy(a) ? a : Eval(n.b); }
      case Op::Cond: return Truthy(Eval(n.a)) ? Eval(n.b) : Eval(n.c);
      case Op::Call: return Call(n);
      default: break;
    }
    TValue a = Eval(n.a);
    TValue b = Eval(n.b);
    switch (n.op) {
      case Op::Add:
        // VBScript joins only when both sides are strings, JScript when either is. So "1" + 2
        // gives 3 in VBScript and the text 12 in JScript.
        if (vb_ ? (a.kind == VK::String && b.kind == VK::String) : (a.kind == VK::String || b.kind == VK::String))
          return Str(ToStr(a) + ToStr(b));
        return Num(ToNum(a) + ToNum(b));
      case Op::Sub: return Num(ToNum(a) - ToNum(b));
      case Op::Mul: return Num(ToNum(a) * ToNum(b));
      case Op::Div: {
        double d = ToNum(b);
        // Only VBScript raises here; in JScript the floating-point result, an infinity or NaN,
        // goes on.
        if (vb_ && d == 0) Fail("Деление на ноль"_cp);
        return Num(ToNum(a) / d);
      }
      case Op::IntDiv: {
        std::int64_t d = ToInt(b);
        if (d == 0) Fail("Деление на ноль"_cp);
        return Num(static_cast<double>(ToInt(a) / d));
      }
      case Op::Mod: {
        if (vb_) {
          std::int64_t d = ToInt(b);
          if (d == 0) Fail("Деление на ноль"_cp);
          // VBScript works on rounded integers and the result takes the sign of the left side, so
          // -7 Mod 3 gives -1. The JScript form keeps fractions: 5.5 % 2 gives 1.5.
          return Num(static_cast<double>(ToInt(a) % d));
        }
        return Num(std::fmod(ToNum(a), ToNum(b)));
      }
      case Op::Pow: return Num(std::pow(ToNum(a), ToNum(b)));
      case Op::Concat: return Str(ToStr(a) + ToStr(b));
      case Op::Eq: return Bool(Compare(a, b) == 0);
      case Op::Ne: return Bool(Compare(a, b) != 0);
      case Op::Lt: return Bool(Compare(a, b) < 0);
      case Op::Gt: return Bool(Compare(a, b) > 0);
      case Op::Le: return Bool(Compare(a, b) <= 0);
      case Op::Ge: return Bool(Compare(a, b) >= 0);
      // The strict forms also require equal kinds, so 1 == "1" holds and 1 === "1" does not.
      case Op::StrictEq: return Bool(a.kind == b.kind && Compare(a, b) == 0);
      case Op::StrictNe: return Bool(!(a.kind == b.kind && Compare(a, b) == 0));
      case Op::And: case Op::Or: case Op::Xor: case Op::Eqv: case Op::Imp: {
        // Two Booleans are combined logically and stay Boolean; any other pair is combined bit by
        // bit as integers. True converts to -1, which has all bits set, so True And 6 gives 6.
        if (a.kind == VK::Boolean && b.kind == VK::Boolean) {
          bool x = a.b, y = b.b;
          bool r = n.op == Op::And ? (x && y) : n.op == Op::Or ? (x || y) : n.op == Op::Xor ? (x != y)
                   : n.op == Op::Eqv ? (x == y) : (!x || y);
          return Bool(r);
        }
        std::int64_t x = ToInt(a), y = ToInt(b);
        std::int64_t r = n.op == Op::And ? (x & y) : n.op == Op::Or ? (x | y) : n.op == Op::Xor ? (x ^ y)
                         : n.op == Op::Eqv ? ~(x ^ y) : (~x | y);
        return Num(static_cast<double>(r));
      }
      default: Fail("internal script error");
    }
  }

 private:
  // Called for each node, each statement and each loop pass, so that a loop with an empty body
  // also runs into the limit.
  void Step() {
    if (++steps_ > limit_) Fail("Превышен предел шагов вычисления сценария"_cp);
  }
  static TValue Num(double v) { TValue r; r.kind = VK::Number; r.num = v; return r; }
  static TValue Str(std::string s) {
    // String results of operators and functions pass through here, which keeps repeated doubling
    // in a loop from using up memory.
    if (s.size() > kMaxStringSize) Fail("Слишком длинная строка в сценарии"_cp);
    TValue r; r.kind = VK::String; r.str = std::move(s); return r;
  }
  TValue Bool(bool b) const { TValue r; r.kind = VK::Boolean; r.b = b; return r; }

  // The languages differ in two places: True is -1 in VBScript and 1 in JScript, and text that is
  // not a number raises in VBScript but becomes NaN in JScript.
  double ToNum(const TValue& v) const {
    switch (v.kind) {
      case VK::Empty: return 0;
      case VK::Number: return v.num;
      case VK::Boolean: return v.b ? (vb_ ? -1 : 1) : 0;
      case VK::String: {
        double d;
        if (TextToNumber(v.str, d)) return d;
        if (vb_) Fail("Несоответствие типа: "_cp + v.str);
        return NAN;
      }
    }
    return 0;
  }
  std::int64_t ToInt(const TValue& v) const {
    double d = ToNum(v);
    // The bound lies just inside the 64-bit range, so the cast is defined. It also excludes the
    // lowest integer, whose division by -1 would overflow in IntDiv and Mod.
    if (!std::isfinite(d) || std::fabs(d) > 9.2e18) Fail("Переполнение в сценарии"_cp);
    // Under the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives
    // 4.
    return static_cast<std::int64_t>(std::nearbyint(d));
  }
  std::string ToStr(const TValue& v) const {
    switch (v.kind) {
      case VK::Empty: return "";
      case VK::Number: return NumberToText(v.num);
      case VK::Boolean: return vb_ ? (v.b ? "True" : "False") : (v.b ? "true" : "false");
      case VK::String: return v.str;
    }
    return "";
  }
  bool Truthy(const TValue& v) const {
    switch (v.kind) {
      case VK::Empty: return false;
      case VK::Boolean: return v.b;
      case VK::Number: return v.num != 0 && !std::isnan(v.num);
      // VBScript converts text to a number, so "0" is false and text that is no number raises. In
      // JScript any non-empty text is true, "0" included.
      case VK::String: return vb_ ? ToNum(v) != 0 : !v.str.empty();
    }
    return false;
  }
  int Compare(const TValue& a, const TValue& b) const {
    // Two strings are compared byte by byte, so "10" sorts before "9". As soon as one side is not
    // a string, both are compared as numbers.
    if (a.kind == VK::String && b.kind == VK::String) return a.str < b.str ? -1 : a.str > b.str ? 1 : 0;
    double x = ToNum(a), y = ToNum(b);
    if (std::isnan(x) || std::isnan(y)) return 2;  // unordered: only "not equal" holds
    return x < y ? -1 : x > y ? 1 : 0;
  }

  // Evaluates all arguments first, then picks the function by its upper-case name. The arg helper
  // converts an argument to a number when it is asked for and raises if it is missing; surplus
  // arguments are evaluated but otherwise ignored.
  TValue Call(const Node& n) {
    std::vector<TValue> args;
    for (int a : n.args) args.push_back(Eval(a));
    auto arg = [&](std::size_t i) {
      if (i >= args.size()) Fail("Неверное число аргументов функции "_cp + n.str);
      return ToNum(args[i]);
    };
    std::string f = n.str;
    if (!vb_) {
      // Dropping the prefix leads on to the Math table below. The other JScript functions return
      // or raise within this chain.
      if (f.rfind("MATH.", 0) == 0) f = f.substr(5);
      else if (f == "PARSEFLOAT" || f == "NUMBER") {
        double d;
        std::string s = args.empty() ? std::string() : ToStr(args[0]);
        // Text that is not a number as a whole falls back to its leading part, so "12px" gives 12.
        return Num(TextToNumber(s, d) ? d : std::strtod(s.c_str(), nullptr));
      } else if (f == "PARSEINT") {
        std::string s = args.empty() ? std::string() : ToStr(args[0]);
        return Num(static_cast<double>(std::strtoll(s.c_str(), nullptr, 10)));
      } else if (f == "ISNAN") {
        return Bool(std::isnan(arg(0)));
      } else {
        Fail("Неизвестная функция сценария: "_cp + n.str);
      }
      if (f == "ABS") return Num(std::fabs(arg(0)));
      if (f == "FLOOR") return Num(std::floor(arg(0)));
      if (f == "CEIL") return Num(std::ceil(arg(0)));
      // Halves go up, toward positive infinity: 2.5 gives 3 and -2.5 gives -2. The VBScript Round
      // below treats them differently.
      if (f == "ROUND") return Num(std::floor(arg(0) + 0.5));
      if (f == "SQRT") return Num(std::sqrt(arg(0)));
      if (f == "POW") return Num(std::pow(arg(0), arg(1)));
      if (f == "EXP") return Num(std::exp(arg(0)));
      if (f == "LOG") return Num(std::log(arg(0)));
      if (f == "SIN") return Num(std::sin(arg(0)));
      if (f == "COS") return Num(std::cos(arg(0)));
      if (f == "TAN") return Num(std::tan(arg(0)));
      if (f == "ATAN") return Num(std::atan(arg(0)));
      if (f == "MIN" || f == "MAX") {
        if (args.empty()) return Num(f == "MIN" ? INFINITY : -INFINITY);
        double r = arg(0);
        for (std::size_t i = 1; i < args.size(); ++i) r = f == "MIN" ? std::fmin(r, arg(i)) : std::fmax(r, arg(i));
        return Num(r);
      }
      Fail("Неизвестная функция сценария: "_cp + n.str);
    }
    if (f == "ABS") return Num(std::fabs(arg(0)));
    // Int rounds down and Fix cuts toward zero, so -2.5 gives -3 with Int and -2 with Fix.
    if (f == "INT") return Num(std::floor(arg(0)));
    if (f == "FIX") return Num(std::trunc(arg(0)));
    if (f == "SGN") { double d = arg(0); return Num(d > 0 ? 1 : d < 0 ? -1 : 0); }
    // Sqr and Log check their argument and raise, whereas the JScript versions above pass on
    // whatever the math library returns.
    if (f == "SQR") { double d = arg(0); if (d < 0) Fail("Недопустимый аргумент функции Sqr"_cp); return Num(std::sqrt(d)); }
    if (f == "EXP") return Num(std::exp(arg(0)));
    if (f == "LOG") { double d = arg(0); if (d <= 0) Fail("Недопустимый аргумент функции Log"_cp); return Num(std::log(d)); }
    if (f == "SIN") return Num(std::sin(arg(0)));
    if (f == "COS") return Num(std::cos(arg(0)));
    if (f == "TAN") return Num(std::tan(arg(0)));
    if (f == "ATN") return Num(std::atan(arg(0)));
    if (f == "CDBL") return Num(arg(0));
    if (f == "CINT" || f == "CLNG") return Num(static_cast<double>(ToInt(args.empty() ? TValue{} : args[0])));
    if (f == "ROUND") {
      double d = arg(0);
      int digits = args.size() > 1 ? static_cast<int>(arg(1)) : 0;
      if (digits < 0 || digits > 15) Fail("Недопустимый аргумент функции Round"_cp);
      double m = std::pow(10.0, digits);
      // Scales, rounds and scales back: Round(0.125, 2) turns 12.5 into 12 and gives 0.12.
      return Num(std::nearbyint(d * m) / m);  // banker's rounding, as the language rounds
    }
    if (f == "CSTR") return Str(args.empty() ? std::string() : ToStr(args[0]));
    // Counts the bytes of the text form, so Len(123) is 3.
    if (f == "LEN") return Num(args.empty() ? 0 : static_cast<double>(ToStr(args[0]).size()));
    Fail("Неизвестная функция сценария: "_cp + n.str);
  }

  // Executes one statement; nested bodies come back through RunList. There is no early exit from a
  // loop other than an exception.
  void Run(int id) {
    Step();
    const Stmt& s = p_.stmts[static_cast<std::size_t>(id)];
    switch (s.kind) {
      case SK::Nop: return;
      // The right side is evaluated before the entry is looked up, so a failing expression does
      // not create the variable.
      case SK::Assign: vars_[s.name] = Eval(s.e1); return;
      case SK::Expr: Eval(s.e1); return;
      case SK::Block: RunList(s.body); return;
      case SK::If: if (Truthy(Eval(s.e1))) RunList(s.body); else RunList(s.elseBody); return;
      case SK::While: while (Truthy(Eval(s.e1))) { Step(); RunList(s.body); } return;
      case SK::DoUntil: while (!Truthy(Eval(s.e1))) { Step(); RunList(s.body); } return;
      case SK::DoWhilePost: do { Step(); RunList(s.body); } while (Truthy(Eval(s.e1))); return;
      case SK::DoUntilPost: do { Step(); RunList(s.body); } while (!Truthy(Eval(s.e1))); return;
      case SK::For:
        if (vb_) {
          // Limit and step are evaluated once, before the first pass, so changing their variables
          // in the body has no effect on the loop.
          double from = ToNum(Eval(s.e1)), to = ToNum(Eval(s.e2));
          double step = s.e3 >= 0 ? ToNum(Eval(s.e3)) : 1;
          vars_[s.name] = Num(from);
          for (;;) {
            Step();
            // The counter is read back from vars_ on each pass, so the body may move it. After For
            // i = 1 To 3 the variable is left at 4. A negative step reverses the test, and a start
            // already past the limit skips the body.
            double v = ToNum(vars_[s.name]);
            if (step >= 0 ? v > to : v < to) break;
            RunList(s.body);
            vars_[s.name] = Num(ToNum(vars_[s.name]) + step);
          }
        } else {
          if (s.init >= 0) Run(s.init);
          for (;;) {
            Step();
            if (s.e1 >= 0 && !Truthy(Eval(s.e1))) break;
            RunList(s.body);
            if (s.step >= 0) Run(s.step);
          }
        }
        return;
    }
  }

  const TJetScript::TProgram& p_;
  bool vb_;
  std::unordered_map<std::string, TValue>& vars_;
  std::int64_t limit_;
  std::int64_t steps_ = 0;
};

// Brings names given by the host to the form the lexer produces. Without it a value stored under a
// mixed-case name would not be found by any script.
std::string UpperName(const std::string& s) {
  std::string r = s;
  for (char& c : r) c = Cp1251Upper(c);
  return r;
}

}  // namespace

TJetScript::TJetScript(TLanguage lang) : lang_(lang) {}
// Defaulted here, where TProgram is complete, so that the programs owned by cache_ can be deleted.
TJetScript::~TJetScript() = default;

// Returns the parsed program from the cache or parses and stores it. The reference is valid only
// until a later call empties the cache, so callers must finish with it before compiling again. A
// text that fails to parse is not stored and fails again next time.
const TJetScript::TProgram& TJetScript::Compile(const std::string& code, bool expression) {
  // The prefix keeps the two readings of one text apart, since a = 1 is an assignment as a script
  // and a comparison as a VBScript expression.
  std::string key = (expression ? "E" : "S") + code;
  auto it = cache_.find(key);
  if (it != cache_.end()) return *it->second;
  if (code.size() > kMaxCodeSize) Fail("Слишком длинный текст сценария"_cp);
  bool vb = lang_ == TLanguage::VBScript;
  auto prog = std::make_unique<TProgram>();
  Parser parser(Lex(code, vb), vb, *prog);
  if (expression) parser.ParseExpressionOnly(); else parser.ParseProgram();
  // The whole cache is dropped when full, and before the insertion, so the entry about to be
  // returned survives.
  if (cache_.size() >= kMaxCacheEntries) cache_.clear();
  return *cache_.emplace(std::move(key), std::move(prog)).first->second;
}

// Runs the statements at once. Nothing of the code is kept for later expressions except the
// variables it set.
void TJetScript::AddCode(const std::string& code) {
  const TProgram& p = Compile(code, false);
  Interpreter in(p, lang_ == TLanguage::VBScript, vars_, stepLimit_);
  in.RunList(p.top);
}

// Evaluates one expression and converts the result to a number. Assignments are not possible here,
// because the expression grammar has none.
double TJetScript::EvalNumber(const std::string& expression) {
  const TProgram& p = Compile(expression, true);
  Interpreter in(p, lang_ == TLanguage::VBScript, vars_, stepLimit_);
  TValue v = in.Eval(p.expr);
  switch (v.kind) {
    case VK::Empty: return 0;
    case VK::Number: return v.num;
    case VK::Boolean: return v.b ? (lang_ == TLanguage::VBScript ? -1 : 1) : 0;
    case VK::String: {
      double d;
      if (TextToNumber(v.str, d)) return d;
      // Unlike ToNum, this raises for non-numeric text in both languages, so a JScript expression
      // that yields such text does not come back as NaN.
      Fail("Несоответствие типа: "_cp + v.str);
    }
  }
  return 0;
}

// Creates or overwrites a variable for later scripts and expressions, under the same upper-case
// key the lexer gives: a value set as RowNo is read by rowno.
void TJetScript::SetNumber(const std::string& name, double value) {
  TValue v;
  v.kind = VK::Number;
  v.num = value;
  vars_[UpperName(name)] = v;
}

}  // namespace koru
