/*
 * Reads a command line from front to back: the constructor copies the arguments into a list, and a
 * cursor, next_, moves over it as Next, ValueOf, NumberOf and Positional take from it. A reader
 * that finds something wrong throws EBadCall with a text that fits the "what" of RefuseCall, which
 * prints it and gives the exit status. Positional takes all that is left, so options have to be
 * read before it. HelpAsked looks at argv by itself and moves no cursor.
 */
#include "platform/rtl/ProgramArgs.h"

#include <climits>
#include <cstdio>

namespace koru {

namespace {

// A lone "-" is a plain argument, while "-5" counts as an option.
bool LooksLikeOption(std::string_view arg) { return arg.size() > 1 && arg[0] == '-'; }

}  // namespace

bool HelpAsked(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    // Compares whole arguments wherever they stand, so "-h" given as the value of an option also
    // asks for help.
    const std::string_view a = argv[i];
    if (a == "--help" || a == "-h") return true;
  }
  return false;
}

int RefuseCall(std::string_view program, std::string_view what, std::string_view usage, std::string_view helpHint) {
  std::string text;
  text.append(program).append(": ").append(what).append("\n");
  text.append(usage);
  if (!usage.empty() && usage.back() != '\n') text += '\n';
  text.append(program).append(" --help ").append(helpHint).append("\n");
  std::fputs(text.c_str(), stderr);
  return 2;
}

// out is written only on success; leading zeros are accepted, so "007" gives 7.
bool ParseWholeNumber(std::string_view text, long lo, long hi, long& out) {
  // Past 18 digits a long may overflow; no bound here needs more.
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
  long v = 0;
  for (char c : text) v = v * 10 + (c - '0');
  if (v < lo || v > hi) return false;
  out = v;
  return true;
}

std::string UnknownArgument(std::string_view arg) {
  return (LooksLikeOption(arg) ? "unknown option: " : "unexpected argument: ") + std::string(arg);
}

TProgramArgs::TProgramArgs(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) args_.emplace_back(argv[i]);
}

std::string TProgramArgs::Next() {
  if (!More()) throw EBadCall("an argument is missing");
  return args_[next_++];
}

std::string TProgramArgs::ValueOf(std::string_view option) {
  if (!More()) throw EBadCall(std::string(option) + " needs a value");
  return args_[next_++];
}

// The value is consumed before it is judged, so the cursor is past it even when this throws.
long TProgramArgs::NumberOf(std::string_view option, long lo, long hi) {
  const std::string text = ValueOf(option);
  long v = 0;
  if (ParseWholeNumber(text, lo, hi, v)) return v;
  const std::string range = hi == LONG_MAX || hi == INT_MAX ? std::to_string(lo) + " or more"
                                           : "from " + std::to_string(lo) + " to " + std::to_string(hi);
  throw EBadCall(std::string(option) + ": \"" + text + "\" is not a whole number " + range);
}

std::vector<std::string> TProgramArgs::Positional(const std::vector<std::string>& names) {
  // A call of the right length is taken as it is (a file may be named
  // "-x"); in one of the wrong length an option is the likelier mistake.
  if (Left() != names.size())
    for (std::size_t i = next_; i < args_.size(); ++i)
      if (LooksLikeOption(args_[i])) throw EBadCall(UnknownArgument(args_[i]));
  // With two names and three arguments left, args_[next_ + 2] is the first one too many.
  if (Left() > names.size()) throw EBadCall(UnknownArgument(args_[next_ + names.size()]));
  if (Left() < names.size()) {
    std::string missing;
    // Arguments present fill the names from the left: with one given for three names, the second
    // and third are reported.
    for (std::size_t i = Left(); i < names.size(); ++i) missing += (missing.empty() ? "" : " ") + names[i];
    throw EBadCall("missing " + missing);
  }
  std::vector<std::string> out(args_.begin() + static_cast<std::ptrdiff_t>(next_), args_.end());
  next_ = args_.size();
  return out;
}

}  // namespace koru
