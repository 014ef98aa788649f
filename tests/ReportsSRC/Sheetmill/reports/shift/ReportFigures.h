// Figures read back from a report's outputs as a reader reads them: the
// rows of a text form's ruled tables, the rows and cells of an HTML page's
// tables, and the amount that follows a label. Texts are Windows-1251.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

namespace figures {

// A figure of a text form or a page ("17 095,31", "-1 283,69"); 0 when it has no digit.
inline double Amount(const std::string& cell) {
  std::string t;
  for (char c : cell) {
    if ((c >= '0' && c <= '9') || c == '-') t += c;
    if (c == ',') t += '.';
  }
  return t.empty() ? 0.0 : std::strtod(t.c_str(), nullptr);
}

inline bool HasDigit(const std::string& s) { return s.find_first_of("0123456789") != std::string::npos; }

inline std::string Trimmed(const std::string& s) {
  const std::size_t b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

inline std::vector<std::string> TextLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from <= text.size()) {
    std::size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(from, end - from);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    from = end + 1;
  }
  return lines;
}

// The cells (trimmed) of the text lines with `bars` column bars whose cell
// `probe` holds a digit; cell 0 is what stands before the first bar.
inline std::vector<std::vector<std::string>> TextRows(const std::string& text, std::size_t bars, std::size_t probe) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : TextLines(text)) {
    if (line.empty() || line[0] != '|') continue;
    std::vector<std::string> cells;
    std::size_t from = 0;
    for (std::size_t p = line.find('|'); p != std::string::npos; p = line.find('|', from)) {
      cells.push_back(Trimmed(line.substr(from, p - from)));
      from = p + 1;
    }
    if (cells.size() == bars && probe < cells.size() && HasDigit(cells[probe])) rows.push_back(cells);
  }
  return rows;
}

// The figure that follows `label` on its line (up to the next wide gap);
// a huge negative number when the label is missing.
inline double AfterLabel(const std::string& text, const std::string& label) {
  const std::size_t at = text.find(label);
  if (at == std::string::npos) return -1e18;
  std::size_t from = text.find_first_not_of(' ', at + label.size());
  std::size_t end = from;
  while (end < text.size() && text[end] != '\r' && text[end] != '\n' && text.compare(end, 2, "  ") != 0) ++end;
  return Amount(text.substr(from, end - from));
}

// The figure that follows `label` in a page's plain text: digits, their
// group blanks, a sign and a decimal comma, up to the next word.
inline double FigureAfter(const std::string& text, const std::string& label) {
  const std::size_t at = text.find(label);
  if (at == std::string::npos) return -1e18;
  std::size_t p = text.find_first_not_of(' ', at + label.size()), end = p;
  while (end < text.size()) {
    const char c = text[end];
    const bool digitNext = end + 1 < text.size() && text[end + 1] >= '0' && text[end + 1] <= '9';
    if ((c >= '0' && c <= '9') || c == ',' || c == '-' || (c == ' ' && digitNext)) ++end;
    else break;
  }
  return Amount(text.substr(p, end - p));
}

// The figures of a text line after `label`, split at its wide gaps.
inline std::vector<double> FiguresAfter(const std::string& text, const std::string& label) {
  std::vector<double> v;
  const std::size_t at = text.find(label);
  if (at == std::string::npos) return v;
  const std::size_t eol = text.find_first_of("\r\n", at);
  const std::string rest = text.substr(at + label.size(), eol - at - label.size());
  std::size_t p = 0;
  while (p < rest.size()) {
    const std::size_t b = rest.find_first_not_of(' ', p);
    if (b == std::string::npos) break;
    std::size_t e = rest.find("  ", b);
    if (e == std::string::npos) e = rest.size();
    v.push_back(Amount(rest.substr(b, e - b)));
    p = e;
  }
  return v;
}

// The text of a piece of HTML: tags dropped, the entities a report writes
// read back, runs of blanks made one.
inline std::string PlainText(const std::string& html) {
  std::string out;
  for (std::size_t i = 0; i < html.size(); ++i) {
    const char c = html[i];
    if (c == '<') {
      const std::size_t close = html.find('>', i);
      if (close == std::string::npos) break;
      i = close;
      out += ' ';
      continue;
    }
    if (c == '&') {
      static const std::pair<const char*, char> entities[] = {
          {"&nbsp;", ' '}, {"&quot;", '"'}, {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}};
      bool done = false;
      for (const auto& [name, ch] : entities)
        if (html.compare(i, std::char_traits<char>::length(name), name) == 0) {
          out += ch;
          i += std::char_traits<char>::length(name) - 1;
          done = true;
          break;
        }
      if (done) continue;
    }
    out += (c == '\r' || c == '\n' || c == '\t' || c == '\xA0') ? ' ' : c;
  }
  std::string squeezed;
  for (char c : out)
    if (c != ' ' || (!squeezed.empty() && squeezed.back() != ' ')) squeezed += c;
  return Trimmed(squeezed);
}

// The part of a page from the first `from` on, up to the next `to` (to the end
// when `to` is empty or missing); empty when `from` is missing.
inline std::string Part(const std::string& html, const std::string& from, const std::string& to = "") {
  const std::size_t b = html.find(from);
  if (b == std::string::npos) return std::string();
  const std::size_t e = to.empty() ? std::string::npos : html.find(to, b + from.size());
  return html.substr(b, e == std::string::npos ? std::string::npos : e - b);
}

// The rows of the tables of a piece of HTML, each its cells' plain texts.
inline std::vector<std::vector<std::string>> HtmlRows(const std::string& html) {
  std::vector<std::vector<std::string>> rows;
  auto lower = [](std::string s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
  };
  const std::string l = lower(html);
  for (std::size_t tr = l.find("<tr"); tr != std::string::npos; tr = l.find("<tr", tr + 3)) {
    const std::size_t end = l.find("</tr", tr);
    std::vector<std::string> cells;
    for (std::size_t td = l.find("<td", tr); td != std::string::npos && td < end; td = l.find("<td", td + 3)) {
      const std::size_t open = l.find('>', td);
      std::size_t close = l.find("</td", open);
      if (close == std::string::npos || close > end) close = end;
      cells.push_back(PlainText(html.substr(open + 1, close - open - 1)));
    }
    rows.push_back(cells);
    if (end == std::string::npos) break;
  }
  return rows;
}

}  // namespace figures
