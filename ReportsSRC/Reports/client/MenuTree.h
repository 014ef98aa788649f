// The abstract menu tree through which the report client adds its items to
// the host's menus, and a plain in-memory tree the host can hand over (the
// workplace stand-in renders it with Qt, tests read it directly). Texts are
// Windows-1251; shortcuts use the system's 16-bit shortcut code.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace koru {

// Shortcut code: virtual-key code in the low byte, modifier bits above.
using TShortCut = std::uint16_t;
inline constexpr TShortCut scNone = 0, scShift = 0x2000, scCtrl = 0x4000, scAlt = 0x8000;
inline constexpr std::uint16_t vkF4 = 0x73, vkF5 = 0x74, vkF6 = 0x75, vkNumpad0 = 0x60;
inline constexpr TShortCut ShortCut(std::uint16_t key, TShortCut modifiers) {
  return static_cast<TShortCut>(key | modifiers);
}

// One menu item of the host; its children are the items of its submenu.
class TMenuItem {
 public:
  virtual ~TMenuItem() = default;
  virtual std::string Caption() const = 0;
  virtual void SetCaption(const std::string& caption) = 0;
  virtual void SetHint(const std::string& hint) = 0;
  virtual void SetHelpContext(int context) = 0;
  virtual void SetShortCut(TShortCut shortCut) = 0;
  virtual void SetOnClick(std::function<void()> onClick) = 0;
  virtual void SetName(const std::string& name) = 0;
  virtual void SetVisible(bool visible) = 0;
  virtual int Count() const = 0;
  virtual TMenuItem* Item(int index) const = 0;
};

// The host's item factory: a new item inserted into Parent at Index (-1
// appends); the host owns it.
using TMenuItemFactoryProc = TMenuItem* (*)(TMenuItem* parent, int index);

// A plain menu tree.
class TMenuNode : public TMenuItem {
 public:
  std::string Caption() const override { return caption_; }
  void SetCaption(const std::string& caption) override { caption_ = caption; }
  void SetHint(const std::string& hint) override { hint_ = hint; }
  void SetHelpContext(int context) override { helpContext_ = context; }
  void SetShortCut(TShortCut shortCut) override { shortCut_ = shortCut; }
  void SetOnClick(std::function<void()> onClick) override { onClick_ = std::move(onClick); }
  void SetName(const std::string& name) override { name_ = name; }
  void SetVisible(bool visible) override { visible_ = visible; }
  int Count() const override { return static_cast<int>(children_.size()); }
  TMenuNode* Item(int index) const override;

  const std::string& Hint() const { return hint_; }
  int HelpContext() const { return helpContext_; }
  TShortCut ShortCutCode() const { return shortCut_; }
  const std::string& Name() const { return name_; }
  bool Visible() const { return visible_; }
  bool HasOnClick() const { return static_cast<bool>(onClick_); }
  void Click() const {
    if (onClick_) onClick_();
  }
  // A new child at Index (-1 or past the end: appended).
  TMenuNode* Insert(int index);
  TMenuNode* Add(const std::string& caption);
  // The first child with this caption (nullptr when none).
  TMenuNode* Find(const std::string& caption) const;

  // The factory over plain trees: Parent must be a TMenuNode.
  static TMenuItem* Factory(TMenuItem* parent, int index);

 private:
  std::string caption_, hint_, name_;
  int helpContext_ = 0;
  TShortCut shortCut_ = scNone;
  bool visible_ = true;
  std::function<void()> onClick_;
  std::vector<std::unique_ptr<TMenuNode>> children_;
};

}  // namespace koru
