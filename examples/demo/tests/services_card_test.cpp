// The Services card's backend logic without a launcher: the commands its
// calls send, and the events the launcher's lines become.
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/base64.h"
#include "services_card.h"

using velmor::peer::Json;

namespace {

// Both vectors are declared before the card, so they are built before it and outlive the callbacks
// that append to them. Those callbacks hold this, so a Card has to stay where it was built.
struct Card {
  std::vector<std::string> sent;
  std::vector<std::pair<std::string, Json>> events;
  demo::ServicesCard card{[this](std::string l) { sent.push_back(std::move(l)); },
                          [this](std::string_view e, Json d) { events.emplace_back(std::string(e), std::move(d)); },
                          "/pages/data/notes\tfile.txt"};
  Json call(const std::string& method, Json params = Json::object()) { return card.calls().at(method)(params); }
};

}  // namespace

TEST(DemoServicesCard, CallsSendCommandsAndRepliesComeBackByRequest) {
  Card c;
  Json p = Json::object();
  p.set("key", "a\tb");
  p.set("value", "line\nnext");
  Json r = c.call("services.secretSet", p);
  ASSERT_EQ(c.sent.size(), 1u);
  // The id is read back from the call's result, so the test relies on no particular format and can
  // address the matching GOT below.
  std::string id = r["request"].as_string();
  // The tab in the key and the line feed in the value arrive as backslash sequences, which leaves
  // real tabs as field separators only.
  EXPECT_EQ(c.sent[0], "SECRET " + id + " set\tvelmor-demo\ta\\tb\tline\\nnext");
  c.call("services.dragOut");
  EXPECT_EQ(c.sent[1], "DRAGOUT demo\t/pages/data/notes\\tfile.txt");
  c.call("services.tapStart");
  EXPECT_TRUE(c.sent[2].ends_with(" system\t0\t80")) << c.sent[2];

  // Lines that are not the card's stay with the rest of the backend.
  EXPECT_FALSE(c.card.on_event("GOT q1 []"));
  EXPECT_FALSE(c.card.on_event("SYS theme dark"));
  ASSERT_TRUE(c.card.on_event("GOT " + id + R"( {"ok":true})"));
  ASSERT_EQ(c.events.size(), 1u);
  EXPECT_EQ(c.events[0].first, "service-reply");
  EXPECT_EQ(c.events[0].second["request"].as_string(), id);
  EXPECT_TRUE(c.events[0].second["reply"]["ok"].as_bool());
  // Answered once: a second GOT under that id is not the card's.
  EXPECT_FALSE(c.card.on_event("GOT " + id + R"( {"ok":true})"));
}

TEST(DemoServicesCard, PicturesLevelsAndDrops) {
  Card c;
  std::string id = c.call("services.capture")["request"].as_string();
  EXPECT_EQ(c.sent[0], "CAPTURE " + id + " 0");
  // mkstemps rewrites the six X's in place, so this must be a writable array; the 4 is the length
  // of the ".png" suffix it keeps.
  char png[] = "/tmp/velmor-card-XXXXXX.png";
  int fd = ::mkstemps(png, 4);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "\x89PNG", 4), 4);
  ::close(fd);
  ASSERT_TRUE(c.card.on_event("GOT " + id + R"( {"ok":true,"path":")" + png + R"(","width":1,"height":1})"));
  EXPECT_EQ(c.events[0].second["image"].as_string(), "data:image/png;base64," + velmor::base64("\x89PNG"));
  EXPECT_NE(::access(png, F_OK), 0) << "the card owns the file and removes it";

  // Half of full scale, as the tap sends it.
  std::string pcm = {0, 0, 0, static_cast<char>(0xc0)};  // 0, -16384
  ASSERT_TRUE(c.card.on_event("AUDIOTAP " + velmor::base64(pcm) + "\t48000\t2\t1\t5"));
  EXPECT_EQ(c.events[1].first, "audio-level");
  // The level is the peak, not an average: little-endian 00 c0 is -16384, and 16384 / 32768 = 0.5,
  // while the RMS of the two samples would be about 0.35.
  EXPECT_NEAR(c.events[1].second["level"].as_number(), 0.5, 0.001);
  // Undecodable audio is still claimed as the card's line but adds no event, so the drop below
  // lands at index 2.
  ASSERT_TRUE(c.card.on_event("AUDIOTAP not-base64\t48000\t2\t1\t5"));
  EXPECT_EQ(c.events.size(), 2u);

  ASSERT_TRUE(c.card.on_event(R"(DROP ["/a b.png","/c"])"));
  EXPECT_EQ(c.events[2].first, "service-drop");
  EXPECT_EQ(c.events[2].second["paths"].dump(), R"(["/a b.png","/c"])");
}
