// Bytes per second through WriteTextChar with drawing on, for the two kinds of
// traffic that matter: a program listing, and short lines that scroll the
// whole screen at every line. The bitmap is brought up to date every
// `update` bytes, as the window does before it paints.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>

#include "common/types.h"
#include "platform/controls.h"
#include "platform/graphics.h"
#include "terminal/char_output.h"
#include "terminal/screen.h"

namespace vistrel {
namespace {

constexpr std::size_t kWorkloadSize = 1 << 20;

// 1 MiB of printable lines of MinLen to MaxLen characters from First..0x7E,
// each ended by CR LF; the same bytes on every run.
std::string Lines(unsigned Seed, int MinLen, int MaxLen, int First) {
  std::mt19937 rng(Seed);
  std::uniform_int_distribution<int> len(MinLen, MaxLen), ch(First, 0x7E);
  std::string s;
  s.reserve(kWorkloadSize + MaxLen + 2);
  while (s.size() < kWorkloadSize) {
    for (int n = len(rng); n > 0; --n) s += static_cast<char>(ch(rng));
    s += "\r\n";
  }
  s.resize(kWorkloadSize);
  return s;
}

// A program listing: lines of 20 to 79 characters, spaces included.
std::string ProgramListing() {
  return Lines(1, 20, 79, 0x20);
}

// Lines of 1 to 8 visible characters written on the bottom row, so that
// every LF scrolls all 24 rows.
std::string ShortScrollingLines() {
  return Lines(2, 1, 8, 0x21);
}

// The screen as start-up leaves it: 10 x 19 cells of "Monospace" at 16
// pixels, cleared, cursor on the bottom row.
struct Screen {
  TBitmap bmp{ScreenCols * 10, ScreenRows * 19};
  TControl label;
  Screen() {
    bmp.Canvas().Font.Name = "Monospace";
    bmp.Canvas().Font.SetPixelHeight(16);
    label.Width = 10;
    label.Height = 19;
    TextCanvas = &bmp.Canvas();
    CellLabel = &label;
    ClearTextArea(1, 1, ScreenCols, ScreenRows);
    SetCursorPos(1, ScreenRows);
    UpdateTextBitmap();
  }
  ~Screen() {
    TextCanvas = nullptr;
    CellLabel = nullptr;
  }
};

void Run(benchmark::State& state, const std::string& data) {
  Screen screen;
  const std::size_t update = static_cast<std::size_t>(state.range(0));
  // Fill the glyph cache once; the first sight of each glyph is a one-off.
  for (unsigned char c : data.substr(0, 65536)) WriteTextChar(c);
  UpdateTextBitmap();
  for (auto _ : state) {
    std::size_t next = update;
    for (std::size_t i = 0; i < data.size(); ++i) {
      WriteTextChar(static_cast<uint8_t>(data[i]));
      if (i + 1 == next) {
        UpdateTextBitmap();
        next += update;
      }
    }
    UpdateTextBitmap();
    benchmark::DoNotOptimize(screen.bmp.ScanLine(0)[0]);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * data.size());
}

void BM_ProgramListing(benchmark::State& state) {
  static const std::string data = ProgramListing();
  Run(state, data);
}

void BM_ShortLinesScrollingScreen(benchmark::State& state) {
  static const std::string data = ShortScrollingLines();
  Run(state, data);
}

// 2048 bytes is what one 45 ms render tick takes at 460800 baud, so the
// bitmap is updated as often as the window would paint at the line rate;
// 131072 is a long backlog drained in one tick.
BENCHMARK(BM_ProgramListing)->Arg(2048)->Arg(131072)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShortLinesScrollingScreen)->Arg(2048)->Arg(131072)->Unit(benchmark::kMillisecond);

// Repainting a whole screen after a full scroll: the cost the window pays per
// paint when text streams.
void BM_UpdateAfterFullScroll(benchmark::State& state) {
  Screen screen;
  for (int r = 1; r <= ScreenRows; ++r)
    for (int c = 1; c <= ScreenCols; ++c)
      DrawCharAt(c, r, static_cast<uint8_t>(0x21 + (r * 7 + c) % 94));
  UpdateTextBitmap();
  for (auto _ : state) {
    ScrollTextArea(1, 1, ScreenCols, ScreenRows, 1);
    UpdateTextBitmap();
  }
}
BENCHMARK(BM_UpdateAfterFullScroll)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vistrel

BENCHMARK_MAIN();
