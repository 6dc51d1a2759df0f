#pragma once
// Popup menus with submenus, dividers, check marks and radio groups, on GTK 2.
// Window thread only.
#include <string>
#include <vector>

#include "platform/forms.h"

typedef struct _GtkWidget GtkWidget;

namespace vistrel {

class TMenuItem : public TObject {
 public:
  // A caption of "-" makes a divider. Radio items show a round check mark;
  // items of one GroupIndex exclude each other when checked.
  explicit TMenuItem(std::string Caption, bool RadioItem = false, int GroupIndex = 0);
  ~TMenuItem() override;
  TMenuItem(const TMenuItem&) = delete;
  TMenuItem& operator=(const TMenuItem&) = delete;

  const std::string& Caption() const { return caption_; }
  bool IsDivider() const { return caption_ == "-"; }
  bool RadioItem() const { return radio_; }
  int GroupIndex() const { return group_; }

  // Checking a radio item unchecks the others of its group under the same
  // parent. Clicking an item does not change its check by itself: its
  // OnClick handler sets the mark.
  bool Checked() const { return checked_; }
  void SetChecked(bool C);

  bool Visible() const { return visible_; }
  void SetVisible(bool V);

  // Appends Item as the last entry of this item's submenu.
  void Add(TMenuItem* Item);
  const std::vector<TMenuItem*>& Items() const { return items_; }
  TMenuItem* ParentItem() const { return parent_; }

  TNotifyEvent OnClick;

  // Runs the item as a click of the user does (tests, keyboard commands).
  void Click();

  GtkWidget* Widget() const { return widget_; }

 private:
  void ApplyChecked();
  static void Activated(GtkWidget*, void* Self);
  std::string caption_;
  bool radio_;
  int group_;
  bool checked_ = false;
  bool visible_ = true;
  bool syncing_ = false;
  TMenuItem* parent_ = nullptr;
  std::vector<TMenuItem*> items_;
  GtkWidget* widget_ = nullptr;
  GtkWidget* submenu_ = nullptr;
  friend class TPopupMenu;
};

class TPopupMenu : public TObject {
 public:
  TPopupMenu();
  ~TPopupMenu() override;
  TPopupMenu(const TPopupMenu&) = delete;
  TPopupMenu& operator=(const TPopupMenu&) = delete;

  // The top level of the menu; its items are the menu's entries.
  TMenuItem& Items() { return root_; }
  void Add(TMenuItem* Item) { root_.Add(Item); }

  // Runs OnPopup, then opens the menu with its top-left corner at the screen
  // position (X, Y), or at the pointer.
  void PopUp(int X, int Y);
  void PopUp();
  TNotifyEvent OnPopup;

  // True while the menu is open on the screen.
  bool IsOpen() const;

 private:
  void Open(bool AtPoint, int X, int Y);
  TMenuItem root_{"", false, 0};
  int x_ = 0, y_ = 0;
};

}  // namespace vistrel
