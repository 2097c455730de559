// The tray menu as dbusmenu hands it out: node properties, layouts to a
// depth, where GetLayout starts, which events are clicks, and what a click
// on the icon does.
#include "menus/tray_layout.h"

#include <gtest/gtest.h>

#include <map>

using namespace velmor;

namespace {

MenuItem item(std::string id, std::string label = "", std::vector<MenuItem> sub = {}) {
  MenuItem i;
  i.id = std::move(id);
  i.label = std::move(label);
  i.submenu = std::move(sub);
  return i;
}

// "Open", a separator, "_More" with "Save" and "Quit": command ids from 100.
struct Fixture {
  std::vector<TrayNode> tree;
  std::map<int, CommandEntry> entries;
  // The lambda holds this, so a copied Fixture would still look up entries in the one it was
  // copied from. It reads the map at call time, which lets a test change entries after building
  // the tree.
  TrayEntryLookup lookup = [this](int id) -> const CommandEntry* {
    auto it = entries.find(id);
    return it == entries.end() ? nullptr : &it->second;
  };
  Fixture() {
    MenuItem sep;
    sep.separator = true;
    // Only items that can be chosen use up command ids: open gets 100, save 101 and quit 102. The
    // separator and the "_More" header are numbered separately.
    tree = tray_tree({item("open"), sep, item("more", "_More", {item("save"), item("quit")})}, 100);
    // These keys must match the ids given out above. The labels differ from the tree's, which
    // shows that an item's text is taken from its command entry.
    entries[100] = {.id = 100, .label = "Open_file"};
    entries[101] = {.id = 101, .label = "Save", .checked = true, .accel = {"S", false, true}};
    entries[102] = {.id = 102, .label = "Qu\xffit", .enabled = false, .accel = {"Q", true, false}};
  }
  // The tree is a flat vector whose nodes list their children as indexes into it, with the root at
  // 0. The index i is not checked.
  const TrayNode& child(int i) const { return tree[std::size_t(tree[0].children[std::size_t(i)])]; }
};

TEST(TrayLayout, NodePropertiesByKind) {
  Fixture f;
  using P = std::vector<TrayProperty>;
  EXPECT_EQ(tray_node_properties(f.tree[0], true, f.lookup), (P{{"children-display", std::string("submenu")}}));
  // A single underscore would mark an access key in dbusmenu, so it is doubled to be shown as
  // written.
  EXPECT_EQ(tray_node_properties(f.child(0), false, f.lookup),
            (P{{"label", std::string("Open__file")}, {"enabled", true}}));
  EXPECT_EQ(tray_node_properties(f.child(1), false, f.lookup), (P{{"type", std::string("separator")}}));
  EXPECT_EQ(tray_node_properties(f.child(2), false, f.lookup),
            (P{{"label", std::string("__More")}, {"children-display", std::string("submenu")}}));
  const TrayNode& save = f.tree[std::size_t(f.child(2).children[0])];
  const TrayNode& quit = f.tree[std::size_t(f.child(2).children[1])];
  // The accelerator sets only shift, yet Control is listed as well. The toggle pair appears
  // because this entry is checked; the unchecked ones have neither property.
  EXPECT_EQ(tray_node_properties(save, false, f.lookup),
            (P{{"label", std::string("Save")},
               {"enabled", true},
               {"toggle-type", std::string("checkmark")},
               {"toggle-state", 1},
               {"shortcut", TrayShortcut{{"Control", "Shift", "S"}}}}));
  // The byte 0xff is not valid UTF-8 and is replaced by U+FFFD, as D-Bus strings must be valid
  // UTF-8.
  EXPECT_EQ(tray_node_properties(quit, false, f.lookup),
            (P{{"label", std::string("Qu\xef\xbf\xbdit")}, {"enabled", false}, {"shortcut", TrayShortcut{{"Control", "Alt", "Q"}}}}));
  // Only the names asked for; an item without a command entry has none.
  EXPECT_EQ(tray_node_properties(save, false, f.lookup, {"enabled", "nothing"}), (P{{"enabled", true}}));
  f.entries.clear();
  EXPECT_TRUE(tray_node_properties(save, false, f.lookup).empty());
}

TEST(TrayLayout, LayoutToADepth) {
  Fixture f;
  // A lambda cannot name itself, so it is passed in as self to recurse. The count includes the
  // starting node.
  auto count = [](const TrayLayoutNode& n, auto& self) -> int {
    int c = 1;
    for (const auto& k : n.children) c += self(k, self);
    return c;
  };
  TrayLayoutNode all = tray_layout(f.tree, 0, -1, {}, f.lookup);
  EXPECT_EQ(all.id, 0);
  ASSERT_EQ(all.children.size(), 3u);
  EXPECT_EQ(all.children[0].id, 100);
  EXPECT_EQ(all.children[2].children.size(), 2u);
  EXPECT_EQ(all.children[2].children[1].id, 102);
  // The root, its three children and the two items under "_More" make 6; a depth of -1 sets no
  // limit.
  EXPECT_EQ(count(all, count), 6);
  // Depth 1 stops at the root's children, 1 + 3 = 4, and depth 0 gives the root alone.
  EXPECT_EQ(count(tray_layout(f.tree, 0, 1, {}, f.lookup), count), 4);
  EXPECT_EQ(count(tray_layout(f.tree, 0, 0, {}, f.lookup), count), 1);
  // From a submenu, with its own id, and only the names asked for.
  auto start = tray_layout_start(f.tree, f.child(2).id);
  ASSERT_TRUE(start);
  // The start is an index into the tree, not an id, which is why it has to be looked up from the
  // id first.
  TrayLayoutNode sub = tray_layout(f.tree, *start, -1, {"label"}, f.lookup);
  EXPECT_EQ(sub.id, f.child(2).id);
  EXPECT_EQ(sub.properties, (std::vector<TrayProperty>{{"label", std::string("__More")}}));
  EXPECT_EQ(sub.children[0].properties, (std::vector<TrayProperty>{{"label", std::string("Save")}}));
}

TEST(TrayLayout, WhereGetLayoutStarts) {
  Fixture f;
  // Id 0 names the root, which also sits at index 0. For other nodes the two numbers differ, as
  // with id 101 below.
  EXPECT_EQ(tray_layout_start(f.tree, 0), 0u);
  auto save = std::size_t(f.child(2).children[0]);
  EXPECT_EQ(tray_layout_start(f.tree, 101), save);
  EXPECT_FALSE(tray_layout_start(f.tree, 999));
  // An empty tree has no root, so even id 0 finds nothing.
  EXPECT_FALSE(tray_layout_start({}, 0));
}

TEST(TrayLayout, OnlyClicksOnItemsCount) {
  Fixture f;
  EXPECT_TRUE(tray_item_clicked(f.tree, 100, "clicked"));
  // Quit is disabled but still counts: the function is given no command entries, so enabled state
  // has to be judged elsewhere.
  EXPECT_TRUE(tray_item_clicked(f.tree, 102, "clicked"));
  EXPECT_FALSE(tray_item_clicked(f.tree, 100, "hovered"));
  EXPECT_FALSE(tray_item_clicked(f.tree, f.child(1).id, "clicked"));  // separator
  EXPECT_FALSE(tray_item_clicked(f.tree, f.child(2).id, "clicked"));  // submenu header
  EXPECT_FALSE(tray_item_clicked(f.tree, 999, "clicked"));
  // The result points into the vector itself, so it holds only while the tree is alive and not
  // resized.
  EXPECT_EQ(tray_node_by_id(f.tree, 101), &f.tree[std::size_t(f.child(2).children[0])]);
}

TEST(TrayLayout, WhatAClickOnTheIconDoes) {
  struct Case {
    bool primary_action, has_menu;
    TrayClick left, right;
  } cases[] = {
      {false, false, TrayClick::event, TrayClick::event},
      {false, true, TrayClick::menu, TrayClick::menu},
      {true, true, TrayClick::event, TrayClick::menu},
      {true, false, TrayClick::event, TrayClick::event},
  };
  // The right click depends on the menu alone. A left click opens the menu only if there is one
  // and no primary action claims the click.
  for (const Case& c : cases) {
    EXPECT_EQ(tray_primary_click(c.primary_action, c.has_menu), c.left) << c.primary_action << c.has_menu;
    EXPECT_EQ(tray_secondary_click(c.has_menu), c.right) << c.has_menu;
  }
}

}  // namespace
