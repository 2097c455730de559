/*
 * Feeds hand-filled fact structs to the functions that answer system queries and checks the JSON
 * text they return, so no real window, pointer or battery is involved. Positions and sizes go in
 * as pixels and come out as points, which are pixels divided by a scale; a screen list therefore
 * has to pass through layout_points before it is handed over. Some tests compare the exact text,
 * while others parse it with Json and look at single fields. Query words and menu item references
 * are split from their text in separate tables.
 */
#include "system/queries.h"

#include <gtest/gtest.h>

#include "velmor/json.h"

using namespace velmor;
using velmor::peer::Json;

namespace {

// The point fields stay unset until layout_points has run, so it comes last. With scale 1.5,
// 2880x1800 pixels become 1920x1200 points.
std::vector<Screen> screens_at(double scale, int width, int height) {
  Screen s;
  s.pixels = {0, 0, width, height};
  s.work = s.pixels;
  s.scale = scale;
  s.primary = true;
  std::vector<Screen> list{s};
  layout_points(list);
  return list;
}

}  // namespace

// The colon decides the word even when nothing follows it: "win:" is win_of with an empty
// argument, not win. For clipboard only the exact suffix "count" is known, so "clipboard:other"
// falls to unknown instead of carrying an argument.
TEST(QueryWords, TableOrderPrefixesAndUnknownWords) {
  struct Case {
    std::string_view q;
    QueryWord word;
    std::string_view arg;
  } cases[] = {
      {"windows", QueryWord::windows, ""},
      {"win", QueryWord::win, ""},
      {"win:w2", QueryWord::win_of, "w2"},
      {"win:", QueryWord::win_of, ""},
      {"clipboard", QueryWord::clipboard, ""},
      {"clipboard:count", QueryWord::clipboard_count, ""},
      {"mouse:a b", QueryWord::mouse_of, "a b"},
      {"fgscreen", QueryWord::fgscreen, ""},
      {"traypos", QueryWord::traypos, ""},
      {"item:save", QueryWord::item, "save"},
      {"item@w2:save", QueryWord::item_at, "w2:save"},
      // Exact words take nothing after them.
      {"windows ", QueryWord::unknown, ""},
      {"screens2", QueryWord::unknown, ""},
      {"clipboard:other", QueryWord::unknown, ""},
      {"hostname", QueryWord::unknown, ""},
      {"", QueryWord::unknown, ""},
  };
  for (const auto& c : cases) {
    Query q = parse_query(c.q);
    EXPECT_EQ(q.word, c.word) << c.q;
    EXPECT_EQ(q.arg, c.arg) << c.q;
  }
}

// Position comes from the outer rectangle and size from the client area: x is 300 / 1.5 = 200,
// width is 1200 / 1.5 = 800, and outer width is 1230 / 1.5 = 820. The "pixels" object keeps the
// undivided values.
TEST(QueryAnswers, WindowStateAtAScaleOfOneAndAHalf) {
  auto screens = screens_at(1.5, 2880, 1800);
  WindowFacts w;
  w.scale = 1.5;
  w.outer = {300, 150, 300 + 1230, 150 + 960};
  w.client_width = 1200;
  w.client_height = 900;
  w.visible = w.focused = true;
  w.screen = 0;
  Json j = Json::parse(window_json(w, screens)).value();
  EXPECT_EQ(j["x"].as_number(), 200);
  EXPECT_EQ(j["y"].as_number(), 100);
  EXPECT_EQ(j["local"]["x"].as_number(), 200);
  EXPECT_EQ(j["pixels"]["x"].as_number(), 300);
  EXPECT_EQ(j["pixels"]["width"].as_number(), 1200);
  EXPECT_EQ(j["width"].as_number(), 800);
  EXPECT_EQ(j["outer"]["width"].as_number(), 820);
  EXPECT_EQ(j["screen"]["width"].as_number(), 1920);
  EXPECT_EQ(j["screenId"].as_number(), 0);
  EXPECT_EQ(j["chrome"]["windowControls"].dump(), R"(["close","minimize","maximize"])");
  EXPECT_EQ(j["level"].as_string(), "normal");
}

// An empty screen list must still give a complete object, with a zero-sized screen, id 0 and scale
// 1.00. That part is searched in the raw text because a parsed number would no longer show the two
// decimals.
TEST(QueryAnswers, WindowWithoutControlsOrScreens) {
  WindowFacts w;
  w.decorated = false;
  w.frame = false;
  w.outer = {10, 20, 110, 220};
  std::string json = window_json(w, {});
  Json j = Json::parse(json).value();
  EXPECT_EQ(j["chrome"]["windowControls"].dump(), "[]");
  EXPECT_EQ(j["x"].as_number(), 10);
  EXPECT_NE(json.find(R"("screen":{"width":0,"height":0,"scale":1.00},"screenId":0,"local":{"x":0,"y":0})"),
            std::string::npos)
      << json;
}

// The buttons as CHROME left them, less maximise while not resizable.
TEST(QueryAnswers, WindowControlsFollowWhatWasApplied) {
  // The flags run close, minimize, maximize, and the answer keeps that order. Close is listed as
  // soon as another button remains, even when its own flag is false: {false, false, true} gives
  // close and maximize. With all three false, or without decoration, the list is empty.
  struct Case {
    WindowControls controls;
    bool resizable, decorated;
    const char* listed;
  } cases[] = {
      {{true, true, true}, true, true, R"(["close","minimize","maximize"])"},
      {{true, true, false}, true, true, R"(["close","minimize"])"},
      {{false, false, true}, true, true, R"(["close","maximize"])"},
      {{false, true, false}, true, true, R"(["close","minimize"])"},
      {{false, false, false}, true, true, "[]"},
      {{true, true, true}, false, true, R"(["close","minimize"])"},
      {{true, true, true}, true, false, "[]"},
  };
  for (const auto& c : cases) {
    WindowFacts w;
    w.controls = c.controls;
    w.resizable = c.resizable;
    w.decorated = c.decorated;
    Json j = Json::parse(window_json(w, {})).value();
    EXPECT_EQ(j["chrome"]["windowControls"].dump(), c.listed)
        << c.controls.close << c.controls.minimize << c.controls.maximize << c.resizable << c.decorated;
  }
}

// The cursor is 400 - 100 = 300 pixels from the client's left edge. That equals the client width
// of 300, so it counts as outside; in points the offset is 300 / 2 = 150.
TEST(QueryAnswers, Mouse) {
  auto screens = screens_at(2, 2000, 1000);
  PointerFacts p;
  p.cursor = {400, 300};
  p.client_origin = {100, 100};
  p.client_width = 300;
  p.client_height = 400;
  p.scale = 2;
  EXPECT_EQ(mouse_json(p, screens),
            R"({"x":200,"y":150,"window":{"x":150,"y":100,"inside":false},)"
            R"("screen":{"id":0,"x":0,"y":0,"width":1000,"height":500,"scale":2.00}})");
  p.client_width = 301;  // the right edge belongs outside
  EXPECT_NE(mouse_json(p, screens).find(R"("inside":true)"), std::string::npos);
  // Without screens the desktop position is left undivided at 400,300, while the window offset
  // still uses the window's own scale of 2.
  EXPECT_EQ(mouse_json(p, {}),
            R"({"x":400,"y":300,"window":{"x":150,"y":100,"inside":true},)"
            R"("screen":{"id":0,"x":0,"y":0,"width":0,"height":0,"scale":1.00}})");
}

// A pixel point outside all screens goes to the nearest one, so x = -50 gives screen 0. Only an
// empty list gives null.
TEST(QueryAnswers, FrontScreenIdleAndWindows) {
  EXPECT_EQ(fgscreen_json({}, {0, 0}), "null");
  auto two = screens_at(1, 100, 100);
  Screen right = two[0];
  right.pixels = {100, 0, 300, 100};
  right.primary = false;
  two.push_back(right);
  // The second screen began as a copy of the first, point fields included, so the whole list is
  // laid out again.
  layout_points(two);
  EXPECT_EQ(fgscreen_json(two, {150, 50}), "1");
  EXPECT_EQ(fgscreen_json(two, {-50, 50}), "0");
  EXPECT_EQ(idle_json(std::nullopt), "null");
  EXPECT_EQ(idle_json(0), R"({"seconds":0.000})");
  EXPECT_EQ(windows_json(true, {"w2", "a\"b"}), R"(["main","w2","a\"b"])");
  EXPECT_EQ(windows_json(false, {"w2"}), R"(["w2"])");
  EXPECT_EQ(windows_json(false, {}), "[]");
}

// Percent is rounded, 73.5 to 74, but minutes are cut: 5459 / 60 = 90.98 gives 90. A time of 0
// means no estimate and becomes null. "plugged" is the opposite of on_battery, and "charging"
// follows state separately.
TEST(QueryAnswers, Battery) {
  EXPECT_EQ(battery_json(std::nullopt), "null");
  PowerFacts desktop;  // UPower without a battery: its display device is of no type
  EXPECT_EQ(battery_json(desktop), "null");
  PowerFacts p;
  p.type = 2;
  p.present = true;
  p.percentage = 73.5;
  p.state = 2;
  p.time_to_empty = 5459;
  p.on_battery = true;
  EXPECT_EQ(battery_json(p), R"({"percent":74,"charging":false,"plugged":false,"minutesRemaining":90})");
  p.state = 1;
  p.on_battery = false;
  p.time_to_empty = 0;
  EXPECT_EQ(battery_json(p), R"({"percent":74,"charging":true,"plugged":true,"minutesRemaining":null})");
  p.present = false;
  EXPECT_EQ(battery_json(p), "null");
}

// The directory is dropped, and ".exe" only where it ends the name, so "my.exec" stays whole. An
// absent name becomes null, not an empty string.
TEST(QueryAnswers, Frontmost) {
  EXPECT_EQ(process_name("/usr/bin/xmessage"), "xmessage");
  EXPECT_EQ(process_name("/opt/wine/app.exe"), "app");
  EXPECT_EQ(process_name("/usr/bin/my.exec"), "my.exec");
  EXPECT_EQ(frontmost_json(42, std::string("a\"b")), R"({"name":"a\"b","bundleId":null,"pid":42})");
  EXPECT_EQ(frontmost_json(0, std::nullopt), R"({"name":null,"bundleId":null,"pid":0})");
}

// Both entries share the id "save" and differ by window. The same app object is changed and added
// twice, so the table has to keep its own copy for the first to remain "Save".
TEST(QueryAnswers, MenuItems) {
  CommandTable table;
  CommandEntry app;
  app.item_id = "save";
  app.label = "Save";
  app.window = "main";
  table.add(app);
  app.label = "Save w2";
  app.window = "w2";
  app.checked = true;
  app.enabled = false;
  table.add(app);
  auto entries = table.with_item_id("save");

  EXPECT_EQ(item_json(pick_item(entries, std::string_view("w2"))),
            R"({"exists":true,"label":"Save w2","checked":true,"enabled":false})");
  // No window of that name: the first entry.
  EXPECT_EQ(item_json(pick_item(entries, std::nullopt)),
            R"({"exists":true,"label":"Save","checked":false,"enabled":true})");
  // A window that exists but has no such item.
  EXPECT_EQ(item_json(pick_item(entries, std::string_view("w3"))), R"({"exists":false})");
  // With no entry under the id there is no first one to fall back on, so even a missing window
  // name gives exists false.
  EXPECT_EQ(item_json(pick_item(table.with_item_id("nope"), std::nullopt)), R"({"exists":false})");

  // Only the first colon splits, so an item may contain more of them. Text without a colon is all
  // window, and an empty window part stands for "main".
  struct Split {
    std::string_view text, window, item;
  } splits[] = {{"w2:save", "w2", "save"}, {"w2", "w2", ""}, {":save", "main", "save"}, {"w2:a:b", "w2", "a:b"}};
  for (const auto& s : splits) {
    ItemRef r = split_item_at(s.text);
    EXPECT_EQ(r.window, s.window) << s.text;
    EXPECT_EQ(r.item, s.item) << s.text;
  }
}
