/*
 * Builds the GTK 2 widgets behind the menu model and passes their activations on to OnClick. Each
 * item creates and sinks its own widget, but only once the application is initialised. Add creates
 * an item's submenu widget the first time it gets a child that has a widget. The popup's root item
 * has no widget, so its submenu is the popup itself. checked_ holds the check state; ApplyChecked
 * copies it into the widget with syncing_ set, so that the activate signal GTK raises for the
 * change is ignored.
 */
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <exception>

#include "platform/menus.h"

namespace vistrel {

TMenuItem::TMenuItem(std::string Caption, bool RadioItem, int GroupIndex)
    : caption_(std::move(Caption)), radio_(RadioItem), group_(GroupIndex) {
  // Without a display no widgets exist, and Add only records the tree.
  if (!Application.Initialized()) return;  // a menu without a display is only its model
  if (IsDivider()) {
    widget_ = gtk_separator_menu_item_new();
  } else if (radio_) {
    // A check item drawn as a radio: the group logic is ours, so that the
    // click handler decides the mark.
    widget_ = gtk_check_menu_item_new_with_label(caption_.c_str());
    gtk_check_menu_item_set_draw_as_radio(GTK_CHECK_MENU_ITEM(widget_), TRUE);
  } else {
    widget_ = gtk_menu_item_new_with_label(caption_.c_str());
  }
  // Sinking the floating reference keeps the widget alive until the destructor's unref, whatever
  // menu it sits in.
  g_object_ref_sink(widget_);
  gtk_widget_show(widget_);
  // Dividers get no handler; this is the signal data that the destructor disconnects by.
  if (!IsDivider()) g_signal_connect(widget_, "activate", G_CALLBACK(&TMenuItem::Activated), this);
}

// Unlinks the item from its parent and orphans its children without deleting them; the handler is
// disconnected before the widget is destroyed.
TMenuItem::~TMenuItem() {
  if (parent_) {
    auto& v = parent_->items_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
  }
  for (TMenuItem* i : items_) i->parent_ = nullptr;
  if (widget_) {
    g_signal_handlers_disconnect_by_data(widget_, this);
    gtk_widget_destroy(widget_);
    g_object_unref(widget_);
  }
  if (submenu_) {
    gtk_widget_destroy(submenu_);
    g_object_unref(submenu_);
  }
}

void TMenuItem::Add(TMenuItem* Item) {
  Item->parent_ = this;
  items_.push_back(Item);
  if (!Item->widget_) return;
  // Created on the first child that has a widget; the root has no widget_, so its submenu stays
  // unattached and becomes the popup.
  if (!submenu_) {
    submenu_ = gtk_menu_new();
    g_object_ref_sink(submenu_);
    if (widget_) gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget_), submenu_);
  }
  gtk_menu_shell_append(GTK_MENU_SHELL(submenu_), Item->widget_);
}

void TMenuItem::ApplyChecked() {
  // Only radio items are check widgets; a plain item keeps its mark in checked_ alone.
  if (!widget_ || !GTK_IS_CHECK_MENU_ITEM(widget_)) return;
  syncing_ = true;
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget_), checked_);
  syncing_ = false;
}

void TMenuItem::SetChecked(bool C) {
  checked_ = C;
  // Example: radio items A and B of group 1 under one parent, A checked; B.SetChecked(true) clears
  // A and its widget. Unchecking never checks another item.
  if (C && radio_ && parent_) {
    for (TMenuItem* sibling : parent_->items_) {
      if (sibling != this && sibling->radio_ && sibling->group_ == group_ && sibling->checked_) {
        sibling->checked_ = false;
        sibling->ApplyChecked();
      }
    }
  }
  ApplyChecked();
}

void TMenuItem::SetVisible(bool V) {
  visible_ = V;
  if (!widget_) return;
  if (V) {
    gtk_widget_show(widget_);
  } else {
    gtk_widget_hide(widget_);
  }
}

void TMenuItem::Click() {
  if (OnClick) OnClick(this);
}

void TMenuItem::Activated(GtkWidget*, void* Self) {
  auto* item = static_cast<TMenuItem*>(Self);
  // Ignores the signal that ApplyChecked's own change raises.
  if (item->syncing_) return;
  // GTK has already flipped a check item; the mark is the handler's to set.
  item->ApplyChecked();
  // An item with children only opens its submenu.
  if (!item->items_.empty()) return;  // opening a submenu is no click
  // A handler's exception is logged here rather than left to escape into GTK's C callback.
  try {
    item->Click();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vistrel: menu handler failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "vistrel: menu handler failed\n");
  }
  Application.RequestFlush();
}

// The root item has no widget; its submenu is the popup itself.
TPopupMenu::TPopupMenu() = default;

// root_'s destructor destroys the popup submenu and orphans its entries.
TPopupMenu::~TPopupMenu() = default;

void TPopupMenu::PopUp(int X, int Y) {
  Open(true, X, Y);
}

void TPopupMenu::PopUp() {
  Open(false, 0, 0);
}

bool TPopupMenu::IsOpen() const {
  GtkWidget* menu = const_cast<TPopupMenu*>(this)->root_.submenu_;
  return menu && gtk_widget_get_visible(menu);
}

void TPopupMenu::Open(bool AtPoint, int X, int Y) {
  // OnPopup runs before the submenu is looked up, so it may add the first entries and the menu
  // still opens.
  if (OnPopup) {
    try {
      OnPopup(this);
    } catch (...) {
      std::fprintf(stderr, "vistrel: popup handler failed\n");
    }
  }
  GtkWidget* menu = root_.submenu_;
  if (!menu) return;
  // Kept in members because the captureless position callback reaches them only through the data
  // pointer.
  x_ = X;
  y_ = Y;
  GtkMenuPositionFunc place = nullptr;
  if (AtPoint) {
    place = [](GtkMenu*, gint* x, gint* y, gboolean* push_in, gpointer data) {
      auto* self = static_cast<TPopupMenu*>(data);
      *x = self->x_;
      *y = self->y_;
      *push_in = TRUE;
    };
  }
  // With no position function GTK places the menu at the pointer.
  gtk_menu_popup(GTK_MENU(menu), nullptr, nullptr, place, this, 0, gtk_get_current_event_time());
}

}  // namespace vistrel
