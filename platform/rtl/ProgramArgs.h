// The command line of the project's programs, read one way by all of them:
// --help (or -h) asks for the help, options take their values from the next
// argument, numbers are whole decimal numbers within their bounds, and a
// wrong call is refused with one line that names the argument or value at
// fault, then the usage, and exit status 2.
#pragma once

#include <climits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace koru {

// A wrong call; its message names what was wrong (UTF-8, one line).
class EBadCall : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Whether --help or -h is among the arguments after the program's name.
bool HelpAsked(int argc, char** argv);

// Writes "<program>: <what>", the usage and "<program> --help <helpHint>"
// on the error output and returns the exit status of a wrong call, 2.
int RefuseCall(std::string_view program, std::string_view what, std::string_view usage, std::string_view helpHint);

// A whole decimal number (digits only: no sign, blank or other base) within
// [lo, hi].
bool ParseWholeNumber(std::string_view text, long lo, long hi, long& out);

// The arguments after the program's name, taken one after another; each
// reader throws EBadCall naming what it found wrong.
class TProgramArgs {
 public:
  TProgramArgs(int argc, char** argv);

  bool More() const { return next_ < args_.size(); }
  std::size_t Left() const { return args_.size() - next_; }
  // The next argument.
  std::string Next();
  // The next argument as the value of option, which has just been read.
  std::string ValueOf(std::string_view option);
  // The next argument as the value of option: a whole number in [lo, hi]
  // (hi INT_MAX or LONG_MAX: "lo or more").
  long NumberOf(std::string_view option, long lo, long hi = LONG_MAX);
  // The rest of the arguments, which must be exactly the ones names lists
  // ("<host-values.set>", "<out>"): a missing one or one too many is
  // refused, named (an option among arguments of the wrong count first).
  std::vector<std::string> Positional(const std::vector<std::string>& names);

 private:
  std::vector<std::string> args_;
  std::size_t next_ = 0;
};

// "unknown option: --x" for what looks like an option, else "unexpected
// argument: x".
std::string UnknownArgument(std::string_view arg);

}  // namespace koru
