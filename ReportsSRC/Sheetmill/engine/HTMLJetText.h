// Text helpers shared by the parts of the template engine (not for reports).
#pragma once

#include <string>
#include <string_view>

#include "Library/Tools.h"
#include "platform/rtl/Exceptions.h"

namespace koru::jet {

inline constexpr std::string_view kTagOpen = "&lt;#";
inline constexpr std::string_view kTagClose = "&gt;";
inline constexpr std::size_t npos = std::string::npos;

// As long as the first "<" of s starts a closing tag, cut s through its ">".
void RemoveLeadingClosingTags(std::string& s);
// As long as the last "<" of s does not start a closing tag, cut s before it.
void RemoveTrailingOpeningTags(std::string& s);
// Replaces every occurrence of what by with, left to right, in one pass.
std::string ReplaceAll(const std::string& s, std::string_view what, std::string_view with);
// Every "&lt;#name&gt;" of section becomes text; returns whether any was.
bool FillPlain(std::string& section, const std::string& lowName, const std::string& text);
// Every "&lt;#name(" ... ")&gt;" of section becomes make(format), where format
// is the text between "(" and ")&gt;".
template <class F>
void FillFormatted(std::string& section, const std::string& lowName, F make) {
  std::string head = std::string(kTagOpen) + lowName + "(";
  if (section.find(head) == npos) return;
  std::string out;
  std::size_t from = 0;
  for (;;) {
    std::size_t p = section.find(head, from);
    if (p == npos) break;
    std::size_t fs = p + head.size();
    std::size_t q = section.find(")&gt;", fs);
    if (q == npos) break;
    out.append(section, from, p - from);
    out += make(section.substr(fs, q - fs));
    from = q + 5;
  }
  out.append(section, from, npos);
  section.swap(out);
}
// Wraps any exception raised by body as the system does (RaiseWrapped of
// Library/Tools.h): a new exception of the same class whose message is
// context + " -> " + message, with the class marker " <# Class #>" added once.
template <class F>
void Wrapped(const std::string& context, F body) {
  try {
    body();
  } catch (...) {
    ::koru::RaiseWrapped(context);
  }
}

}  // namespace koru::jet
