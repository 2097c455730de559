// Command entries and their indexes, the roles, which top-level menus a bar
// shows, and patching the item model.
#include "menus/menu_entries.h"

#include <gtest/gtest.h>

using namespace velmor;

namespace {

CommandEntry entry(std::string item, Owner owner, std::string window = "", std::string key = "") {
  CommandEntry e;
  e.item_id = std::move(item);
  e.owner = owner;
  e.window = std::move(window);
  e.accel = read_menu_accel(key);
  return e;
}

}  // namespace

TEST(CommandTable, IdsFrom1000NeverReused) {
  CommandTable t;
  EXPECT_EQ(t.add(entry("a", Owner::menu, "main")).id, 1000);
  EXPECT_EQ(t.add(entry("b", Owner::tray)).id, 1001);
  t.remove(Owner::menu);
  EXPECT_EQ(t.find(1000), nullptr);
  EXPECT_NE(t.find(1001), nullptr);
  EXPECT_EQ(t.add(entry("a", Owner::menu, "main")).id, 1002);
  EXPECT_EQ(t.with_item_id("a").size(), 1u);
}

TEST(CommandTable, RemovesByOwnerAndWindow) {
  CommandTable t;
  t.add(entry("x", Owner::menu, "main"));
  t.add(entry("x", Owner::menu, "w2"));
  t.add(entry("x", Owner::ctx));
  t.add(entry("", Owner::menu, "main"));  // a role entry
  std::string w2 = "w2";
  t.remove(Owner::menu, &w2);
  auto xs = t.with_item_id("x");
  ASSERT_EQ(xs.size(), 2u);
  EXPECT_EQ(xs[0]->window, "main");
  EXPECT_EQ(xs[1]->owner, Owner::ctx);
  EXPECT_EQ(t.size(), 3u);
  EXPECT_TRUE(t.with_item_id("").empty());
}

TEST(CommandTable, AcceleratorMatch) {
  CommandTable t;
  t.add(entry("other-window", Owner::menu, "w2", "cmd+k"));
  t.add(entry("tray", Owner::tray, "", "cmd+k"));
  int first = t.add(entry("first", Owner::menu, "main", "ctrl+k")).id;
  t.add(entry("second", Owner::menu, "main", "k"));
  t.add(entry("shifted", Owner::menu, "main", "cmd+K"));
  t.add(entry("alt", Owner::menu, "main", "alt+shift+1"));
  t.add(entry("f5", Owner::menu, "main", "ctrl+f5"));

  struct Case {
    char key;
    bool alt, shift;
    const char* item;  // null: nothing takes it
  } cases[] = {
      {'k', false, false, "first"}, {'K', false, false, "first"}, {'k', false, true, "shifted"},
      {'k', true, false, nullptr},  {'1', true, true, "alt"},     {'1', false, true, nullptr},
      {'f', false, false, nullptr},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(1, c.key) + (c.alt ? " alt" : "") + (c.shift ? " shift" : ""));
    const CommandEntry* e = t.match_accel("main", c.key, c.alt, c.shift);
    if (!c.item) {
      EXPECT_EQ(e, nullptr);
    } else {
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->item_id, c.item);
    }
  }
  EXPECT_EQ(t.match_accel("main", 'k', false, false)->id, first);
  EXPECT_EQ(t.match_accel("w2", 'k', false, false)->item_id, "other-window");
}

TEST(Roles, TableAndStandard) {
  auto std_roles = expand_role("standard");
  ASSERT_EQ(std_roles.size(), 7u);
  std::vector<std::string> labels;
  for (auto* r : std_roles) labels.push_back(r ? std::string(r->label) + " " + std::string(r->accel) : "-");
  EXPECT_EQ(labels, (std::vector<std::string>{"Undo Ctrl+Z", "Redo Ctrl+Y", "-", "Cut Ctrl+X", "Copy Ctrl+C",
                                              "Paste Ctrl+V", "Select All Ctrl+A"}));
  EXPECT_EQ(expand_role("selectAll").size(), 1u);
  EXPECT_TRUE(expand_role("selectall").empty());
  EXPECT_TRUE(expand_role("quit").empty());
}

TEST(ShownMenus, OnlyTheFirstEditRoleWithItems) {
  MenuItem i;
  i.id = "x";
  std::vector<TopMenu> list = {
      {"File", {i}, ""}, {"", {}, "edit"}, {"", {i}, "edit"}, {"", {i, i}, "edit"}, {"", {i}, "window"}, {"Help", {}, ""},
  };
  auto shown = shown_menus(list);
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].first, "File");
  EXPECT_EQ(shown[1].first, "Edit");
  EXPECT_EQ(shown[1].second, &list[2].items);
  EXPECT_EQ(shown[2].first, "Help");
}

TEST(MenuPatch, PatchesEveryDepthAndOnlyGivenFields) {
  MenuItem leaf;
  leaf.id = "a";
  leaf.label = "A";
  leaf.checked = true;
  MenuItem sub;
  sub.id = "s";
  sub.submenu = {leaf};
  std::vector<TopMenu> list = {{"M", {leaf, sub}, ""}};

  patch_menus(list, read_menu_patch({"a", "", "true", "0"}));  // "true" is not "1": unchecks
  for (const MenuItem* it : {&list[0].items[0], &list[0].items[1].submenu[0]}) {
    EXPECT_EQ(it->label, "A");
    EXPECT_FALSE(it->checked);
    EXPECT_TRUE(it->disabled);
  }
  patch_menus(list, read_menu_patch({"a"}));  // all fields empty: nothing changes
  EXPECT_TRUE(list[0].items[0].disabled);
  patch_menus(list, read_menu_patch({"a", "New", "1", "1"}));
  EXPECT_EQ(list[0].items[1].submenu[0].label, "New");
  EXPECT_TRUE(list[0].items[1].submenu[0].checked);
  EXPECT_FALSE(list[0].items[1].submenu[0].disabled);
}
