// What a closed secondary window leaves behind: nothing that a backend can
// see. After many open/close cycles (fresh ids and one id used again and
// again) no query, group operation or event mentions a window that is gone.
#include <gtest/gtest.h>

#include <string>

#include "e2e_util.h"
#include "page_fixture.h"
#include "launcher/text.h"
#include "velmor/json.h"

namespace {

using namespace e2e;
using velmor::peer::Backend;
using velmor::peer::Json;
using velmor::peer::parse_page_call;

const std::string kProbe = std::string(VELMOR_SOURCE_DIR) + "/tests/e2e/pages/windows/probe.html";

// A page call of window `id` to `method`.
bool is_call(std::string_view line, const std::string& id, std::string_view method) {
  if (!velmor::starts_with(line, "CALL " + id + ":")) return false;
  auto sp = line.find(' ', 5);
  auto call = sp == std::string_view::npos ? std::nullopt : parse_page_call(line.substr(sp + 1));
  return call && call->method == method;
}

// A launcher whose backend answers every page call with null except "hold",
// which stays open (a call still waiting when its window goes).
class Lifetime {
 public:
  explicit Lifetime(velmor::peer::LaunchOptions o) : b_(std::move(o)) {
    b_.on_call([](std::string_view, std::string_view params) -> std::optional<std::pair<int, std::string>> {
      auto call = parse_page_call(params);
      if (call && call->method == "hold") return std::nullopt;
      return std::pair(0, std::string("null"));
    });
  }

  Backend& b() { return b_; }

  void send(const std::string& line) { ASSERT_TRUE(b_.send(line)) << line; }

  // Opens `id` on the probe page and waits for the page.
  void open(const std::string& id) {
    send("WINOPEN " + id + "\t" + kProbe + "\tlifetime " + id);
    EXPECT_TRUE(b_.wait_for([&](std::string_view l) { return is_call(l, id, "report"); }, 30s)) << id;
  }

  void close(const std::string& id) {
    send("WINCLOSE " + id);
    EXPECT_TRUE(b_.wait_for("WINCLOSED " + id, 20s)) << id;
  }

  // The answer to GET `query`.
  std::string get(const std::string& query) {
    std::string tag = "q" + std::to_string(++seq_);
    EXPECT_TRUE(b_.send("GET " + tag + " " + query));
    auto got = b_.wait_for("GOT " + tag + " ", 20s);
    EXPECT_TRUE(got) << query;
    return got ? got->substr(5 + tag.size()) : std::string();
  }

  bool visible(const std::string& id) {
    auto j = Json::parse(get("win:" + id));
    return j && (*j)["visible"].as_bool();
  }

 private:
  Backend b_;
  int seq_ = 0;
};

// Open and close windows, each with what a backend hangs on a window (its
// own menu, a minimum size, a title, a call still waiting), under fresh ids
// and under one id used again: afterwards the launcher knows only the main
// window, and no query finds what belonged to a closed one.
TEST(WindowLifetime, ManyOpenCloseCyclesLeaveNoTraceOfTheClosedWindows) {
  Lifetime h(launch());
  constexpr int kCycles = 12;
  for (int i = 0; i < kCycles; ++i) {
    const std::string id = i % 2 ? "again" : "fresh" + std::to_string(i);
    h.open(id);
    h.send("MENUBEGIN@" + id);
    h.send("MENU File");
    h.send("ITEM open-" + id + "\tOpen\tctrl+o");
    h.send("MENUEND");
    h.send("WINOP@" + id + " minsize 320x200");
    h.send("TITLE@" + id + " cycle " + std::to_string(i));
    h.send("EVAL@" + id + " held('late')");
    ASSERT_TRUE(h.b().wait_for([&](std::string_view l) { return is_call(l, id, "hold"); }, 20s)) << "cycle " << i;
    EXPECT_NE(h.get("item@" + id + ":open-" + id).find("\"exists\":true"), std::string::npos) << "cycle " << i;
    h.close(id);
  }
  EXPECT_EQ(h.get("windows"), "[\"main\"]");
  for (const std::string id : {"again", "fresh0", "fresh10"}) {
    EXPECT_EQ(h.get("win:" + id), "null") << id;
    EXPECT_EQ(h.get("item@" + id + ":open-" + id), "{\"exists\":false}") << id;
  }
  // Commands and late answers for a closed window reach nothing.
  h.send("RET again:2 0 {}");
  h.send("EVAL@again report('ghost', 1)");
  EXPECT_EQ(h.get("windows"), "[\"main\"]");
  for (const auto& l : h.b().history()) EXPECT_EQ(l.find("ghost"), std::string::npos) << l;
}

// Without a main window, "hide" remembers the windows it hid and "show"
// brings them back. A remembered window that closes is forgotten: a later
// window under its id, hidden on its own, stays hidden when the group shows.
TEST(WindowLifetime, TheHiddenGroupForgetsAClosedWindow) {
  Lifetime h(with_env(launch(kProbe), {{"VELMOR_NO_MAIN_WINDOW", "1"}}));
  h.open("a");
  h.open("b");
  h.send("WINOP hide");
  EXPECT_FALSE(h.visible("a"));
  EXPECT_FALSE(h.visible("b"));
  h.close("a");

  h.open("a");
  EXPECT_TRUE(h.visible("a"));
  h.send("WINOP@a hide");
  EXPECT_FALSE(h.visible("a"));
  h.send("WINOP show 0");
  EXPECT_TRUE(h.visible("b"));
  EXPECT_FALSE(h.visible("a")) << "a window the group never hid came back with it";
}

}  // namespace
