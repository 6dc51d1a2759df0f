#pragma once
// A graphics layer of the default size for the graphics tests, installed as
// GraphicsCanvas for the lifetime of the fixture; the terminal's state is put
// back as a whole afterwards.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "graphics/primitives.h"
#include "headless_terminal.h"
#include "platform/graphics.h"

namespace vistrel {

constexpr int kLayerWidth = 800;   // 80 cells of 10 pixels
constexpr int kLayerHeight = 456;  // 24 cells of 19 pixels

class GraphicsLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_.emplace();
    GraphicsCanvas = &layer_.Canvas();
    // As start-up leaves it: red ink of width 1, pen at the origin.
    GraphicsInk(255, 0, 0, 1);
  }
  void TearDown() override { saved_.reset(); }

  TCanvas& Canvas() { return layer_.Canvas(); }
  TColor Pixel(int x, int y) { return layer_.Canvas().GetPixel(x, y); }

  std::vector<TColor> Snapshot() {
    std::vector<TColor> v;
    v.reserve(static_cast<std::size_t>(kLayerWidth) * kLayerHeight);
    for (int y = 0; y < kLayerHeight; ++y)
      for (int x = 0; x < kLayerWidth; ++x) v.push_back(Pixel(x, y));
    return v;
  }

  // Paints every pixel with a colour of its own, never black.
  void Number() {
    for (int y = 0; y < kLayerHeight; ++y)
      for (int x = 0; x < kLayerWidth; ++x) Canvas().SetPixel(x, y, Numbered(x, y));
  }
  static TColor Numbered(int x, int y) { return 1 + y * kLayerWidth + x; }

  void Paint(TColor c) {
    const TColor old = Canvas().Brush.Color;
    Canvas().Brush.Color = c;
    Canvas().FillRect(0, 0, kLayerWidth, kLayerHeight);
    Canvas().Brush.Color = old;
  }

  TBitmap layer_{kLayerWidth, kLayerHeight};
  std::optional<testing_support::SavedTerminalState> saved_;
};

}  // namespace vistrel
