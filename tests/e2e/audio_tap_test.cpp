// AUDIOTAP against real PulseAudio servers of the tests' own (a null sink
// as the default sink): silence reads as silence, a tone played with
// paplay reads back at its level, and starts, stops and refusals behave.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "launcher/base64.h"
#include "launcher/text.h"
#include "services/audio_tap.h"
#include "services_util.h"

using namespace e2e;
using velmor::peer::Backend;

namespace {

struct TapLine {
  std::vector<std::int16_t> samples;
  int rate = 0, channels = 0, frames = 0;
  unsigned long long tick = 0;
  double peak() const { return velmor::peak_level(samples.data(), samples.size()); }
};

// Reads one AUDIOTAP event line; fails the test when it is malformed.
std::optional<TapLine> read_line(const std::string& line) {
  std::vector<std::string_view> f;
  velmor::split_fields(std::string_view(line).substr(9), f);
  EXPECT_EQ(f.size(), 5u) << line.substr(0, 80);
  if (f.size() != 5) return std::nullopt;
  auto pcm = velmor::base64_decode(f[0]);
  EXPECT_TRUE(pcm) << "not base64";
  if (!pcm) return std::nullopt;
  TapLine t;
  t.rate = velmor::parse_int(f[1]);
  t.channels = velmor::parse_int(f[2]);
  t.frames = velmor::parse_int(f[3]);
  t.tick = std::stoull(std::string(f[4]));
  for (std::size_t i = 0; i + 1 < pcm->size(); i += 2)
    t.samples.push_back(static_cast<std::int16_t>(static_cast<unsigned char>((*pcm)[i]) |
                                                  static_cast<unsigned char>((*pcm)[i + 1]) << 8));
  EXPECT_EQ(pcm->size(), static_cast<std::size_t>(t.frames) * t.channels * 2);
  return t;
}

bool is_tap(std::string_view l) { return l.starts_with("AUDIOTAP "); }

std::vector<TapLine> next_lines(Backend& b, int n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  std::vector<TapLine> out;
  for (int i = 0; i < n; ++i) {
    auto l = b.wait_for(is_tap, timeout);
    if (!l) break;
    if (auto t = read_line(*l)) out.push_back(std::move(*t));
  }
  EXPECT_EQ(out.size(), static_cast<std::size_t>(n));
  return out;
}

Backend tapped_launcher(const PrivatePulse& pulse) {
  auto o = launch();
  o.env = {{"PULSE_SERVER", pulse.server()}};
  o.keep_history = false;
  return Backend(o);
}

// A second of a 440 Hz sine at half scale, both channels, as raw s16le.
std::string tone_file() {
  std::string path = "/tmp/velmor-tone-" + std::to_string(::getpid()) + ".raw";
  std::ofstream out(path, std::ios::binary);
  for (int i = 0; i < 48000; ++i) {
    auto v = static_cast<std::int16_t>(std::lround(16384 * std::sin(2 * M_PI * 440 * i / 48000.0)));
    for (int c = 0; c < 2; ++c) out.write(reinterpret_cast<const char*>(&v), 2);
  }
  return path;
}

constexpr const char* kStarted = R"({"ok":true,"sampleRate":48000,"channels":2})";
constexpr const char* kUnsupported = R"({"ok":false,"code":"unsupported","message":"unknown audioTap scope"})";

}  // namespace

TEST(AudioTap, SilenceReadsAsSilenceAndATonePlayedReadsBack) {
  PrivatePulse pulse;
  ASSERT_TRUE(pulse.answers());
  Backend b = tapped_launcher(pulse);
  ASSERT_EQ(ask(b, "t1", "AUDIOTAP t1 system\t0\t100"), kStarted);
  unsigned long long last_tick = 0;
  for (const auto& t : next_lines(b, 4)) {
    EXPECT_EQ(t.rate, 48000);
    EXPECT_EQ(t.channels, 2);
    EXPECT_GT(t.frames, 0);
    EXPECT_EQ(t.peak(), 0.0);
    EXPECT_GT(t.tick, last_tick);
    last_tick = t.tick;
  }

  std::string tone = tone_file();
  ASSERT_EQ(sh(pulse.tool("paplay --raw --format=s16le --rate=48000 --channels=2 " + tone) + " &"), "");
  // The tone's peak is half of full scale (as 16-bit, through float).
  double loudest = 0;
  for (int i = 0; i < 50 && loudest < 0.45; ++i) {
    auto l = b.wait_for(is_tap, std::chrono::seconds(10));
    ASSERT_TRUE(l);
    if (auto t = read_line(*l)) loudest = std::max(loudest, t->peak());
  }
  EXPECT_NEAR(loudest, 0.5, 0.02);
  // And silence again once it has ended.
  bool silent = false;
  for (int i = 0; i < 60 && !silent; ++i) {
    auto l = b.wait_for(is_tap, std::chrono::seconds(10));
    ASSERT_TRUE(l);
    if (auto t = read_line(*l)) silent = t->peak() == 0.0;
  }
  EXPECT_TRUE(silent);
  ::unlink(tone.c_str());
}

// A suspended sink delivers nothing: each line then holds exactly one
// interval of silence.
TEST(AudioTap, NothingDeliveredGivesOneIntervalOfSilencePerLine) {
  PrivatePulse pulse;
  Backend b = tapped_launcher(pulse);
  ASSERT_EQ(ask(b, "t1", "AUDIOTAP t1 app\t1\t100"), kStarted);  // app is system
  ASSERT_EQ(sh(pulse.tool("pactl suspend-sink tap_sink 1") + "; echo $?"), "0");
  // Past the lines carrying what came before the suspension.
  int exact = 0;
  for (int i = 0; i < 30 && exact < 3; ++i) {
    auto t = next_lines(b, 1);
    if (t.empty()) break;
    exact = t[0].frames == 4800 && t[0].peak() == 0.0 ? exact + 1 : 0;
  }
  EXPECT_EQ(exact, 3);
}

TEST(AudioTap, IntervalIsClampedTo20To500Ms) {
  PrivatePulse pulse;
  Backend b = tapped_launcher(pulse);
  ASSERT_EQ(sh(pulse.tool("pactl suspend-sink tap_sink 1") + "; echo $?"), "0");
  // With nothing delivered each line is one interval of silence, so the
  // frame count tells the interval in force.
  struct Case {
    std::string interval;
    int frames;
  };
  const Case cases[] = {{"5", 960}, {"0", 960}, {"abc", 960}, {"2000", 24000}, {"250", 12000}};
  int n = 0;
  for (const auto& c : cases) {
    std::string id = "i" + std::to_string(++n);
    ASSERT_EQ(ask(b, id, "AUDIOTAP " + id + " system\t0\t" + c.interval), kStarted) << c.interval;
    int exact = 0;
    for (int i = 0; i < 20 && exact < 2; ++i) {
      auto t = next_lines(b, 1);
      if (t.empty()) break;
      exact = t[0].frames == c.frames ? exact + 1 : 0;
    }
    EXPECT_EQ(exact, 2) << c.interval;
  }
}

TEST(AudioTap, StartStopRestartAndRefusedScopes) {
  PrivatePulse pulse;
  Backend b = tapped_launcher(pulse);
  // Stop with nothing running does nothing.
  ASSERT_TRUE(b.send("AUDIOTAP STOP"));
  ASSERT_TRUE(b.send("AUDIOTAP STOP"));
  ASSERT_EQ(ask(b, "a", "AUDIOTAP a system\t0\t50"), kStarted);
  ASSERT_EQ(next_lines(b, 2).size(), 2u);

  // Refused scopes answer at once and leave the running tap alone.
  for (const char* scope : {"AUDIOTAP m mic", "AUDIOTAP m ", "AUDIOTAP m", "AUDIOTAP m System"})
    EXPECT_EQ(ask(b, "m", scope), kUnsupported) << scope;
  ASSERT_EQ(next_lines(b, 2).size(), 2u);

  // A second start replaces the first: one start reply, lines go on.
  EXPECT_EQ(ask(b, "b", "AUDIOTAP b system\t0\t50"), kStarted);
  ASSERT_EQ(next_lines(b, 2).size(), 2u);

  ASSERT_TRUE(b.send("AUDIOTAP STOP"));
  // Lines written before the stop may still be on their way.
  ASSERT_TRUE(b.send("PERMCHK p camera"));
  ASSERT_TRUE(b.wait_for("GOT p ", std::chrono::seconds(10)));
  EXPECT_FALSE(b.wait_for(is_tap, std::chrono::milliseconds(600)));
  ASSERT_TRUE(b.send("AUDIOTAP STOP"));

  // Ending the launcher while a tap runs ends it cleanly.
  EXPECT_EQ(ask(b, "c", "AUDIOTAP c system"), kStarted);
  ASSERT_EQ(next_lines(b, 1).size(), 1u);
  ASSERT_TRUE(b.send("QUIT"));
  EXPECT_EQ(b.wait_exit(std::chrono::seconds(20)), 0);
}

TEST(AudioTap, FailuresNameTheStep) {
  {
    // No server at all (and no client starts one).
    auto o = launch();
    o.env = {{"PULSE_SERVER", "unix:/nonexistent/velmor-pulse"}};
    Backend b(o);
    EXPECT_EQ(ask(b, "1", "AUDIOTAP 1 system"),
              R"({"ok":false,"code":"failed","message":"MMDeviceEnumerator unavailable"})");
    EXPECT_FALSE(b.wait_for(is_tap, std::chrono::milliseconds(300)));
    // Tried again at the next start.
    EXPECT_EQ(ask(b, "2", "AUDIOTAP 2 system"),
              R"({"ok":false,"code":"failed","message":"MMDeviceEnumerator unavailable"})");
  }
  {
    // A server without any sink.
    PrivatePulse pulse(false);
    ASSERT_TRUE(pulse.answers());
    Backend b = tapped_launcher(pulse);
    EXPECT_EQ(ask(b, "1", "AUDIOTAP 1 system"), R"({"ok":false,"code":"failed","message":"no default render device"})");
  }
}
