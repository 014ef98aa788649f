// A section of a template (internal to the engine): its text cut once into
// literal text and tags ("&lt;#...&gt;"), and the values one copy of it
// (a row, a group's header, the totals) has been given. A value is kept
// beside its tag and only written out when the section is rendered: it is
// never searched for tags, formulas or markup again, so text a builder or a
// database gave can neither fill another tag nor bring a formula in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace koru::jet {

// A tag of the template text.
struct TSlot {
  std::size_t start = 0, end = 0;  // the tag's place in the section text, end just after "&gt;"
  std::string content;             // between "&lt;#" and "&gt;"
  std::string name;                // content up to "(" (all of it when none)
  std::string format;              // between "(" and the closing ")" of a formatted tag
  bool formatted = false;          // written name(format): content ends with ")"
};

// The mark a constant (a global template variable's value) stands as in the
// template text while Init cuts it: characters no template step looks for.
std::string ConstantMark(std::size_t i);
// Every mark of text replaced by its constant.
void PutConstants(std::string& text, const std::vector<std::string>& constants);

// The mark Init puts right after the "<tr" of each of the table's head rows
// while it cuts the template, where the page shows one blank. Sections take
// it out when they are parsed and keep the rows' places instead, so it
// never reaches a page and no page is searched for it.
inline constexpr char kHeadRowMark = '\x03';
// Every head-row mark of text as the blank it stands for.
void DropHeadRowMarks(std::string& text);

// A head row's place: from its "<tr" to just after the ">" of the "</tr"
// that closes it (npos when nothing closes it).
struct TRowSpan {
  std::size_t start = 0, end = 0;
};

class TJetSection {
 public:
  // Cuts text into literal text and tags, as the template gives it; every
  // tag is open afterwards. A constant's mark (ConstantMark) in text stands
  // for (*constants)[i]: written out as it is, never filled or read.
  void Parse(const std::string& text, const std::vector<std::string>* constants = nullptr);
  // Every tag open again, the structural changes gone (the next row).
  void Reset();
  const std::string& Text() const { return text_; }
  bool Empty() const { return text_.empty(); }

  std::size_t SlotCount() const { return slots_.size(); }
  const TSlot& Slot(std::size_t i) const { return slots_[i]; }
  // The tag has no value yet and was not cut away.
  bool Open(std::size_t i) const { return state_[i] == kOpen; }
  void Fill(std::size_t i, std::string value);

  // Every open "&lt;#name&gt;" gets text; whether any did.
  bool FillPlain(const std::string& name, const std::string& text);
  // Every open "&lt;#name(format)&gt;" gets make(format).
  template <class F>
  void FillFormatted(const std::string& name, F make) {
    const std::vector<std::uint32_t>* list = Named(name);
    if (!list) return;
    for (std::uint32_t i : *list)
      if (state_[i] == kOpen && slots_[i].formatted) Fill(i, make(slots_[i].format));
  }
  // Whether a tag of that name (plain or formatted) is open.
  bool HasOpen(const std::string& name) const;
  // Open tags of that name (plain and formatted), in order; null when none.
  const std::vector<std::uint32_t>* Named(const std::string& name) const;

  // Structural changes of this copy (a cell widened over the next ones):
  // text put in before the template character at pos, and template text
  // [from, to) left out with the tags in it. Each costs the logarithm of
  // the changes made so far, so a row widened over thousands of columns
  // stays linear in them.
  void Insert(std::size_t pos, std::string text);
  void Cut(std::size_t from, std::size_t to);
  // Where what next occurs in the template text at or after from, outside
  // the parts cut away; npos when nowhere, or when it starts only at or
  // after before (so a search for a row's end stops at the next cell
  // instead of reading the rest of a long row).
  std::size_t Find(const std::string& what, std::size_t from, std::size_t before = std::string::npos) const;
  // The last what starting at or before pos, outside the cut parts.
  std::size_t RFind(const std::string& what, std::size_t pos) const;

  // Appends the finished text: the template text with each tag's value, an
  // open tag as "&nbsp;". With rows, also the places in out of the head
  // rows this section holds (a row cut away gives none).
  void RenderTo(std::string& out, std::vector<TRowSpan>* rows = nullptr) const;
  std::string Render() const {
    std::string out;
    RenderTo(out);
    return out;
  }

 private:
  enum : std::uint8_t { kOpen = 0, kFilled = 1, kCut = 2, kConstant = 3 };
  // Whether pos lies in a part cut away; that part's start and end.
  bool InCut(std::size_t pos, std::size_t* cutStart, std::size_t* cutEnd) const;

  std::string text_;
  std::vector<TSlot> slots_;
  // The head rows' places in text_, in order.
  std::vector<TRowSpan> headRows_;
  std::unordered_map<std::string, std::vector<std::uint32_t>> byName_;
  // This copy's state.
  std::vector<std::uint8_t> state_;
  std::vector<std::string> values_;
  // The inserted texts in the order they came; sorted by place (equal
  // places in that order) when rendered, only if they came out of order.
  mutable std::vector<std::pair<std::size_t, std::string>> inserts_;
  mutable bool insertsSorted_ = true;
  // The parts cut away, start to end; overlapping cuts are one part (cuts
  // that only touch stay two: text inserted where the first ends is kept).
  std::map<std::size_t, std::size_t> cuts_;
};

}  // namespace koru::jet
