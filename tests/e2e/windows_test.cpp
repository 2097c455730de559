// Secondary windows and the window events against the real launcher under
// Xvfb and openbox: windows open where and how the backend asks, take
// scripts and titles, call the backend as id:seq, close with WINCLOSED, and
// every window reports its state.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "desktop_util.h"
#include "e2e_util.h"
#include "session_kind.h"
#include "launcher/text.h"
#include "windows/origin.h"
#include "velmor/json.h"

namespace {

using namespace e2e;
using velmor::peer::Backend;
using velmor::peer::Json;
using velmor::peer::LaunchOptions;
using velmor::peer::parse_page_call;
using Clock = std::chrono::steady_clock;

const std::string kProbe = std::string(VELMOR_SOURCE_DIR) + "/tests/e2e/pages/windows/probe.html";

struct Call {
  std::string window;  // the part before the colon; "" for a main-window call
  std::string number;
  std::string method;
  Json params;
  std::string origin;
};

std::optional<Call> read_call(std::string_view line) {
  if (!velmor::starts_with(line, "CALL ")) return std::nullopt;
  line.remove_prefix(5);
  std::size_t sp = line.find(' ');
  if (sp == std::string_view::npos) return std::nullopt;
  auto page = parse_page_call(line.substr(sp + 1));
  if (!page) return std::nullopt;
  std::string_view id = line.substr(0, sp);
  std::size_t colon = id.rfind(':');
  Call c;
  if (colon != std::string_view::npos) {
    c.window = id.substr(0, colon);
    c.number = id.substr(colon + 1);
  }
  c.method = page->method;
  c.params = page->params;
  c.origin = page->origin;
  return c;
}

// A launcher whose backend answers every page call with null except
// "hold" (left to the test) and "echo" (its own parameters).
// Puts the rest of the test on a desktop of its own: the launchers it starts
// and the X tools it runs see only its windows, its pointer and its stacking
// (tests run in parallel on the shared session, where titles such as
// "velmor" are everybody's). Each test runs in a process of its own, so
// changing DISPLAY here touches no other test.
class OwnDesktop {
 public:
  OwnDesktop() : shared_(std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "") {
    ::setenv("DISPLAY", desk_.display().c_str(), 1);
  }
  ~OwnDesktop() { ::setenv("DISPLAY", shared_.c_str(), 1); }
  OwnDesktop(const OwnDesktop&) = delete;
  OwnDesktop& operator=(const OwnDesktop&) = delete;

 private:
  e2e::PrivateDesktop desk_;
  std::string shared_;
};

class Host {
 public:
  explicit Host(LaunchOptions o) : b_(std::move(o)) {
    b_.on_call([](std::string_view, std::string_view params) -> std::optional<std::pair<int, std::string>> {
      auto call = parse_page_call(params);
      if (call && call->method == "hold") return std::nullopt;
      if (call && call->method == "echo") return std::pair(0, call->params.dump());
      return std::pair(0, std::string("null"));
    });
  }
  Host() : Host(launch()) {}

  Backend& backend() { return b_; }
  bool send(const std::string& line) { return b_.send(line); }

  // WINOPEN with the fields joined by TABs.
  void open(std::initializer_list<std::string> fields) {
    std::string line = "WINOPEN ";
    bool first = true;
    for (const auto& f : fields) {
      if (!first) line += '\t';
      line += f;
      first = false;
    }
    ASSERT_TRUE(b_.send(line));
  }

  void eval(const std::string& win, std::string_view js) {
    ASSERT_TRUE(b_.send("EVAL@" + win + " " + velmor::wire_escaped(js)));
  }

  // The next call of `window` to `method`.
  std::optional<Call> wait_call(const std::string& window, std::string_view method,
                                std::chrono::milliseconds timeout = 20s) {
    std::optional<Call> found;
    b_.wait_for(
        [&](std::string_view line) {
          auto c = read_call(line);
          if (c && c->window == window && c->method == method) found = std::move(c);
          return found.has_value();
        },
        timeout);
    return found;
  }

  // What `window` reported under `tag`, in whatever order the windows
  // reported; null on time-out.
  Json report(const std::string& window, std::string_view tag, std::chrono::milliseconds timeout = 20s) {
    auto match = [&](std::size_t i) -> std::optional<Json> {
      auto c = read_call(b_.history()[i]);
      if (!c || c->window != window || c->method != "report" || c->params["tag"].as_string() != tag) return {};
      return c->params["v"];
    };
    std::size_t seen = 0;
    auto deadline = Clock::now() + timeout;
    do {
      for (; seen < b_.history().size(); ++seen) {
        if (taken_.count(seen)) continue;
        if (auto v = match(seen)) {
          taken_.insert(seen);
          return *v;
        }
      }
    } while (Clock::now() < deadline && (b_.next_event(100ms), true));
    ADD_FAILURE() << "no report " << tag << " from " << window;
    return {};
  }

  // Opens a probe window with WINOPEN fields by position (0 and 1, the id
  // and the page, are given) and waits for its page.
  Json open_probe(const std::string& id, std::map<int, std::string> more = {}) {
    std::vector<std::string> fields = {id, kProbe};
    for (auto& [i, v] : more) {
      if (fields.size() <= std::size_t(i)) fields.resize(i + 1);
      fields[i] = v;
    }
    std::string line = "WINOPEN ";
    for (std::size_t i = 0; i < fields.size(); ++i) line += (i ? "\t" : "") + fields[i];
    EXPECT_TRUE(b_.send(line));
    return report(id, "ready");
  }

  Json value(const std::string& window, const std::string& expr) {
    std::string tag = "v" + std::to_string(++seq_);
    eval(window, "report('" + tag + "', (" + expr + "))");
    return report(window, tag);
  }

  // A line already read that satisfies `pred`, else the next one within
  // `timeout`.
  std::optional<std::string> seen_or_wait(const std::function<bool(std::string_view)>& pred,
                                          std::chrono::milliseconds timeout) {
    for (const auto& l : b_.history()) {
      if (pred(l)) return l;
    }
    return b_.wait_for(pred, timeout);
  }

  // The WINSTATE/WINGEOM/WINCLOSED lines seen so far for `id`.
  std::vector<std::string> events(std::string_view word, std::string_view id) const {
    std::vector<std::string> out;
    std::string prefix = std::string(word) + " " + std::string(id);
    for (const auto& l : b_.history()) {
      if (l == prefix || velmor::starts_with(l, prefix + " ")) out.push_back(l);
    }
    return out;
  }

 private:
  Backend b_;
  int seq_ = 0;
  std::set<std::size_t> taken_;  // history lines report() has returned
};

// X11 geometry of a window: {x, y, width, height} of its client area.
std::vector<int> geometry(const std::string& xid) {
  std::string out = sh("xwininfo -id " + xid + " 2>/dev/null");
  auto num = [&](const std::string& key) {
    auto at = out.find(key);
    return at == std::string::npos ? -99999 : std::stoi(out.substr(at + key.size()));
  };
  return {num("Absolute upper-left X:"), num("Absolute upper-left Y:"), num("Width:"), num("Height:")};
}

TEST(SecondaryWindows, OpenShowsThePageWithItsShimAndOrigin) {
  E2E_SKIP_UNLESS_X11_WINDOWS("xdotool finds the window");
  Host h;
  Json ready = h.open_probe("w1", {{2, "Probe one"}, {3, "640x360"}});
  EXPECT_EQ(ready["win"].as_string(), "w1");
  EXPECT_EQ(ready["id"].as_string(), "w1");  // the page library sees its window
  EXPECT_FALSE(ready["frameless"].as_bool(true));
  EXPECT_EQ(ready["href"].as_string(), velmor::page_url(kProbe));
  auto first = h.events("CALL", "w1:1");
  ASSERT_EQ(first.size(), 1u);
  EXPECT_NE(first[0].find(",\"file://\"]"), std::string::npos) << first[0];

  std::string xid = wait_visible_window("Probe one");
  ASSERT_FALSE(xid.empty());
  EXPECT_EQ(h.value("w1", "[innerWidth, innerHeight]").dump(), "[640,360]");
  // The browser settings of the main window: the page may read the clipboard.
  h.eval("w1", "settle('clip', navigator.clipboard.writeText('copied').then(() => navigator.clipboard.readText()))");
  EXPECT_EQ(h.report("w1", "clip").dump(), R"({"ok":true,"v":"copied"})");
}

TEST(SecondaryWindows, ScriptsTitlesAndSizesByWindowId) {
  E2E_SKIP_UNLESS_X11_WINDOWS("xdotool reads titles and sizes");
  Host h;
  // Scripts sent before the page exists wait for it, in order.
  h.open({"w2", kProbe, "Probe two"});
  h.eval("w2", "window.order = (window.order || '') + 'a'");
  h.eval("w2", "window.order += 'b'");
  ASSERT_FALSE(h.report("w2", "ready").is_null());
  EXPECT_EQ(h.value("w2", "window.order").as_string(), "ab");

  std::string xid = wait_visible_window("Probe two");
  ASSERT_FALSE(xid.empty());
  ASSERT_TRUE(h.send("TITLE@w2 renamed \xc3\xa9t\xc3\xa9 twice"));
  ASSERT_TRUE(h.send("TITLE@w2"));  // no space: ignored
  struct Size {
    std::string line, inner;
  } sizes[] = {
      {"SIZE@w2 500 300", "[500,300]"},
      {"SIZE@w2 ", "[600,400]"},
      {"SIZE@w2 720", "[720,400]"},
      {"SIZE@w2 99999 99999", "clamped"},
      {"SIZE@w2 0 -5", "small"},
  };
  for (const auto& c : sizes) {
    ASSERT_TRUE(h.send(c.line));
    Json inner;
    e2e::eventually([&] {
      inner = h.value("w2", "[innerWidth, innerHeight]");
      return c.inner == "clamped" ? inner[0].as_number() > 1000
             : c.inner == "small" ? inner[0].as_number() < 200
                                  : inner.dump() == c.inner;
    });
    if (c.inner == "clamped") {
      // No larger than the 1280 by 800 screen, however large the ask.
      EXPECT_LE(inner[0].as_number(), 1280) << inner.dump();
      EXPECT_LE(inner[1].as_number(), 800) << inner.dump();
      EXPECT_GT(inner[0].as_number(), 1000) << inner.dump();
    } else if (c.inner == "small") {
      EXPECT_LT(inner[0].as_number(), 200) << inner.dump();
    } else {
      EXPECT_EQ(inner.dump(), c.inner) << c.line;
    }
  }
  EXPECT_EQ(sh("xdotool getwindowname " + xid), "renamed \xc3\xa9t\xc3\xa9 twice");

  // The main window's SIZE keeps within the screens too.
  ASSERT_TRUE(h.send("SIZE 99999 99999"));
  ASSERT_TRUE(h.send("EVAL window.__invoke(JSON.stringify({method:'report',params:{tag:'main',v:[innerWidth,innerHeight]}}))"));
  Json main_size = h.report("", "main");
  EXPECT_LE(main_size[0].as_number(), 1280) << main_size.dump();

  // "*" is the main window and then every secondary window.
  ASSERT_TRUE(h.send("EVAL@* window.__invoke(JSON.stringify({method:'report',params:{tag:'star',v:window.__VELM_WIN}}))"));
  EXPECT_EQ(h.report("", "star").as_string(), "main");
  EXPECT_EQ(h.report("w2", "star").as_string(), "w2");

  // Commands for windows that do not exist change nothing and break nothing.
  for (const char* line : {"EVAL@nosuch report('x', 1)", "TITLE@nosuch x", "SIZE@nosuch 10 10", "WINCLOSE nosuch",
                           "WINCLOSE main", "WINCLOSE ", "WINOPEN main\t" , "WINOPEN \tpage"}) {
    ASSERT_TRUE(h.send(line));
  }
  EXPECT_EQ(h.value("w2", "1 + 1").as_number(), 2);
  EXPECT_EQ(sh("xdotool getwindowname " + xid + " 2>&1"), "renamed \xc3\xa9t\xc3\xa9 twice");
}

TEST(SecondaryWindows, CallsSettleByWindowAndNumber) {
  Host h;
  h.open_probe("w1");
  struct Case {
    std::string status, result, outcome;
  } cases[] = {
      {"0", R"({"a":1})", R"({"ok":true,"v":{"a":1}})"},
      {"3", R"("bad")", R"({"ok":false,"e":"bad"})"},
      {"0", "", R"({"ok":true,"v":null})"},
      {"0", "not json", R"({"ok":true,"v":null})"},
      {"0", "\"\xff\"", R"({"ok":true,"v":null})"},  // not UTF-8: settles like text that does not parse
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string tag = "t" + std::to_string(++n);
    h.eval("w1", "held('" + tag + "')");
    auto call = h.wait_call("w1", "hold");
    ASSERT_TRUE(call);
    // Malformed numbers and the main window's id settle nothing.
    for (std::string bad : {std::string("w1:x"), std::string("w1:"), "main:" + call->number, "nosuch:" + call->number})
      ASSERT_TRUE(h.send("RET " + bad + " 0 {\"wrong\":true}"));
    ASSERT_TRUE(h.send("RET w1:" + call->number + " " + c.status + " " + c.result));
    EXPECT_EQ(h.report("w1", tag).dump(), c.outcome) << tag;
    // A second answer finds nothing waiting.
    ASSERT_TRUE(h.send("RET w1:" + call->number + " 0 {\"again\":true}"));
  }
}

TEST(SecondaryWindows, IdsThatBreakQuotingStayWhole) {
  Host h;
  // Colons too: a call's number is what follows the last one.
  const std::vector<std::string> ids = {"q'uote", "back\\\\slash", "</script><b>x", "d\"q", "${x}`t`", "*", "k:1", "a:b:"};
  for (const std::string& id : ids) {
    // The wire unescapes nothing in WINOPEN: the id is the bytes sent.
    Json ready = h.open_probe(id);
    EXPECT_EQ(ready["win"].as_string(), id);
    EXPECT_EQ(h.value(id, "window.__VELM_WIN").as_string(), id);
    // Its calls settle by that id, "*" included.
    h.eval(id, "held('h')");
    auto call = h.wait_call(id, "hold");
    ASSERT_TRUE(call) << id;
    ASSERT_TRUE(h.send("RET " + id + ":" + call->number + " 0 7"));
    EXPECT_EQ(h.report(id, "h").dump(), R"({"ok":true,"v":7})") << id;
  }
  // A carriage return cannot travel in an event: the window opens, its
  // calls are dropped, and nothing else suffers.
  h.open({"cr\rid", kProbe});
  EXPECT_FALSE(h.open_probe("after").is_null());
}

TEST(SecondaryWindows, CloseSendsWinClosedAfterTheEntryIsGone) {
  E2E_SKIP_UNLESS_X11("openbox closes it through _NET_CLOSE_WINDOW");
  Host h;
  h.open_probe("w3", {{2, "Probe three"}});
  h.eval("w3", "held('late')");
  auto held = h.wait_call("w3", "hold");
  ASSERT_TRUE(held);
  // Closed while its page keeps calling.
  h.eval("w3", "setInterval(() => { for (let i = 0; i < 20; ++i) report('spam', i); }, 1)");
  ASSERT_TRUE(h.wait_call("w3", "report"));
  ASSERT_TRUE(h.send("WINCLOSE w3"));
  ASSERT_TRUE(h.send("EVAL@w3 report('closing', 1)"));
  auto closed = h.backend().wait_for("WINCLOSED ", 10s);
  ASSERT_TRUE(closed);
  EXPECT_EQ(*closed, "WINCLOSED w3");
  // Gone from the registry: commands and late answers reach nothing.
  ASSERT_TRUE(h.send("RET w3:" + held->number + " 0 {}"));
  ASSERT_TRUE(h.send("TITLE@w3 ghost"));
  ASSERT_TRUE(h.send("EVAL@w3 report('ghost', 1)"));
  EXPECT_TRUE(e2e::eventually([] { return visible_window("Probe three").empty(); }));
  EXPECT_TRUE(visible_window("ghost").empty());

  // The same id opens afresh and reports its first state again.
  std::size_t states = h.events("WINSTATE", "w3").size();
  Json again = h.open_probe("w3", {{2, "Probe three"}});
  EXPECT_EQ(again["win"].as_string(), "w3");
  for (int i = 0; i < 50 && h.events("WINSTATE", "w3").size() == states; ++i) h.backend().wait_for("WINSTATE w3 ", 100ms);
  EXPECT_GT(h.events("WINSTATE", "w3").size(), states);

  // The close button does the same as WINCLOSE.
  std::string xid = wait_visible_window("Probe three");
  ASSERT_TRUE(close_window(xid));
  auto by_user = h.backend().wait_for("WINCLOSED ", 10s);
  ASSERT_TRUE(by_user);
  EXPECT_EQ(*by_user, "WINCLOSED w3");
  for (const auto& l : h.backend().history()) {
    EXPECT_EQ(l.find("ghost"), std::string::npos) << l;
  }
}

// xprop's value of `prop` on a window ("" when it has none).
std::string xprop(const std::string& xid, const std::string& prop) {
  std::string out = sh("xprop -id " + xid + " " + prop + " 2>/dev/null");
  auto at = out.find(" = ");
  if (at == std::string::npos) at = out.find(": ");
  return at == std::string::npos ? "" : out.substr(at + 3);
}

// Far-off positions end with at least 60 pixels of the window on the
// desktop and its top edge inside (the window manager may pull it in
// further when it maps it).
TEST(SecondaryWindows, PlacedOnTheDesktopWithSixtyPixelsVisible) {
  E2E_SKIP_UNLESS_X11("openbox places windows where they ask");
  Host h;
  struct Case {
    std::string title, x, y;
    bool exact;
  } cases[] = {
      {"at 200 150", "200", "150", true},
      {"far left up", "-5000", "-5000", false},
      {"far right down", "99999", "99999", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string id = "p" + std::to_string(++n);
    h.open_probe(id, {{2, c.title}, {3, "400x300"}, {10, c.x}, {11, c.y}});
    std::string xid = wait_visible_window(c.title);
    ASSERT_FALSE(xid.empty()) << c.title;
    std::vector<int> g = geometry(xid);
    if (c.exact) {
      // The frame's corner is at the point; the page a border further in.
      EXPECT_GE(g[0], 200);
      EXPECT_LE(g[0], 210);
      EXPECT_GE(g[1], 150);
      EXPECT_LE(g[1], 190);
    }
    EXPECT_GE(g[0] + g[2], 60) << c.title;
    EXPECT_LE(g[0], 1280 - 60) << c.title;
    EXPECT_GE(g[1], 0) << c.title;
    EXPECT_LE(g[1], 800 - 60) << c.title;
    EXPECT_EQ(g[2], 400) << c.title;
    EXPECT_EQ(g[3], 300) << c.title;
  }
}

TEST(SecondaryWindows, FramelessTransparentAndOwnedWindows) {
  OwnDesktop desk;
  Host h;
  h.open_probe("plain", {{2, "Plain"}});
  Json bare = h.open_probe("bare", {{2, "Bare"}, {3, "300x200"}, {4, "0"}, {10, "300"}, {11, "200"}});
  EXPECT_TRUE(bare["frameless"].as_bool(false));
  Json square = h.open_probe("square", {{2, "Square"}, {3, "300x200"}, {8, "1"}});
  EXPECT_TRUE(square["frameless"].as_bool(false));
  h.open_probe("glass", {{2, "Glass"}, {3, "300x200"}, {6, "1"}, {14, "main"}});
  h.open_probe("child", {{2, "Child"}, {3, "300x200"}, {14, "plain"}});
  h.open_probe("orphan", {{2, "Orphan"}, {14, "nosuch"}});

  std::string plain = wait_visible_window("Plain"), bare_x = wait_visible_window("Bare");
  ASSERT_FALSE(plain.empty());
  ASSERT_FALSE(bare_x.empty());
  // No frame: the page's top-left is the window's position.
  std::vector<int> g = geometry(bare_x);
  EXPECT_EQ(g[0], 300);
  EXPECT_EQ(g[1], 200);
  EXPECT_NE(xprop(bare_x, "_MOTIF_WM_HINTS").find("0x2, 0x0, 0x0"), std::string::npos)
      << xprop(bare_x, "_MOTIF_WM_HINTS");
  // A transparent window has an alpha channel; owners become transient-for.
  std::string glass = wait_visible_window("Glass");
  EXPECT_NE(sh("xwininfo -id " + glass + " | grep Depth"), "");
  EXPECT_NE(sh("xwininfo -id " + glass).find("Depth: 32"), std::string::npos);
  auto hex = [](const std::string& dec) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%lx", dec.empty() ? 0UL : std::stoul(dec));
    return std::string(buf);
  };
  std::string main_xid = wait_visible_window("velmor");
  ASSERT_FALSE(main_xid.empty());
  EXPECT_NE(xprop(glass, "WM_TRANSIENT_FOR").find(hex(main_xid)), std::string::npos);
  EXPECT_NE(xprop(wait_visible_window("Child"), "WM_TRANSIENT_FOR").find(hex(plain)), std::string::npos);
  EXPECT_EQ(xprop(wait_visible_window("Orphan"), "WM_TRANSIENT_FOR").find("window id"), std::string::npos);

  // Opening an id that is open only brings it forward.
  std::size_t calls = h.events("CALL", "plain:1").size();
  h.open({"plain", kProbe, "Other title", "200x100"});
  ASSERT_TRUE(h.send("EVAL@plain report('still', [innerWidth, document.title])"));
  EXPECT_EQ(h.report("plain", "still").dump(), R"([600,"window probe"])");
  EXPECT_EQ(sh("xdotool getwindowname " + plain), "Plain");
  EXPECT_EQ(h.events("CALL", "plain:1").size(), calls);
}

// Lines of `word id` in a row that are the same: WINSTATE must not repeat.
int repeats(const std::vector<std::string>& lines) {
  int n = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) n += lines[i] == lines[i - 1];
  return n;
}

TEST(WindowEvents, MainWindowReportsItsStateOncePerChange) {
  Host h;
  auto focused = h.seen_or_wait(
      [](std::string_view l) { return velmor::starts_with(l, "WINSTATE main ") && l.find("\"focused\":true") != l.npos; },
      20s);
  ASSERT_TRUE(focused);
  EXPECT_EQ(*focused,
            R"(WINSTATE main {"fullscreen":false,"maximized":false,"minimized":false,"focused":true,"screenId":0})");
  ASSERT_TRUE(h.send("SIZE 500 300"));
  ASSERT_TRUE(h.send("SIZE 520 320"));
  ASSERT_TRUE(h.send("EVAL window.__invoke('sync')"));
  ASSERT_TRUE(h.backend().wait_for("CALL ", 10s));
  // Geometry events are off at first, and no state line comes twice in a
  // row (the whole history is judged after the wait: a state may change and
  // change back while the window manager settles, which is no repeat).
  EXPECT_TRUE(e2e::nothing_arrives_within(h.backend(), 500ms, [&](std::string_view l) {
    return velmor::starts_with(l, "WINGEOM main") || velmor::starts_with(l, "WINCLOSED main");
  }));
  EXPECT_EQ(repeats(h.events("WINSTATE", "main")), 0);
  EXPECT_TRUE(h.events("WINGEOM", "main").empty());  // geometry events are off at first
  EXPECT_TRUE(h.events("WINCLOSED", "main").empty());
}

TEST(WindowEvents, SecondaryWindowsReportStateChanges) {
  E2E_SKIP_UNLESS_X11("openbox minimizes it for xdotool");
  Host h;
  h.open_probe("s1", {{2, "State one"}});
  std::string xid = wait_visible_window("State one");
  ASSERT_FALSE(xid.empty());
  auto has = [](std::string_view want) {
    return [want](std::string_view l) { return velmor::starts_with(l, "WINSTATE s1 ") && l.find(want) != l.npos; };
  };
  ASSERT_TRUE(h.seen_or_wait(has("\"focused\":true"), 10s)) << "no focus";
  sh("xdotool windowminimize " + xid);
  ASSERT_TRUE(h.backend().wait_for(has("\"minimized\":true"), 10s));
  ASSERT_TRUE(h.send("WINOP@s1 restore"));
  ASSERT_TRUE(h.backend().wait_for(has("\"minimized\":false"), 10s));
  ASSERT_TRUE(h.send("WINOP@s1 zoom"));
  ASSERT_TRUE(h.backend().wait_for(has("\"maximized\":true"), 10s));
  // No state is reported twice in a row, judged over the whole history
  // after a quiet while: the focus may go and come back while the window
  // manager settles, and the line that ends that equals an earlier one
  // without repeating it.
  EXPECT_TRUE(e2e::nothing_arrives_within(h.backend(), 500ms,
                                          [](std::string_view l) { return velmor::starts_with(l, "WINCLOSED s1"); }));
  auto lines = h.events("WINSTATE", "s1");
  EXPECT_EQ(repeats(lines), 0);
  for (const auto& l : lines) EXPECT_NE(l.find("\"fullscreen\":false"), std::string::npos) << l;
}

// Drags a window by its title bar with XTest, in steps like a hand, each
// step once the window has followed the one before (a window manager that
// missed the press moves nothing: then each step gives up soon). Halfway
// the hand holds still: `pause` runs, for longer than the quiet period;
// `during` runs while the button is still down.
void drag_title_bar(const std::string& xid, const std::function<void()>& pause, const std::function<void()>& during) {
  std::vector<int> g = geometry(xid);
  sh("xdotool mousemove " + std::to_string(g[0] + 60) + " " + std::to_string(g[1] - 8) + " mousedown 1");
  for (int i = 0; i < 12; ++i) {
    const int x = geometry(xid)[0];
    sh("xdotool mousemove_relative 15 10");
    e2e::eventually([&] { return geometry(xid)[0] != x; }, 1s);
    if (i == 6) pause();
  }
  during();
  sh("xdotool mouseup 1");
}

TEST(WindowEvents, AUserDragSendsOneWinGeomAtItsEnd) {
  OwnDesktop desk;
  Host h;
  h.open_probe("g1", {{2, "Drag me"}, {3, "400x300"}, {10, "100"}, {11, "100"}});
  std::string xid = wait_visible_window("Drag me");
  ASSERT_FALSE(xid.empty());
  // Placed and given the focus before the hand comes.
  h.seen_or_wait([](std::string_view l) { return velmor::starts_with(l, "WINSTATE g1 ") && l.find("\"focused\":true") != l.npos; },
                 10s);

  // A drag the window manager carried out; a busy desktop may miss the
  // press, and then the drag is tried again.
  // No WINGEOM while the hand holds still mid-drag (longer than the quiet period).
  auto still = [&] { EXPECT_TRUE(e2e::nothing_arrives_within(h.backend(), 600ms, "WINGEOM g1")); };
  auto drag = [&](const std::function<void()>& during) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      std::vector<int> before = geometry(xid);
      drag_title_bar(xid, still, during);
      if (e2e::eventually([&] { return geometry(xid)[0] != before[0]; }, 3s)) return true;
    }
    return false;
  };

  // Off (the default): a drag says nothing.
  ASSERT_TRUE(drag([] {})) << "the window manager did not move the window";
  // Past the quiet period after the drag: still nothing.
  EXPECT_TRUE(e2e::nothing_arrives_within(h.backend(), 800ms, "WINGEOM g1"));
  EXPECT_TRUE(h.events("WINGEOM", "g1").empty());

  ASSERT_TRUE(h.send("WINOP geom 1"));
  h.value("g1", "1");  // the command has run
  std::size_t during = 0;
  ASSERT_TRUE(drag([&] {
    EXPECT_TRUE(e2e::nothing_arrives_within(h.backend(), 300ms, "WINGEOM g1"));
    during += h.events("WINGEOM", "g1").size();
  })) << "the window manager did not move the window";
  EXPECT_TRUE(h.backend().wait_for("WINGEOM g1", 10s));
  EXPECT_TRUE(e2e::nothing_arrives_within(h.backend(), 800ms, "WINGEOM g1")) << "a second WINGEOM for one drag";
  EXPECT_EQ(during, 0u) << "WINGEOM while the button was down";
  EXPECT_EQ(h.events("WINGEOM", "g1").size(), 1u);

  // A programmatic resize is one change too.
  ASSERT_TRUE(h.send("SIZE@g1 420 320"));
  EXPECT_TRUE(h.backend().wait_for("WINGEOM g1", 10s));
  EXPECT_TRUE(e2e::nothing_arrives_within(h.backend(), 800ms, "WINGEOM g1")) << "a second WINGEOM for one resize";
  EXPECT_EQ(h.events("WINGEOM", "g1").size(), 2u);
  EXPECT_EQ(repeats(h.events("WINSTATE", "g1")), 0);
}

TEST(NoMainWindow, PagesLiveInSecondaryWindowsOnly) {
  auto o = launch();
  o.env.push_back({"VELMOR_NO_MAIN_WINDOW", "1"});
  Host h(o);
  ASSERT_TRUE(h.backend().wait_for("SYS theme", 20s));
  Json ready = h.open_probe("only", {{2, "Only window"}});
  EXPECT_EQ(ready["win"].as_string(), "only");
  h.open_probe("second");
  // "*" has no main window to start with; every secondary window hears it.
  ASSERT_TRUE(h.send("EVAL@* window.__invoke(JSON.stringify({method:'report',params:{tag:'star',v:window.__VELM_WIN}}))"));
  EXPECT_EQ(h.report("only", "star").as_string(), "only");
  EXPECT_EQ(h.report("second", "star").as_string(), "second");
  // One browser environment: what one window's page stores, another's reads.
  h.eval("only", "localStorage.setItem('shared', 'from only')");
  std::string seen;
  e2e::eventually([&] { return (seen = h.value("second", "localStorage.getItem('shared')").as_string()) == "from only"; });
  EXPECT_EQ(seen, "from only");
  h.eval("only", "held('h')");
  auto call = h.wait_call("only", "hold");
  ASSERT_TRUE(call);
  ASSERT_TRUE(h.send("RET only:" + call->number + " 0 \"done\""));
  EXPECT_EQ(h.report("only", "h").dump(), R"({"ok":true,"v":"done"})");
  // Commands for the main window find nothing and harm nothing.
  for (const char* line : {"EVAL 1", "TITLE x", "SIZE 10 10", "RET 0123abcd 0 {}", "WINOP geom 1"})
    ASSERT_TRUE(h.send(line));
  ASSERT_TRUE(h.send("WINCLOSE only"));
  EXPECT_EQ(h.backend().wait_for("WINCLOSED ", 10s).value_or(""), "WINCLOSED only");
  // The last window closing leaves the launcher serving the backend.
  ASSERT_TRUE(h.send("WINCLOSE second"));
  EXPECT_EQ(h.backend().wait_for("WINCLOSED ", 10s).value_or(""), "WINCLOSED second");
  EXPECT_FALSE(h.open_probe("again").is_null());
  EXPECT_TRUE(h.events("WINSTATE", "main").empty());
}

// Two monitors side by side (1280x800 and 1024x768 to its right): a window
// opens on the screen its point lies on, reports that screen, and a
// position beyond both keeps 60 pixels on the right one.
TEST(TwoMonitors, SecondaryWindowsOpenOnTheScreenOfTheirPoint) {
  if (!two_monitor_session()) GTEST_SKIP() << "needs the two-monitor session";
  Host h;
  struct Case {
    std::string id, x, y;
    int screen, left_min, left_max;
  } cases[] = {
      {"left", "100", "100", 0, 100, 110},
      {"right", "1400", "100", 1, 1400, 1410},
      {"beyond", "99999", "100", 1, 2304 - 400 - 20, 2304 - 60},
  };
  for (const auto& c : cases) {
    h.open_probe(c.id, {{2, "Screen " + c.id}, {3, "400x300"}, {10, c.x}, {11, c.y}});
    std::string xid = wait_visible_window("Screen " + c.id);
    ASSERT_FALSE(xid.empty()) << c.id;
    std::vector<int> g = geometry(xid);
    EXPECT_GE(g[0], c.left_min) << c.id;
    EXPECT_LE(g[0], c.left_max) << c.id;
    std::string want = "\"screenId\":" + std::to_string(c.screen);
    auto state = h.seen_or_wait(
        [&](std::string_view l) {
          return velmor::starts_with(l, "WINSTATE " + c.id + " ") && l.find(want) != l.npos;
        },
        10s);
    EXPECT_TRUE(state) << c.id << " never reported screen " << c.screen;
  }
  // Moved to the other screen, it says so once.
  ASSERT_TRUE(h.send("WINOP@right pos 100 100"));
  auto moved = h.backend().wait_for(
      [](std::string_view l) { return velmor::starts_with(l, "WINSTATE right ") && l.find("\"screenId\":0") != l.npos; },
      10s);
  EXPECT_TRUE(moved);
}

}  // namespace
