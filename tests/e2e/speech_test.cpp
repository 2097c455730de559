// VOICES, SAY and SAYSTOP against the session's speech-dispatcher, which
// speaks with espeak-ng into the session's null sink.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <string>

#include "launcher/text.h"
#include "services_util.h"

using namespace e2e;
using velmor::peer::Backend;

namespace {

constexpr const char* kSpoken = R"({"ok":true})";

// True while speech-dispatcher plays into the session's sound server (a
// stream of its own that is not paused).
bool speech_playing() {
  std::string all = sh("pactl list sink-inputs 2>/dev/null");
  for (std::size_t at = all.find("Sink Input #"); at != std::string::npos;) {
    std::size_t next = all.find("Sink Input #", at + 1);
    std::string one = all.substr(at, next == std::string::npos ? std::string::npos : next - at);
    if (one.find("speech-dispatcher") != std::string::npos && one.find("Corked: no") != std::string::npos) return true;
    at = next;
  }
  return false;
}
constexpr const char* kCut = R"({"ok":false})";
constexpr auto kSpeaking = std::chrono::seconds(40);

const std::string kLong =
    "This sentence is long enough that it is still being spoken when the next command arrives, "
    "and it goes on for a good while longer so that nothing ends it by itself too early.";

}  // namespace

TEST(Speech, VoicesListsTheSynthesizersVoices) {
  Backend b(launch());
  auto voices = parsed(ask(b, "v", "VOICES v"));
  EXPECT_TRUE(voices["ok"].as_bool());
  ASSERT_TRUE(voices["voices"].is_array());
  ASSERT_GT(voices["voices"].size(), 0u);
  std::set<std::string> langs;
  for (const auto& v : voices["voices"].as_array()) {
    EXPECT_FALSE(v["id"].as_string().empty());
    EXPECT_EQ(v["name"].as_string(), v["id"].as_string());
    EXPECT_EQ(v["quality"].as_string(), "default");
    langs.insert(v["lang"].as_string());
  }
  EXPECT_TRUE(std::any_of(langs.begin(), langs.end(), [](const std::string& l) { return l.starts_with("en"); }));
  // A voice picked by its id speaks.
  std::string id = voices["voices"][0]["id"].as_string();
  EXPECT_EQ(ask(b, "s", "SAY s ok\t" + velmor::wire_escaped(id) + "\t0.9", kSpeaking), kSpoken);
}

TEST(Speech, SayAnswersWhenSpokenOrCutOff) {
  Backend b(launch());
  // Spoken to the end.
  EXPECT_EQ(ask(b, "1", "SAY 1 hello", kSpeaking), kSpoken);
  // Empty text: at once, nothing to cut off.
  EXPECT_EQ(ask(b, "2", "SAY 2 ", kSpeaking), kSpoken);

  // SAYSTOP cuts the speech off.
  ASSERT_TRUE(b.send("SAY 3 " + kLong));
  // Cut off while it is being heard.
  EXPECT_TRUE(eventually(speech_playing)) << sh("pactl list sink-inputs 2>&1");
  ASSERT_TRUE(b.send("SAYSTOP"));
  EXPECT_EQ(b.wait_for("GOT 3 ", kSpeaking), std::string("GOT 3 ") + kCut);

  // A SAY replaces the one before: the first answers false, no later than
  // the second, which is spoken to its end.
  ASSERT_TRUE(b.send("SAY 4 " + kLong));
  ASSERT_TRUE(b.send("SAY 5 second"));
  auto first = b.wait_for("GOT ", kSpeaking);
  auto second = b.wait_for("GOT ", kSpeaking);
  EXPECT_EQ(first, std::string("GOT 4 ") + kCut);
  EXPECT_EQ(second, std::string("GOT 5 ") + kSpoken);

  // SAYSTOP with nothing being spoken does nothing; the next SAY speaks.
  ASSERT_TRUE(b.send("SAYSTOP"));
  EXPECT_EQ(ask(b, "6", "SAY 6 again", kSpeaking), kSpoken);
}

TEST(Speech, OddTextsVoicesAndRates) {
  Backend b(launch());
  struct Case {
    const char* line;
  };
  // Markup is read as text, control characters and unknown voices change
  // nothing, rates of any size are taken.
  const Case cases[] = {
      {"SAY m <speak><break time=\"3s\"/>one &amp; two</speak>"},
      {"SAY c a\x01" "b\x1b[1m\\tc\\nd"},
      {"SAY l ünïcødé テキスト"},
      {"SAY v text\ten-AU"},
      {"SAY w text\tno such voice\t1"},
      {"SAY r text\t\t0.01"},
      {"SAY h text\t\t7.5"},
      {"SAY n text\t\tfast"},
      {"SAY d .\\n.\\n."},
  };
  for (const auto& c : cases) {
    std::string line = c.line;
    std::string id = line.substr(4, line.find(' ', 4) - 4);
    EXPECT_EQ(ask(b, id, line, kSpeaking), kSpoken) << line;
  }
  // No space after the id: no reply, the next SAY still works.
  ASSERT_TRUE(b.send("SAY lonely"));
  EXPECT_EQ(ask(b, "z", "SAY z done", kSpeaking), kSpoken);
}

TEST(Speech, WithoutSpeechDispatcher) {
  auto o = launch();
  o.env = {{"SPEECHD_ADDRESS", "unix_socket:/nonexistent/velmor-speechd.sock"}};
  Backend b(o);
  EXPECT_EQ(ask(b, "1", "SAY 1 hello"), R"({"ok":false,"error":"speech unavailable"})");
  EXPECT_EQ(ask(b, "2", "VOICES 2"), R"({"ok":true,"voices":[]})");
  ASSERT_TRUE(b.send("SAYSTOP"));
  // Tried again each time.
  EXPECT_EQ(ask(b, "3", "SAY 3 hello"), R"({"ok":false,"error":"speech unavailable"})");
  ASSERT_TRUE(b.send("QUIT"));
  EXPECT_EQ(b.wait_exit(std::chrono::seconds(20)), 0);
}
