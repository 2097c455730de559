// The pure parts of the device services: sample conversion and the audio
// tap's lines, base64, SECRET and SAY requests, voices, permissions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "launcher/base64.h"
#include "services/audio_tap.h"
#include "services/permissions.h"
#include "services/secret_store.h"
#include "services/speech.h"

using namespace velmor;

namespace {

// Converts through a vector because append_s16 takes a pointer and a sample count; the format
// given is four bytes per sample, floating point.
std::vector<std::int16_t> convert_floats(std::initializer_list<float> v) {
  std::vector<std::int16_t> out;
  std::vector<float> in(v);
  append_s16(in.data(), in.size(), SampleFormat{4, true}, out);
  return out;
}

}  // namespace

TEST(AudioSamples, FloatsAreClampedScaledAndRounded) {
  float nan = std::numeric_limits<float>::quiet_NaN();
  // The scale is 32767 on both sides: 0.5 gives 16383.5, rounded to 16384, and -0.25 gives
  // -8191.75, rounded to -8192. Values outside -1 to 1 are clamped first, so -32768 does not
  // appear, and NaN becomes 0.
  EXPECT_EQ(convert_floats({1.5f, -1.5f, 1.0f, -1.0f, 0.5f, -0.25f, 0.0f, nan}),
            (std::vector<std::int16_t>{32767, -32767, 32767, -32767, 16384, -8192, 0, 0}));
}

TEST(AudioSamples, IntegerSizesKeepTheirUpper16Bits) {
  struct Case {
    std::vector<unsigned char> bytes;
    SampleFormat format;
    std::vector<std::int16_t> want;
  };
  // Bytes are little-endian, so the upper 16 bits are the last two bytes of each sample: 99 34 12
  // loses 99 and gives 0x1234.
  const Case cases[] = {
      {{0x34, 0x12, 0xff, 0xff}, {2, false}, {0x1234, -1}},
      {{0x99, 0x34, 0x12, 0x00, 0x00, 0x80}, {3, false}, {0x1234, -32768}},
      {{0x99, 0x88, 0x34, 0x12, 0x00, 0x00, 0xff, 0x7f}, {4, false}, {0x1234, 32767}},
      {{0x12, 0x34}, {1, false}, {0, 0}},                         // unknown size: silence
      {std::vector<unsigned char>(16, 0x3f), {8, true}, {0, 0}},  // doubles: silence
  };
  for (const auto& c : cases) {
    std::vector<std::int16_t> out = {7};  // appended after what is there
    // The count is in samples, not bytes, so it comes from the expected output.
    append_s16(c.bytes.data(), c.want.size(), c.format, out);
    std::vector<std::int16_t> want = {7};
    want.insert(want.end(), c.want.begin(), c.want.end());
    EXPECT_EQ(out, want) << c.format.bytes;
  }
  std::vector<std::int16_t> holes;
  // A null buffer still yields one zero per sample, which keeps the length of the stream right.
  append_s16(nullptr, 3, {4, true}, holes);
  EXPECT_EQ(holes, (std::vector<std::int16_t>{0, 0, 0}));
}

TEST(AudioTapLines, IntervalSilenceAndFormat) {
  // Intervals are held between 20 and 500 milliseconds, both ends included.
  for (auto [in, out] : {std::pair{5, 20}, {0, 20}, {-7, 20}, {20, 20}, {80, 80}, {500, 500}, {2000, 500}})
    EXPECT_EQ(tap_interval_ms(in), out) << in;
  // Frames are rate times milliseconds over 1000: 48000 * 80 / 1000 is 3840.
  EXPECT_EQ(silent_frames(48000, 80), 3840u);
  EXPECT_EQ(silent_frames(44100, 20), 882u);
  EXPECT_EQ(silent_frames(0, 80), 0u);

  // Samples are encoded as little-endian bytes, 01 00 ff ff 00 01 00 80. The third number after
  // them counts frames, so four samples in two channels give 2.
  EXPECT_EQ(audio_tap_event({1, -1, 256, -32768}, 48000, 2, 123456789012ULL),
            "AUDIOTAP AQD//wABAIA=\t48000\t2\t2\t123456789012");
  EXPECT_EQ(audio_tap_event({}, 44100, 1, 5), "AUDIOTAP \t44100\t1\t0\t5");
  // 48000 Hz stereo at 80 ms: 3840 frames, 20480 base64 characters.
  std::vector<std::int16_t> line(3840 * 2, 0);
  std::string ev = audio_tap_event(line, 48000, 2, 1);
  // The 9 skips "AUDIOTAP " in front of the data. The 7680 samples take 15360 bytes, and every 3
  // bytes become 4 characters.
  EXPECT_EQ(ev.find('\t') - 9, 20480u);
  EXPECT_EQ(audio_tap_started(48000, 2), R"({"ok":true,"sampleRate":48000,"channels":2})");
  EXPECT_EQ(audio_tap_failed("no default render device"),
            R"({"ok":false,"code":"failed","message":"no default render device"})");

  std::vector<std::int16_t> s = {0, -16384, 100};
  EXPECT_NEAR(peak_level(s.data(), s.size()), 0.5, 0.001);
  EXPECT_EQ(peak_level(s.data(), 1), 0.0);
  std::int16_t lowest = -32768;
  // The magnitude of -32768 does not fit in 16 bits, so it has to be taken in a wider type to
  // reach 1.0.
  EXPECT_EQ(peak_level(&lowest, 1), 1.0);
}

TEST(Base64, KnownVectorsRoundTripsAndRejects) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"}};
  for (auto [plain, coded] : vectors) {
    EXPECT_EQ(base64(plain), coded);
    EXPECT_EQ(base64_decode(coded), plain);
  }
  // Covers every byte value, zero included. 256 leaves a remainder of 1 when divided by 3, so the
  // padded ending is used as well.
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  EXPECT_EQ(base64_decode(base64(bytes)), bytes);
  // Wrong lengths, padding before the end and characters outside the alphabet fail as a whole,
  // without a partial result.
  for (const char* bad : {"Zg=", "Zg=a", "Z===", "Zm9v!A==", "=Zm9", "Zm=v"}) EXPECT_FALSE(base64_decode(bad)) << bad;
}

TEST(SecretRequests, FieldsUnescapingAndReplies) {
  WipedText secret(64);
  // Fields are split at real tabs before unescaping, so the escaped tab stays inside the service
  // name. A lone backslash at the end is kept. The secret goes into the separate buffer, not into
  // the request.
  SecretRequest r = parse_secret_request("set\tmy\\tsvc\tkey\\\\1\tline\\nnext\\", secret);
  EXPECT_EQ(r.op, SecretOp::set);
  EXPECT_EQ(r.service, "my\tsvc");
  EXPECT_EQ(r.key, "key\\1");
  EXPECT_EQ(secret.view(), "line\nnext\\");
  EXPECT_EQ(secret_label(r), "my\tsvc/key\\1");

  for (auto [text, op] : {std::pair{"get", SecretOp::get}, {"del", SecretOp::del}, {"Get", SecretOp::unknown},
                          {"", SecretOp::unknown}, {"delete", SecretOp::unknown}}) {
    WipedText s(8);
    EXPECT_EQ(parse_secret_request(text, s).op, op) << text;
    EXPECT_EQ(s.size(), 0u);
  }
  EXPECT_EQ(secret_too_large(2561), R"x({"ok":false,"error":"secret too large: 2561 bytes (Windows Credential Manager allows 2560)"})x");
  EXPECT_EQ(secret_write_failed(2), R"x({"ok":false,"error":"credential write failed (2)"})x");

  // The reply fits the capacity made for it, whatever the bytes.
  std::string worst(100, '\x01');
  WipedText json(secret_value_reply_capacity(worst.size()));
  const char* before = json.view().data();
  secret_value_reply(worst, json);
  EXPECT_EQ(json.view().data(), before);  // never moved
  EXPECT_EQ(json.size(), std::string(R"({"ok":true,"value":""})").size() + 600);
  WipedText small(secret_value_reply_capacity(5));
  secret_value_reply("a\"b\nc", small);
  EXPECT_EQ(small.view(), R"({"ok":true,"value":"a\"b\nc"})");
}

TEST(SayRequests, FieldsAndRates) {
  SayRequest r = parse_say("hello\\tworld\\n\tvoice\\\\x\t0.75");
  EXPECT_EQ(r.text, "hello\tworld\n");
  EXPECT_EQ(r.voice, "voice\\x");
  EXPECT_DOUBLE_EQ(r.rate, 0.75);
  SayRequest bare = parse_say("<b>just text</b>");
  EXPECT_EQ(bare.text, "<b>just text</b>");
  EXPECT_EQ(bare.voice, "");
  EXPECT_EQ(bare.rate, 0);
  // A rate that is not a number reads as 0, the same as no rate.
  EXPECT_EQ(parse_say("t\t\tfast").rate, 0);

  // The step is (rate - 0.5) * 20, cut towards zero: 0.99 gives 9.8 and so 9, and 0.01 gives -9.8
  // and so -9. Zero and negative rates give no step.
  const std::pair<double, std::optional<int>> steps[] = {
      {0.5, 0}, {1, 10}, {0.25, -5}, {0.01, -9}, {0.99, 9}, {2, 30}, {0, std::nullopt}, {-1, std::nullopt}};
  for (auto [rate, step] : steps) EXPECT_EQ(rate_step(rate), step) << rate;
  // Ten times the step, limited to -100 and 100, so 30 ends at 100.
  for (auto [step, d] : {std::pair{0, 0}, {10, 100}, {-5, -50}, {30, 100}, {-12, -100}}) EXPECT_EQ(dispatcher_rate(step), d);
}

TEST(VoiceList, MembersInOrderAndQuoted) {
  EXPECT_EQ(voices_reply({}), R"({"ok":true,"voices":[]})");
  EXPECT_EQ(voices_reply({{"en", "English \"US\"", "en-us"}, {"x\ty", "X", ""}}),
            R"({"ok":true,"voices":[{"id":"en","name":"English \"US\"","lang":"en-us","quality":"default"},)"
            R"({"id":"x\ty","name":"X","lang":"","quality":"default"}]})");
}

TEST(Permissions, GrantedNamesOnly) {
  for (const char* name : {"accessibility", "screen", "notifications", "microphone", "camera"})
    EXPECT_EQ(permission_reply(name), R"({"status":"granted"})") << name;
  // Names must match exactly: a capital letter, a trailing space or an extra s makes them
  // unsupported.
  for (const char* name : {"Camera", "automation", "", "camera ", "screens"})
    EXPECT_EQ(permission_reply(name), R"({"status":"unsupported"})") << name;
}
