#pragma once
// The bell tone: a sine from a 360-entry table, synthesised into one fixed
// buffer and written to the ALSA PCM "default" as unsigned 8-bit mono at
// 48000 samples per second. Synthesis is kept apart from the device so that
// what PlayTone writes can be reproduced and checked without a sound card.
#include <array>
#include <cstdint>
#include <vector>

namespace vistrel {

constexpr int32_t ToneSampleRate = 48000;
constexpr int32_t ToneSamplesPerMs = ToneSampleRate / 1000;
constexpr int32_t ToneBufferFrames = 9600;    // 200 ms
constexpr int32_t ToneMinWriteFrames = 2400;  // 50 ms: shorter writes are padded with silence
constexpr int32_t ToneFadeFrames = 480;       // 10 ms of fade at each end
constexpr int32_t ToneChopFrames = 120;       // 2.5 ms on, 2.5 ms off: 200 Hz
constexpr uint8_t ToneSilence = 128;          // zero level of unsigned 8-bit samples
constexpr uint32_t ToneLatencyUs = 500000;

// One period of the sine in whole degrees, scaled to a volume of 0..100.
using TSineTable = std::array<int8_t, 360>;

// Entry i is sin(i degrees) * Volume rounded to nearest, exact halves to
// even. Volume must be 0..100.
TSineTable BuildSineTable(int32_t Volume);

// The arguments of a tone after PlayTone's normalisation: magnitudes, with
// the frequency raised to at least 20 Hz, the duration to at least 50 ms and
// the volume lowered to at most 100. Wider than the arguments so that no
// magnitude or product overflows.
struct TToneArgs {
  int64_t FreqHz;
  int64_t DurationMs;
  int32_t Volume;
};
TToneArgs NormaliseToneArgs(int32_t FreqHz, int32_t DurationMs, int32_t Volume);

// Produces a tone buffer by buffer, exactly as PlayTone writes it. Holds no
// heap memory; any thread, one tone per object.
class TToneSynth {
 public:
  TToneSynth(int32_t FreqHz, int32_t DurationMs, int32_t Volume, bool Chopped);

  // Fills Buffer (ToneBufferFrames samples) with the next part of the tone
  // and returns how many of its frames make the next write: the tone samples
  // it holds, but at least ToneMinWriteFrames (the rest of the buffer is
  // silence). Returns 0 once the whole tone has been produced.
  int32_t FillBuffer(uint8_t* Buffer);

  const TSineTable& Table() const { return Table_; }

 private:
  TSineTable Table_;
  int64_t PhaseStep_;    // FreqHz * 360: degrees per second
  int64_t Phase_ = 0;    // accumulator, kept in (-ToneSampleRate, 0] between samples
  int32_t Index_ = 0;    // table entry of the next sample
  int64_t Elapsed_ = 0;  // samples since the tone began
  int64_t Remaining_;    // tone samples still to make
  bool Chopped_;
};

// The writes one PlayTone call makes, in order, each as many frames long as
// that write. For tests and tools; allocates.
std::vector<std::vector<uint8_t>> SynthesizeTone(int32_t FreqHz, int32_t DurationMs, int32_t Volume,
                                                 bool Chopped);

// Plays one tone on the ALSA PCM "default" and blocks until it has been
// played (drained). FreqHz in hertz, DurationMs in milliseconds, Volume
// 0..100 (normalised as NormaliseToneArgs says), Chopped switches the tone
// on and off at 200 Hz. Returns 1 when the device was opened and configured,
// whatever happens while playing (a failed write gets one recovery; if that
// fails the rest of the tone is dropped); 0 when opening or configuring
// failed, with no sound and no message. Opens and closes the device within
// the call. Bell thread only: ALSA is used by no other thread.
int32_t PlayTone(int32_t FreqHz, int32_t DurationMs, int32_t Volume, bool Chopped);

}  // namespace vistrel
