// The plain menu tree.
#include "ReportsSRC/Reports/client/MenuTree.h"

namespace koru {

// Builds a menu tree in which each node owns its children; the raw pointers handed out stay valid
// as siblings are added, because only the owning pointers move.
TMenuNode* TMenuNode::Item(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return children_[static_cast<std::size_t>(index)].get();
}

TMenuNode* TMenuNode::Insert(int index) {
  auto node = std::make_unique<TMenuNode>();
  // Taken before the move below empties node.
  TMenuNode* raw = node.get();
  // With three children, -1 or 3 appends, while 1 inserts before the second.
  if (index < 0 || index >= Count())
    children_.push_back(std::move(node));
  else
    children_.insert(children_.begin() + index, std::move(node));
  return raw;
}

TMenuNode* TMenuNode::Add(const std::string& caption) {
  TMenuNode* n = Insert(-1);
  n->SetCaption(caption);
  return n;
}

TMenuNode* TMenuNode::Find(const std::string& caption) const {
  for (const auto& c : children_)
    if (c->caption_ == caption) return c.get();
  return nullptr;
}

TMenuItem* TMenuNode::Factory(TMenuItem* parent, int index) {
  // A null parent or another TMenuItem class yields nullptr, and nothing is inserted.
  auto* node = dynamic_cast<TMenuNode*>(parent);
  return node ? node->Insert(index) : nullptr;
}

}  // namespace koru
