#pragma once
// The display-free part of a window control: position, size, tag and
// visibility. The GTK layer derives real widgets from it; the core (text
// screen, graphics interpreter) uses only this interface, so it runs headless.
#include <cstdint>

namespace vistrel {

class TControl {
 public:
  virtual ~TControl() = default;

  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  int32_t Tag = 0;

  bool Visible() const { return visible_; }
  void SetVisible(bool v) {
    if (v != visible_) {
      visible_ = v;
      VisibleChanged();
    }
  }
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }

  // Asks for the control to be painted again soon (no-op without a display).
  virtual void Invalidate() {}

 protected:
  // Called after the visibility changed; widgets map or unmap themselves.
  virtual void VisibleChanged() {}

 private:
  bool visible_ = true;
};

}  // namespace vistrel
