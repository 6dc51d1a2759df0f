#include "bell/tone.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vistrel {

namespace {

// Only four angles give an exact half (30, 150, 210 and 330 degrees, at an
// odd volume), and there sin() comes out a hair off in either direction,
// which would round the two halves of the wave differently. Values that
// close to a half are taken as the exact half; every other entry of a table
// up to volume 100 lies well away from one (the nearest is 6.6e-5 away).
int8_t RoundHalfEven(double Value) {
  double twice = Value * 2;
  double nearestHalf = std::nearbyint(twice);
  if (std::fabs(twice - nearestHalf) < 1e-9) Value = nearestHalf / 2;
  return static_cast<int8_t>(std::nearbyint(Value));  // default mode: ties to even
}

// ALSA reports failures on stderr by default; a missing sound device would
// print a line for every bell. The results already say everything we act on.
void QuietAlsaError(const char*, int, const char*, int, const char*, ...) {}

// Closes the PCM on every way out of PlayTone.
class TPcm {
 public:
  TPcm() = default;
  TPcm(const TPcm&) = delete;
  TPcm& operator=(const TPcm&) = delete;
  ~TPcm() {
    if (Handle) snd_pcm_close(Handle);
  }
  snd_pcm_t* Handle = nullptr;
};

}  // namespace

TSineTable BuildSineTable(int32_t Volume) {
  TSineTable table{};
  for (int i = 0; i < 360; ++i)
    table[i] = RoundHalfEven(std::sin(i * std::numbers::pi / 180) * Volume);
  return table;
}

TToneArgs NormaliseToneArgs(int32_t FreqHz, int32_t DurationMs, int32_t Volume) {
  TToneArgs args;
  args.FreqHz = std::max<int64_t>(std::abs(int64_t{FreqHz}), 20);
  args.DurationMs = std::max<int64_t>(std::abs(int64_t{DurationMs}), 50);
  args.Volume = static_cast<int32_t>(std::min<int64_t>(std::abs(int64_t{Volume}), 100));
  return args;
}

TToneSynth::TToneSynth(int32_t FreqHz, int32_t DurationMs, int32_t Volume, bool Chopped)
    : Chopped_(Chopped) {
  TToneArgs args = NormaliseToneArgs(FreqHz, DurationMs, Volume);
  Table_ = BuildSineTable(args.Volume);
  PhaseStep_ = args.FreqHz * 360;
  Remaining_ = args.DurationMs * ToneSamplesPerMs;
}

int32_t TToneSynth::FillBuffer(uint8_t* Buffer) {
  if (Remaining_ <= 0) return 0;
  int32_t toneFrames = 0;
  for (int32_t pos = 0; pos < ToneBufferFrames; ++pos) {
    if (Remaining_ > 0) {
      int32_t entry = Table_[Index_];
      int32_t v = entry;
      if (Elapsed_ < ToneFadeFrames)
        v = static_cast<int32_t>(Elapsed_ * entry / ToneFadeFrames);
      else if (Remaining_ < ToneFadeFrames)
        v = static_cast<int32_t>(Remaining_ * entry / ToneFadeFrames);
      bool choppedOff = Chopped_ && (Elapsed_ / ToneChopFrames) % 2 == 1;
      Buffer[pos] = choppedOff ? ToneSilence : static_cast<uint8_t>(v + ToneSilence);
      ++toneFrames;
    } else {
      Buffer[pos] = ToneSilence;
    }
    // Step the table by whole degrees: as many as it takes to bring the
    // accumulator back to zero or below (the same as subtracting one sample
    // period at a time, without a loop that huge frequencies would make long).
    Phase_ += PhaseStep_;
    if (Phase_ > 0) {
      int64_t steps = (Phase_ + ToneSampleRate - 1) / ToneSampleRate;
      Phase_ -= steps * ToneSampleRate;
      Index_ = static_cast<int32_t>((Index_ + steps % 360) % 360);
    }
    ++Elapsed_;
    --Remaining_;
  }
  return std::max(toneFrames, ToneMinWriteFrames);
}

std::vector<std::vector<uint8_t>> SynthesizeTone(int32_t FreqHz, int32_t DurationMs, int32_t Volume,
                                                 bool Chopped) {
  std::vector<std::vector<uint8_t>> writes;
  TToneSynth synth(FreqHz, DurationMs, Volume, Chopped);
  uint8_t buffer[ToneBufferFrames];
  while (int32_t frames = synth.FillBuffer(buffer)) writes.emplace_back(buffer, buffer + frames);
  return writes;
}

int32_t PlayTone(int32_t FreqHz, int32_t DurationMs, int32_t Volume, bool Chopped) {
  snd_lib_error_set_handler(QuietAlsaError);
  TPcm pcm;
  if (snd_pcm_open(&pcm.Handle, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0) {
    pcm.Handle = nullptr;
    return 0;
  }
  if (snd_pcm_set_params(pcm.Handle, SND_PCM_FORMAT_U8, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                         ToneSampleRate, 1, ToneLatencyUs) < 0)
    return 0;

  TToneSynth synth(FreqHz, DurationMs, Volume, Chopped);
  uint8_t buffer[ToneBufferFrames];
  while (int32_t frames = synth.FillBuffer(buffer)) {
    // A short write or a failed one is not repeated: the tone only loses
    // those samples, and a bell that runs late is worse than a clipped one.
    snd_pcm_sframes_t written = snd_pcm_writei(pcm.Handle, buffer, frames);
    if (written < 0 && snd_pcm_recover(pcm.Handle, static_cast<int>(written), 0) < 0) break;
  }
  snd_pcm_drain(pcm.Handle);
  return 1;
}

}  // namespace vistrel
