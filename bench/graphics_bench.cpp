// Throughput of the graphics stage of the render pump and cost of the
// primitives on a layer of the default size (800 x 456).
#include <benchmark/benchmark.h>

#include <string>

#include "common/types.h"
#include "graphics/commands.h"
#include "graphics/primitives.h"
#include "platform/graphics.h"

namespace vistrel {
namespace {

// Points the global GraphicsCanvas at its own 800 x 456 bitmap and resets the other globals the
// drawing code reads, so each benchmark starts from the same state; bmp is built before this body
// runs, so its canvas already exists here.
struct Layer {
  Layer() {
    GraphicsCanvas = &bmp.Canvas();
    GraphicsImage = nullptr;
    CommPort.State = PortOffline;
    DiagMode = DiagOff;
    GraphicsInk(255, 0, 0, 1);
  }
  // Clears the global before bmp is destroyed, so GraphicsCanvas never points at a freed bitmap
  // once the benchmark ends.
  ~Layer() { GraphicsCanvas = nullptr; }
  TBitmap bmp{800, 456};
};

// One Layer serves every iteration; out is reused from byte to byte, and DoNotOptimize after each
// call keeps the work on it from being dropped.
void Pump(benchmark::State& state, const std::string& bytes) {
  Layer layer;
  ShortString out;
  for (auto _ : state) {
    for (char ch : bytes) {
      FilterGraphicsCommands(out, static_cast<uint8_t>(ch));
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes.size());
}

// Text without commands: the common case, one byte in, one byte out.
void BM_PlainText(benchmark::State& state) {
  std::string text;
  // 4096 bytes cycling through the 95 printable characters: i = 95 gives a space again.
  for (int i = 0; i < 4096; ++i) text += static_cast<char>(' ' + i % 95);
  Pump(state, text);
}
BENCHMARK(BM_PlainText);

// A stream of short lines drawn one after another, as a plotting program sends.
void BM_LineCommands(benchmark::State& state) {
  // Line i runs from (12i, 7i) to (799 - 12i, 455 - 7i): i = 0 joins opposite corners of the
  // layer, and i = 63 runs from (756, 441) to (43, 14).
  std::string text;
  for (int i = 0; i < 64; ++i)
    text += "\x10LINE " + std::to_string(i * 12) + "," + std::to_string(i * 7) + "," +
            std::to_string(799 - i * 12) + "," + std::to_string(455 - i * 7) + "\r\n";
  Pump(state, text);
}
BENCHMARK(BM_LineCommands);

void BM_PlotCommands(benchmark::State& state) {
  std::string text;
  // x = 3i reaches 765 and y = i reaches 255, so all 256 points lie within the layer; each command
  // ends with CR alone.
  for (int i = 0; i < 256; ++i)
    text += "\x10P " + std::to_string(i * 3) + " " + std::to_string(i) + "\r";
  Pump(state, text);
}
BENCHMARK(BM_PlotCommands);

void BM_FillWholeLayer(benchmark::State& state) {
  Layer layer;
  // The ink goes 1, 2, ... 250 and round again, so two fills in a row never use the same colour.
  int colour = 0;
  for (auto _ : state) {
    GraphicsInk(1 + colour++ % 250, 0, 0, 1);
    GraphicsFill(400, 228);
  }
}
BENCHMARK(BM_FillWholeLayer)->Unit(benchmark::kMicrosecond);

void BM_CircleThin(benchmark::State& state) {
  Layer layer;
  for (auto _ : state) GraphicsArc(100, 10, 540, 450, 0, 0);
}
BENCHMARK(BM_CircleThin)->Unit(benchmark::kMicrosecond);

void BM_ArcWide(benchmark::State& state) {
  Layer layer;
  GraphicsInk(0, 255, 0, 9);
  for (auto _ : state) GraphicsArc(100, 10, 540, 450, 30, 300);
}
BENCHMARK(BM_ArcWide)->Unit(benchmark::kMicrosecond);

void BM_LineWide(benchmark::State& state) {
  Layer layer;
  GraphicsInk(0, 255, 0, 9);
  for (auto _ : state) GraphicsLine(0, 0, 799, 455);
}
BENCHMARK(BM_LineWide)->Unit(benchmark::kMicrosecond);

// Extreme arguments cost no more than on-screen ones.
void BM_ExtremeShapes(benchmark::State& state) {
  Layer layer;
  // lo is written as -2147483647 - 1 because 2147483648 does not fit in a 32-bit int.
  constexpr int32_t lo = -2147483647 - 1, hi = 2147483647;
  for (auto _ : state) {
    GraphicsInk(0, 0, 255, hi);
    GraphicsLine(lo, lo, hi, hi);
    GraphicsInk(0, 0, 255, 1);
    GraphicsArc(lo, lo, hi, hi, 10, 20);
    GraphicsScroll(lo, lo, hi, hi, lo, 3);
  }
}
BENCHMARK(BM_ExtremeShapes)->Unit(benchmark::kMicrosecond);

void BM_ScrollWholeLayer(benchmark::State& state) {
  Layer layer;
  for (auto _ : state) GraphicsScroll(0, 0, 799, 455, 0, -19);
}
BENCHMARK(BM_ScrollWholeLayer)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vistrel

BENCHMARK_MAIN();
