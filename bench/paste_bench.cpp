// How long the window thread spends preparing a paste: splitting a file into
// lines and normalising the text, for a file at the size limit (the worst a
// paste from a file can ask) and for a typical clipboard text. Both run on
// the window thread in one go, so the goal is that a file at the limit takes
// well under 100 ms here (under a second on a board ten times slower).
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "input/paste.h"

namespace {

using namespace vistrel;

// A program listing with CR LF line ends, trailing blanks, TABs and a few
// bytes above 0x7F, from a fixed seed.
std::string Listing(std::size_t Size) {
  std::mt19937 rng(1234);
  std::uniform_int_distribution<int> len(0, 79), ch(0x20, 0x7E), odd(0, 40);
  std::string s;
  s.reserve(Size + 100);
  while (s.size() < Size) {
    const int n = len(rng);
    for (int i = 0; i < n; ++i) {
      const int o = odd(rng);
      s += o == 0 ? '\t' : o == 1 ? static_cast<char>(0xC3) : static_cast<char>(ch(rng));
    }
    if (odd(rng) < 8) s += "   ";
    s += "\r\n";
  }
  s.resize(Size);
  return s;
}

void BM_FileAtTheLimit(benchmark::State& State) {
  const std::string bytes = Listing(static_cast<std::size_t>(PasteFileLimit));
  for (auto _ : State) {
    std::string text = NormalisePasteText(FileLinesText(bytes));
    benchmark::DoNotOptimize(text.data());
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * PasteFileLimit);
}
BENCHMARK(BM_FileAtTheLimit)->Unit(benchmark::kMillisecond);

void BM_ClipboardText(benchmark::State& State) {
  const std::string bytes = Listing(static_cast<std::size_t>(State.range(0)));
  for (auto _ : State) {
    std::string text = NormalisePasteText(bytes);
    benchmark::DoNotOptimize(text.data());
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * State.range(0));
}
BENCHMARK(BM_ClipboardText)->Arg(4096)->Arg(256 * 1024)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
