// The rules of a Wayland session: which display backend the launcher asks
// GTK for, the portal's object paths, hotkey triggers in the portal's
// shortcut syntax, and where a screen lies in a picture of the desktop.
#include <gtest/gtest.h>

#include "launcher/display_backend.h"
#include "menus/hotkeys/portal_trigger.h"
#include "menus/keys.h"
#include "services/capture/desktop_picture.h"
#include "system/portal.h"
#include "system/queries.h"

using namespace velmor;

// An empty display variable counts as unset. When both displays are present X11 wins, unless the
// third variable is exactly "1", in which case Wayland is tried first and X11 remains as the
// fallback.
TEST(DisplayBackend, FollowsTheVariables) {
  struct Case {
    const char *display, *wayland, *velmor_wayland;
    DisplayBackend want;
  } cases[] = {
      {":0", nullptr, nullptr, DisplayBackend::x11},
      {":0", "", nullptr, DisplayBackend::x11},
      {nullptr, "wayland-0", nullptr, DisplayBackend::wayland},
      {"", "wayland-0", nullptr, DisplayBackend::wayland},
      {":0", "wayland-0", nullptr, DisplayBackend::x11},
      {":0", "wayland-0", "1", DisplayBackend::wayland_else_x11},
      {":0", "wayland-0", "0", DisplayBackend::x11},
      {":0", "wayland-0", "yes", DisplayBackend::x11},
      {":0", "wayland-0", "", DisplayBackend::x11},
      // Native Wayland needs a compositor to talk to.
      {":0", nullptr, "1", DisplayBackend::x11},
      {nullptr, nullptr, "1", DisplayBackend::any},
      {nullptr, nullptr, nullptr, DisplayBackend::any},
  };
  for (auto& c : cases) {
    // The variables may be null, and a std::string must not be built from a null pointer, so unset
    // ones are shown as "-".
    SCOPED_TRACE(std::string(c.display ? c.display : "-") + " " + (c.wayland ? c.wayland : "-") + " " +
                 (c.velmor_wayland ? c.velmor_wayland : "-"));
    EXPECT_EQ(choose_display_backend(c.display, c.wayland, c.velmor_wayland), c.want);
  }
  EXPECT_STREQ(gdk_backend_name(DisplayBackend::x11), "x11");
  EXPECT_STREQ(gdk_backend_name(DisplayBackend::wayland), "wayland");
  // GDK tries the names in a comma-separated list from left to right, so the order carries the
  // preference.
  EXPECT_STREQ(gdk_backend_name(DisplayBackend::wayland_else_x11), "wayland,x11");
  // Null means that no backend is to be asked for, leaving the choice to GDK.
  EXPECT_EQ(gdk_backend_name(DisplayBackend::any), nullptr);
}

TEST(DisplayBackend, WaylandSession) {
  EXPECT_TRUE(is_wayland_session("wayland", nullptr));
  EXPECT_TRUE(is_wayland_session(nullptr, "wayland-1"));
  // Either sign is enough: a Wayland display makes it a Wayland session even if the session type
  // says x11.
  EXPECT_TRUE(is_wayland_session("x11", "wayland-1"));
  EXPECT_FALSE(is_wayland_session("x11", nullptr));
  // The session type is compared case-sensitively, and an empty display name is no sign of a
  // compositor.
  EXPECT_FALSE(is_wayland_session("Wayland", ""));
  EXPECT_FALSE(is_wayland_session(nullptr, nullptr));
}

TEST(PortalPaths, RequestFromUniqueName) {
  EXPECT_EQ(portal::token(7), "velmor_7");
  // The leading colon is dropped and dots become underscores, since a D-Bus object path element
  // allows only letters, digits and underscores.
  EXPECT_EQ(portal::sender_element(":1.42"), "1_42");
  EXPECT_EQ(portal::sender_element(":12.3.4"), "12_3_4");
  EXPECT_EQ(portal::request_path(":1.42", "velmor_3"), "/org/freedesktop/portal/desktop/request/1_42/velmor_3");
}

TEST(PortalPaths, ParentWindowOfAnX11Window) {
  // The window id is written in lower-case hex without a 0x prefix. Window 0 gives an empty
  // string, which means no parent.
  EXPECT_EQ(portal::x11_parent_window(0x1a00004), "x11:1a00004");
  EXPECT_EQ(portal::x11_parent_window(0xffffffffUL), "x11:ffffffff");
  EXPECT_EQ(portal::x11_parent_window(0), "");
}

TEST(PortalTrigger, CombinationsInShortcutSyntax) {
  // Modifiers come out in the fixed order CTRL, ALT, SHIFT, LOGO, however they were typed, and cmd
  // maps to CTRL. The key delete means BackSpace, while forwarddelete means Delete. A character
  // without a listed name is written as U and its code point in four hex digits, so é becomes
  // U00E9.
  struct Case {
    const char* combo;
    const char* trigger;
  } cases[] = {
      {"cmd+shift+k", "CTRL+SHIFT+k"},
      {"ctrl+alt+shift+win+k", "CTRL+ALT+SHIFT+LOGO+k"},
      {"shift+ctrl+K", "CTRL+SHIFT+k"},
      {"super+return", "LOGO+Return"},
      {"alt+f4", "ALT+F4"},
      {"ctrl+f24", "CTRL+F24"},
      {"ctrl+space", "CTRL+space"},
      {"ctrl+esc", "CTRL+Escape"},
      {"ctrl+delete", "CTRL+BackSpace"},
      {"ctrl+forwarddelete", "CTRL+Delete"},
      {"ctrl+pageup", "CTRL+Page_Up"},
      {"ctrl+,", "CTRL+comma"},
      {"ctrl+'", "CTRL+apostrophe"},
      {"ctrl+[", "CTRL+bracketleft"},
      {"ctrl+7", "CTRL+7"},
      {"ctrl+é", "CTRL+U00E9"},
      {"ctrl+€", "CTRL+U20AC"},
      {"ctrl+!", "CTRL+U0021"},
      {"k", "k"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.combo);
    auto r = resolve_key_combo(c.combo);
    ASSERT_TRUE(r);
    // The substitute text makes a missing trigger show up as a readable mismatch instead of
    // reading an empty optional.
    EXPECT_EQ(portal_trigger(*r).value_or("<none>"), c.trigger);
  }
}

TEST(PortalTrigger, KeysymsWithoutAName) {
  // For these values the result is empty rather than an invented name, so a caller has to handle a
  // key that cannot be expressed.
  for (std::uint32_t sym : {0u, 0x1fu, 0x7fu, 0x9fu, 0xfe03u, 0x01000050u})
    EXPECT_FALSE(keysym_trigger_name(sym)) << std::hex << sym;
}

namespace {
// Fills in the pixel rectangle only. Tests that read a screen's x, width or height must set those
// themselves, as the JSON tests below do.
Screen screen_at(int left, int top, int width, int height) {
  Screen s;
  s.pixels = {left, top, left + width, top + height};
  return s;
}
}  // namespace

TEST(DesktopPicture, ScreenInsideThePicture) {
  // Together the screens span 1280 + 1024 = 2304 by 800 pixels; the second is shorter, so the
  // picture has an uncovered strip below it.
  const std::vector<Screen> two{screen_at(0, 0, 1280, 800), screen_at(1280, 0, 1024, 768)};
  // The picture's size against the desktop's gives the scale. At 4608 by 1600 it is 2, so screen 1
  // starts at 1280 * 2 = 2560 and ends at 768 * 2 = 1536. An index past the screens or a picture
  // without width has no answer.
  struct Case {
    int width, height;
    std::size_t n;
    std::optional<PixelRect> want;
  } cases[] = {
      {2304, 800, 0, PixelRect{0, 0, 1280, 800}},
      {2304, 800, 1, PixelRect{1280, 0, 2304, 768}},
      // Taken at twice GDK's layout.
      {4608, 1600, 1, PixelRect{2560, 0, 4608, 1536}},
      {2304, 800, 2, std::nullopt},
      {0, 800, 0, std::nullopt},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " #" << c.n);
    auto r = screen_in_desktop_picture(c.width, c.height, two, c.n);
    // Must stop the test on a mismatch, because the lines below read both optionals.
    ASSERT_EQ(r.has_value(), c.want.has_value());
    if (!r) continue;
    EXPECT_EQ(r->left, c.want->left);
    EXPECT_EQ(r->top, c.want->top);
    EXPECT_EQ(r->right, c.want->right);
    EXPECT_EQ(r->bottom, c.want->bottom);
  }
  // A desktop that does not start at 0,0.
  const std::vector<Screen> shifted{screen_at(-1024, 0, 1024, 768), screen_at(0, 0, 1280, 800)};
  auto r = screen_in_desktop_picture(2304, 800, shifted, 1);
  ASSERT_TRUE(r);
  // Picture coordinates start at the desktop's leftmost pixel: 0 - (-1024) = 1024, and the right
  // edge is 1280 + 1024 = 2304.
  EXPECT_EQ(r->left, 1024);
  EXPECT_EQ(r->right, 2304);
  EXPECT_FALSE(screen_in_desktop_picture(100, 100, {}, 0));
}

// Where the compositor keeps a window's position to itself, GET win says
// so instead of reporting the origin; sizes and the screen stay known.
TEST(WindowJson, PositionUnknownUnderWayland) {
  std::vector<Screen> screens{screen_at(0, 0, 1280, 800)};
  // The reported sizes come from these fields, which screen_at leaves at their defaults.
  screens[0].width = 1280;
  screens[0].height = 800;
  WindowFacts w;
  w.outer = {0, 0, 820, 640};
  w.client_width = 800;
  w.client_height = 600;
  w.screen = 0;
  w.position_known = false;
  std::string json = window_json(w, screens);
  // A search backwards from position 0 can match only at the start, so this checks a prefix.
  EXPECT_EQ(json.rfind(R"({"x":null,"y":null,"width":800,"height":600,"outer":{"width":820,"height":640},)", 0), 0u)
      << json;
  EXPECT_NE(json.find(R"("screenId":0,"local":{"x":null,"y":null},"pixels":{"x":null,"y":null,"width":800,"height":600}})"),
            std::string::npos)
      << json;
  // Only the flag changes, which shows that the nulls came from it and not from a position that
  // happens to be 0.
  w.position_known = true;
  json = window_json(w, screens);
  EXPECT_EQ(json.rfind(R"({"x":0,"y":0,)", 0), 0u) << json;
  EXPECT_NE(json.find(R"("local":{"x":0,"y":0},"pixels":{"x":0,"y":0,)"), std::string::npos) << json;
}

// The same for the pointer: its place in the window is known, its place on
// the desktop is not, and its screen is the window's.
TEST(MouseJson, DesktopPositionUnknownUnderWayland) {
  std::vector<Screen> screens{screen_at(0, 0, 1280, 800), screen_at(1280, 0, 1024, 768)};
  screens[1].x = 1280;
  screens[1].width = 1024;
  screens[1].height = 768;
  PointerFacts p;
  // Less the client origin this is 621 - 26 = 595 and 346 - 60 = 286, inside the 960 by 640 client
  // area.
  p.cursor = {621, 346};
  p.client_origin = {26, 60};
  p.client_width = 960;
  p.client_height = 640;
  p.desktop_known = false;
  // Taken as a desktop position the cursor would fall on screen 0, so the id 1 expected below can
  // only come from here.
  p.window_screen = 1;
  EXPECT_EQ(mouse_json(p, screens),
            R"({"x":null,"y":null,"window":{"x":595,"y":286,"inside":true},)"
            R"("screen":{"id":1,"x":1280,"y":0,"width":1024,"height":768,"scale":1.00}})");
  // The index is past the two screens; the reply then carries zeros and a scale of 1 instead of
  // reading beyond the list.
  p.window_screen = 7;  // a screen list that changed meanwhile
  EXPECT_NE(mouse_json(p, screens).find(R"("screen":{"id":0,"x":0,"y":0,"width":0,"height":0,"scale":1.00})"),
            std::string::npos);
  p.desktop_known = true;
  EXPECT_EQ(mouse_json(p, screens).rfind(R"({"x":621,"y":346,)", 0), 0u) << mouse_json(p, screens);
}
