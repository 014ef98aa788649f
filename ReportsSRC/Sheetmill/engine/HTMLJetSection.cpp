// Template sections parsed once and filled by value (see HTMLJetSection.h).
#include "ReportsSRC/Sheetmill/engine/HTMLJetSection.h"

#include <algorithm>

#include "ReportsSRC/Sheetmill/engine/HTMLJetText.h"

namespace koru::jet {

void TJetSection::Parse(const std::string& text) {
  text_ = text;
  slots_.clear();
  byName_.clear();
  // A tag runs from "&lt;#" to the first "&gt;" after it; an "&lt;#" with no
  // "&gt;" after it is text.
  std::size_t from = 0;
  for (;;) {
    std::size_t p = text_.find(kTagOpen, from);
    if (p == npos) break;
    std::size_t q = text_.find(kTagClose, p + kTagOpen.size());
    if (q == npos) break;
    TSlot s;
    s.start = p;
    s.end = q + kTagClose.size();
    s.content = text_.substr(p + kTagOpen.size(), q - p - kTagOpen.size());
    std::size_t paren = s.content.find('(');
    s.name = s.content.substr(0, paren);
    if (paren != npos && s.content.back() == ')' && s.content.size() > paren + 1) {
      s.formatted = true;
      s.format = s.content.substr(paren + 1, s.content.size() - paren - 2);
    }
    byName_[s.name].push_back(static_cast<std::uint32_t>(slots_.size()));
    slots_.push_back(std::move(s));
    from = q + kTagClose.size();
  }
  state_.assign(slots_.size(), kOpen);
  values_.assign(slots_.size(), std::string());
  inserts_.clear();
  cuts_.clear();
}

void TJetSection::Reset() {
  std::fill(state_.begin(), state_.end(), kOpen);
  // The values' buffers are kept for the next copy.
  for (std::string& v : values_) v.clear();
  inserts_.clear();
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
  // Equal places keep the order they were put in.
  auto at = std::upper_bound(inserts_.begin(), inserts_.end(), pos,
                             [](std::size_t p, const std::pair<std::size_t, std::string>& e) { return p < e.first; });
  inserts_.emplace(at, pos, std::move(text));
}

void TJetSection::Cut(std::size_t from, std::size_t to) {
  if (to <= from) return;
  auto at = std::lower_bound(cuts_.begin(), cuts_.end(), std::make_pair(from, to));
  cuts_.emplace(at, from, to);
  for (std::size_t i = 0; i < slots_.size(); ++i)
    if (slots_[i].start >= from && slots_[i].start < to) state_[i] = kCut;
}

bool TJetSection::InCut(std::size_t pos, std::size_t* cutEnd) const {
  for (const auto& [a, b] : cuts_) {
    if (pos >= a && pos < b) {
      *cutEnd = b;
      return true;
    }
  }
  return false;
}

std::size_t TJetSection::Find(const std::string& what, std::size_t from) const {
  for (;;) {
    std::size_t p = text_.find(what, from);
    std::size_t cutEnd;
    if (p == npos || !InCut(p, &cutEnd)) return p;
    from = cutEnd;
  }
}

std::size_t TJetSection::RFind(const std::string& what, std::size_t pos) const {
  for (;;) {
    std::size_t p = text_.rfind(what, pos);
    std::size_t cutEnd;
    if (p == npos || !InCut(p, &cutEnd)) return p;
    if (p == 0) return npos;
    pos = p - 1;
  }
}

void TJetSection::RenderTo(std::string& out) const {
  static const std::string kBlank = "&nbsp;";
  if (inserts_.empty() && cuts_.empty()) {
    std::size_t from = 0;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      const TSlot& s = slots_[i];
      out.append(text_, from, s.start - from);
      out += state_[i] == kFilled ? values_[i] : kBlank;
      from = s.end;
    }
    out.append(text_, from, npos);
    return;
  }
  // With structural changes: the template text walked once, the inserted
  // texts, the cut parts and the tags taken in the order of their places.
  std::size_t from = 0, slot = 0, ins = 0, cut = 0;
  for (;;) {
    std::size_t nextIns = ins < inserts_.size() ? inserts_[ins].first : npos;
    std::size_t nextCut = cut < cuts_.size() ? cuts_[cut].first : npos;
    std::size_t nextSlot = slot < slots_.size() ? slots_[slot].start : npos;
    std::size_t next = std::min({nextIns, nextCut, nextSlot});
    if (next == npos) break;
    if (next > from) {
      out.append(text_, from, next - from);
      from = next;
    }
    if (next == nextIns) {
      if (nextIns >= from) out += inserts_[ins].second;
      ++ins;
    } else if (next == nextCut) {
      from = std::max(from, cuts_[cut].second);
      ++cut;
    } else {
      const TSlot& s = slots_[slot];
      if (state_[slot] != kCut && s.start >= from) {
        out += state_[slot] == kFilled ? values_[slot] : kBlank;
        from = s.end;
      }
      ++slot;
    }
  }
  if (from < text_.size()) out.append(text_, from, npos);
}

}  // namespace koru::jet
