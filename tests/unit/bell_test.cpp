#include <alsa/asoundlib.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "bell/bell_thread.h"
#include "bell/tone.h"
#include "common/types.h"

namespace vistrel {
namespace {

using Samples = std::vector<uint8_t>;

Samples Concat(const std::vector<Samples>& writes) {
  Samples all;
  for (const Samples& w : writes) all.insert(all.end(), w.begin(), w.end());
  return all;
}

std::vector<size_t> Sizes(const std::vector<Samples>& writes) {
  std::vector<size_t> sizes;
  for (const Samples& w : writes) sizes.push_back(w.size());
  return sizes;
}

// sin(i degrees) * volume rounded half to even, worked out without relying
// on sin() landing on the right side of an exact half: the halves are the
// four angles whose sine is +-1/2.
int ReferenceEntry(int i, int volume) {
  if (i == 30 || i == 150 || i == 210 || i == 330) {
    int half = volume / 2;
    if (volume % 2 == 1 && half % 2 == 1) ++half;  // an odd volume gives x.5: go to even
    return i < 180 ? half : -half;
  }
  return static_cast<int>(std::lround(std::sin(i * std::numbers::pi / 180) * volume));
}

// The sample at position k of a tone whose arguments are already normalised,
// from the closed form of the phase: after k samples the table has moved by
// ceil(k * freq * 360 / 48000) degrees.
uint8_t ReferenceSample(int64_t freq, int64_t durationMs, int volume, bool chopped, int64_t k) {
  int64_t total = durationMs * 48;
  if (k >= total) return 128;
  if (chopped && (k / 120) % 2 == 1) return 128;
  int64_t degrees = (k * freq * 360 + 47999) / 48000;
  int64_t e = ReferenceEntry(static_cast<int>(degrees % 360), volume);
  int64_t n = total - k;
  int64_t v = e;
  if (k < 480)
    v = k * e / 480;
  else if (n < 480)
    v = n * e / 480;
  return static_cast<uint8_t>(v + 128);
}

// --- Sine table -------------------------------------------------------------

TEST(SineTable, EntriesAreRoundedSineTimesVolume) {
  struct Case {
    int volume, index, expected;
  };
  const Case cases[] = {
      {50, 0, 0},   {50, 90, 50},   {50, 270, -50}, {50, 180, 0}, {50, 30, 25},
      {50, 45, 35}, {50, 225, -35}, {100, 60, 87},  {100, 1, 2},  {100, 359, -2},
      {1, 30, 0},   {1, 210, 0},    {3, 30, 2},     {3, 150, 2},  {3, 210, -2},
      {3, 330, -2}, {5, 30, 2},     {5, 330, -2},   {7, 30, 4},   {7, 210, -4},
      {0, 90, 0},   {0, 270, 0},    {1, 90, 1},     {1, 270, -1}, {99, 30, 50},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BuildSineTable(c.volume)[c.index], c.expected)
        << "volume " << c.volume << ", entry " << c.index;
  }
}

TEST(SineTable, EveryVolumeGivesASymmetricWaveWithinHalfAStep) {
  for (int volume = 0; volume <= 100; ++volume) {
    TSineTable t = BuildSineTable(volume);
    for (int i = 0; i < 360; ++i) {
      ASSERT_EQ(t[i], ReferenceEntry(i, volume)) << "volume " << volume << ", entry " << i;
      ASSERT_EQ(t[(i + 180) % 360], -t[i]) << "volume " << volume << ", entry " << i;
      ASSERT_LE(std::abs(t[i] - std::sin(i * std::numbers::pi / 180) * volume), 0.5 + 1e-9);
    }
  }
}

// --- Arguments --------------------------------------------------------------

TEST(ToneArgs, AreMagnitudesWithinTheirLimits) {
  struct Case {
    int32_t freq, dur, vol;
    int64_t wantFreq, wantDur;
    int32_t wantVol;
  };
  const Case cases[] = {
      {420, 102, 50, 420, 102, 50},
      {5, 10, 250, 20, 50, 100},
      {-420, -102, -50, 420, 102, 50},
      {0, 0, 0, 20, 50, 0},
      {20, 50, 100, 20, 50, 100},
      {19, 49, 101, 20, 50, 100},
      {-5, -10, -250, 20, 50, 100},
      {INT_MIN, INT_MIN, INT_MIN, 2147483648LL, 2147483648LL, 100},
      {INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, 100},
  };
  for (const Case& c : cases) {
    TToneArgs a = NormaliseToneArgs(c.freq, c.dur, c.vol);
    EXPECT_EQ(a.FreqHz, c.wantFreq) << c.freq;
    EXPECT_EQ(a.DurationMs, c.wantDur) << c.dur;
    EXPECT_EQ(a.Volume, c.wantVol) << c.vol;
  }
}

// --- Synthesis --------------------------------------------------------------

TEST(ToneSynthesis, SamplesFollowPhaseFadesAndChopping) {
  struct Case {
    int32_t freq, dur, vol;
    bool chopped;
  };
  const Case cases[] = {
      {420, 102, 50, true},  {420, 102, 50, false}, {440, 500, 100, false}, {20, 50, 1, true},
      {1000, 210, 77, true}, {47, 333, 33, false},  {12345, 60, 100, true}, {24000, 55, 90, false},
  };
  for (const Case& c : cases) {
    Samples got = Concat(SynthesizeTone(c.freq, c.dur, c.vol, c.chopped));
    int64_t tone = int64_t{c.dur} * 48;
    ASSERT_GE(static_cast<int64_t>(got.size()), tone);
    for (size_t k = 0; k < got.size(); ++k) {
      ASSERT_EQ(got[k], ReferenceSample(c.freq, c.dur, c.vol, c.chopped, k))
          << c.freq << " Hz, " << c.dur << " ms, volume " << c.vol << ", chopped " << c.chopped
          << ", sample " << k;
    }
  }
}

TEST(ToneSynthesis, BellAtVolume50IsOneChoppedWriteWithinRange) {
  std::vector<Samples> writes = SynthesizeTone(BellToneHz, BellToneMs, 50, true);
  ASSERT_EQ(writes.size(), 1u);
  const Samples& s = writes[0];
  ASSERT_EQ(s.size(), 4896u);
  auto [lo, hi] = std::minmax_element(s.begin(), s.end());
  // Every period passes within a few degrees of both peaks, where the
  // table holds the full volume.
  EXPECT_EQ(*lo, 128 - 50);
  EXPECT_EQ(*hi, 128 + 50);

  // 120 samples of tone, 120 of silence, in turn from the first sample.
  for (size_t start = 0; start < s.size(); start += 120) {
    size_t end = std::min(start + 120, s.size());
    bool silentWindow = (start / 120) % 2 == 1;
    bool allSilent =
        std::all_of(s.begin() + start, s.begin() + end, [](uint8_t b) { return b == 128; });
    EXPECT_EQ(allSilent, silentWindow) << "window at " << start;
  }

  // Fades: the swing grows over the first 480 samples and shrinks over the
  // last 480, from and to silence.
  EXPECT_EQ(s.front(), 128);
  EXPECT_EQ(s.back(), 128);
  for (size_t k = 0; k < 480; ++k) {
    EXPECT_LE(std::abs(s[k] - 128), static_cast<int>(k * 50 / 480)) << k;
    size_t n = s.size() - k;  // samples left, this one included
    EXPECT_LE(std::abs(s[s.size() - 1 - k] - 128), static_cast<int>((k + 1) * 50 / 480)) << n;
  }
  int steadyPeak = 0;
  for (size_t k = 480; k < s.size() - 480; ++k)
    steadyPeak = std::max(steadyPeak, std::abs(s[k] - 128));
  EXPECT_EQ(steadyPeak, 50);
}

TEST(ToneSynthesis, WritesAreBuffersOfToneButAtLeastFiftyMs) {
  struct Case {
    int32_t dur;
    std::vector<size_t> sizes;
  };
  const Case cases[] = {
      {102, {4896}},       {500, {9600, 9600, 4800}},
      {10, {2400}},        {50, {2400}},
      {51, {2448}},        {200, {9600}},
      {201, {9600, 2400}}, {210, {9600, 2400}},
      {250, {9600, 2400}}, {251, {9600, 2448}},
      {400, {9600, 9600}},
  };
  for (const Case& c : cases) {
    std::vector<Samples> writes = SynthesizeTone(440, c.dur, 60, false);
    EXPECT_EQ(Sizes(writes), c.sizes) << c.dur << " ms";
    // Whatever follows the tone's own samples in a padded write is silence.
    size_t tone = static_cast<size_t>(std::max(c.dur, 50)) * 48;
    Samples all = Concat(writes);
    ASSERT_GE(all.size(), tone);
    EXPECT_TRUE(std::all_of(all.begin() + tone, all.end(), [](uint8_t b) { return b == 128; }))
        << c.dur << " ms";
  }
}

TEST(ToneSynthesis, OutOfRangeArgumentsPlayAsTheirLimits) {
  struct Case {
    int32_t freq, dur, vol;
    bool chopped;
    int32_t sameFreq, sameDur, sameVol;
  };
  const Case cases[] = {
      {420, 10, 50, true, 420, 50, 50},       // shortest tone is 50 ms
      {5, 102, 50, false, 20, 102, 50},       // lowest frequency is 20 Hz
      {420, 102, 250, true, 420, 102, 100},   // loudest is 100
      {-420, -102, -50, true, 420, 102, 50},  // negatives act as magnitudes
      {-5, -10, -250, false, 20, 50, 100},   {0, 0, 0, true, 20, 50, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SynthesizeTone(c.freq, c.dur, c.vol, c.chopped),
              SynthesizeTone(c.sameFreq, c.sameDur, c.sameVol, c.chopped))
        << c.freq << " Hz, " << c.dur << " ms, volume " << c.vol;
  }
  // The comparison tells tones apart at all: one step off is another tone.
  EXPECT_NE(SynthesizeTone(21, 102, 50, false), SynthesizeTone(20, 102, 50, false));
  EXPECT_NE(SynthesizeTone(420, 51, 50, false), SynthesizeTone(420, 50, 50, false));
  EXPECT_NE(SynthesizeTone(420, 102, 99, false), SynthesizeTone(420, 102, 100, false));
}

TEST(ToneSynthesis, TwentyHertzRepeatsEvery2400Samples) {
  Samples s = Concat(SynthesizeTone(5, 300, 100, false));
  ASSERT_EQ(s.size(), 300u * 48);
  for (size_t k = 480; k + 2400 < s.size() - 480; ++k) ASSERT_EQ(s[k], s[k + 2400]) << k;
  // Not a shorter period: half a period later the wave is mirrored.
  for (size_t k = 480; k + 1200 < s.size() - 480; ++k)
    ASSERT_EQ(s[k] - 128, -(s[k + 1200] - 128)) << k;
}

size_t LongestSilence(const Samples& s, size_t from, size_t to) {
  size_t longest = 0, run = 0;
  for (size_t k = from; k < to; ++k) {
    run = s[k] == 128 ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

TEST(ToneSynthesis, UnchoppedToneRunsWithoutGaps) {
  for (int32_t vol : {1, 10, 50, 100}) {
    Samples plain = SynthesizeTone(BellToneHz, BellToneMs, vol, false)[0];
    Samples chopped = SynthesizeTone(BellToneHz, BellToneMs, vol, true)[0];
    // At 420 Hz the phase moves 3.15 degrees a sample: from volume 10 up only
    // at the zero crossings does a sample or two sit at the silence level.
    if (vol >= 10) {
      EXPECT_LE(LongestSilence(plain, 480, plain.size() - 480), 2u) << vol;
    }
    EXPECT_GE(LongestSilence(chopped, 480, chopped.size() - 480), 120u) << vol;
    // Chopping only silences; where it lets the tone through, it is the same tone.
    for (size_t k = 0; k < plain.size(); ++k) {
      if ((k / 120) % 2 == 0) {
        ASSERT_EQ(chopped[k], plain[k]) << k;
      }
    }
  }
}

TEST(ToneSynthesis, HugeFrequencyStaysQuick) {
  // The phase steps in one go, so even the largest frequency costs a few
  // operations a sample; the samples still follow the closed form.
  Samples s = Concat(SynthesizeTone(INT_MAX, 60, 100, false));
  ASSERT_EQ(s.size(), 60u * 48);
  for (size_t k = 0; k < s.size(); ++k)
    ASSERT_EQ(s[k], ReferenceSample(INT_MAX, 60, 100, false, k)) << k;
}

// --- The real ALSA path -----------------------------------------------------

// Points ALSA at a configuration of our own for the test's lifetime. alsa-lib
// keeps its global configuration once read, so it is dropped on the way in
// and out.
class AlsaFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vistrel-bell-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    raw_ = dir_ + "/tone.raw";
    conf_ = dir_ + "/asound.conf";
    const char* old = getenv("ALSA_CONFIG_PATH");
    hadOld_ = old != nullptr;
    if (old) old_ = old;
    savedCount_ = BellCount.load();
    savedVolume_ = BellVolume.load();
  }

  void TearDown() override {
    if (hadOld_)
      setenv("ALSA_CONFIG_PATH", old_.c_str(), 1);
    else
      unsetenv("ALSA_CONFIG_PATH");
    snd_config_update_free_global();
    BellCount = savedCount_;
    BellVolume = savedVolume_;
    unlink(raw_.c_str());
    unlink(conf_.c_str());
    rmdir(dir_.c_str());
  }

  void UseConfig(const std::string& text) {
    std::ofstream(conf_) << text;
    setenv("ALSA_CONFIG_PATH", conf_.c_str(), 1);
    snd_config_update_free_global();
  }

  // The default PCM writes every sample it is given to raw_, as is.
  void UseFileDevice() {
    UseConfig("pcm.!default {\n  type file\n  slave.pcm { type null }\n  file \"" + raw_ +
              "\"\n  format \"raw\"\n}\n");
  }

  bool RawExists() const { return access(raw_.c_str(), F_OK) == 0; }

  Samples ReadRaw() const {
    std::ifstream in(raw_, std::ios::binary);
    return Samples(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::string dir_, raw_, conf_, old_;
  bool hadOld_ = false;
  uint8_t savedCount_ = 0, savedVolume_ = 0;
};

TEST_F(AlsaFixture, PlayToneWritesExactlyTheSynthesisedBuffers) {
  struct Case {
    int32_t freq, dur, vol;
    bool chopped;
    std::vector<size_t> sizes;
  };
  const Case cases[] = {
      {BellToneHz, BellToneMs, 50, true, {4896}},
      {440, 500, 80, false, {9600, 9600, 4800}},
      {420, 210, 30, true, {9600, 2400}},
      {420, 10, 50, true, {2400}},
      {5, 102, 250, false, {4896}},
      {-420, -102, -50, true, {4896}},
  };
  UseFileDevice();
  for (const Case& c : cases) {
    unlink(raw_.c_str());
    ASSERT_EQ(PlayTone(c.freq, c.dur, c.vol, c.chopped), 1);
    std::vector<Samples> writes = SynthesizeTone(c.freq, c.dur, c.vol, c.chopped);
    EXPECT_EQ(Sizes(writes), c.sizes);
    EXPECT_EQ(ReadRaw(), Concat(writes)) << c.freq << " Hz, " << c.dur << " ms";
  }
  // The device sees the normalised tones, not merely equal ones.
  unlink(raw_.c_str());
  ASSERT_EQ(PlayTone(-5, -10, -250, false), 1);
  EXPECT_EQ(ReadRaw(), Concat(SynthesizeTone(20, 50, 100, false)));
}

TEST_F(AlsaFixture, BellToneOnTheDeviceIsChoppedWithinRange) {
  UseFileDevice();
  ASSERT_EQ(PlayTone(BellToneHz, BellToneMs, 50, true), 1);
  Samples s = ReadRaw();
  ASSERT_EQ(s.size(), 4896u);
  for (size_t k = 0; k < s.size(); ++k) {
    ASSERT_GE(s[k], 78) << k;
    ASSERT_LE(s[k], 178) << k;
    if ((k / 120) % 2 == 1) {
      ASSERT_EQ(s[k], 128) << k;
    }
  }
}

TEST_F(AlsaFixture, PlayToneReturnsZeroWithoutAUsableDevice) {
  struct Case {
    const char* what;
    std::string config;
  };
  const Case cases[] = {
      {"no default device", "pcm.other { type null }\n"},
      {"no such card", "pcm.!default { type hw card 97 device 0 }\n"},
      // Opens, but cannot be configured: it insists on two channels.
      {"two channels only",
       "pcm.!default {\n  type multi\n  slaves.a { pcm { type null } channels 1 }\n"
       "  bindings.0 { slave a channel 0 }\n  bindings.1 { slave a channel 0 }\n}\n"},
  };
  for (const Case& c : cases) {
    UseConfig(c.config);
    EXPECT_EQ(PlayTone(BellToneHz, BellToneMs, 50, true), 0) << c.what;
  }
  // The same process still plays once a device is there again.
  UseFileDevice();
  EXPECT_EQ(PlayTone(BellToneHz, BellToneMs, 50, true), 1);
  EXPECT_EQ(ReadRaw().size(), 4896u);
}

// --- The bell queue -----------------------------------------------------------

TEST_F(AlsaFixture, EachQueuedBellPlaysOneToneAtTheCurrentVolume) {
  UseFileDevice();
  BellCount = BellQueueLimit;
  for (int i = 0; i < BellQueueLimit; ++i) {
    uint8_t volume = static_cast<uint8_t>(10 + 6 * i);  // each bell takes the volume of its moment
    BellVolume = volume;
    unlink(raw_.c_str());
    ASSERT_EQ(BellPollStep(), TBellPoll::Played) << i;
    EXPECT_EQ(BellCount.load(), BellQueueLimit - 1 - i);
    EXPECT_EQ(ReadRaw(), SynthesizeTone(BellToneHz, BellToneMs, volume, true)[0]) << i;
  }
  unlink(raw_.c_str());
  EXPECT_EQ(BellPollStep(), TBellPoll::Idle);
  EXPECT_EQ(BellCount.load(), 0);
  EXPECT_FALSE(RawExists());
}

TEST_F(AlsaFixture, VolumeZeroConsumesBellsAtOnceWithoutSound) {
  UseFileDevice();
  BellVolume = 0;
  BellCount = BellQueueLimit;
  for (int i = 0; i < BellQueueLimit; ++i) {
    // No step sleeps or plays, so the whole queue goes within one poll.
    ASSERT_EQ(BellPollStep(), TBellPoll::Silent) << i;
    EXPECT_EQ(BellCount.load(), BellQueueLimit - 1 - i);
  }
  EXPECT_FALSE(RawExists());
}

TEST_F(AlsaFixture, BellsWithoutADeviceAreConsumedSilently) {
  UseConfig("pcm.other { type null }\n");
  BellVolume = 50;
  BellCount = 3;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(BellPollStep(), TBellPoll::Played) << i;
  EXPECT_EQ(BellCount.load(), 0);
  EXPECT_FALSE(RawExists());
}

TEST_F(AlsaFixture, CountChangedDuringAToneIsDecrementedAfterIt) {
  // The device is a FIFO too small for the whole bell, so the tone cannot end
  // until this thread reads it: the count can be changed while it plays.
  // The change is made as soon as the first of the bell waits in the FIFO,
  // before any of it is read. Not after the first read: that read makes room
  // for the rest of the bell, and the bell thread can finish the tone and
  // take its bell before this thread gets as far as the change.
  struct Case {
    const char* what;
    uint8_t before;
    bool set;  // set the count (volume hot key) rather than add to it (BEL)
    uint8_t value;
    uint8_t after;
  };
  const Case cases[] = {
      {"hot key during a queue", 5, true, 1, 0},
      {"hot key during the last bell", 1, true, 1, 0},
      {"BELs during a queue", 5, false, 2, 6},
      {"BEL during the last bell", 1, false, 1, 1},
  };
  ASSERT_EQ(mkfifo(raw_.c_str(), 0600), 0);
  UseFileDevice();
  BellVolume = 50;
  const Samples bell = SynthesizeTone(BellToneHz, BellToneMs, 50, true)[0];
  for (const Case& c : cases) {
    int fd = open(raw_.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_GE(fcntl(fd, F_SETPIPE_SZ, 4096), 4096);
    ASSERT_LT(static_cast<size_t>(fcntl(fd, F_GETPIPE_SZ)), bell.size());
    BellCount = c.before;
    TBellPoll result = TBellPoll::Idle;
    std::atomic<bool> stepReturned{false};
    std::thread bellThread([&] {
      result = BellPollStep();
      stepReturned = true;
    });

    Samples got;
    bool changed = false, stepReturnedAtChange = true;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      if (!changed && (p.revents & POLLIN)) {
        // Nothing has been read and the FIFO cannot hold the whole bell, so
        // the tone's writer is still waiting to write the rest of it.
        stepReturnedAtChange = stepReturned.load();
        if (c.set)
          BellCount = c.value;
        else
          BellCount += c.value;
        changed = true;
      }
      uint8_t buf[4096];
      ssize_t n = read(fd, buf, sizeof buf);
      if (n > 0) got.insert(got.end(), buf, buf + n);
      if (n == 0 && got.size() >= bell.size()) break;  // the tone's writer has closed
    }
    bellThread.join();
    close(fd);
    EXPECT_TRUE(changed) << c.what;
    EXPECT_FALSE(stepReturnedAtChange) << c.what << ": the count was changed after the tone";
    EXPECT_EQ(got, bell) << c.what;
    EXPECT_EQ(result, TBellPoll::Played) << c.what;
    EXPECT_EQ(BellCount.load(), c.after) << c.what;
  }
}

TEST_F(AlsaFixture, BellsQueuedMeanwhileAreNotLost) {
  // One thread queues bells as the window thread does while this one takes
  // them as the bell thread does; every bell queued must be taken exactly once.
  BellVolume = 0;
  BellCount = 0;
  constexpr int kBells = 3000;
  std::atomic<bool> stop{false}, added{false};
  std::thread adder([&] {
    for (int n = 0; n < kBells && !stop;) {
      uint8_t c = BellCount.load();
      if (c < BellQueueLimit && BellCount.compare_exchange_weak(c, c + 1)) ++n;
    }
    added = true;
  });
  int taken = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!(added && BellCount.load() == 0) && std::chrono::steady_clock::now() < deadline)
    if (BellPollStep() == TBellPoll::Silent) ++taken;
  stop = true;
  adder.join();
  EXPECT_EQ(taken, kBells);
  EXPECT_EQ(BellCount.load(), 0);
}

TEST_F(AlsaFixture, EmptyQueueIsLeftAtZero) {
  BellCount = 0;
  EXPECT_EQ(BellPollStep(), TBellPoll::Idle);
  EXPECT_EQ(BellCount.load(), 0);
}

// --- The thread ---------------------------------------------------------------

struct ThreadProbe {
  std::atomic<bool> done{false};
  size_t stackSize = 0;
  int detachState = -1;
};

void* Probe(void* arg) {
  auto* p = static_cast<ThreadProbe*>(arg);
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstacksize(&attr, &p->stackSize);
    pthread_attr_getdetachstate(&attr, &p->detachState);
    pthread_attr_destroy(&attr);
  }
  p->done = true;
  return nullptr;
}

TEST(BellThread, StartsDetachedWithTheGivenStack) {
  // glibc may hand a thread a cached stack somewhat larger than asked for, so
  // the stack is checked to be at least the size given; the larger size is
  // above the default thread stack, so it only passes if the size is applied.
  static ThreadProbe probes[2];  // outlive the detached threads whatever happens
  const size_t sizes[2] = {BellThreadStackSize, 4 * BellThreadStackSize};
  for (int i = 0; i < 2; ++i) {
    ThreadProbe& probe = probes[i];
    ASSERT_TRUE(StartDetachedThread(Probe, &probe, sizes[i]));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!probe.done && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_TRUE(probe.done);
    EXPECT_GE(probe.stackSize, sizes[i]);
    EXPECT_EQ(probe.detachState, PTHREAD_CREATE_DETACHED);
  }
}

int CountTasks(const char* name) {
  int n = 0;
  DIR* d = opendir("/proc/self/task");
  if (!d) return -1;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    if (!name) {
      ++n;
      continue;
    }
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string s;
    std::getline(comm, s);
    if (s == name) ++n;
  }
  closedir(d);
  return n;
}

// The real thread runs forever once started, so it is started in a child
// process of its own, where it cannot take bells from other tests.
void RunBellThreadInChild() {
  char tmpl[] = "/tmp/vistrel-bell-XXXXXX";
  if (!mkdtemp(tmpl)) _exit(10);
  std::string raw = std::string(tmpl) + "/tone.raw", conf = std::string(tmpl) + "/asound.conf";
  std::ofstream(conf) << "pcm.!default { type file slave.pcm { type null } file \"" << raw
                      << "\" format \"raw\" }\n";
  setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
  snd_config_update_free_global();
  auto finish = [&](int code, const char* why) {
    unlink(raw.c_str());
    unlink(conf.c_str());
    rmdir(tmpl);
    if (code) fprintf(stderr, "%s\n", why);
    _exit(code);
  };
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  auto waitFor = [&](auto cond) {
    while (!cond() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return cond();
  };

  BellVolume = 50;
  BellCount = 0;
  if (!StartBellThread()) finish(1, "bell thread did not start");
  if (!waitFor([] { return CountTasks(BellThreadName) == 1; })) finish(2, "no bell thread");
  int tasks = CountTasks(nullptr);
  if (!StartBellThread()) finish(3, "second start reported failure");
  if (CountTasks(nullptr) != tasks || CountTasks(BellThreadName) != 1)
    finish(4, "second start made another thread");

  BellCount = 3;
  if (!waitFor([] { return BellCount.load() == 0; })) finish(5, "queued bells not played");
  std::ifstream in(raw, std::ios::binary);
  Samples got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (got != SynthesizeTone(BellToneHz, BellToneMs, 50, true)[0]) finish(6, "wrong tone");

  // At volume 0 the queue empties without another tone reaching the device.
  unlink(raw.c_str());
  BellVolume = 0;
  BellCount = BellQueueLimit;
  if (!waitFor([] { return BellCount.load() == 0; })) finish(7, "silent bells not consumed");
  if (access(raw.c_str(), F_OK) == 0) finish(8, "volume 0 made a sound");
  finish(0, "");
}

TEST(BellThreadDeathTest, RealThreadStartsOncePlaysQueuedBellsAndNeverStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunBellThreadInChild(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vistrel
