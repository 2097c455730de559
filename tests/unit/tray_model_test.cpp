// The tray's exported menu tree, tooltip, icon pixels and position.
#include "menus/tray_model.h"

#include <gtest/gtest.h>

using namespace velmor;

namespace {

MenuItem item(std::string id, std::vector<MenuItem> sub = {}) {
  MenuItem i;
  i.id = std::move(id);
  i.submenu = std::move(sub);
  return i;
}

}  // namespace

TEST(TrayTree, CommandIdsInBuildOrderRolesLeftOut) {
  MenuItem sep;
  sep.separator = true;
  MenuItem role;
  role.role = "standard";
  // Ids run depth first over items that carry a command: a is 1000, b 1001, c 1002 and d 1003. The
  // role item is dropped, and neither the separator nor "more" uses up a number.
  auto tree = tray_tree({item("a"), role, sep, item("more", {item("b"), item("c")}), item("d")}, 1000);
  ASSERT_EQ(tree[0].children.size(), 4u);
  // Returns a copy of the node, so the tree is not changed through it.
  auto at = [&](int i) { return tree[tree[0].children[i]]; };
  EXPECT_EQ(at(0).id, 1000);
  EXPECT_TRUE(at(1).separator);
  EXPECT_GE(at(1).id, kTrayNodeBase);
  // No label was set, so the submenu shows its id.
  EXPECT_EQ(at(2).label, "more");
  ASSERT_EQ(at(2).children.size(), 2u);
  EXPECT_EQ(tree[at(2).children[0]].id, 1001);
  EXPECT_EQ(tree[at(2).children[1]].id, 1002);
  EXPECT_EQ(at(3).id, 1003);
}

// The tooltip wins over the title, and the title over the name passed in.
TEST(TrayTooltip, FallsBackAndCutsAt127Utf16Units) {
  TrayHeader h;
  EXPECT_EQ(tray_tooltip(h, "velmor"), "velmor");
  h.title = "Title";
  EXPECT_EQ(tray_tooltip(h, "velmor"), "Title");
  h.tooltip = std::string(200, 'x');
  EXPECT_EQ(tray_tooltip(h, "velmor").size(), 127u);
  // An emoji is two UTF-16 units and is never split.
  h.tooltip = std::string(126, 'x') + "\xf0\x9f\x98\x80" + "y";
  // 126 units plus 2 for the emoji make 128, one too many, so the whole emoji goes. With 125 it
  // ends exactly at 127 and only the y is lost.
  EXPECT_EQ(tray_tooltip(h, "velmor"), std::string(126, 'x'));
  h.tooltip = std::string(125, 'x') + "\xf0\x9f\x98\x80" + "y";
  EXPECT_EQ(tray_tooltip(h, "velmor"), std::string(125, 'x') + "\xf0\x9f\x98\x80");
  // Each of these bytes announces a second byte that never comes.
  h.tooltip = std::string(130, '\xc3');  // broken UTF-8 never reads past the end
  EXPECT_LE(tray_tooltip(h, "velmor").size(), 130u);
}

TEST(TrayIcon, PixelsAsBigEndianArgb) {
  const std::uint8_t rgba[] = {1, 2, 3, 4, 5, 6, 7, 8, 0, 0};  // two pixels, row padded to 10
  // Alpha moves from last to first, and the two padding bytes must be skipped by row stride rather
  // than by width.
  EXPECT_EQ(argb_pixmap(rgba, 2, 1, 10, true), (std::vector<std::uint8_t>{4, 1, 2, 3, 8, 5, 6, 7}));
  const std::uint8_t rgb[] = {9, 8, 7, 0, 6, 5, 4, 0};  // one pixel a row
  // Without an alpha channel each pixel is made opaque with 255.
  EXPECT_EQ(argb_pixmap(rgb, 1, 2, 4, false), (std::vector<std::uint8_t>{255, 9, 8, 7, 255, 6, 5, 4}));
  EXPECT_TRUE(argb_pixmap(nullptr, 1, 1, 4, true).empty());
}

TEST(TrayPosition, PointsOnTheScreenOfTheCorner) {
  Screen a, b;
  a.pixels = {0, 0, 1920, 1080};
  b.pixels = {1920, 0, 1920 + 2560, 1440};
  b.scale = 2;
  b.x = 1920;
  EXPECT_EQ(tray_position_json({a, b}, {100, 50, 122, 72}), R"({"x":100,"y":50,"width":22,"height":22})");
  // The corner lies on b, whose scale is 2: x is 1920 + (2000 - 1920) / 2 = 1960, y is 3 / 2
  // rounded to 2, and the width 44 / 2 = 22.
  EXPECT_EQ(tray_position_json({a, b}, {2000, 3, 2044, 47}), R"({"x":1960,"y":2,"width":22,"height":22})");
  // With no screen to scale by, pixels are reported unchanged.
  EXPECT_EQ(tray_position_json({}, {7, 8, 9, 10}), R"({"x":7,"y":8,"width":2,"height":2})");
}

TEST(DbusmenuLabel, UnderscoresShowAsWritten) {
  EXPECT_EQ(dbusmenu_label("Save_as"), "Save__as");
  EXPECT_EQ(dbusmenu_label("plain"), "plain");
}
