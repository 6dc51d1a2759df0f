// Bytes per second through the escape interpreter alone, and through the
// whole receive chain (RenderByte: both interpreters and the character
// output) with drawing on, for a stream heavy with CSI sequences and for plain
// text. The allocs_per_byte counter counts
// heap allocations made inside the timed loop.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <random>
#include <string>

#include "../tests/unit/headless_terminal.h"
#include "common/types.h"
#include "terminal/receive.h"
#include "terminal/screen.h"
#include "terminal/terminal_state.h"

namespace {
std::atomic<uint64_t> g_allocations{0};
}  // namespace

// Replacing the global allocator with malloc and free is exactly what the
// warning takes for a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {

using namespace vistrel;

constexpr std::size_t kStreamSize = 1 << 20;
// The window paints the text layer once per render tick; at the line's full
// rate a tick carries about 2 KiB.
constexpr std::size_t kBytesPerPaint = 2048;

std::string Printable(std::mt19937& rng, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>(0x20 + rng() % 95);
  return s;
}

// A full-screen application's output: positioning, erasing and colouring
// around short pieces of text, as an editor or a status display sends.
std::string CsiStream() {
  std::mt19937 rng(42);
  std::string s;
  while (s.size() < kStreamSize) {
    s += "\x1b[" + std::to_string(1 + rng() % 24) + ";" + std::to_string(1 + rng() % 80) + "H";
    switch (rng() % 6) {
      case 0: s += "\x1b[K"; break;
      case 1: s += "\x1b[" + std::to_string(rng() % 3) + "K"; break;
      case 2:
        s += "\x1b[1;" + std::to_string(30 + rng() % 8) + ";4" + std::to_string(rng() % 8) + "m";
        break;
      case 3: s += "\x1b[0m"; break;
      case 4: s += "\x1b[" + std::to_string(1 + rng() % 5) + "A\x1b[2C"; break;
      case 5: s += "\x1b[" + std::to_string(1 + rng() % 9) + "X"; break;
    }
    s += Printable(rng, static_cast<int>(1 + rng() % 12));
  }
  s.resize(kStreamSize);
  return s;
}

// A program listing: lines of 20 to 79 characters ending in CR LF.
std::string PlainStream() {
  std::mt19937 rng(7);
  std::string s;
  while (s.size() < kStreamSize) s += Printable(rng, static_cast<int>(20 + rng() % 60)) + "\r\n";
  s.resize(kStreamSize);
  return s;
}

const std::string& Stream(int64_t kind) {
  static const std::string csi = CsiStream();
  static const std::string plain = PlainStream();
  return kind == 0 ? csi : plain;
}

// The terminal as start-up leaves it, drawing on its own bitmap; made once.
void SetUpScreen() {
  static testing_support::HeadlessScreen screen;
  StartTerminalState();
}

void SetCounters(benchmark::State& state, uint64_t allocations, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["allocs_per_byte"] =
      static_cast<double>(allocations) / static_cast<double>(state.iterations() * bytes);
}

void BM_FilterOnly(benchmark::State& state) {
  const std::string& s = Stream(state.range(0));
  SetUpScreen();  // the commands still act on the screen state
  const uint64_t before = g_allocations.load();
  for (auto _ : state) {
    std::size_t passed = 0;
    for (char c : s) passed += FilterEscapes(static_cast<uint8_t>(c)).size();
    benchmark::DoNotOptimize(passed);
  }
  SetCounters(state, g_allocations.load() - before, s.size());
}

void BM_FilterAndDraw(benchmark::State& state) {
  const std::string& s = Stream(state.range(0));
  SetUpScreen();
  SkipTextDraw = false;
  const uint64_t before = g_allocations.load();
  for (auto _ : state) {
    std::size_t next_paint = kBytesPerPaint;
    for (std::size_t i = 0; i < s.size(); ++i) {
      RenderByte(static_cast<uint8_t>(s[i]));
      if (i == next_paint) {
        UpdateTextBitmap();
        next_paint += kBytesPerPaint;
      }
    }
    UpdateTextBitmap();
  }
  SetCounters(state, g_allocations.load() - before, s.size());
}

BENCHMARK(BM_FilterOnly)->ArgName("plain")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterOnly)->ArgName("csi")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterAndDraw)->ArgName("plain")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterAndDraw)->ArgName("csi")->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
