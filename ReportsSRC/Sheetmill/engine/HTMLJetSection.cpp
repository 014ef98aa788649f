// Template sections parsed once and filled by value (see HTMLJetSection.h).
#include "ReportsSRC/Sheetmill/engine/HTMLJetSection.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "ReportsSRC/Sheetmill/engine/HTMLJetText.h"

namespace koru::jet {

namespace {

constexpr char kMarkOpen = '\x01', kMarkClose = '\x02';

// The constant's index of a mark at p of text and the mark's end; false
// when text holds no whole mark of a known constant there.
bool ReadMark(const std::string& text, std::size_t p, std::size_t count, std::size_t& index, std::size_t& end) {
  std::size_t q = p + 1;
  index = 0;
  while (q < text.size() && text[q] >= '0' && text[q] <= '9' && q - p < 8) index = index * 10 + (text[q++] - '0');
  if (q == p + 1 || q >= text.size() || text[q] != kMarkClose || index >= count) return false;
  end = q + 1;
  return true;
}

// Whether text holds a head-row mark at m, right after a row's "<tr".
bool IsHeadRowMark(const std::string& text, std::size_t m) {
  return text[m] == kHeadRowMark && m >= 3 && text[m - 3] == '<' && (text[m - 2] | 0x20) == 't' &&
         (text[m - 1] | 0x20) == 'r';
}

}  // namespace

void DropHeadRowMarks(std::string& text) {
  for (std::size_t m = text.find(kHeadRowMark); m != npos; m = text.find(kHeadRowMark, m + 1))
    if (IsHeadRowMark(text, m)) text[m] = ' ';
}

std::string ConstantMark(std::size_t i) { return kMarkOpen + std::to_string(i) + kMarkClose; }

void PutConstants(std::string& text, const std::vector<std::string>& constants) {
  if (constants.empty() || text.find(kMarkOpen) == npos) return;
  std::string out;
  std::size_t from = 0;
  for (std::size_t p = text.find(kMarkOpen); p != npos; p = text.find(kMarkOpen, p + 1)) {
    std::size_t index, end;
    if (!ReadMark(text, p, constants.size(), index, end)) continue;
    out.append(text, from, p - from);
    out += constants[index];
    from = end;
    p = end - 1;
  }
  out.append(text, from, npos);
  text.swap(out);
}

void TJetSection::Parse(const std::string& text, const std::vector<std::string>* constants) {
  text_ = text;
  // The head rows' marks become the blanks they stand for; their rows'
  // places are kept.
  headRows_.clear();
  for (std::size_t m = text_.find(kHeadRowMark); m != npos; m = text_.find(kHeadRowMark, m + 1)) {
    if (!IsHeadRowMark(text_, m)) continue;
    text_[m] = ' ';
    TRowSpan row{m - 3, npos};
    const std::size_t close = text_.find("</tr", m);
    const std::size_t gt = close == npos ? npos : text_.find('>', close);
    if (gt != npos) row.end = gt + 1;
    headRows_.push_back(row);
  }
  slots_.clear();
  byName_.clear();
  values_.clear();
  state_.clear();
  const std::size_t constantCount = constants ? constants->size() : 0;
  // A tag runs from "&lt;#" to the first "&gt;" after it; an "&lt;#" with no
  // "&gt;" after it is text.
  bool tagsLeft = true;
  std::size_t from = 0;
  for (;;) {
    std::size_t p = tagsLeft ? text_.find(kTagOpen, from) : npos;
    std::size_t q = p == npos ? npos : text_.find(kTagClose, p + kTagOpen.size());
    if (q == npos) {
      tagsLeft = false;
      p = npos;
    }
    std::size_t m = constantCount ? text_.find(kMarkOpen, from) : npos;
    if (m != npos && m < p) {
      std::size_t index, end;
      if (!ReadMark(text_, m, constantCount, index, end)) {
        from = m + 1;
        continue;
      }
      TSlot s;
      s.start = m;
      s.end = end;
      slots_.push_back(std::move(s));
      state_.push_back(kConstant);
      values_.push_back((*constants)[index]);
      from = end;
      continue;
    }
    if (p == npos) break;
    TSlot s;
    s.start = p;
    s.end = q + kTagClose.size();
    s.content = text_.substr(p + kTagOpen.size(), q - p - kTagOpen.size());
    // A constant inside a tag is part of it (a currency name in a number's
    // format), as the template put it there.
    if (constantCount) PutConstants(s.content, *constants);
    std::size_t paren = s.content.find('(');
    s.name = s.content.substr(0, paren);
    if (paren != npos && s.content.back() == ')' && s.content.size() > paren + 1) {
      s.formatted = true;
      s.format = s.content.substr(paren + 1, s.content.size() - paren - 2);
    }
    byName_[s.name].push_back(static_cast<std::uint32_t>(slots_.size()));
    slots_.push_back(std::move(s));
    state_.push_back(kOpen);
    values_.emplace_back();
    from = q + kTagClose.size();
  }
  inserts_.clear();
  insertsSorted_ = true;
  cuts_.clear();
}

void TJetSection::Reset() {
  // The values' buffers are kept for the next copy; constants stay.
  for (std::size_t i = 0; i < state_.size(); ++i) {
    if (state_[i] == kConstant) continue;
    state_[i] = kOpen;
    values_[i].clear();
  }
  inserts_.clear();
  insertsSorted_ = true;
  cuts_.clear();
}

void TJetSection::Fill(std::size_t i, std::string value) {
  state_[i] = kFilled;
  values_[i] = std::move(value);
}

const std::vector<std::uint32_t>* TJetSection::Named(const std::string& name) const {
  if (slots_.empty()) return nullptr;
  auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : &it->second;
}

bool TJetSection::FillPlain(const std::string& name, const std::string& text) {
  const std::vector<std::uint32_t>* list = Named(name);
  if (!list) return false;
  bool any = false;
  for (std::uint32_t i : *list) {
    if (state_[i] != kOpen || slots_[i].content.size() != name.size()) continue;
    state_[i] = kFilled;
    values_[i] = text;
    any = true;
  }
  return any;
}

bool TJetSection::HasOpen(const std::string& name) const {
  const std::vector<std::uint32_t>* list = Named(name);
  if (!list) return false;
  for (std::uint32_t i : *list)
    if (state_[i] == kOpen) return true;
  return false;
}

void TJetSection::Insert(std::size_t pos, std::string text) {
  if (!inserts_.empty() && pos < inserts_.back().first) insertsSorted_ = false;
  inserts_.emplace_back(pos, std::move(text));
}

void TJetSection::Cut(std::size_t from, std::size_t to) {
  if (to <= from) return;
  // The slots are in the order of their places in the text: only those
  // starting within the cut are visited, not every slot of the section for
  // every cut (a journal of many rows cuts once a row).
  auto first = std::lower_bound(slots_.begin(), slots_.end(), from,
                                [](const TSlot& s, std::size_t p) { return s.start < p; });
  for (auto it = first; it != slots_.end() && it->start < to; ++it) {
    const std::size_t i = static_cast<std::size_t>(it - slots_.begin());
    if (state_[i] != kConstant) state_[i] = kCut;
  }
  // The parts it overlaps become one with it.
  auto it = cuts_.lower_bound(from);
  if (it != cuts_.begin()) {
    auto before = std::prev(it);
    if (before->second > from) it = before;
  }
  while (it != cuts_.end() && it->first < to) {
    from = std::min(from, it->first);
    to = std::max(to, it->second);
    it = cuts_.erase(it);
  }
  cuts_.emplace(from, to);
}

bool TJetSection::InCut(std::size_t pos, std::size_t* cutStart, std::size_t* cutEnd) const {
  auto it = cuts_.upper_bound(pos);
  if (it == cuts_.begin()) return false;
  --it;
  if (pos >= it->second) return false;
  *cutStart = it->first;
  *cutEnd = it->second;
  return true;
}

std::size_t TJetSection::Find(const std::string& what, std::size_t from, std::size_t before) const {
  // Only text where an occurrence starting before `before` can lie is read.
  std::string_view text(text_);
  if (before != npos && !what.empty()) text = text.substr(0, std::min(text.size(), before + what.size() - 1));
  for (;;) {
    std::size_t p = text.find(what, from);
    std::size_t cutStart, cutEnd;
    if (p == npos || !InCut(p, &cutStart, &cutEnd)) return p;
    from = cutEnd;
  }
}

std::size_t TJetSection::RFind(const std::string& what, std::size_t pos) const {
  for (;;) {
    std::size_t p = text_.rfind(what, pos);
    std::size_t cutStart, cutEnd;
    if (p == npos || !InCut(p, &cutStart, &cutEnd)) return p;
    if (cutStart == 0) return npos;
    pos = cutStart - 1;
  }
}

void TJetSection::RenderTo(std::string& out, std::vector<TRowSpan>* rows) const {
  static const std::string kBlank = "&nbsp;";
  const bool placeRows = rows && !headRows_.empty();
  if (inserts_.empty() && cuts_.empty() && !placeRows) {
    std::size_t from = 0;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      const TSlot& s = slots_[i];
      out.append(text_, from, s.start - from);
      out += state_[i] == kOpen ? kBlank : values_[i];
      from = s.end;
    }
    out.append(text_, from, npos);
    return;
  }
  // The template places of the head rows whose places in out are wanted,
  // in order; each is put before any text inserted at the same place.
  std::vector<std::size_t> points;
  if (placeRows) {
    for (const TRowSpan& r : headRows_) {
      points.push_back(r.start);
      if (r.end != npos) points.push_back(r.end);
    }
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
  }
  std::vector<std::size_t> placed(points.size(), npos);  // npos: inside a part cut away
  if (!insertsSorted_) {
    // Equal places keep the order they were put in.
    std::stable_sort(inserts_.begin(), inserts_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    insertsSorted_ = true;
  }
  // With structural changes: the template text walked once, the inserted
  // texts, the cut parts and the tags taken in the order of their places.
  std::size_t from = 0, slot = 0, ins = 0, point = 0;
  auto cut = cuts_.begin();
  for (;;) {
    std::size_t nextPoint = point < points.size() ? points[point] : npos;
    std::size_t nextIns = ins < inserts_.size() ? inserts_[ins].first : npos;
    std::size_t nextCut = cut != cuts_.end() ? cut->first : npos;
    std::size_t nextSlot = slot < slots_.size() ? slots_[slot].start : npos;
    std::size_t next = std::min({nextPoint, nextIns, nextCut, nextSlot});
    if (next == npos) break;
    if (next > from) {
      out.append(text_, from, next - from);
      from = next;
    }
    if (next == nextPoint) {
      std::size_t cutStart, cutEnd;
      if (next >= from || !InCut(next, &cutStart, &cutEnd)) placed[point] = out.size();
      ++point;
    } else if (next == nextIns) {
      if (nextIns >= from) out += inserts_[ins].second;
      ++ins;
    } else if (next == nextCut) {
      from = std::max(from, cut->second);
      ++cut;
    } else {
      const TSlot& s = slots_[slot];
      if (state_[slot] != kCut && s.start >= from) {
        out += state_[slot] == kOpen ? kBlank : values_[slot];
        from = s.end;
      }
      ++slot;
    }
  }
  if (from < text_.size()) out.append(text_, from, npos);
  auto placeOf = [&](std::size_t p) {
    return placed[static_cast<std::size_t>(std::lower_bound(points.begin(), points.end(), p) - points.begin())];
  };
  for (const TRowSpan& r : headRows_) {
    if (!placeRows) break;
    const std::size_t start = placeOf(r.start);
    if (start == npos) continue;
    rows->push_back({start, r.end == npos ? npos : placeOf(r.end)});
  }
}

}  // namespace koru::jet
